/*
 * Shared helpers for the corvane-cli commands. Every error goes through fail, which prints one
 * prefixed line on standard error and returns the exit code, so callers can return its result
 * directly. The password helpers read from the chosen source and check the rule; for new passwords
 * they also add a weak-strength warning, and any refusal is reported with kUsage as nullopt. The
 * output helpers map descriptor-like names, refuse folders and existing files, and write standard
 * output with raw write calls. reportOutcome and runSummary turn results into messages and exit
 * statuses, and runSummary also checks that standard output was really written.
 */
#include "cli/cli_common.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "common/gbk.h"
#include "common/outcome.h"
#include "common/printable.h"

namespace corvane::cli {

namespace {

// The help's line for each exit status, in the order of the codes.
struct ExitCodeMeaning
{
    ExitCode code;
    std::string_view meaning;
};

// exitCodeHelp prints these rows in this order, so a status without a row here never appears in
// the help.
constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kDone, "完成"},
    {kUsage, "用法错误（参数、密码规则、公钥错误、输出是文件夹、输出已存在而没有 --force）"},
    {kWrongPassword, "密码错误"},
    {kNotEncrypted,
     "不是本程序加密的文件、不是这一类加密文件、已是加密文件或文件已损坏（没有写入任何文件）"},
    {kReadWriteFailure,
     "读取或写入失败（文件或文件夹不存在、不是普通文件、过大、磁盘已满、标准输出无法写入）"},
    {kFilesSkipped, "部分完成：文件夹或批量处理完成了一部分，或跳过文件的原因不同（原因见汇总）；"},
};

} // namespace

std::string exitCodeHelp()
{
    std::string text = "退出码：\n";
    for (const auto& [code, meaning] : kExitCodeMeanings)
        text += "  " + std::to_string(code) + "  " + std::string(meaning) + "\n";
    // A run whose files were all skipped for one cause ends with that cause's status.
    text += "     全部文件因同一类原因跳过时，以该原因的退出码结束（例如全部密码错误为 " +
            std::to_string(kWrongPassword) + "）\n";
    return text + "\n密码从终端输入（不回显，加密时输入两次），或用 --password-file FILE / "
                  "--password-fd N\n读取第一行；从不从命令行参数或环境变量读取。";
}

int fail(int code, const std::string& message)
{
    std::cerr << "corvane-cli: " << message << '\n';
    return code;
}

std::string shown(const fs::path& path)
{
    return printable(path.string());
}

bool showProgress(const Options& options)
{
    // Progress lines start with a carriage return, so they are drawn only when standard error is a
    // terminal, never into a redirected log.
    return !options.quiet && stderrIsTerminal();
}

std::optional<SecretBytes> askPassword(const Options& options, PasswordRule rule, bool confirm,
                                       std::string_view prompt)
{
    // The reader's own error text is shown unchanged, always with kUsage.
    const PasswordRead read = readPassword(options.password, prompt, confirm);
    if (!read.password) {
        fail(kUsage, read.error);
        return std::nullopt;
    }
    CheckedPassword checked = checkPassword(asText(*read.password), rule);
    if (checked.status != PasswordCheck::Ok) {
        fail(kUsage, passwordCheckText(checked, rule));
        return std::nullopt;
    }
    return std::move(checked.bytes);
}

std::optional<SecretBytes> askNewPassword(const Options& options, PasswordRule rule,
                                          ProtectedKind kind)
{
    std::optional<SecretBytes> password = askPassword(options, rule, true);
    if (password)
        warnIfWeak(options, *password, kind);
    return password;
}

void warnIfWeak(const Options& options, ByteView gbkPassword, ProtectedKind kind)
{
    if (options.quiet)
        return;
    // Bytes that do not convert from GBK get no warning at all rather than an estimate on the raw
    // bytes.
    const std::optional<SecretBytes> text = gbkToUtf8Secret(gbkPassword);
    if (!text)
        return;
    const PasswordStrength strength = estimatePasswordStrength(asText(*text), kind);
    if (strength.level == StrengthLevel::Weak)
        std::cerr << "corvane-cli: 警告：密码" << strengthText(strength) << '\n';
}

bool pathExists(const fs::path& path)
{
    std::error_code error;
    // symlink_status looks at the link itself, so a dangling symbolic link counts as existing; a
    // path that cannot be examined gives an unknown status, which counts as absent.
    return fs::exists(fs::symlink_status(path, error));
}

int readFailure(ReadStatus status, const fs::path& path, bool decrypting)
{
    return fail(kReadWriteFailure,
                readFailureText(status, readPurpose(decrypting)) + "：" + shown(path));
}

