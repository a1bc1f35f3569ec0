#include "common/password_strength.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <zxcvbn.h>

#include "common/zh_word_lists.h"

namespace corvane {
namespace {

constexpr double kSecondsPerDay = 86400;
constexpr double kSecondsPerYear = 365.25 * kSecondsPerDay;

// Characters zxcvbn cannot judge count as random picks from their class.
constexpr double kChineseCharacters = 7000; // in common use (the national list of common ones)
constexpr double kOtherCharacters = 1000;   // GBK's signs, kana, Greek and Cyrillic letters

// One code point of UTF-8 at the front of text; a byte that does not start a valid sequence
// is taken alone (nullopt) so that no input stops the estimate.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    const unsigned char lead = byte(at);
    int extra = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        code = lead & 0x07U;
    } else {
        ++at;
        return std::nullopt;
    }
    if (at + static_cast<std::size_t>(extra) >= text.size()) {
        ++at;
        return std::nullopt;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char next = byte(at + static_cast<std::size_t>(i));
        if ((next & 0xC0U) != 0x80U) {
            ++at;
            return std::nullopt;
        }
        code = code << 6 | (next & 0x3FU);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return code;
}

bool isChinese(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Full-width forms, as an input method in full-width mode types them, are the ASCII signs.
std::optional<char> asciiForm(char32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    if (c >= 0xFF01 && c <= 0xFF5E)
        return static_cast<char>(c - 0xFEE0);
    if (c == 0x3000)
        return ' ';
    return std::nullopt;
}

// What naming one more part costs: the search does not know where parts meet.
constexpr double kPartBits = 1;
// The longest run of characters a list entry or a poem span can be.
constexpr std::size_t kLongestWord = 16;

struct ZxcvbnResult
{
    double bits = 0;
    struct Part
    {
        std::size_t begin = 0;
        std::size_t length = 0;
        double bits = 0;
    };
    std::vector<Part> parts; // zxcvbn's cheapest cover of the text, with its own part costs
};

ZxcvbnResult zxcvbnJudge(const std::string& ascii, bool withParts)
{
    ZxcvbnResult result;
    if (ascii.empty())
        return result;
    ZxcMatch_t* info = nullptr;
    result.bits = std::max(0.0, ZxcvbnMatch(ascii.c_str(), nullptr, withParts ? &info : nullptr));
    for (const ZxcMatch_t* m = info; m != nullptr; m = m->Next)
        result.parts.push_back(
            {static_cast<std::size_t>(m->Begin), static_cast<std::size_t>(m->Length), m->MltEnpy});
    ZxcvbnFreeInfo(info);
    return result;
}

// Capitals on a word a list holds in small letters: none, the first or all cost a bit at most,
// others a bit each.
double capitalBits(std::string_view word)
{
    const auto upper = static_cast<std::size_t>(
        std::count_if(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; }));
    if (upper == 0)
        return 0;
    if (upper == word.size() || (upper == 1 && word.front() >= 'A' && word.front() <= 'Z'))
        return 1;
    return static_cast<double>(upper);
}

bool allDigits(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits)
{
    int n = 0;
    for (const char c : digits)
        n = n * 10 + (c - '0');
    return n;
}

bool isBirthday(std::string_view yyyymmdd)
{
    const int year = number(yyyymmdd.substr(0, 4));
    const int month = number(yyyymmdd.substr(4, 2));
    const int day = number(yyyymmdd.substr(6, 2));
    return year >= 1900 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// A mainland mobile number: 1, a second digit from 3 to 9 and nine more digits. The network's
// prefix (about 40 are in use) is a pick; the rest is judged as the digits it is.
std::optional<double> mobileBits(std::string_view digits)
{
    if (digits.size() != 11 || !allDigits(digits) || digits[0] != '1' || digits[1] < '3')
        return std::nullopt;
    return std::log2(40.0) +
           std::min(zxcvbnJudge(std::string(digits.substr(3)), false).bits, 8 * std::log2(10.0));
}

// An identity card number: six digits of the place (some 3,500 counties), the birthday as
// YYYYMMDD, three digits and a check character that the rest determines.
std::optional<double> identityCardBits(std::string_view text)
{
    if (text.size() != 18 || !allDigits(text.substr(0, 17)) ||
        !(allDigits(text.substr(17)) || text[17] == 'x' || text[17] == 'X') || text[0] < '1' ||
        text[0] > '8' || !isBirthday(text.substr(6, 8)))
        return std::nullopt;
    static constexpr int kWeights[] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    int sum = 0;
    for (std::size_t i = 0; i < 17; ++i)
        sum += (text[i] - '0') * kWeights[i];
    static constexpr std::string_view kCheck = "10X98765432";
    const char check = text[17] == 'x' ? 'X' : text[17];
    if (kCheck[static_cast<std::size_t>(sum % 11)] != check)
        return std::nullopt;
    return std::log2(3500.0) + std::log2(100 * 365.0) + std::log2(1000.0);
}

// log2 of the guesses for a run of ASCII: the cheapest cover by zxcvbn's parts, single
// characters at its brute-force rate, words of the pinyin lists, mobile and identity card
// numbers; never more than zxcvbn alone says.
double asciiRunBits(const std::string& run)
{
    const ZxcvbnResult judged = zxcvbnJudge(run, true);
    const ZhWordLists& lists = ZhWordLists::instance();
    const std::size_t n = run.size();

    const auto has = [&](auto test) {
        return std::any_of(run.begin(), run.end(), test);
    };
    double cardinality = 0;
    cardinality += has([](char c) { return c >= 'a' && c <= 'z'; }) ? 26 : 0;
    cardinality += has([](char c) { return c >= 'A' && c <= 'Z'; }) ? 26 : 0;
    cardinality += has([](char c) { return c >= '0' && c <= '9'; }) ? 10 : 0;
    cardinality +=
        has([](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }) ? 33 : 0;
    const double characterBits = std::log2(std::max(cardinality, 2.0));

    std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
    best[0] = 0;
    std::string lower(run);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(best[i]))
            continue;
        const auto reach = [&](std::size_t end, double bits) {
            best[end] = std::min(best[end], best[i] + bits);
        };
        reach(i + 1, characterBits);
        for (const ZxcvbnResult::Part& part : judged.parts)
            if (part.begin == i)
                reach(i + part.length, part.bits);
        for (std::size_t length = 2; length <= std::min(kLongestWord + 8, n - i); ++length) {
            const std::string_view word = std::string_view(lower).substr(i, length);
            if (const std::optional<double> bits = lists.asciiBits(word))
                reach(i + length,
                      *bits + kPartBits + capitalBits(std::string_view(run).substr(i, length)));
        }
        if (const std::optional<double> bits = mobileBits(std::string_view(run).substr(i, 11)))
            reach(i + 11, *bits + kPartBits);
        if (const std::optional<double> bits =
                identityCardBits(std::string_view(run).substr(i, 18)))
            reach(i + 18, *bits + kPartBits);
    }
    return std::min(judged.bits, best[n]);
}

