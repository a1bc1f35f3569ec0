#include "format/text_codecs.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::string str(const ByteSet& bytes)
{
    return std::string(asText(bytes));
}

// Texts as GBK bytes: empty, ASCII, Chinese ("邮件加密"), spaces, control characters, high bytes.
const std::string kTexts[] = {
    "",
    "hello, world",
    "\xD3\xCA\xBC\xFE\xBC\xD3\xC3\xDC",
    "  two  spaces ",
    "\x01\t\r\n\x1F\x7F",
    "\x80\x81\xFE\xFF\xA3\xAC",
};

class ShiftRoundTrip
    : public ::testing::TestWithParam<std::tuple<std::string, std::int32_t, std::int32_t>>
{
};

TEST_P(ShiftRoundTrip, DecodesToTheTextAndFollowsTheGrammar)
{
    const auto& [text, key, mode] = GetParam();
    const std::optional<ByteSet> encoded = shiftEncode(asBytes(text), key, mode);
    ASSERT_TRUE(encoded);
    EXPECT_TRUE(isShiftEncodedText(*encoded)) << str(*encoded);
    EXPECT_TRUE(std::all_of(encoded->begin(), encoded->end(),
                            [](Byte c) { return c == ' ' || c == '-' || (c >= '0' && c <= '9'); }));
    // One number per byte plus the offset: as many spaces as bytes, plus one.
    EXPECT_EQ(std::count(encoded->begin(), encoded->end(), Byte{' '}),
              static_cast<std::ptrdiff_t>(text.size()) + 1);
    const std::optional<ByteSet> decoded = shiftDecode(*encoded, key, mode);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(str(*decoded), text);
}

INSTANTIATE_TEST_SUITE_P(TextsKeysModes, ShiftRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(kTexts),
                                            ::testing::Values(1, PUBLIC_KEY_SHIFT, 9999),
                                            ::testing::Values(1, 2)));

class PairRoundTrip : public ::testing::TestWithParam<std::string>
{
};

TEST_P(PairRoundTrip, TwoAlphabetCharactersPerByteAndBack)
{
    const std::string& text = GetParam();
    const ByteSet encoded = pairEncode(asBytes(text));
    ASSERT_EQ(encoded.size(), 2 * text.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const std::size_t position = PAIR_ALPHABET.find(static_cast<char>(encoded[i]));
        ASSERT_NE(position, std::string_view::npos);
        if (i % 2 == 1) {
            EXPECT_LE(position, 37U);
            EXPECT_LE(position % 8, 5U);
        }
    }
    EXPECT_EQ(str(pairDecode(encoded)), text);
}

INSTANTIATE_TEST_SUITE_P(Texts, PairRoundTrip, ::testing::ValuesIn(kTexts));

TEST(ShiftNumberCodec, EmptyTextIsASpaceAndTheOffset)
{
    const ByteSet encoded = shiftEncode({}, 42, 1).value();
    ASSERT_EQ(encoded.size(), 3U);
    const int offset = std::stoi(str(encoded));
    EXPECT_GE(offset, 10);
    EXPECT_LE(offset, 98);
}

TEST(ShiftNumberCodec, FixedTextsDecodeTheSameInEveryBuild)
{
    // r = 11: mode 2 writes 'A' (65) as 65 + 2718 - 11 and 'B' (66) as 66 - 2718 + 11.
    EXPECT_EQ(str(shiftDecode(asBytes(" 2772 -2641 10"), PUBLIC_KEY_SHIFT, 2).value()), "AB");
    // Mode 1 with key 7 and r = 99: 'x' (120) as 120 - 7 + 99, 'y' (121) as 121 + 7 - 99.
    EXPECT_EQ(str(shiftDecode(asBytes(" 212 29 98"), 7, 1).value()), "xy");
}

// Each piece is read whole: one that is no number reads as 0, never as its leading digits.
TEST(ShiftNumberCodec, APieceThatIsNoNumberReadsAsZero)
{
    const auto decode = [](std::string_view text) {
        return shiftDecode(asBytes(text), 7, 1).value();
    };
    for (const std::string_view malformed :
         {" 212abc 29 98", " - 29 98", "  29 98", " 2-12 29 98", " 1e2 29 98", " 21.2.1 29 98"})
        EXPECT_EQ(decode(malformed), decode(" 0 29 98")) << malformed;
    for (const std::string_view number : {" 212.9 29 98", " +212 29 98", " 212. 29 98"})
        EXPECT_NE(decode(number), decode(" 0 29 98")) << number;
    EXPECT_EQ(str(decode(" 212.9 29 98")), "xy");
    EXPECT_EQ(decode(" 212 29 9x"), decode(" 212 29 00")) << "the offset too";
}

