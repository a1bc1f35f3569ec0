#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/secret_bytes.h"

namespace corvane {

// What each kind of password may be, counted in GBK bytes (a Chinese character is two) as the
// windows count them. The box of each window also holds at most boxCharacters characters, so
// that a password chosen anywhere can always be typed into the box that decrypts with it.
struct PasswordRule
{
    std::size_t shortestBytes = 1;
    std::size_t longestBytes = 0;
    std::size_t boxCharacters = 0;
};

// The one table of password rules: the windows, the command line and its help read these.
inline constexpr PasswordRule kFilePasswordRule{3, 44, 22};        // the file tab, encrypting
inline constexpr PasswordRule kFileDecryptPasswordRule{1, 44, 22}; // the file tab, decrypting
// A key holds its private password in at most 22 bytes, and only from 5 bytes on is a key
// accepted for mail encryption.
inline constexpr PasswordRule kPrivatePasswordRule{5, 22, 22};
inline constexpr PasswordRule kMailDecryptPasswordRule{1, 44, 22}; // the mail tab, decrypting
inline constexpr PasswordRule kFolderPasswordRule{1, 32, 16};      // the folder tab
inline constexpr PasswordRule kBatchPasswordRule{1, 30, 15};       // the batch tool

// The rule in words for help texts: "3到44个字节（一个汉字算两个字节，最多22个字符）".
std::string passwordRuleText(PasswordRule rule);

enum class PasswordCheck {
    Ok,
    Empty,
    NotGbk,   // not valid UTF-8, or a character GBK cannot represent
    TooShort, // fewer GBK bytes than the rule's shortest
    TooLong,  // more GBK bytes than the rule's longest, or more characters than its box holds
    HasZero,  // a zero byte, which no password box can hold
};

struct CheckedPassword
{
    PasswordCheck status = PasswordCheck::Empty;
    SecretBytes bytes; // the GBK bytes when status is Ok, empty otherwise
    // What the length rules counted, so that a refusal can name the number it broke.
    std::size_t characters = 0;
    std::size_t gbkBytes = 0;
};

// Checks a typed password (UTF-8) against a rule and gives its GBK bytes.
CheckedPassword checkPassword(std::string_view utf8, PasswordRule rule);

// Checks the GBK bytes of a password against a rule (characters counted as GBK has them).
PasswordCheck checkPasswordBytes(ByteView gbk, PasswordRule rule);

// What a failed check says, for the command line.
std::string passwordCheckText(PasswordCheck check, PasswordRule rule);
// The same, naming the rule a password broke and its count: "密码有31个字符，最多22个".
std::string passwordCheckText(const CheckedPassword& checked, PasswordRule rule);

// Characters of a UTF-8 text: the bytes that do not continue a sequence.
std::size_t utf8CharacterCount(std::string_view utf8);

} // namespace corvane