// log2 of the guesses for a run of characters that are not ASCII, split into the cheapest
// parts: entries of the word lists, spans of famous poems, runs of one character, and single
// characters by their rank or drawn at random from their class.
double otherRunBits(std::span<const char32_t> text, std::span<const std::string> utf8)
{
    const ZhWordLists& lists = ZhWordLists::instance();
    const std::size_t n = text.size();
    std::vector<double> best(n + 1, std::numeric_limits<double>::infinity());
    best[0] = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto reach = [&](std::size_t end, double bits) {
            best[end] = std::min(best[end], best[i] + bits);
        };
        const char32_t c = text[i];
        double single = std::log2(isChinese(c) ? kChineseCharacters : kOtherCharacters);
        if (isChinese(c))
            single = std::min(single, lists.characterBits(c).value_or(single));
        reach(i + 1, single);
        // n repeats of a character are no harder than the character and n.
        std::size_t run = 1;
        while (i + run < n && text[i + run] == c) {
            ++run;
            reach(i + run, single + std::log2(static_cast<double>(run)));
        }
        if (!isChinese(c))
            continue;
        std::string word;
        for (std::size_t length = 1; length <= std::min(kLongestWord, n - i); ++length) {
            word += utf8[i + length - 1];
            if (const std::optional<double> bits = lists.chineseBits(word))
                reach(i + length, *bits + kPartBits);
        }
        const std::size_t poem =
            lists.poemMatch(text.subspan(i, std::min(n - i, 4 * kLongestWord)));
        for (std::size_t length = 3; length <= poem; ++length)
            reach(i + length,
                  lists.poemClauseBits() + std::log2(static_cast<double>(length)) + kPartBits);
    }
    return best[n];
}

} // namespace

