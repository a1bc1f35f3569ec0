#include "format/text_codecs.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <sodium.h>

#include "common/gbk.h"

namespace corvane {

namespace {

// Uniform in lo..hi inclusive.
std::int32_t randomBetween(std::int32_t lo, std::int32_t hi)
{
    static const bool ready = sodium_init() >= 0;
    (void)ready; // randombytes works without it, but initialising picks the best source
    return lo +
           static_cast<std::int32_t>(randombytes_uniform(static_cast<std::uint32_t>(hi - lo + 1)));
}

void appendNumber(ByteSet& out, std::int32_t value)
{
    std::array<char, 16> digits{};
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ec; // 16 characters hold every int32
    out.push_back(' ');
    out.insert(out.end(), digits.data(), end);
}

bool isDigit(Byte c)
{
    return c >= '0' && c <= '9';
}

// The value of a piece of encoded text: optional blanks, an optional sign, then digits with an
// optional fraction, and nothing else. A piece that is no number ("12abc", "-", "") reads as 0;
// a fraction counts by its integer part. Kept modulo 2^64, which is well defined for numbers of
// any length and keeps the low 8 bits exact, the only bits the decoder uses.
std::uint64_t numberValue(ByteView text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++digits)
        value = value * 10U + static_cast<std::uint64_t>(text[i] - '0');
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && isDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0 || i != text.size())
        return 0;
    return negative ? 0U - value : value;
}

// Positions in PAIR_ALPHABET, -1 for every other byte.
constexpr std::array<std::int8_t, 256> kPairPositions = [] {
    std::array<std::int8_t, 256> positions{};
    positions.fill(-1);
    for (std::size_t i = 0; i < PAIR_ALPHABET.size(); ++i)
        positions[static_cast<Byte>(PAIR_ALPHABET[i])] = static_cast<std::int8_t>(i);
    return positions;
}();

// One pair as pairEncode writes it: the second character names the group q (0..4) and the
// random value k (0..5); 62q + p1 is the byte XOR k.
std::optional<Byte> strictPair(Byte first, Byte second)
{
    const int p1 = kPairPositions[first];
    const int p2 = kPairPositions[second];
    if (p1 < 0 || p2 < 0 || p2 % 8 > 5)
        return std::nullopt;
    const int value = 62 * (p2 / 8) + p1;
    if (value > 255)
        return std::nullopt;
    const Byte b = static_cast<Byte>(value ^ (p2 % 8));
    if (b == 0)
        return std::nullopt;
    return b;
}

std::optional<ByteSet> strictPairDecode(ByteView encoded)
{
    if (encoded.size() % 2 != 0)
        return std::nullopt;
    ByteSet out;
    out.reserve(encoded.size() / 2);
    for (std::size_t i = 0; i < encoded.size(); i += 2) {
        const std::optional<Byte> b = strictPair(encoded[i], encoded[i + 1]);
        if (!b)
            return std::nullopt;
        out.push_back(*b);
    }
    return out;
}

bool isAsciiWhiteSpace(Byte c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// -?(0|[1-9][0-9]*), and not "-0".
bool isNumberToken(ByteView token)
{
    const ByteView digits = !token.empty() && token[0] == '-' ? token.subspan(1) : token;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return false;
    if (digits[0] == '0')
        return digits.size() == 1 && digits.size() == token.size();
    return true;
}

} // namespace

bool validShiftParameters(std::int32_t key, std::int32_t mode)
{
    return key >= 1 && key <= 9999 && (mode == 1 || mode == 2);
}

std::optional<ByteSet> shiftEncode(ByteView text, std::int32_t key, std::int32_t mode)
{
    if (!validShiftParameters(key, mode))
        return std::nullopt;
    const std::int32_t r = randomBetween(11, 99);
    // Odd positions (1-based) shift one way, even positions the other; mode 2 swaps them.
    const std::int32_t oddShift = mode == 1 ? r - key : key - r;
    ByteSet out;
    out.reserve(text.size() * 6 + 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool odd = i % 2 == 0;
        appendNumber(out, static_cast<std::int32_t>(text[i]) + (odd ? oddShift : -oddShift));
    }
    appendNumber(out, r - 1);
    return out;
}

std::optional<ByteSet> shiftDecode(ByteView encoded, std::int32_t key, std::int32_t mode)
{
    if (encoded.empty())
        return ByteSet{};
    if (!validShiftParameters(key, mode))
        return std::nullopt;
    const ByteView rest = encoded.subspan(1); // the leading space
    const std::size_t tailSize = std::min<std::size_t>(3, rest.size());
    const std::uint64_t r = numberValue(rest.last(tailSize)) + 1U;
    const ByteView body = rest.first(rest.size() - tailSize);
    // Wrapping unsigned arithmetic: the low 8 bits are those of the exact result.
    const std::uint64_t k = static_cast<std::uint64_t>(key);
    const std::uint64_t oddShift = mode == 2 ? r - k : k - r;

    ByteSet out;
    if (body.empty())
        return out;
    std::size_t start = 0;
    std::size_t index = 0;
    while (start <= body.size()) {
        const auto space =
            std::find(body.begin() + static_cast<std::ptrdiff_t>(start), body.end(), Byte{' '});
        const std::size_t end = static_cast<std::size_t>(space - body.begin());
        const std::uint64_t v = numberValue(body.subspan(start, end - start));
        const bool odd = index % 2 == 0;
        const Byte c = static_cast<Byte>(odd ? v + oddShift : v - oddShift);
        if (c != 0)
            out.push_back(c);
        ++index;
        start = end + 1;
    }
    return out;
}

