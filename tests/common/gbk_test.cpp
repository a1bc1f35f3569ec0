#include "common/gbk.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

#include <iconv.h>
#ifdef __GLIBC__
#include <gconv.h>
#endif

#include <gtest/gtest.h>

#include "support/freed_memory_probe.h"

namespace corvane {
namespace {

// Passwords go through these conversions: what they give wipes itself.
static_assert(std::is_same_v<decltype(utf8ToGbk("")), std::optional<SecretBytes>>);
static_assert(std::is_same_v<decltype(utf16ToGbk(u"")), std::optional<SecretBytes>>);
static_assert(std::is_same_v<decltype(gbkToUtf8Secret({})), std::optional<SecretBytes>>);

std::optional<ByteSet> plain(const std::optional<SecretBytes>& secret)
{
    if (!secret)
        return std::nullopt;
    return ByteSet(secret->begin(), secret->end());
}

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
    EXPECT_EQ(plain(utf8ToGbk(c.utf8)), c.gbk);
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
    const std::optional<SecretBytes> secret = gbkToUtf8Secret(c.gbk);
    EXPECT_EQ(secret ? std::optional<std::string>(asText(*secret)) : std::nullopt, c.strict);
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
            ASSERT_EQ(plain(utf8ToGbk(*utf8)), pair) << std::hex << lead << ' ' << trail;
        }
    }
    EXPECT_GT(decoded, 20000); // GBK holds about 21,900 characters
}

// What iconv itself makes of UTF-8: the GBK bytes, or nullopt where it refuses.
class IconvFromUtf8
{
public:
    IconvFromUtf8()
        : m_cd(iconv_open("GBK", "UTF-8"))
    {
    }
    ~IconvFromUtf8() { iconv_close(m_cd); }
    IconvFromUtf8(const IconvFromUtf8&) = delete;
    IconvFromUtf8& operator=(const IconvFromUtf8&) = delete;

    std::optional<ByteSet> operator()(std::string_view utf8) const
    {
        char out[64];
        char* outPtr = out;
        std::size_t outLeft = sizeof out;
        char* inPtr = const_cast<char*>(utf8.data());
        std::size_t inLeft = utf8.size();
        const std::size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        if (result != 0)
            return std::nullopt;
        return ByteSet(out, outPtr);
    }

private:
    iconv_t m_cd;
};

std::string utf8Of(char32_t c)
{
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::u16string utf16Of(char32_t c)
{
    if (c < 0x10000)
        return std::u16string(1, static_cast<char16_t>(c));
    return {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
            static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
}

// The characters are decoded here and handed to iconv as wide characters: every character
// must come out as iconv makes it of UTF-8, and every malformed sequence be refused as it
// refuses it.
TEST(Gbk, ConvertsAndRefusesAsIconvDoesFromUtf8)
{
    const IconvFromUtf8 expected;
    // Every character of the BMP (where GBK lives) and a sample of the other planes.
    for (char32_t c = 0; c <= 0x10FFFF; c += c < 0x10000 ? 1 : 97) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const std::string utf8 = utf8Of(c);
        const std::optional<ByteSet> gbk = expected(utf8);
        ASSERT_EQ(plain(utf8ToGbk(utf8)), gbk) << std::hex << static_cast<unsigned>(c);
        ASSERT_EQ(plain(utf16ToGbk(utf16Of(c))), gbk) << std::hex << static_cast<unsigned>(c);
    }
    // Every pair of bytes, and the boundaries of the longer sequences: overlong forms,
    // surrogates, code points past U+10FFFF, stray and missing continuation bytes.
    std::vector<std::string> sequences;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b)
            sequences.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    for (int lead = 0xE0; lead <= 0xF7; ++lead) {
        for (int second = 0x70; second < 0xD0; ++second) {
            for (const int third : {0x7F, 0x80, 0xBF, 0xC0}) {
                const std::string three{static_cast<char>(lead), static_cast<char>(second),
                                        static_cast<char>(third)};
                sequences.push_back(three);
                sequences.push_back(three + '\x80');
                sequences.push_back(three + '\xBF' + 'a');
            }
        }
    }
    for (const std::string& sequence : sequences) {
        ASSERT_EQ(plain(utf8ToGbk(sequence)), expected(sequence))
            << testing::PrintToString(ByteSet(sequence.begin(), sequence.end()));
    }
    EXPECT_FALSE(utf16ToGbk(u"a\xD800"
                            u"b"))
        << "a lone high surrogate";
    EXPECT_FALSE(utf16ToGbk(u"a\xDC00")) << "a lone low surrogate";
}

#ifdef __GLIBC__
// The C library converts between its wide characters and GBK in one step. Through any other
// form it adds a step whose buffer (code points of the text) it frees unwiped.
TEST(Gbk, IconvConvertsWideCharactersInOneStep)
{
    for (const auto& [to, from] : {std::pair{"GBK", "WCHAR_T"}, std::pair{"WCHAR_T", "GBK"}}) {
        const iconv_t cd = iconv_open(to, from);
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << to << " <- " << from;
        EXPECT_EQ(reinterpret_cast<__gconv_t>(cd)->__nsteps, 1U) << to << " <- " << from;
        iconv_close(cd);
    }
}
#endif

// A password converted either way leaves no copy in freed memory: not its GBK bytes, not its
// UTF-8, not its code points.
TEST(Gbk, ConversionsOfASecretFreeNoCopyOfIt)
{
    const std::string utf8 = "correct horse 电池 staple 密码 forty-two!";
    const ByteSet gbk = plain(utf8ToGbk(utf8)).value();
    std::u32string codePoints;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x80) {
            codePoints += byte;
        } else if (byte >= 0xE0) { // the text has three-byte characters only
            codePoints +=
                ((byte & 0x0FU) << 12) | ((utf8[i + 1] & 0x3FU) << 6) | (utf8[i + 2] & 0x3FU);
            i += 2;
        }
    }
    ByteSet wide(codePoints.size() * sizeof(char32_t));
    std::memcpy(wide.data(), codePoints.data(), wide.size());
    std::u16string utf16(codePoints.begin(), codePoints.end());

    // Compared in place: a copy made here would be freed unwiped and seen.
    const auto holds = [](const std::optional<SecretBytes>& converted, ByteView wanted) {
        return converted && std::ranges::equal(*converted, wanted);
    };
    test::FreedMemoryProbe probe(std::size_t{16} << 20);
    EXPECT_TRUE(holds(utf8ToGbk(utf8), gbk));
    EXPECT_TRUE(holds(utf16ToGbk(utf16), gbk));
    EXPECT_TRUE(holds(gbkToUtf8Secret(gbk), asBytes(utf8)));
    probe.stop();
    EXPECT_FALSE(probe.overflowed());
    EXPECT_FALSE(probe.sawFreed(gbk));
    EXPECT_FALSE(probe.sawFreed(asBytes(utf8)));
    EXPECT_FALSE(probe.sawFreed(wide));
}

} // namespace
} // namespace corvane
