#include "cli/cli_common.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include "common/gbk.h"
#include "common/printable.h"

#include <sodium.h>

namespace corvane::cli {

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
    return !options.quiet && stderrIsTerminal();
}

std::string passwordRuleText(PasswordCheck check, PasswordRule rule)
{
    switch (check) {
    case PasswordCheck::Ok:
        break;
    case PasswordCheck::Empty:
        return "密码不能为空！";
    case PasswordCheck::NotGbk:
        return "密码含有无法识别的字符,请重新输入!";
    case PasswordCheck::HasZero:
        return "密码不能含有零字节。";
    case PasswordCheck::TooShort:
        return "密码不能小于" + std::to_string(rule.shortestBytes) + "位（字节，一个汉字算两位）。";
    case PasswordCheck::TooLong:
        return "密码不能多于" + std::to_string(rule.longestCharacters) + "个字符。";
    }
    return {};
}

std::optional<ByteSet> askPassword(const Options& options, PasswordRule rule, bool confirm,
                                   std::string_view prompt)
{
    const PasswordRead read = readPassword(options.password, prompt, confirm);
    if (!read.password) {
        fail(kUsage, read.error);
        return std::nullopt;
    }
    CheckedPassword checked = checkPassword(read.password->view(), rule);
    if (checked.status != PasswordCheck::Ok) {
        fail(kUsage, passwordRuleText(checked.status, rule));
        return std::nullopt;
    }
    return std::move(checked.bytes);
}

std::optional<ByteSet> askNewPassword(const Options& options, PasswordRule rule, ProtectedKind kind)
{
    std::optional<ByteSet> password = askPassword(options, rule, true);
    if (password)
        warnIfWeak(options, *password, kind);
    return password;
}

void warnIfWeak(const Options& options, ByteView gbkPassword, ProtectedKind kind)
{
    if (options.quiet)
        return;
    std::optional<std::string> text = gbkToUtf8(gbkPassword);
    if (!text)
        return;
    const PasswordStrength strength = estimatePasswordStrength(*text, kind);
    sodium_memzero(text->data(), text->size());
    if (strength.level == StrengthLevel::Weak)
        std::cerr << "corvane-cli: 警告：密码" << strengthText(strength) << '\n';
}

bool pathExists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

int readFailure(ReadStatus status, const fs::path& path, bool decrypting)
{
    switch (status) {
    case ReadStatus::Missing:
        return fail(kReadWriteFailure, "文件不存在：" + shown(path));
    case ReadStatus::NotRegularFile:
        return fail(kReadWriteFailure, "不是普通文件，无法读取：" + shown(path));
    case ReadStatus::TooLarge:
        return fail(kReadWriteFailure,
                    decrypting
                        ? "文件大于本程序能加密的大小，不是本程序所加密的文件：" + shown(path)
                        : "文件大于100M，无法进行高强度加密：" + shown(path));
    case ReadStatus::Unreadable:
    case ReadStatus::Ok:
        break;
    }
    return fail(kReadWriteFailure, "文件无法读取：" + shown(path));
}

// Why a write failed, in the words of the rest of the program; the system's own text (in
// English) for what a person meets rarely.
std::string writeErrorText(int error)
{
    switch (error) {
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出磁盘配额";
    case EFBIG:
        return "文件超过了允许的大小";
    case EACCES:
    case EPERM:
        return "没有写入权限";
    case EROFS:
        return "只读的文件系统";
    case EIO:
        return "磁盘读写错误";
    default:
        return std::strerror(error);
    }
}

int writeResult(ByteView bytes, const fs::path& target, unsigned sourcePermissions,
                const Options& options, const char* doneText)
{
    const ByteView parts[] = {bytes};
    const WriteResult written =
        writeFileAtomically(target, parts, SymlinkPolicy::WriteThrough, std::nullopt,
                            sourcePermissions, ModeRule::NoWiderThanSource);
    if (written.status == WriteStatus::TargetNotRegular)
        return fail(kReadWriteFailure, "输出位置不是普通文件，没有写入：" + shown(target));
    if (written.status != WriteStatus::Ok) {
        return fail(kReadWriteFailure, "写入失败（" + writeErrorText(written.error) +
                                           "），原有文件没有改动：" + shown(target));
    }
    if (!options.quiet)
        std::cerr << doneText << shown(target) << '\n';
    return kDone;
}

bool outputAllowed(const fs::path& output, const Options& options)
{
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

bool makeOutputFolder(const fs::path& folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error) || fs::create_directories(folder, error))
        return true;
    fail(kReadWriteFailure, "无法新建输出文件夹：" + shown(folder));
    return false;
}

std::size_t namesTaken(const std::vector<fs::path>& names, const fs::path& output)
{
    std::size_t taken = 0;
    for (const fs::path& name : names)
        taken += pathExists(output / name) ? 1 : 0;
    return taken;
}

} // namespace corvane::cli