double guessesPerSecond(ProtectedKind kind)
{
    switch (kind) {
    case ProtectedKind::FileTab:
    case ProtectedKind::Mail: // the same inner layer, under two envelopes of a built-in password
        return kFileTabGuessesPerSecond;
    case ProtectedKind::FolderStandard:
    case ProtectedKind::FolderFast: // the same check block; the envelope costs as much
    case ProtectedKind::Batch:
        return kFolderGuessesPerSecond;
    }
    return kFileTabGuessesPerSecond;
}

double passwordGuessesLog2(std::string_view utf8)
{
    // Runs of ASCII forms and runs of other characters are judged apart and their bits added:
    // a name and a year, a word and a love numeral, pinyin and characters.
    double bits = 0;
    std::string ascii;
    std::u32string other;
    std::vector<std::string> otherUtf8; // each character of other as typed
    std::size_t parts = 0;
    const auto closeAscii = [&] {
        if (!ascii.empty()) {
            bits += asciiRunBits(ascii);
            ++parts;
        }
        ascii.clear();
    };
    const auto closeOther = [&] {
        if (!other.empty()) {
            bits += otherRunBits(other, otherUtf8);
            ++parts;
        }
        other.clear();
        otherUtf8.clear();
    };
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t from = at;
        const std::optional<char32_t> code = nextCodePoint(utf8, at);
        const std::optional<char> plain = code ? asciiForm(*code) : std::nullopt;
        if (plain && *plain != '\0') {
            closeOther();
            ascii += *plain;
            continue;
        }
        closeAscii();
        // A byte that is not UTF-8 stands for itself, as an unknown character.
        other += code.value_or(0x110000);
        otherUtf8.emplace_back(utf8.substr(from, at - from));
    }
    closeAscii();
    closeOther();
    return bits + (parts > 1 ? kPartBits * static_cast<double>(parts - 1) : 0);
}

StrengthLevel strengthLevelForSeconds(double seconds)
{
    if (seconds < kSecondsPerDay)
        return StrengthLevel::Weak;
    if (seconds < 100 * kSecondsPerYear)
        return StrengthLevel::Fair;
    return StrengthLevel::Strong;
}

PasswordStrength estimatePasswordStrength(std::string_view utf8, ProtectedKind kind)
{
    PasswordStrength strength;
    strength.guessesLog2 = passwordGuessesLog2(utf8);
    // On average a search meets the password half-way through.
    strength.seconds = std::exp2(strength.guessesLog2 - 1) / guessesPerSecond(kind);
    strength.level = strengthLevelForSeconds(strength.seconds);
    return strength;
}

std::string guessTimeText(double seconds)
{
    struct Unit
    {
        double seconds;
        double below; // the next unit takes over from this many
        const char* name;
    };
    static constexpr Unit kUnits[] = {
        {1, 60, "秒"},
        {60, 60, "分钟"},
        {3600, 24, "小时"},
        {kSecondsPerDay, 365, "天"},
        {kSecondsPerYear, 1e4, "年"},
        {kSecondsPerYear * 1e4, 1e4, "万年"},
        {kSecondsPerYear * 1e8, 1e4, "亿年"},
    };
    if (!(seconds >= 0.5))
        return "不到 1 秒";
    for (const Unit& unit : kUnits) {
        const double count = std::round(seconds / unit.seconds);
        if (count < unit.below)
            return "约 " + std::to_string(static_cast<std::int64_t>(count)) + " " + unit.name;
    }
    return "一万亿年以上";
}

std::string strengthText(const PasswordStrength& strength)
{
    static constexpr const char* kLevels[] = {"弱", "一般", "强"};
    const std::string time = guessTimeText(strength.seconds);
    const bool beyond = time.rfind("约", 0) != 0 && time.rfind("不到", 0) != 0;
    return std::string("强度：") + kLevels[static_cast<int>(strength.level)] + "（" + time +
           (beyond ? "才能猜出" : "可猜出") + "）";
}

} // namespace corvane