WriteResult writeToStandardOutput(ByteView bytes)
{
    // write goes around the stream, so the flush keeps text already buffered in std::cout ahead of
    // these bytes.
    std::cout.flush();
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        // A zero return with no errno is reported as EIO, so a failed result always carries a
        // cause.
        if (count <= 0)
            return {WriteStatus::Failed, count < 0 ? errno : EIO};
        written += static_cast<std::size_t>(count);
    }
    return {WriteStatus::Ok, 0};
}

int standardOutputFlushed(int code)
{
    // errno is cleared so that a stale value from earlier is not blamed; a flush that fails
    // without setting errno is reported as EIO.
    errno = 0;
    std::cout.flush();
    if (std::cout.good())
        return code;
    const int error = errno != 0 ? errno : EIO;
    // Resetting the failure bits means a later call judges only new failures.
    std::cout.clear();
    return fail(kReadWriteFailure, "无法写入标准输出（" + writeErrorCause(error) + "）。");
}

int reportOutcome(const OperationResult& result, const fs::path& input, bool decrypting,
                  OutcomeSubject subject, const Options& options)
{
    // The status always comes from exitStatusOf; the switch only chooses what, if anything, to
    // print.
    const int code = exitStatusOf(result.outcome);
    switch (result.outcome) {
    case Outcome::Done:
        if (!options.quiet && !result.target.empty())
            std::cerr << (decrypting ? "已解密：" : "已加密：") << shown(result.target) << '\n';
        return code;
    case Outcome::Cancelled:
    case Outcome::BadPassword:
    case Outcome::PartlyDone:
        return code; // told already
    case Outcome::OtherKind:
        // The windows name the two tools; here the command that reads the file is named.
        return fail(code, result.kind == ImageKind::Batch
                              ? "这是批量加密的文件，请用 corvane-cli batch decrypt。"
                              : "这是文件夹加密的文件，请用 corvane-cli folder decrypt。");
    case Outcome::BadKey:
    case Outcome::WrongPassword:
    case Outcome::NotOurs:
    case Outcome::AlreadyEncrypted:
    case Outcome::Damaged:
        return fail(code, outcomeText(result.outcome, subject));
    case Outcome::ReadFailed:
        return fail(code,
                    readFailureText(result.read, readPurpose(decrypting)) + "：" + shown(input));
    case Outcome::WriteFailed:
        return fail(code,
                    writeFailureText(result.write, result.targetExisted) + "：" +
                        (result.target.empty() ? std::string("标准输出") : shown(result.target)));
    }
    // Reached only for a value outside the enumerators listed above.
    return code;
}

std::optional<int> outputDescriptorOf(const std::string& name)
{
    if (name == "-" || name == "/dev/stdout")
        return STDOUT_FILENO;
    if (name == "/dev/stderr")
        return STDERR_FILENO;
    for (const std::string_view folder :
         {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        if (!name.starts_with(folder))
            continue;
        const std::string_view digits = std::string_view(name).substr(folder.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), fd);
        // For "/dev/fd/7" the digits are "7" and 7 is returned. "/dev/fd/", "/dev/fd/7x" and
        // "/dev/fd/-1" fall through, so those names are treated as ordinary paths.
        if (error == std::errc{} && end == digits.data() + digits.size() && !digits.empty() &&
            fd >= 0)
            return fd;
    }
    return std::nullopt;
}

int checkOutputDescriptor(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // F_GETFL fails on a descriptor that is not open; otherwise the access mode tells write-only
    // or read-write from read-only.
    if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY)
        return kDone;
    return fail(kReadWriteFailure, "无法写入输出：文件描述符" + std::to_string(fd) +
                                       (flags < 0 ? "没有打开。" : "只能读取。"));
}

bool outputAllowed(const fs::path& output, const Options& options)
{
    // No --force makes a folder a file: say what the output is, not how to replace it.
    if (isFolder(output)) {
        fail(kUsage, "输出位置是文件夹：" + shown(output) + "（-o 要写出文件名）");
        return false;
    }
    // Without --force even a dangling link blocks, because pathExists does not follow it.
    if (options.force || !pathExists(output))
        return true;
    fail(kUsage, "输出文件已存在：" + shown(output) + "（用 --force 覆盖）");
    return false;
}

bool isFolder(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

std::size_t namesTaken(const std::vector<fs::path>& names, const fs::path& output)
{
    std::size_t taken = 0;
    // Each name is looked up inside the output folder; an existing entry of any type, a dangling
    // link included, counts once.
    for (const fs::path& name : names)
        taken += pathExists(output / name) ? 1 : 0;
    return taken;
}

int runSummary(const std::string& summary, int code, const Options& options)
{
    // Under --quiet a run where every file was done prints nothing.
    if (!options.quiet)
        std::cout << summary << '\n';
    else if (code != kDone)
        std::cerr << "corvane-cli: " << summary << '\n';
    // The flush check runs on both paths, so output that was already printed to standard output
    // and failed still turns the status into kReadWriteFailure.
    return standardOutputFlushed(code);
}

} // namespace corvane::cli
