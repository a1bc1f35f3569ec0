/*
 * Checks passwords against a PasswordRule in GBK terms and words the refusals. checkPassword
 * refuses empty or zero-containing text before converting, then leaves the length rules to
 * checkPasswordBytes. It keeps the counts so that the second passwordCheckText can name the limit
 * that was broken.
 */
#include "common/password_rules.h"

#include <algorithm>

#include "common/gbk.h"

namespace corvane {
namespace {

std::size_t gbkCharacterCount(ByteView gbk)
{
    // A lead byte (0x81..0xFE) starts a two-byte character; anything else is one.
    std::size_t count = 0;
    // A lead byte that is the last byte counts alone, so the loop always ends; 0xC4 0xE3 0x41
    // counts two.
    for (std::size_t i = 0; i < gbk.size(); ++count)
        i += (gbk[i] >= 0x81 && gbk[i] <= 0xFE && i + 1 < gbk.size()) ? 2 : 1;
    return count;
}

} // namespace

std::size_t utf8CharacterCount(std::string_view utf8)
{
    // Invalid UTF-8 still gets a count, since nothing here validates it.
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
    }));
}

CheckedPassword checkPassword(std::string_view utf8, PasswordRule rule)
{
    if (utf8.empty())
        return {PasswordCheck::Empty, {}};
    if (utf8.find('\0') != std::string_view::npos)
        return {PasswordCheck::HasZero, {}};
    std::optional<SecretBytes> gbk = utf8ToGbk(utf8);
    if (!gbk)
        return {PasswordCheck::NotGbk, {}};
    const PasswordCheck check = checkPasswordBytes(*gbk, rule);
    const std::size_t characters = gbkCharacterCount(*gbk);
    const std::size_t size = gbk->size();
    // A refusal drops the GBK bytes but keeps both counts for the message.
    if (check != PasswordCheck::Ok) {
        return {check, {}, characters, size};
    }
    return {PasswordCheck::Ok, std::move(*gbk), characters, size};
}

PasswordCheck checkPasswordBytes(ByteView gbk, PasswordRule rule)
{
    if (gbk.empty())
        return PasswordCheck::Empty;
    if (std::find(gbk.begin(), gbk.end(), Byte{0}) != gbk.end())
        return PasswordCheck::HasZero;
    // TooLong is tested before TooShort. Under kFilePasswordRule, 23 two-byte characters are 46
    // bytes and refused as too long.
    if (gbk.size() > rule.longestBytes || gbkCharacterCount(gbk) > rule.boxCharacters)
        return PasswordCheck::TooLong;
    if (gbk.size() < rule.shortestBytes)
        return PasswordCheck::TooShort;
    return PasswordCheck::Ok;
}

std::string passwordRuleText(PasswordRule rule)
{
    std::string text = std::to_string(rule.shortestBytes) + "到" +
                       std::to_string(rule.longestBytes) + "个字节（一个汉字算两个字节";
    // The character cap is named only when it is below the byte cap; {3, 44, 22} ends "，最多22个字符）".
    if (rule.boxCharacters < rule.longestBytes)
        text += "，最多" + std::to_string(rule.boxCharacters) + "个字符";
    return text + "）";
}

std::string passwordCheckText(PasswordCheck check, PasswordRule rule)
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
    case PasswordCheck::TooLong:
        return (check == PasswordCheck::TooShort ? "密码太短：" : "密码太长：") +
               std::string("应为") + passwordRuleText(rule) + "。";
    }
    return {};
}

std::string passwordCheckText(const CheckedPassword& checked, PasswordRule rule)
{
    const auto count = [](std::size_t n) {
        return std::to_string(n);
    };
    // Over both limits, the characters are reported. Under {5, 22, 22}, 12 two-byte characters are
    // only a byte overrun: "密码有24个字节，最多22个".
    if (checked.status == PasswordCheck::TooLong && checked.characters > rule.boxCharacters)
        return "密码有" + count(checked.characters) + "个字符，最多" + count(rule.boxCharacters) +
               "个";
    if (checked.status == PasswordCheck::TooLong)
        return "密码有" + count(checked.gbkBytes) + "个字节，最多" + count(rule.longestBytes) +
               "个（一个汉字算两个字节）";
    if (checked.status == PasswordCheck::TooShort)
        return "密码有" + count(checked.gbkBytes) + "个字节，至少" + count(rule.shortestBytes) +
               "个（一个汉字算两个字节）";
    // Every other status falls back to the plain text, which is empty for Ok.
    return passwordCheckText(checked.status, rule);
}

} // namespace corvane
