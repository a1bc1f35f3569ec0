#include "common/password_strength.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <zxcvbn.h>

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

double zxcvbnLog2(const std::string& ascii)
{
    if (ascii.empty())
        return 0;
    return std::max(0.0, ZxcvbnMatch(ascii.c_str(), nullptr, nullptr));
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
    double bits = 0;
    std::string ascii;
    constexpr char32_t kNone = 0x110000; // beyond every code point
    char32_t previous = kNone;           // the last character counted by its class
    double runLength = 0;                // how often it stood in a row so far
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::optional<char32_t> code = nextCodePoint(utf8, at);
        const std::optional<char> plain = code ? asciiForm(*code) : std::nullopt;
        if (plain && *plain != '\0') {
            ascii += *plain;
            previous = kNone;
            continue;
        }
        bits += zxcvbnLog2(ascii);
        ascii.clear();
        if (code && *code == previous) {
            // Only the run's length is new: n repeats of a character are no harder than n.
            runLength += 1;
            bits += std::log2(runLength / (runLength - 1));
            continue;
        }
        previous = code.value_or(kNone);
        runLength = 1;
        bits += std::log2(code && isChinese(*code) ? kChineseCharacters : kOtherCharacters);
    }
    return bits + zxcvbnLog2(ascii);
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
