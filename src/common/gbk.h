#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/byte_set.h"
#include "common/secret_bytes.h"

namespace corvane {

// Every text the programs store, encrypt or measure is GBK (iconv's "GBK": the full-width
// comma is A3 AC). The windows hand in UTF-16 that they have normalised to NFC.
//
// The texts converted are passwords as often as not, so the conversions to GBK give
// SecretBytes and keep every copy on the way in buffers that wipe themselves: the characters
// are decoded here, and iconv converts from its own wide characters in one step, with no
// buffer of its own in between.

// GBK bytes of a UTF-8 text; nullopt when the text is not valid UTF-8 or holds a character
// GBK cannot represent (nothing is ever replaced by "?").
std::optional<SecretBytes> utf8ToGbk(std::string_view utf8);

// GBK bytes of a UTF-16 text, as utf8ToGbk; an unpaired surrogate is refused.
std::optional<SecretBytes> utf16ToGbk(std::u16string_view utf16);

// UTF-8 of GBK bytes; nullopt when the bytes are not valid GBK.
std::optional<std::string> gbkToUtf8(ByteView gbk);

// The same for GBK bytes that are a secret (a stored password shown or measured as text).
std::optional<SecretBytes> gbkToUtf8Secret(ByteView gbk);

// UTF-8 of GBK bytes for text shown only for reading: every invalid sequence becomes U+FFFD.
std::string gbkToUtf8Lenient(ByteView gbk);

} // namespace corvane
