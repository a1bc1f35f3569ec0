// What a person meets the first time they use corvane-cli: typing a password twice on a real
// terminal, an output that names a folder, --quiet in scripts, the help's layout and the texts
// of system errors.

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ProgramRun;
using test::TempFolder;
using ::testing::HasSubstr;
using ::testing::Not;

void writeText(const fs::path& path, std::string_view text)
{
    test::writeBytes(path, asBytes(text));
}

std::string readText(const fs::path& path)
{
    const ByteSet bytes = test::readBytes(path);
    return {bytes.begin(), bytes.end()};
}

// corvane-cli on a pseudo-terminal of its own, typed into as a person types: each answer waits
// for its prompt and for echo to be off, as the program turns it off after the prompt (input
// typed before that would be flushed).
class TerminalSession
{
public:
    TerminalSession(const fs::path& folder, const std::vector<std::string>& args)
    {
        m_child = ::forkpty(&m_master, nullptr, nullptr, nullptr);
        if (m_child == 0) {
            if (::chdir(folder.c_str()) != 0)
                ::_exit(126);
            std::vector<char*> argv;
            std::string program = test::kCliProgram.string();
            argv.push_back(program.data());
            std::vector<std::string> copies = args;
            for (std::string& arg : copies)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~TerminalSession()
    {
        if (m_child > 0 && !m_waited) {
            ::kill(m_child, SIGKILL);
            ::waitpid(m_child, nullptr, 0);
        }
        if (m_master >= 0)
            ::close(m_master);
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // Waits (five seconds at most) until the screen shows `prompt` once more than it did, then
    // until echo is off, and types the line.
    bool answer(std::string_view prompt, const std::string& line)
    {
        const std::size_t seen = count(prompt);
        if (!readUntil([&] { return count(prompt) > seen; }))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        termios settings{};
        while (::tcgetattr(m_master, &settings) == 0 && (settings.c_lflag & ECHO) != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ::usleep(1000);
        }
        const std::string typed = line + "\n";
        return ::write(m_master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    }

    // Everything the terminal showed until the program ended, and its exit status.
    int finish()
    {
        readUntil([] { return false; });
        int status = 0;
        ::waitpid(m_child, &status, 0);
        m_waited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    const std::string& screen() const { return m_screen; }

    std::size_t count(std::string_view text) const
    {
        std::size_t found = 0;
        for (std::size_t at = m_screen.find(text); at != std::string::npos;
             at = m_screen.find(text, at + text.size()))
            ++found;
        return found;
    }

private:
    // Reads the terminal until done() or its end (the program closed it), five seconds at most.
    template <class Done> bool readUntil(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd ready{m_master, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[512];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0)
                return done(); // the program ended: the terminal has no writer left
            m_screen.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    int m_master = -1;
    pid_t m_child = -1;
    bool m_waited = false;
    std::string m_screen;
};

// Two typed passwords that differ are asked for again, as passwd does, three tries in all; the
// words are Chinese with Chinese punctuation and say 请 once.
TEST(CliFirstUse, ConfirmationOnATerminalAsksAgainUpToThreeTimes)
{
    const TempFolder folder;
    writeText(folder / "plain.txt", "plain text");
    {
        TerminalSession session(folder.path(), {"encrypt", "plain.txt", "-o", "once.cvd"});
        ASSERT_TRUE(session.answer("密码：", "Tried-and-true-1"));
        ASSERT_TRUE(session.answer("再次输入密码：", "Tried-and-ture-1"));
        ASSERT_TRUE(session.answer("密码：", "Tried-and-true-1"));
        ASSERT_TRUE(session.answer("再次输入密码：", "Tried-and-true-1"));
        EXPECT_EQ(session.finish(), 0) << session.screen();
        EXPECT_EQ(session.count("验证密码不一致，请核对后重新输入。"), 1U) << session.screen();
    }
    EXPECT_EQ(
        test::runCli(folder.path(), {"decrypt", "once.cvd", "-o", "back.txt"}, "Tried-and-true-1\n")
            .code,
        0);
    EXPECT_EQ(readText(folder / "back.txt"), "plain text");

    TerminalSession session(folder.path(), {"encrypt", "plain.txt", "-o", "never.cvd"});
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(session.answer("密码：", "Tried-and-true-1"));
        ASSERT_TRUE(session.answer("再次输入密码：", "Tried-and-true-2"));
    }
    EXPECT_EQ(session.finish(), 1);
    EXPECT_EQ(session.count("验证密码不一致，请核对后重新输入。"), 2U) << session.screen();
    EXPECT_THAT(session.screen(), HasSubstr("corvane-cli: 验证密码3次都不一致。"));
    EXPECT_EQ(session.count("再次输入密码："), 3U);
    for (const char* ascii : {",", "!", "请核对后请"})
        EXPECT_THAT(session.screen(), Not(HasSubstr(ascii))) << ascii;
    EXPECT_FALSE(fs::exists(folder / "never.cvd"));
}

// -o naming a folder is told as such, --force or not: no hint to force what cannot be done.
TEST(CliFirstUse, AnOutputThatIsAFolderIsToldAsAFolder)
{
    const TempFolder folder;
    writeText(folder / "plain.txt", "plain text");
    fs::create_directories(folder / "docs");
    fs::create_directories(folder / "sealed");
    ASSERT_EQ(
        test::runCli(folder.path(), {"encrypt", "plain.txt", "-o", "sealed.cvd"}, "pw-123456\n")
            .code,
        0);
    const std::vector<std::vector<std::string>> calls = {
        {"encrypt", "plain.txt", "-o", "docs"},
        {"encrypt", "plain.txt", "-o", "docs", "--force"},
        {"decrypt", "sealed.cvd"}, // its default output, "sealed", is a folder
        {"decrypt", "sealed.cvd", "-o", "docs/", "-f"},
        {"keygen", "-o", "docs"},
    };
    for (const std::vector<std::string>& args : calls) {
        SCOPED_TRACE(args.back());
        const ProgramRun run = test::runCli(folder.path(), args, "pw-123456\n");
        EXPECT_EQ(run.code, 1);
        EXPECT_THAT(run.err, HasSubstr("输出位置是文件夹："));
        EXPECT_THAT(run.err, Not(HasSubstr("--force")));
        EXPECT_THAT(run.err, Not(HasSubstr("已存在")));
    }
    EXPECT_TRUE(fs::is_empty(folder / "docs"));
}

// --quiet silences a run's summary when every file was done, as it does a single file's
// message; what was skipped, and why, still goes to standard error.
TEST(CliFirstUse, QuietRunsSayNothingUnlessSomethingWasSkipped)
{
    const TempFolder folder;
    fs::create_directories(folder / "in");
    writeText(folder / "in" / "a.txt", "first");
    writeText(folder / "in" / "b.txt", "second");
    const std::vector<std::vector<std::string>> quietRuns = {
        {"folder", "encrypt", "-q", "in", "-o", "enc"},
        {"folder", "decrypt", "--quiet", "enc", "-o", "dec"},
        {"batch", "encrypt", "-q", "in", "-o", "batch"},
        {"batch", "decrypt", "-q", "batch", "-o", "back"},
        {"folder", "encrypt", "--fast", "-q", "in"},
    };
    for (const std::vector<std::string>& args : quietRuns) {
        SCOPED_TRACE(args[0] + " " + args[1] + " " + args[3]);
        const ProgramRun run = test::runCli(folder.path(), args, "pw-123456\n");
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(readText(folder / "back" / "b.txt"), "second");

    // Without --quiet the summary goes to standard output, as before.
    EXPECT_EQ(test::runCli(folder.path(), {"folder", "decrypt", "--fast", "in"}, "pw-123456\n").out,
              "已解密2个文件。\n");

    // A file of the other mode is skipped: told on standard error, with the summary.
    ASSERT_EQ(
        test::runCli(folder.path(), {"folder", "encrypt", "--fast", "-q", "in"}, "pw-123456\n")
            .code,
        0);
    test::writeBytes(folder / "in" / "c.txt", test::readBytes(folder / "enc" / "a.txt"));
    const ProgramRun skipped =
        test::runCli(folder.path(), {"folder", "decrypt", "--fast", "-q", "in"}, "pw-123456\n");
    EXPECT_EQ(skipped.code, 5);
    EXPECT_EQ(skipped.out, "");
    EXPECT_EQ(skipped.err, "跳过 c.txt：不是本模式加密的文件\n"
                           "corvane-cli: 已解密2个文件，跳过1个（不是本模式加密的文件：1）。\n");
}

// The columns a terminal gives a UTF-8 text: two for a CJK or full-width character.
std::size_t columns(std::string_view text)
{
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        // Every three-byte character of these texts is Chinese or full-width punctuation.
        width += length >= 3 ? 2 : 1;
        i += length;
    }
    return width;
}

// Every help: headings with a full-width colon, "-h, --help", the descriptions in one column
// as a terminal shows them, no two blank lines in a row; folder decrypt's help speaks of
// decryption.
TEST(CliFirstUse, HelpIsLaidOutAsATerminalShowsIt)
{
    const TempFolder folder;
    const std::vector<std::vector<std::string>> helps = {
        {"--help"},
        {"encrypt", "--help"},
        {"decrypt", "-h"},
        {"keygen", "--help"},
        {"mail-encrypt", "--help"},
        {"mail-decrypt", "--help"},
        {"folder", "--help"},
        {"folder", "encrypt", "--help"},
        {"folder", "decrypt", "--help"},
        {"batch", "--help"},
        {"batch", "encrypt", "--help"},
        {"batch", "decrypt", "--help"},
        {"inspect", "--help"},
    };
    for (const std::vector<std::string>& args : helps) {
        std::string name;
        for (const std::string& arg : args)
            name += arg + " ";
        SCOPED_TRACE(name);
        const ProgramRun run = test::runCli(folder.path(), args);
        ASSERT_EQ(run.code, 0);
        EXPECT_THAT(run.out, HasSubstr("-h, --help"));
        EXPECT_THAT(run.out, Not(HasSubstr(",--")));
        EXPECT_THAT(run.out, Not(HasSubstr("\n\n\n")));
        EXPECT_FALSE(run.out.ends_with("\n\n"));
        std::istringstream lines(run.out);
        std::size_t listed = 0;
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == ':')
                ADD_FAILURE() << "a heading with an ASCII colon: " << line;
            // "  name      description": the description starts in column 34 (the exit codes
            // are a list of their own).
            if (!line.starts_with("  ") || line.starts_with("   ") ||
                (line[2] >= '0' && line[2] <= '9'))
                continue;
            const std::size_t gap = line.find("  ", 2);
            if (gap == std::string::npos)
                continue;
            const std::size_t description = line.find_first_not_of(' ', gap);
            if (description == std::string::npos)
                continue;
            ++listed;
            EXPECT_EQ(columns(std::string_view(line).substr(0, description)), 34U) << line;
        }
        EXPECT_GT(listed, 0U);
    }
    const ProgramRun folderDecrypt = test::runCli(folder.path(), {"folder", "decrypt", "--help"});
    EXPECT_THAT(folderDecrypt.out, Not(HasSubstr("只加密")));
    EXPECT_THAT(folderDecrypt.out,
                HasSubstr("--fast                          急速模式：在原文件上解密"));
    EXPECT_THAT(test::runCli(folder.path(), {"--help"}).out, HasSubstr("\n退出码：\n"));
}

// A system error reads in the programs' language, whatever the locale.
TEST(CliFirstUse, SystemErrorsAreChinese)
{
    const TempFolder folder;
    writeText(folder / "plain.txt", "plain text");
    // Descriptor 9 is not open in the program.
    const ProgramRun run =
        test::runCli(folder.path(), {"--password-fd", "9", "encrypt", "plain.txt", "-o", "x.cvd"});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "corvane-cli: 无法读取密码：文件描述符无效\n");
}

} // namespace
} // namespace corvane
