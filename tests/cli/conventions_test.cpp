// The conventions a script relies on: Chinese parser texts, -o everywhere, passwords from pipes,
// names that cannot drive the terminal.

#include <sys/stat.h>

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
using test::ProgramCall;
using test::ProgramRun;
using test::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;

// English that CLI11 would print if a text of ours were missing.
const char* const kEnglish[] = {"Usage",    "Options",  "OPTIONS",      "SUBCOMMAND", "Positionals",
                                "required", "expected", "not in range", "Run with"};

// The program's help ends with what each exit status means, built from the table of codes;
// scripts read these numbers, so they stay as they are.
const char* const kExitCodeHelp = R"(退出码：
  0  完成
  1  用法错误（参数、密码规则、公钥错误、输出是文件夹、输出已存在而没有 --force）
  2  密码错误
  3  不是本程序加密的文件、不是这一类加密文件、已是加密文件或文件已损坏（没有写入任何文件）
  4  读取或写入失败（文件或文件夹不存在、不是普通文件、过大、磁盘已满、标准输出无法写入）
  5  部分完成：文件夹或批量处理完成了一部分，或跳过文件的原因不同（原因见汇总）；
     全部文件因同一类原因跳过时，以该原因的退出码结束（例如全部密码错误为 2）

密码从终端输入（不回显，加密时输入两次），或用 --password-file FILE / --password-fd N
读取第一行；从不从命令行参数或环境变量读取。)";

TEST(CliConventions, ParserSpeaksChineseAndNamesWhatItCannotTake)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        int code;
        std::vector<const char*> shown; // in stdout + stderr
    };
    const Case cases[] = {
        {"NoCommand", {}, 1, {"缺少命令", "encrypt、decrypt"}},
        {"UnknownCommand", {"encrytp", "a"}, 1, {"没有这个命令：encrytp"}},
        {"UnknownDirection",
         {"folder", "seal", "a"},
         1,
         {"没有这个命令：seal", "encrypt、decrypt"}},
        {"UnknownOption",
         {"encrypt", "a", "--nope"},
         1,
         {"没有这个选项：--nope", "encrypt --help"}},
        {"NegativeDescriptor", {"--password-fd", "-1", "keygen"}, 1, {"--password-fd", "-1"}},
        {"MissingValue", {"encrypt", "a", "-o"}, 1, {"--output"}},
        {"MissingFile", {"decrypt"}, 1, {"缺少 FILE"}},
        {"ExtraArgument", {"encrypt", "a", "b"}, 1, {"多余的参数：b"}},
        {"EscapedArgument", {"x\x1b]0;t\x07"}, 1, {"x\\x1b]0;t\\x07"}},
        {"ProgramHelp", {"--help"}, 0, {"用法：corvane-cli [选项] 命令", kExitCodeHelp}},
        {"CommandHelpListsGlobals",
         {"encrypt", "--help"},
         0,
         {"用法：corvane-cli encrypt [选项] FILE", "全局选项", "--password-file", "--force",
          "标准输入", "内存"}},
        {"NestedHelp", {"folder", "encrypt", "-h"}, 0, {"corvane-cli folder encrypt", "--quiet"}},
    };
    const TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = test::runCli(folder.path(), c.args);
        EXPECT_EQ(run.code, c.code);
        for (const char* piece : c.shown)
            EXPECT_THAT(run.out + run.err, HasSubstr(piece));
        for (const char* english : kEnglish)
            EXPECT_THAT(run.out + run.err, Not(HasSubstr(english)));
        EXPECT_THAT(run.out + run.err, Not(HasSubstr("\x1b")));
    }
    // A command's help lists only the program options it takes.
    EXPECT_THAT(test::runCli(folder.path(), {"mail-encrypt", "--help"}).out,
                Not(HasSubstr("--password-fd")));
}

