#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/byte_set.h"

namespace corvane {

// Every text the programs store, encrypt or measure is GBK (iconv's "GBK": the full-width
// comma is A3 AC). The windows hand in UTF-8 that Qt has already normalised to NFC.

// GBK bytes of a UTF-8 text; nullopt when the text is not valid UTF-8 or holds a character
// GBK cannot represent (nothing is ever replaced by "?").
std::optional<ByteSet> utf8ToGbk(std::string_view utf8);

// UTF-8 of GBK bytes; nullopt when the bytes are not valid GBK.
std::optional<std::string> gbkToUtf8(ByteView gbk);

// UTF-8 of GBK bytes for text shown only for reading: every invalid sequence becomes U+FFFD.
std::string gbkToUtf8Lenient(ByteView gbk);

} // namespace corvane
