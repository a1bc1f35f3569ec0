#pragma once

#include <cstddef>
#include <string_view>

#include "common/byte_set.h"

namespace corvane {

// What each kind of password may be. Lengths in bytes count GBK bytes (a Chinese character is
// two); the longest a password may be counts characters, as the password boxes do, so that a
// password chosen anywhere can always be typed into the box that decrypts with it.
struct PasswordRule
{
    std::size_t shortestBytes = 1;
    std::size_t longestCharacters = 0;
};

inline constexpr PasswordRule kFilePasswordRule{3, 22};        // the file tab, encrypting
inline constexpr PasswordRule kFileDecryptPasswordRule{1, 22}; // the file tab, decrypting
inline constexpr PasswordRule kPrivatePasswordRule{5, 22};     // private password of a key
inline constexpr PasswordRule kMailDecryptPasswordRule{1, 22}; // the mail tab, decrypting
inline constexpr PasswordRule kFolderPasswordRule{1, 16};      // the folder tab
inline constexpr PasswordRule kBatchPasswordRule{1, 15};       // the batch tool

enum class PasswordCheck {
    Ok,
    Empty,
    NotGbk,   // not valid UTF-8, or a character GBK cannot represent
    TooShort, // fewer GBK bytes than the rule's shortest
    TooLong,  // more characters than the rule's longest
    HasZero,  // a zero byte, which no password box can hold
};

struct CheckedPassword
{
    PasswordCheck status = PasswordCheck::Empty;
    ByteSet bytes; // the GBK bytes when status is Ok, empty otherwise
};

// Checks a typed password (UTF-8) against a rule and gives its GBK bytes.
CheckedPassword checkPassword(std::string_view utf8, PasswordRule rule);

// Characters of a UTF-8 text: the bytes that do not continue a sequence.
std::size_t utf8CharacterCount(std::string_view utf8);

} // namespace corvane
