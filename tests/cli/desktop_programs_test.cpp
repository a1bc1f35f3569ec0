// corvane and vanfold answer --version and --help on a machine without a display, as a package
// check or a user on a server would ask them.

#include <algorithm>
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

// Started without a display (on a server, over ssh without forwarding), a window program says
// so in one Chinese line that names the command line, and exits 1: not Qt's English abort.
TEST(DesktopPrograms, SayInOneLineThatThereIsNoDisplay)
{
    struct Case
    {
        const char* program;
        std::vector<std::string> args;
        std::vector<std::string> environment;
        const char* advice;
    };
    const std::vector<std::string> noDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
    // A display named but not there: an X server that nobody runs.
    const std::vector<std::string> deadDisplay{"DISPLAY=:4093", "WAYLAND_DISPLAY",
                                               "QT_QPA_PLATFORM"};
    const Case cases[] = {
        {"corvane", {}, noDisplay, "corvane-cli"},
        {"corvane", {"letter.txt"}, noDisplay, "corvane-cli"},
        {"corvane", {}, deadDisplay, "corvane-cli"},
        {"vanfold", {}, noDisplay, "corvane-cli batch"},
        {"vanfold", {}, deadDisplay, "corvane-cli batch"},
    };
    const test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.environment.front());
        const test::ProgramRun run =
            test::runProgram(folder.path(), {.program = fs::path(CORVANE_BIN_DIR) / c.program,
                                             .args = c.args,
                                             .environment = c.environment});
        EXPECT_EQ(run.code, 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, ::testing::StartsWith(std::string(c.program) +
                                                   ": 没有找到图形显示，无法打开窗口；"));
        EXPECT_THAT(run.err, HasSubstr(c.advice));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

} // namespace
} // namespace corvane
