#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/startup_arguments.h"

namespace corvane {
namespace {

StartupArguments readArgs(std::vector<std::string> args, bool leavesRestToQt = false)
{
    args.insert(args.begin(), "corvane");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const ProgramDescription program{"corvane", "9.9", "corvane [文件]", !leavesRestToQt,
                                     leavesRestToQt};
    return readStartupArguments(static_cast<int>(args.size()), argv.data(), program);
}

TEST(StartupArguments, HelpAndVersionEndTheProgramAndAFileIsOpened)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        bool leavesRestToQt;
        std::optional<int> exitCode;
        std::optional<std::string> file;
    };
    const Case cases[] = {
        {"NoArguments", {}, false, std::nullopt, std::nullopt},
        {"File", {"报告.cvd"}, false, std::nullopt, "报告.cvd"},
        {"Version", {"--version"}, false, 0, std::nullopt},
        {"HelpAfterFile", {"a.cvd", "-h"}, false, 0, std::nullopt},
        {"FileNamedLikeAnOption", {"--", "--version"}, false, std::nullopt, "--version"},
        {"Dash", {"-"}, false, std::nullopt, "-"},
        {"UnknownOption", {"--nope"}, false, 1, std::nullopt},
        {"TwoFiles", {"a", "b"}, false, 1, std::nullopt},
        {"QtOptionsPassed", {"-style", "fusion"}, true, std::nullopt, std::nullopt},
        {"VersionAmongQtOptions", {"-style", "fusion", "--version"}, true, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StartupArguments got = readArgs(c.args, c.leavesRestToQt);
        EXPECT_EQ(got.exitCode, c.exitCode);
        EXPECT_EQ(got.file, c.file);
    }
}

} // namespace
} // namespace corvane
