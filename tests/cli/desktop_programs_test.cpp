// corvane and vanfold answer --version and --help on a machine without a display, as a package
// check or a user on a server would ask them.

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

TEST(DesktopPrograms, AnswerVersionAndHelpWithoutADisplay)
{
    struct Case
    {
        const char* program;
        std::vector<std::string> args;
        int code;
        const char* out;
        const char* err;
    };
    const Case cases[] = {
        {"corvane", {"--version"}, 0, "corvane " CORVANE_VERSION "\n", ""},
        {"corvane", {"--help"}, 0, "用法：corvane [--] [文件或文件夹...]", ""},
        {"corvane", {"-h"}, 0, "给出几个时取第一个，状态栏会说明", ""},
        {"corvane", {"--bogus\x1b[2J"}, 1, "", "未知选项 --bogus\\x1b[2J"},
        {"vanfold", {"--version"}, 0, "vanfold " CORVANE_VERSION "\n", ""},
        {"vanfold", {"-h"}, 0, "用法：vanfold", ""},
    };
    const test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.args.front());
        const test::ProgramRun run = test::runProgram(
            folder.path(), {.program = fs::path(CORVANE_BIN_DIR) / c.program,
                            .args = c.args,
                            .environment = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}});
        EXPECT_EQ(run.code, c.code) << run.err;
        EXPECT_THAT(run.out, HasSubstr(c.out));
        EXPECT_THAT(run.err, HasSubstr(c.err));
    }
}

} // namespace
} // namespace corvane
