/*
 * Builds each window text by joining fixed phrases around a number read from the password rules or
 * the tabs' size limits, so a changed rule changes its text too.
 */
#include "common/rule_texts.h"

#include <cstdint>

#include "common/file_size.h"
#include "common/password_rules.h"

namespace corvane {
namespace {

// The shared opening of the size texts: 100 gives "文件大于100M，".
std::string largerThan(std::int64_t megabytes)
{
    return "文件大于" + std::to_string(megabytes) + "M，";
}

} // namespace

std::string filePasswordTooShortText()
{
    return "密码不能小于" + std::to_string(kFilePasswordRule.shortestBytes) +
           "位,可以是字母、数字、符号,请重新输入!";
}

std::string privatePasswordTooShortText()
{
    return "私钥密码不能少于" + std::to_string(kPrivatePasswordRule.shortestBytes) + "位！";
}

std::string privatePasswordTooLongText()
{
    return "私钥密码不能大于" + std::to_string(kPrivatePasswordRule.longestBytes) + "位！";
}

std::string tooLargeToEncryptText()
{
    // The refusals use the upper limit, while the three slowness texts below use the lower warning
    // size.
    return largerThan(kTabEncryptLimitMegabytes) + "无法进行高强度加密";
}

std::string tooLargeToMailEncryptText()
{
    return largerThan(kTabEncryptLimitMegabytes) + "无法进行高强度邮件加密";
}

std::string slowToEncryptText()
{
    return largerThan(kTabSlowEncryptMegabytes) + "高强度加密比较慢";
}

std::string slowToMailEncryptText()
{
    return largerThan(kTabSlowEncryptMegabytes) + "高强度邮件加密比较慢";
}

std::string encryptingSlowlyText()
{
    return largerThan(kTabSlowEncryptMegabytes) + "高强度加密较慢，正在加密请稍等...";
}

std::string defaultPasswordTooLongText()
{
    // This text counts the boxes' characters, while the other password texts count bytes.
    return "默认密码超过" + std::to_string(kBatchPasswordRule.boxCharacters) +
           "个字符，请重新设置默认密码。";
}

} // namespace corvane