bool isShiftEncodedText(ByteView text)
{
    const std::size_t n = text.size();
    if (n < 3 || text[0] != ' ' || text[n - 3] != ' ' || !isDigit(text[n - 2]) ||
        !isDigit(text[n - 1]))
        return false;
    if (n == 3)
        return true;
    // " D1 ... Dn RR": every number between the leading space and " RR".
    const ByteView body = text.subspan(1, n - 4);
    std::size_t start = 0;
    while (start <= body.size()) {
        const auto space =
            std::find(body.begin() + static_cast<std::ptrdiff_t>(start), body.end(), Byte{' '});
        const std::size_t end = static_cast<std::size_t>(space - body.begin());
        if (!isNumberToken(body.subspan(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

ByteSet pairEncode(ByteView text)
{
    ByteSet out;
    out.reserve(text.size() * 2);
    for (const Byte b : text) {
        const int k = randomBetween(0, 5);
        const int x = b ^ k;
        out.push_back(static_cast<Byte>(PAIR_ALPHABET[static_cast<std::size_t>(x % 62)]));
        out.push_back(static_cast<Byte>(PAIR_ALPHABET[static_cast<std::size_t>(x / 62 * 8 + k)]));
    }
    return out;
}

ByteSet pairDecode(ByteView encoded)
{
    ByteSet out;
    out.reserve(encoded.size() / 2);
    for (std::size_t i = 0; i + 1 < encoded.size(); i += 2) {
        const int p1 = std::max<int>(0, kPairPositions[encoded[i]]);
        const int p2 = std::max<int>(0, kPairPositions[encoded[i + 1]]);
        const Byte b = static_cast<Byte>((62 * (p2 / 8) + p1) ^ (p2 % 8));
        if (b == 0)
            break;
        out.push_back(b);
    }
    return out;
}

ByteSet derivePublicKey(ByteView privatePassword)
{
    ByteSet shifted = shiftEncode(privatePassword, PUBLIC_KEY_SHIFT, 2).value();
    ByteSet once = pairEncode(shifted);
    ByteSet key = pairEncode(once);
    wipe(shifted);
    wipe(once);
    return key;
}

ByteSet recoverPrivatePassword(ByteView publicKey)
{
    ByteSet once = pairDecode(publicKey);
    ByteSet shifted = pairDecode(once);
    ByteSet password = shiftDecode(shifted, PUBLIC_KEY_SHIFT, 2).value();
    wipe(once);
    wipe(shifted);
    return password;
}

namespace {

// The password a public key's shift-encoded text stands for, decoded with the encoder's own
// arithmetic (mode 2, key PUBLIC_KEY_SHIFT, offset r = last number + 1, 11..99): a number at an
// odd position is byte + key - r, one at an even position byte + r - key. Every number must
// name a byte 1..255 exactly, without taking its low 8 bits, so a key pasted twice, cut short
// or joined to another one is refused instead of decoding to a password nobody has.
// The text follows isShiftEncodedText.
std::optional<ByteSet> exactPublicKeyPassword(ByteView shifted)
{
    const std::int32_t r =
        (shifted[shifted.size() - 2] - '0') * 10 + (shifted[shifted.size() - 1] - '0') + 1;
    if (r < 11 || r > 99)
        return std::nullopt;
    const std::int32_t oddShift = PUBLIC_KEY_SHIFT - r;
    ByteSet password;
    password.reserve(kLongestPrivatePassword); // growing would free a part of it unwiped
    if (shifted.size() == 3)
        return password;
    const ByteView body = shifted.subspan(1, shifted.size() - 4);
    std::size_t start = 0;
    while (start <= body.size()) {
        const auto space =
            std::find(body.begin() + static_cast<std::ptrdiff_t>(start), body.end(), Byte{' '});
        const std::size_t end = static_cast<std::size_t>(space - body.begin());
        const ByteView token = body.subspan(start, end - start);
        std::int32_t number = 0;
        const char* first = reinterpret_cast<const char*>(token.data());
        const auto [stop, ec] = std::from_chars(first, first + token.size(), number);
        // Too many bytes, or a number too large for any byte: not a key.
        if (ec != std::errc() || stop != first + token.size() ||
            password.size() == kLongestPrivatePassword) {
            wipe(password);
            return std::nullopt;
        }
        const bool odd = password.size() % 2 == 0;
        const std::int32_t byte = odd ? number - oddShift : number + oddShift;
        if (byte < 1 || byte > 255) {
            wipe(password);
            return std::nullopt;
        }
        password.push_back(static_cast<Byte>(byte));
        start = end + 1;
    }
    return password;
}

} // namespace

std::optional<ByteSet> passwordFromPublicKey(ByteView pastedKey)
{
    ByteSet key;
    key.reserve(pastedKey.size());
    std::copy_if(pastedKey.begin(), pastedKey.end(), std::back_inserter(key),
                 [](Byte c) { return !isAsciiWhiteSpace(c); });

    std::optional<ByteSet> once = strictPairDecode(key);
    std::optional<ByteSet> shifted = once ? strictPairDecode(*once) : std::nullopt;
    std::optional<ByteSet> password;
    if (shifted && isShiftEncodedText(*shifted))
        password = exactPublicKeyPassword(*shifted);
    // The key tab makes keys only of typed text within its rule, in GBK.
    if (password && (password->size() < kShortestPrivatePassword || !gbkToUtf8Secret(*password))) {
        wipe(*password);
        password.reset();
    }
    wipe(key);
    if (once)
        wipe(*once);
    if (shifted)
        wipe(*shifted);
    return password;
}

} // namespace corvane
