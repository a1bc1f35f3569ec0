#include "common/password_strength.h"

#include <cmath>

#include <gtest/gtest.h>

namespace corvane {
namespace {

constexpr double kYear = 365.25 * 86400;

// Each password against the two costs of a guess: the file and mail tabs' unstretched inner
// layer, and the password hash of folder and batch files. Cases stay well away from the
// borders so that a new measurement of the guess rates moves none of them.
TEST(PasswordStrength, LevelsForEachKindOfFile)
{
    using enum StrengthLevel;
    const struct
    {
        const char* password;
        StrengthLevel fileAndMail;
        StrengthLevel folderAndBatch;
    } cases[] = {
        {"abc", Weak, Weak},                         // short
        {"password", Weak, Weak},                    // dictionary
        {"Password1", Weak, Weak},                   // dictionary with the usual decorations
        {"ｐａｓｓｗｏｒｄ", Weak, Weak},            // the same word typed full-width
        {"zhangwei1990", Weak, Weak},                // name and year, in pinyin
        {"qwxyz", Weak, Weak},                       // five letters
        {"中", Weak, Weak},                          // one Chinese character
        {"我我我我我我", Weak, Weak},                // one character repeated
        {"我爱", Weak, Weak},                        // Chinese, two common characters
        {"谶鬻黥縻", Fair, Strong},                  // Chinese, four rare characters
        {"abc中文", Weak, Weak},                     // mixed, short
        {"correcthorsebatterystaple", Fair, Strong}, // several words
        {"kx9mQ2pL7vRt", Strong, Strong},            // long random
        {"中文kx9mQ2#pL7", Strong, Strong},          // mixed, long
    };
    for (const auto& c : cases) {
        for (const ProtectedKind kind : {ProtectedKind::FileTab, ProtectedKind::Mail}) {
            EXPECT_EQ(estimatePasswordStrength(c.password, kind).level, c.fileAndMail)
                << c.password << " kind " << static_cast<int>(kind);
        }
        for (const ProtectedKind kind :
             {ProtectedKind::FolderStandard, ProtectedKind::FolderFast, ProtectedKind::Batch}) {
            EXPECT_EQ(estimatePasswordStrength(c.password, kind).level, c.folderAndBatch)
                << c.password << " kind " << static_cast<int>(kind);
        }
    }
}

// What no list knows still counts: a Chinese character as one of the 7000 in common use,
// bytes that are not UTF-8 as other characters; neither may ever make a password look empty.
TEST(PasswordStrength, CharactersNoListKnowsCountByTheirClass)
{
    EXPECT_NEAR(passwordGuessesLog2("龘"), std::log2(7000.0), 0.01);
    EXPECT_NEAR(passwordGuessesLog2("龘龘龘龘"), std::log2(7000.0) + 2, 0.01);
    EXPECT_LT(passwordGuessesLog2("中"), std::log2(7000.0)); // a common character costs its rank
    EXPECT_GT(passwordGuessesLog2("α"), 5);
    EXPECT_GT(passwordGuessesLog2("\xFF\xFE"), 10);
    EXPECT_GT(passwordGuessesLog2("\xE4\xB8"), 5); // a cut sequence
    EXPECT_GT(passwordGuessesLog2("password中"), passwordGuessesLog2("password"));
    EXPECT_EQ(passwordGuessesLog2(""), 0);
    // The same word full-width is no harder than typed plainly.
    EXPECT_NEAR(passwordGuessesLog2("ｐａｓｓ１２３"), passwordGuessesLog2("pass123"), 0.01);
}

constexpr ProtectedKind kEveryKind[] = {ProtectedKind::FileTab, ProtectedKind::Mail,
                                        ProtectedKind::FolderStandard, ProtectedKind::FolderFast,
                                        ProtectedKind::Batch};

// What attackers of Chinese password sets try first is weak for every kind of file, even at a
// password hash's five guesses a second.
TEST(PasswordStrength, ChineseStylePasswordsAreWeakForEveryKind)
{
    const char* const weak[] = {
        // pinyin words and names, full and initials
        "woaini1314",
        "zhangwei1990",
        "Woaini520",
        "wangxiaoming",
        "lovezhangwei",
        "zjl1314",
        // love numerals
        "5201314",
        "7758521",
        "1314520",
        // mobile numbers and birthdays as identity cards write them
        "13912345678",
        "13888888888",
        "19900815",
        "woaini19900815",
        // characters: words, idioms, phrases, names, poem lines
        "天长地久",
        "我爱你一生一世",
        "春眠不觉晓处处",
        "床前明月光",
        "白日依山尽黄河入海流",
        "王小明",
        "张伟",
        // mixed
        "张伟1990",
        "李娜520",
        "天长地久1314",
        "woaini我爱你",
    };
    for (const char* password : weak)
        for (const ProtectedKind kind : kEveryKind)
            EXPECT_EQ(estimatePasswordStrength(password, kind).level, StrengthLevel::Weak)
                << password << " kind " << static_cast<int>(kind);
}

TEST(PasswordStrength, RandomOrUnrelatedPasswordsAreNotWeak)
{
    const char* const strong[] = {
        "x7#Kq9!mZ2@vR4&nB8", "kx9mQ2pL7vRt",           "琥珀蜻蜓朔漠鲸歌",
        "钢琴橘子潜水艇邮票", "鹦鹉螺岩浆琉璃翡翠瀑布", "correcthorsebatterystaple",
        "中文kx9mQ2#pL7",
    };
    for (const char* password : strong)
        for (const ProtectedKind kind : kEveryKind)
            EXPECT_NE(estimatePasswordStrength(password, kind).level, StrengthLevel::Weak)
                << password << " kind " << static_cast<int>(kind);
}

// Parts add up: a name and a year cost the two and a bit for where they meet, and a poem line
// costs its place among the clauses, far less than its characters drawn one by one.
TEST(PasswordStrength, PartsAddUp)
{
    EXPECT_NEAR(passwordGuessesLog2("张伟1990"),
                passwordGuessesLog2("张伟") + passwordGuessesLog2("1990") + 1, 0.01);
    EXPECT_LT(passwordGuessesLog2("春眠不觉晓"), 20);
    EXPECT_LT(passwordGuessesLog2("13912345678"), passwordGuessesLog2("13907318265"));
    // A mobile number is a prefix and eight digits: no cheaper than the digits' own count allows.
    EXPECT_GT(passwordGuessesLog2("13907318265"), 20);
    // A valid identity card number is a place, a birthday and a sequence; one wrong check
    // character makes it plain digits again.
    EXPECT_NEAR(passwordGuessesLog2("110101199003077571"),
                std::log2(3500.0) + std::log2(36500.0) + std::log2(1000.0) + 1, 0.5);
    EXPECT_GT(passwordGuessesLog2("110101199003077572"),
              passwordGuessesLog2("110101199003077571") + 1);
}

TEST(PasswordStrength, LevelBordersAreADayAndACentury)
{
    EXPECT_EQ(strengthLevelForSeconds(0), StrengthLevel::Weak);
    EXPECT_EQ(strengthLevelForSeconds(86399), StrengthLevel::Weak);
    EXPECT_EQ(strengthLevelForSeconds(86400), StrengthLevel::Fair);
    EXPECT_EQ(strengthLevelForSeconds(99.9 * kYear), StrengthLevel::Fair);
    EXPECT_EQ(strengthLevelForSeconds(100 * kYear), StrengthLevel::Strong);
    EXPECT_EQ(strengthLevelForSeconds(INFINITY), StrengthLevel::Strong);
}

TEST(PasswordStrength, TimeTexts)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "不到 1 秒"},
        {0.4, "不到 1 秒"},
        {5.2, "约 5 秒"},
        {59.6, "约 1 分钟"}, // rounding up moves to the next unit, never "60 秒"
        {150, "约 3 分钟"},
        {7200, "约 2 小时"},
        {3 * 86400, "约 3 天"},
        {364.9 * 86400, "约 1 年"},
        {20 * kYear, "约 20 年"},
        {3e5 * kYear, "约 30 万年"},
        {5e9 * kYear, "约 50 亿年"},
        {2e12 * kYear, "一万亿年以上"},
        {INFINITY, "一万亿年以上"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guessTimeText(c.seconds), c.text) << c.seconds;
}

TEST(PasswordStrength, LabelTexts)
{
    EXPECT_EQ(strengthText({0, 5, StrengthLevel::Weak}), "强度：弱（约 5 秒可猜出）");
    EXPECT_EQ(strengthText({0, 30 * kYear, StrengthLevel::Fair}), "强度：一般（约 30 年可猜出）");
    EXPECT_EQ(strengthText({0, 1e30, StrengthLevel::Strong}), "强度：强（一万亿年以上才能猜出）");
}

} // namespace
} // namespace corvane
