#include "common/password_rules.h"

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

} // namespace
} // namespace corvane
