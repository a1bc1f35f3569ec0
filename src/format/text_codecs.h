#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/byte_set.h"
#include "common/password_rules.h"

namespace corvane {

// Two small text codecs of our own. Both draw fresh random values on every call and carry
// them in their output, so equal inputs usually encode differently and every output decodes
// to the same text. Texts are GBK bytes. Decoded texts hold no zero byte: the pair codec ends
// its text at the first one, the shift codec drops each one it meets.
//
// ShiftNumberCodec (shiftEncode, shiftDecode): each byte becomes a signed decimal number,
// shifted up or down by a key and a random offset r (11..99) in alternation; the text ends
// with r - 1. Used for public keys (mode 2, PUBLIC_KEY_SHIFT) and the PIN-locked key record
// (mode 1, the PIN as key).
//
// PairLetterCodec (pairEncode, pairDecode): each byte becomes two PAIR_ALPHABET characters
// that also carry a random value k (0..5). Used for public keys and the batch tool's
// default-password file.

// Every copy of the programs must agree on these to read each other's keys and files:
// defined here and nowhere else. The 26 capitals, 10 digits and 26 small letters, each once.
inline constexpr std::string_view PAIR_ALPHABET =
    "8K2NwpO3hLV4FDMHPa5ZqXT0zk1gE7WJYsCoBfdRQScbnIryGA9mv6eulxtiUj";
// The ShiftNumberCodec key of every public key.
inline constexpr std::int32_t PUBLIC_KEY_SHIFT = 2718;

namespace detail {
consteval bool isPairAlphabet(std::string_view alphabet)
{
    if (alphabet.size() != 62)
        return false;
    for (const char wanted :
         std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz")) {
        if (alphabet.find(wanted) == std::string_view::npos)
            return false;
    }
    return true;
}
} // namespace detail
static_assert(detail::isPairAlphabet(PAIR_ALPHABET));

// The codec's own message (UTF-8) for a key or mode out of range; windows show it with the
// error icon.
inline constexpr std::string_view kShiftParameterMessage =
    "ACSII加解模块参数值错误，请返回输入正确的值！";
inline constexpr std::string_view kShiftParameterTitle = "ACSII加解模块参数值错误：";

// Keys 1..9999, modes 1 and 2.
bool validShiftParameters(std::int32_t key, std::int32_t mode);

// " D1 D2 ... Dn R" (ASCII). nullopt when the key or mode is out of range.
std::optional<ByteSet> shiftEncode(ByteView text, std::int32_t key, std::int32_t mode);

// The inverse of shiftEncode with the same key and mode. An empty input gives an empty text
// without any parameter check; otherwise nullopt when the key or mode is out of range.
// Malformed input never fails: it decodes to some text, possibly empty. A piece between spaces
// that is no number ("12abc") reads as 0; a fraction counts by its integer part.
std::optional<ByteSet> shiftDecode(ByteView encoded, std::int32_t key, std::int32_t mode);

// True for exactly what shiftEncode writes: a space, then numbers (optional "-", no leading
// zeros) each followed by a space, and finally two digits.
bool isShiftEncodedText(ByteView text);

// Two PAIR_ALPHABET characters per byte.
ByteSet pairEncode(ByteView text);

// The inverse of pairEncode. Lenient: a character outside PAIR_ALPHABET counts as its first
// character and an odd last character is ignored; the text ends at the first zero byte.
ByteSet pairDecode(ByteView encoded);

// pairEncode(pairEncode(shiftEncode(password, PUBLIC_KEY_SHIFT, 2))).
ByteSet derivePublicKey(ByteView privatePassword);

// shiftDecode(pairDecode(pairDecode(publicKey)), PUBLIC_KEY_SHIFT, 2), without any check:
// returns the password for every key derivePublicKey made from it.
ByteSet recoverPrivatePassword(ByteView publicKey);

// A recovered private password is as long as the key tab's rule allows.
inline constexpr std::size_t kShortestPrivatePassword = kPrivatePasswordRule.shortestBytes;
inline constexpr std::size_t kLongestPrivatePassword = kPrivatePasswordRule.longestBytes;

// The password of a pasted public key, or nullopt when the key tab could not have made the
// text. ASCII white space (line breaks of a mail client, spaces) is dropped first; then both
// pair layers must be well-formed, the shift-encoded text must follow its grammar, every
// number must be one the encoder writes for a byte 1..255 at its position (exactly, not
// modulo 256), and the password must be GBK text of the key tab's rule. A key pasted twice, cut
// short or joined to another one is refused, so it can never encrypt a file nobody can
// decrypt. (A cut along whole numbers can still leave another valid key: the format has no
// checksum.)
std::optional<ByteSet> passwordFromPublicKey(ByteView pastedKey);

} // namespace corvane
