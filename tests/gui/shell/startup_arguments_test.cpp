/*
 * Checks how the command line is read. readArgs turns a list of strings into a real argv: the
 * program name goes first, a null pointer ends it, and it is passed with a ProgramDescription to
 * readStartupArguments. Each case compares the exit code, which is set only when the program is to
 * end (0 for help or version, 1 for a bad option), and the file names kept, in their order.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/startup_arguments.h"

namespace corvane {
namespace {

StartupArguments readArgs(std::vector<std::string> args, bool leavesRestToQt = false)
{
    // argv[0] is supplied here, so each case lists only what follows the program name.
    args.insert(args.begin(), "corvane");
    std::vector<char*> argv;
    // argv points into the strings of args, which stay alive until readStartupArguments returns
    // because args is this function's own parameter.
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The fourth and fifth fields always get opposite values from the one flag, so a case picks
    // one setting or the other, never both.
    const ProgramDescription program{"corvane", "9.9", "corvane [文件]", !leavesRestToQt,
                                     leavesRestToQt};
    return readStartupArguments(static_cast<int>(args.size()), argv.data(), program);
}

// A file manager hands over any names, each as its own argument: they arrive as they are, in
// order, and "--" ends the options so that a name may look like one.
TEST(StartupArguments, HelpAndVersionEndTheProgramAndNamesAreKept)
{
    using Names = std::vector<std::string>;
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        bool leavesRestToQt;
        std::optional<int> exitCode;
        Names files;
    };
    // AwkwardNames shows that after "--" quotes, a newline, a lone space, shell characters and
    // bytes that are not valid UTF-8 all come back unchanged. SecondSeparatorIsAName shows that
    // only the first "--" is taken as the separator.
    const Case cases[] = {
        {"NoArguments", {}, false, std::nullopt, {}},
        {"File", {"报告.cvd"}, false, std::nullopt, {"报告.cvd"}},
        {"Version", {"--version"}, false, 0, {}},
        {"HelpAfterFile", {"a.cvd", "-h"}, false, 0, {}},
        {"FileNamedLikeAnOption", {"--", "--version"}, false, std::nullopt, {"--version"}},
        {"Dash", {"-"}, false, std::nullopt, {"-"}},
        {"UnknownOption", {"--nope"}, false, 1, {}},
        {"LeadingDashWithoutSeparator", {"-x 报告"}, false, 1, {}},
        {"SeveralInOrder", {"b", "a"}, false, std::nullopt, {"b", "a"}},
        {"AwkwardNames",
         {"--", "-x 报告", "it's \"$HOME\"", "two\nlines", " ", "`id`;*", "bad-\xFF\xFE"},
         false,
         std::nullopt,
         {"-x 报告", "it's \"$HOME\"", "two\nlines", " ", "`id`;*", "bad-\xFF\xFE"}},
        {"SecondSeparatorIsAName", {"--", "a", "--"}, false, std::nullopt, {"a", "--"}},
        {"QtOptionsPassed", {"-style", "fusion"}, true, std::nullopt, {}},
        {"VersionAmongQtOptions", {"-style", "fusion", "--version"}, true, 0, {}},
    };
    for (const Case& c : cases) {
        // The trace puts the case's name on any failure that follows, since all cases share the
        // two checks below.
        SCOPED_TRACE(c.name);
        const StartupArguments got = readArgs(c.args, c.leavesRestToQt);
        EXPECT_EQ(got.exitCode, c.exitCode);
        EXPECT_EQ(got.files, c.files);
    }
}

} // namespace
} // namespace corvane
