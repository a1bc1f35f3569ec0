#include "cli/cli_terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "common/exit_signals.h"
#include "common/printable.h"
#include "common/unique_fd.h"

namespace corvane::cli {

namespace {

// The longest line taken as a password: far above any box, short enough to stop a runaway
// source.
constexpr std::size_t kLongestLine = 1024;

// Tries at typing a new password twice alike on a terminal.
constexpr int kConfirmationTries = 3;

// Why a password could not be read, in the programs' language (the C library's texts are
// English in most locales).
std::string readErrorCause(int error)
{
    switch (error) {
    case EBADF:
        return "文件描述符无效";
    case EISDIR:
        return "这是文件夹";
    case EIO:
        return "读写错误";
    case EAGAIN:
        return "没有可读的数据（描述符是非阻塞的）";
    case EINVAL:
        return "这个描述符不能读取";
    case ENOMEM:
        return "内存不足";
    default:
        return "系统错误 " + std::to_string(error);
    }
}

// Editors on some systems start a UTF-8 file with a byte-order mark; it is not part of the
// password.
SecretBytes withoutByteOrderMark(SecretBytes line)
{
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    if (asText(line).starts_with(kMark))
        line.erase(line.begin(), line.begin() + kMark.size());
    return line;
}

// Reads up to a line end (LF or CR LF) or the end of input, a byte at a time so that nothing
// after the line is taken from a shared descriptor.
std::optional<SecretBytes> readLine(int fd, std::string& error)
{
    SecretBytes line;
    line.reserve(kLongestLine);
    while (true) {
        Byte c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            error = "无法读取密码：" + readErrorCause(errno);
            return std::nullopt;
        }
        if (got == 0 || c == '\n')
            break;
        if (line.size() == kLongestLine) {
            error = "密码行太长。";
            return std::nullopt;
        }
        line.push_back(c);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// The terminal while a password is typed, for the signal handlers: its settings before echo
// was turned off, the settings without echo, and the prompt to show again after a stop.
int g_ttyFd = -1;
termios g_savedTerminal{};
termios g_silentTerminal{};
std::string_view g_prompt;
volatile std::sig_atomic_t g_reading = 0;
volatile std::sig_atomic_t g_echoOff = 0;

void restoreTerminal()
{
    if (g_echoOff) {
        ::tcsetattr(g_ttyFd, TCSAFLUSH, &g_savedTerminal);
        g_echoOff = 0;
    }
}

void setHandler(int signal, void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

// Ctrl-Z at the prompt: the shell gets its terminal back with echo on, then the program stops.
void onStop(int)
{
    const int savedErrno = errno;
    restoreTerminal();
    setHandler(SIGTSTP, SIG_DFL);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    ::raise(SIGTSTP); // stops here until continued
    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
    setHandler(SIGTSTP, onStop);
    errno = savedErrno;
}

// Continued (fg, or after any stop): echo goes off again before another key is read, and the
// prompt shows once more where the shell's output left the cursor.
void onContinue(int)
{
    const int savedErrno = errno;
    if (g_reading && !g_echoOff && ::tcsetattr(g_ttyFd, TCSANOW, &g_silentTerminal) == 0) {
        g_echoOff = 1;
        (void)!::write(g_ttyFd, g_prompt.data(), g_prompt.size());
    }
    errno = savedErrno;
}

std::optional<SecretBytes> readFromTerminal(int tty, std::string_view prompt, std::string& error)
{
    if (::write(tty, prompt.data(), prompt.size()) < 0) {
        error = "无法在终端上提示输入密码。";
        return std::nullopt;
    }
    termios current{};
    if (::tcgetattr(tty, &current) != 0) {
        error = "无法关闭终端回显。";
        return std::nullopt;
    }
    g_ttyFd = tty;
    g_savedTerminal = current;
    current.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    current.c_lflag |= ECHONL;
    g_silentTerminal = current;
    g_prompt = prompt;
    g_reading = 1;
    setHandler(SIGTSTP, onStop);
    setHandler(SIGCONT, onContinue);
    g_echoOff = 1;
    std::optional<SecretBytes> line;
    if (::tcsetattr(tty, TCSAFLUSH, &current) != 0) {
        g_echoOff = 0;
        error = "无法关闭终端回显。";
    } else {
        line = readLine(tty, error);
    }
    g_reading = 0;
    setHandler(SIGTSTP, SIG_DFL);
    setHandler(SIGCONT, SIG_DFL);
    restoreTerminal();
    return line;
}

std::string formatBytes(double bytes)
{
    char text[32];
    if (bytes >= 1024.0 * 1024.0)
        std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    else if (bytes >= 1024.0)
        std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024.0);
    else
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    return text;
}

std::string bar(int percent)
{
    constexpr int kWidth = 24;
    const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kWidth - filled), ' ') + "]";
}

} // namespace

