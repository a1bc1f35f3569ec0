#include "common/password_rules.h"

#include <string>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(PasswordRules, CountBytesForTheShortestAndCharactersForTheLongest)
{
    struct Case
    {
        const char* typed;
        PasswordRule rule;
        PasswordCheck expected;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"", kFilePasswordRule, PasswordCheck::Empty, 0},
        {"ab", kFilePasswordRule, PasswordCheck::TooShort, 0},
        {"abc", kFilePasswordRule, PasswordCheck::Ok, 3},
        {"金a", kFilePasswordRule, PasswordCheck::Ok, 3}, // a Chinese character counts two bytes
        {"金钥", kPrivatePasswordRule, PasswordCheck::TooShort, 0},
        {"金钥a", kPrivatePasswordRule, PasswordCheck::Ok, 5},
        // 22 Chinese characters are 44 bytes and still fit a 22-character box.
        {"金金金金金金金金金金金金金金金金金金金金金金", kFilePasswordRule, PasswordCheck::Ok, 44},
        {"金金金金金金金金金金金金金金金金金金金金金金金", kFilePasswordRule,
         PasswordCheck::TooLong, 0},
        {"123456789012345", kBatchPasswordRule, PasswordCheck::Ok, 15},
        {"1234567890123456", kBatchPasswordRule, PasswordCheck::TooLong, 0},
        {"key\xF0\x9F\x94\x91", kFilePasswordRule, PasswordCheck::NotGbk, 0}, // no emoji in GBK
        {"ab\xFF", kFilePasswordRule, PasswordCheck::NotGbk, 0},              // not UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const CheckedPassword checked = checkPassword(c.typed, c.rule);
        EXPECT_EQ(checked.status, c.expected);
        EXPECT_EQ(checked.bytes.size(), c.bytes);
    }
    EXPECT_EQ(checkPassword(std::string_view("ab\0cd", 5), kFilePasswordRule).status,
              PasswordCheck::HasZero);
}

// A refusal names the rule that was broken and what the password has: characters for the box
// limit, bytes for the byte rules (a private password of twelve Chinese characters fits the box
// but not the key).
TEST(PasswordRules, RefusalsNameTheRuleAndTheCount)
{
    const struct
    {
        std::string typed;
        PasswordRule rule;
        const char* text;
    } cases[] = {
        {std::string(31, 'a'), kFilePasswordRule, "密码有31个字符，最多22个"},
        {"金金金金金金金金金金金金金金金金金", kFolderPasswordRule, "密码有17个字符，最多16个"},
        {"金金金金金金金金金金金金", kPrivatePasswordRule,
         "密码有24个字节，最多22个（一个汉字算两个字节）"},
        {"ab", kFilePasswordRule, "密码有2个字节，至少3个（一个汉字算两个字节）"},
        {"", kFilePasswordRule, "密码不能为空！"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(passwordCheckText(checkPassword(c.typed, c.rule), c.rule), c.text) << c.typed;
}

} // namespace
} // namespace corvane
