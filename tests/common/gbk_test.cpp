#include "common/gbk.h"

#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct EncodeCase
{
    const char* name;
    std::string_view utf8;
    std::optional<ByteSet> gbk; // nullopt: refused
};

// Test lists show the case name rather than the bytes of the case.
void PrintTo(const EncodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class Utf8ToGbk : public testing::TestWithParam<EncodeCase>
{
};

TEST_P(Utf8ToGbk, ConvertsOrRefuses)
{
    const EncodeCase& c = GetParam();
    EXPECT_EQ(utf8ToGbk(c.utf8), c.gbk);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8ToGbk,
    testing::Values(EncodeCase{"Empty", "", ByteSet{}},
                    EncodeCase{"Ascii", "abc 123", toByteSet("abc 123")},
                    EncodeCase{"Chinese", "中文", ByteSet{0xD6, 0xD0, 0xCE, 0xC4}},
                    EncodeCase{"FullWidthComma", "a，b", ByteSet{'a', 0xA3, 0xAC, 'b'}},
                    EncodeCase{"Emoji", "密\xF0\x9F\x98\x80", std::nullopt},
                    // A character outside GBK but inside GB18030.
                    EncodeCase{"OutsideGbk", "\xE1\xA0\x80", std::nullopt},
                    EncodeCase{"StrayContinuationByte", "a\x80", std::nullopt},
                    EncodeCase{"Overlong", "\xC0\xAF", std::nullopt},
                    EncodeCase{"Surrogate", "\xED\xA0\x80", std::nullopt},
                    EncodeCase{"Truncated", "a\xE4\xB8", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase
{
    const char* name;
    ByteSet gbk;
    std::optional<std::string> strict; // nullopt: refused
    std::string lenient;
};

// Test lists show the case name rather than the bytes of the case.
void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << c.name;
}

class GbkToUtf8 : public testing::TestWithParam<DecodeCase>
{
};

TEST_P(GbkToUtf8, StrictRefusesWhatLenientReplaces)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(gbkToUtf8(c.gbk), c.strict);
    EXPECT_EQ(gbkToUtf8Lenient(c.gbk), c.lenient);
}

const std::string kReplacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Cases, GbkToUtf8,
    testing::Values(
        DecodeCase{"Empty", {}, "", ""},
        DecodeCase{"Mixed", {'O', 'K', 0xA3, 0xAC, 0xD6, 0xD0, 0xCE, 0xC4}, "OK，中文", "OK，中文"},
        // A byte that is never valid, between good characters.
        DecodeCase{"InvalidByte", {0xD6, 0xD0, 0xFF, 'x'}, std::nullopt, "中" + kReplacement + "x"},
        // A lead byte followed by ASCII: the ASCII character survives.
        DecodeCase{"LeadThenAscii", {0x81, ' ', 'a'}, std::nullopt, kReplacement + " a"},
        // A lead byte with an impossible trail byte is one broken character.
        DecodeCase{"BrokenPair", {0xA1, 0xA0, 'z'}, std::nullopt, kReplacement + "z"},
        DecodeCase{"LeadAtEnd", {'a', 0xD6}, std::nullopt, "a" + kReplacement}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Gbk, RoundTripsEveryTwoByteCharacter)
{
    // Every GBK pair that decodes must encode back to the same bytes, so stored texts keep
    // their byte length and content through the windows.
    int decoded = 0;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            const ByteSet pair{static_cast<Byte>(lead), static_cast<Byte>(trail)};
            const auto utf8 = gbkToUtf8(pair);
            if (!utf8) {
                continue;
            }
            ++decoded;
            ASSERT_EQ(utf8ToGbk(*utf8), pair) << std::hex << lead << ' ' << trail;
        }
    }
    EXPECT_GT(decoded, 20000); // GBK holds about 21,900 characters
}

} // namespace
} // namespace corvane