PasswordRead readPassword(const PasswordSource& source, std::string_view prompt, bool confirm)
{
    PasswordRead result;
    if (!source.file.empty()) {
        // Any file that can be read: a regular one, a named pipe or a shell's <(...).
        const UniqueFd file(::open(source.file.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
        struct stat info
        {
        };
        if (!file || ::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode)) {
            result.error = "无法读取密码文件 " + printable(source.file) + "。";
            return result;
        }
        if (S_ISREG(info.st_mode) && (info.st_mode & (S_IRGRP | S_IROTH)) != 0) {
            char mode[8];
            std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
            std::fprintf(stderr,
                         "corvane-cli: 警告：密码文件 %s 其他用户也能读取（权限 %s），"
                         "请用 chmod 600 只留给自己。\n",
                         printable(source.file).c_str(), mode);
        }
        std::optional<SecretBytes> line = readLine(file.get(), result.error);
        if (line)
            result.password = withoutByteOrderMark(std::move(*line));
        return result;
    }
    if (source.fd >= 0) {
        std::optional<SecretBytes> line = readLine(source.fd, result.error);
        if (line)
            result.password = withoutByteOrderMark(std::move(*line));
        return result;
    }
    const UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!tty) {
        result.error = "没有终端可以输入密码：请用 --password-file 或 --password-fd。";
        return result;
    }
    // A confirmation that differs asks for both again, up to three tries, as passwd does.
    for (int attempt = 1;; ++attempt) {
        std::optional<SecretBytes> typed = readFromTerminal(tty.get(), prompt, result.error);
        if (!typed)
            return result;
        if (!confirm) {
            result.password = std::move(typed);
            return result;
        }
        const std::optional<SecretBytes> again =
            readFromTerminal(tty.get(), "再次输入密码：", result.error);
        if (!again)
            return result;
        if (*again == *typed) {
            result.password = std::move(typed);
            return result;
        }
        if (attempt == kConfirmationTries) {
            result.error = "验证密码" + std::to_string(kConfirmationTries) + "次都不一致。";
            return result;
        }
        constexpr std::string_view kAgain = "验证密码不一致，请核对后重新输入。\n";
        if (::write(tty.get(), kAgain.data(), kAgain.size()) < 0) {
            result.error = "无法在终端上提示输入密码。";
            return result;
        }
    }
}

ProgressLine::ProgressLine(bool enabled)
    : m_enabled(enabled)
    , m_start(std::chrono::steady_clock::now())
{
}

ProgressLine::~ProgressLine()
{
    finish();
}

void ProgressLine::bytes(int percent, std::uint64_t done)
{
    if (!m_enabled)
        return;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    std::string line = bar(percent) + " " + std::to_string(percent) + "%  " +
                       formatBytes(static_cast<double>(done));
    if (seconds > 0.05)
        line += "  " + formatBytes(static_cast<double>(done) / seconds) + "/s";
    draw(line);
}

void ProgressLine::stream(std::uint64_t done, std::uint64_t total)
{
    if (!m_enabled)
        return;
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    if (seconds < 1.0 || now - m_lastDrawn < std::chrono::milliseconds(100))
        return;
    m_lastDrawn = now;
    const double rate = static_cast<double>(done) / seconds;
    std::string line;
    if (total > 0) {
        const int percent = static_cast<int>(std::min<std::uint64_t>(done, total) * 100 / total);
        line = bar(percent) + " " + std::to_string(percent) + "%  ";
    }
    line += formatBytes(static_cast<double>(done)) + "  " + formatBytes(rate) + "/s";
    if (total > done && rate > 0) {
        const auto left = static_cast<std::uint64_t>(static_cast<double>(total - done) / rate);
        line += "  剩余 " + (left >= 60 ? std::to_string(left / 60) + " 分 " : std::string()) +
                std::to_string(left % 60) + " 秒";
    }
    draw(line);
}

void ProgressLine::files(std::size_t done, std::size_t total, std::string_view name)
{
    if (!m_enabled)
        return;
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    draw(bar(percent) + " " + std::to_string(done) + "/" + std::to_string(total) + " 个文件  " +
         printable(name));
}

void ProgressLine::finish()
{
    if (m_enabled && m_drawn) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        m_drawn = false;
    }
}

void ProgressLine::draw(const std::string& line)
{
    std::fputs(("\r\033[K" + line).c_str(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

void installSignalHandlers()
{
    removeTemporaryFilesOnFatalSignals(restoreTerminal);
}

bool stderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

} // namespace corvane::cli
