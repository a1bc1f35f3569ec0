/*
 * Escapes text for a terminal front to back: an ASCII byte is kept when printable, a backslash
 * doubled and a control passed to appendEscape; any other lead byte goes to sequenceLength. A
 * well-formed sequence at or above U+00A0 is copied whole, anything else escaped byte by byte.
 */
#include "common/printable.h"

#include <cstdint>

namespace corvane {
namespace {

// Writes newline, tab and carriage return by name and any other byte as \x with two lowercase hex
// digits, high nibble first: 0x1B becomes \x1b.
void appendEscape(std::string& out, unsigned char byte)
{
    constexpr char kHex[] = "0123456789abcdef";
    switch (byte) {
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        out += "\\x";
        out += kHex[byte >> 4U];
        out += kHex[byte & 0xFU];
    }
}

// The length of the well-formed UTF-8 sequence at the start of text, 0 if there is none.
std::size_t sequenceLength(std::string_view text, std::uint32_t& codePoint)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(text[i]);
    };
    // The caller passes a non-empty text; the lead byte sets the length and gives the first
    // payload bits.
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    // Leads C0 and C1 are left out as they could only start an overlong two-byte form, and F5 to
    // FF as they would go past U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1FU;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0FU;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07U;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as not UTF-8.
    if (text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0U) != 0x80U)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        codePoint = (codePoint << 6U) | (byte(i) & 0x3FU);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // lowest rejects overlong three- and four-byte forms such as E0 80 80, which decode below
    // 0x800.
    if (codePoint < lowest || codePoint > 0x10FFFF || surrogate)
        return 0;
    return length;
}

} // namespace

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text.front());
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F)
                appendEscape(out, lead);
            else if (lead == '\\')
                out += "\\\\";
            else
                out += static_cast<char>(lead);
            text.remove_prefix(1);
            continue;
        }
        std::uint32_t codePoint = 0;
        const std::size_t length = sequenceLength(text, codePoint);
        if (length == 0 || codePoint < 0xA0) {
            // Not UTF-8, or a C1 control (U+0080..U+009F: 8-bit CSI and friends).
            const std::size_t bytes = length == 0 ? 1 : length;
            for (std::size_t i = 0; i < bytes; ++i)
                appendEscape(out, static_cast<unsigned char>(text[i]));
            text.remove_prefix(bytes);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

} // namespace corvane