TEST(ShiftNumberCodec, RefusesKeysAndModesOutOfRange)
{
    for (const auto& [key, mode] : {std::pair{0, 1}, {10000, 1}, {-5, 2}, {1, 0}, {1, 3}}) {
        EXPECT_FALSE(shiftEncode(asBytes("abc"), key, mode)) << key << "/" << mode;
        EXPECT_FALSE(shiftDecode(asBytes(" 1 2 10"), key, mode)) << key << "/" << mode;
    }
    // An empty text decodes to an empty text before any parameter check.
    const std::optional<ByteSet> empty = shiftDecode({}, 0, 1);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(ShiftNumberCodec, MalformedTextsDecodeToSomeTextWithoutFailing)
{
    for (const std::string_view text :
         {" ", "x", " 1", "  ", " -- - 12", " 99999999999999999999999 -99999999999999999999 12",
          " 2772  2641 1x", " 12.5 ab 10", "2772 -2641 10 "}) {
        EXPECT_TRUE(shiftDecode(asBytes(text), PUBLIC_KEY_SHIFT, 2)) << text;
    }
}

TEST(ShiftNumberCodec, Grammar)
{
    for (const std::string_view good : {" 10", " 0 -5 2772 98", " -2641 10"})
        EXPECT_TRUE(isShiftEncodedText(asBytes(good))) << good;
    for (const std::string_view bad : {"", "10", " 1", " 5  10", "  10", " 05 10", " -0 10",
                                       " 5 100", " 5 1a", " 5- 10", " +5 10", " 5 10 "})
        EXPECT_FALSE(isShiftEncodedText(asBytes(bad))) << bad;
}

TEST(ShiftNumberCodec, OffsetIsDrawnAnewOnEveryCall)
{
    std::set<ByteSet> outputs;
    for (int i = 0; i < 20; ++i)
        outputs.insert(shiftEncode(asBytes("same"), 1234, 1).value());
    EXPECT_GT(outputs.size(), 1U);
}

TEST(PairLetterCodec, LenientAboutForeignAndOddCharacters)
{
    const ByteSet encoded = pairEncode(asBytes("abc"));
    ByteSet odd = encoded;
    odd.push_back(PAIR_ALPHABET[5]);
    EXPECT_EQ(str(pairDecode(odd)), "abc");
    EXPECT_TRUE(pairDecode(asBytes("!")).empty());
    ByteSet foreign = encoded;
    foreign[2] = '#';
    EXPECT_EQ(pairDecode(foreign).size(), 3U);
}

TEST(PublicKey, DerivedKeysDifferButAllRecoverThePassword)
{
    const std::string password = "\xCB\xBD\xD4\xBF pass 1"; // Chinese, a space, ASCII
    const ByteSet first = derivePublicKey(asBytes(password));
    const ByteSet second = derivePublicKey(asBytes(password));
    EXPECT_NE(first, second);
    for (const ByteSet& key : {first, second}) {
        EXPECT_EQ(key.size() % 4, 0U);
        EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](Byte c) {
            return PAIR_ALPHABET.find(static_cast<char>(c)) != std::string_view::npos;
        }));
        EXPECT_EQ(str(recoverPrivatePassword(key)), password);
        EXPECT_EQ(str(passwordFromPublicKey(key).value()), password);
    }
}

ByteSet keyOfShiftText(std::string_view shifted)
{
    return pairEncode(pairEncode(asBytes(shifted)));
}