// tar c dir | corvane-cli encrypt - -o - > dir.tar.cvd, and back.
TEST(CliConventions, StandardInputToStandardOutputMakesTheRoundTrip)
{
    const TempFolder folder;
    const ByteSet content = test::patternBytes(300000, 9);
    const ProgramRun sealed = test::runProgram(
        folder.path(), {.args = {"--password-fd", "3", "encrypt", "-", "-o", "-"},
                        .password = "pw-123\n",
                        .stdinBytes = std::string(content.begin(), content.end())});
    ASSERT_EQ(sealed.code, 0) << sealed.err;
    EXPECT_EQ(sealed.out.find(std::string(content.begin(), content.begin() + 64)),
              std::string::npos);
    const ProgramRun opened =
        test::runProgram(folder.path(), {.args = {"--password-fd", "3", "decrypt", "-", "-o", "-"},
                                         .password = "pw-123\n",
                                         .stdinBytes = sealed.out});
    ASSERT_EQ(opened.code, 0) << opened.err;
    EXPECT_EQ(opened.out, std::string(content.begin(), content.end()));
    // Only the two outputs of the runner are in the folder: nothing was written beside them.
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(CliConventions, PasswordFileMayBeAPipeWithAByteOrderMark)
{
    const TempFolder folder;
    test::writeBytes(folder / "note.txt", asBytes("secret note"));
    // Descriptor 3 is a pipe: /dev/fd/3 is what a shell's <(...) gives.
    const ProgramRun sealed = test::runProgram(
        folder.path(),
        {.args = {"--password-file", "/dev/fd/3", "encrypt", "note.txt", "-o", "note.cvd"},
         .password = "\xEF\xBB\xBFpw-123\n"});
    ASSERT_EQ(sealed.code, 0) << sealed.err;
    // A pipe is nobody else's to read: no warning about the password file (the weak-password
    // line may still come).
    EXPECT_THAT(sealed.err, Not(HasSubstr("警告：密码文件")));

    // The mark was not part of the password; a file readable by others is warned about.
    test::writeBytes(folder / "pw.txt", asBytes("pw-123\n"));
    ::chmod((folder / "pw.txt").c_str(), 0644);
    const ProgramRun opened = test::runCli(
        folder.path(), {"--password-file", "pw.txt", "decrypt", "note.cvd", "-o", "back.txt"});
    ASSERT_EQ(opened.code, 0) << opened.err;
    EXPECT_THAT(opened.err, HasSubstr("警告：密码文件 pw.txt 其他用户也能读取（权限 0644）"));
    EXPECT_EQ(test::readBytes(folder / "back.txt"), test::readBytes(folder / "note.txt"));

    ::chmod((folder / "pw.txt").c_str(), 0600);
    const ProgramRun quiet = test::runCli(
        folder.path(), {"--password-file", "pw.txt", "inspect", "note.cvd", "--check-password"});
    EXPECT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_THAT(quiet.err, Not(HasSubstr("警告")));
    EXPECT_THAT(
        test::runCli(folder.path(), {"--password-file", "absent", "decrypt", "note.cvd", "-o", "x"})
            .err,
        HasSubstr("无法读取密码文件 absent"));
}

TEST(CliConventions, OutputOptionMakesMissingFolders)
{
    const TempFolder folder;
    fs::create_directories(folder / "photos");
    test::writeBytes(folder / "photos" / "a.jpg", test::patternBytes(2000, 4));
    ProgramRun run =
        test::runCli(folder.path(), {"folder", "encrypt", "photos", "-o", "sealed"}, "pw-1\n");
    ASSERT_EQ(run.code, 0) << run.err;
    run = test::runCli(folder.path(), {"folder", "decrypt", "sealed", "--output", "deep/back"},
                       "pw-1\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(test::readBytes(folder / "deep" / "back" / "a.jpg"),
              test::readBytes(folder / "photos" / "a.jpg"));
    run = test::runCli(folder.path(), {"batch", "encrypt", "photos", "-o", "batch-out"}, "pw-2\n");
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder / "batch-out" / "a.jpg"));

    // A file where the folder should be is refused before a password is asked.
    test::writeBytes(folder / "taken", {});
    run = test::runCli(folder.path(), {"folder", "encrypt", "photos", "-o", "taken"});
    EXPECT_EQ(run.code, 4);
    EXPECT_THAT(run.err, HasSubstr("不是文件夹"));
}

TEST(CliConventions, AMissingOutputFolderIsNotLeftBehindWhenNothingIsWritten)
{
    const TempFolder folder;
    fs::create_directories(folder / "photos");
    test::writeBytes(folder / "photos" / "a.jpg", test::patternBytes(2000, 4));
    ASSERT_EQ(
        test::runCli(folder.path(), {"folder", "encrypt", "photos", "-o", "sealed"}, "pw-1\n").code,
        0);
    ASSERT_EQ(
        test::runCli(folder.path(), {"batch", "encrypt", "photos", "-o", "batched"}, "pw-2\n").code,
        0);

    // Every file has another password: the run exits with that cause and makes no folder.
    const struct
    {
        std::vector<std::string> args;
    } cases[] = {
        {{"folder", "decrypt", "sealed", "-o", "deep/back"}},
        {{"batch", "decrypt", "batched", "-o", "deep/back"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProgramRun run = test::runCli(folder.path(), c.args, "other-pw\n");
        EXPECT_EQ(run.code, 2) << run.err;
        EXPECT_FALSE(fs::exists(folder / "deep"));
    }
}

TEST(CliConventions, ControlCharactersInNamesArePrintedEscaped)
{
    const TempFolder folder;
    const std::string hostile = "a\x1b[2J\x1b]0;owned\x07\n.txt";
    const std::string shown = "a\\x1b[2J\\x1b]0;owned\\x07\\n.txt";
    fs::create_directories(folder / "plain");
    test::writeBytes(folder / "plain" / hostile, asBytes("not encrypted"));

    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"SkipLine", {"folder", "decrypt", "--fast", "plain"}, "pw-1\n"},
        {"MissingInput", {"encrypt", hostile + ".absent", "-o", "x"}, "pw-123\n"},
        {"Inspection", {"inspect", "plain/" + hostile}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = test::runCli(folder.path(), c.args, c.password);
        EXPECT_NE(run.code, 0);
        EXPECT_THAT(run.out + run.err, HasSubstr(shown));
        EXPECT_EQ((run.out + run.err).find('\x1b'), std::string::npos) << run.out + run.err;
    }
}

} // namespace
} // namespace corvane