TEST(PublicKey, CheckRefusesEverythingThatIsNotAKey)
{
    const ByteSet valid = derivePublicKey(asBytes("secret"));
    ByteSet foreign = valid;
    foreign[10] = '!';
    ByteSet chinese = valid;
    chinese[10] = 0xD3; // the first byte of a GBK character
    chinese[11] = 0xCA;
    ByteSet unusedGroupValue = valid;
    unusedGroupValue[1] = PAIR_ALPHABET[6]; // k would be 6
    ByteSet outOfRange = valid;
    outOfRange[0] = PAIR_ALPHABET[61];
    outOfRange[1] = PAIR_ALPHABET[32]; // 62 * 4 + 61 > 255
    ByteSet innerPairBroken = pairEncode(pairEncode(asBytes(" 2772 -2641 2772 -2641 2772 10")));
    const ByteSet innerFirst = pairDecode(innerPairBroken);
    ByteSet brokenInner = innerFirst;
    brokenInner[1] = PAIR_ALPHABET[7];
    innerPairBroken = pairEncode(brokenInner);

    const std::pair<const char*, ByteSet> rows[] = {
        {"empty", {}},
        {"short", toByteSet("8K2N")},
        {"31 characters", ByteSet(valid.begin(), valid.begin() + 31)},
        {"odd length", ByteSet(valid.begin(), valid.end() - 1)},
        {"length not a multiple of four", ByteSet(valid.begin(), valid.end() - 2)},
        {"foreign character", foreign},
        {"Chinese character", chinese},
        {"pair with k = 6", unusedGroupValue},
        {"pair above 255", outOfRange},
        {"inner pair broken", innerPairBroken},
        {"letter in a number", keyOfShiftText(" 2772 -2641 27a2 -2641 2772 10")},
        {"leading zero", keyOfShiftText(" 02772 -2641 2772 -2641 2772 10")},
        {"no leading space", keyOfShiftText("2772 -2641 2772 -2641 2772 10")},
        {"one-digit offset", keyOfShiftText(" 2772 -2641 2772 -2641 2772 1")},
        {"zero byte inside", derivePublicKey(asBytes(std::string("abc\0def", 7)))},
        {"4 bytes", derivePublicKey(asBytes("abcd"))},
        {"23 bytes", derivePublicKey(asBytes("abcdefghijklmnopqrstuvw"))},
    };
    for (const auto& [name, key] : rows)
        EXPECT_FALSE(passwordFromPublicKey(key)) << name;

    EXPECT_EQ(str(passwordFromPublicKey(derivePublicKey(asBytes("abcde"))).value()), "abcde");
    const std::string longest = "abcdefghijklmnopqrstuv";
    EXPECT_EQ(str(passwordFromPublicKey(derivePublicKey(asBytes(longest))).value()), longest);
}

// Pasting mistakes the masked key box hides: each must be refused, never turned into a
// password the receiver does not have.
TEST(PublicKey, AcceptsOnlyWhatTheKeyTabCouldHaveMade)
{
    const ByteSet key = derivePublicKey(asBytes("abcdefghij"));
    const ByteSet other = derivePublicKey(asBytes("\xD3\xCA\xBC\xFE"
                                                  "12345"));
    const auto joined = [](std::initializer_list<ByteView> parts) {
        ByteSet out;
        for (const ByteView part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const auto head = [&key](std::size_t cut) {
        return ByteSet(key.begin() + cut, key.end());
    };
    const auto tail = [&key](std::size_t cut) {
        return ByteSet(key.begin(), key.end() - cut);
    };
    ByteSet spaced;
    for (std::size_t i = 0; i < key.size(); ++i) {
        spaced.push_back(key[i]);
        if (i % 7 == 3)
            spaced.insert(spaced.end(), {' ', '\r', '\n'});
    }

    const std::tuple<const char*, ByteSet, bool> rows[] = {
        {"the key", key, true},
        {"spaced", spaced, true},
        {"twice", joined({key, key}), false},
        {"three times", joined({key, key, key}), false},
        {"two keys joined", joined({key, other}), false},
        {"head cut by 1", head(1), false},
        {"head cut by 2", head(2), false},
        {"head cut by 4", head(4), false},
        {"head cut by 8", head(8), false},
        {"head cut by 20", head(20), false},
        {"tail cut by 1", tail(1), false},
        {"tail cut by 2", tail(2), false},
        {"tail cut by 4", tail(4), false},
        {"tail cut by 8", tail(8), false},
        {"numbers in range only modulo 256", keyOfShiftText(" 3024 -2317 2770 -2571 2772 46"),
         false},
        {"not GBK",
         derivePublicKey(asBytes("ab\x80\xFF"
                                 "cd")),
         false},
    };
    for (const auto& [name, pasted, accepted] : rows) {
        const std::optional<ByteSet> password = passwordFromPublicKey(pasted);
        EXPECT_EQ(password.has_value(), accepted) << name;
        if (password) {
            EXPECT_EQ(str(*password), "abcdefghij") << name;
        }
    }
}

TEST(PublicKey, PastedWithLineBreaksAndSpaces)
{
    const ByteSet key = derivePublicKey(asBytes("mail password"));
    ByteSet pasted = toByteSet("  \t");
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (i > 0 && i % 40 == 0)
            pasted.insert(pasted.end(), {'\r', '\n'});
        pasted.push_back(key[i]);
    }
    pasted.insert(pasted.end(), {' ', '\n'});
    EXPECT_EQ(str(passwordFromPublicKey(pasted).value()), "mail password");
}

} // namespace
} // namespace corvane
