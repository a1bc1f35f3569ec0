/*
 * Pulls the local path out of a Shell Link by walking it front to back: the header's size field
 * and class id, the flags at 0x14, the LinkTargetIDList skipped by its own size, then the LinkInfo
 * block, inside which every later offset counts. readU32 and readU16 return nullopt for a read
 * that would run past their view, and both string readers need their terminator inside their area,
 * so a short or inconsistent file ends in nullopt rather than a read out of range. The Unicode
 * strings win over the code-page ones when the LinkInfo header is long enough to hold their
 * offsets.
 */
#include "common/shell_link.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/gbk.h"
#include "common/little_endian.h"

namespace corvane {
namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
constexpr std::array<Byte, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t kHasLinkTargetIdList = 0x1;
constexpr std::uint32_t kHasLinkInfo = 0x2;
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kLinkInfoHeaderWithUnicode = 0x24;

// The check is written as size minus offset so that a huge offset cannot wrap a sum: offset 10 in
// 12 bytes fails since only 2 bytes remain.
std::optional<std::uint32_t> readU32(ByteView bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 4)
        return std::nullopt;
    return loadLe32(bytes.subspan(offset).first<4>());
}

std::optional<std::uint16_t> readU16(ByteView bytes, std::size_t offset)
{
    if (offset > bytes.size() || bytes.size() - offset < 2)
        return std::nullopt;
    return loadLe16(bytes.subspan(offset).first<2>());
}

// A NUL-terminated string of the system code page inside `area`, starting at offset.
std::optional<std::string> ansiString(ByteView area, std::size_t offset)
{
    if (offset >= area.size())
        return std::nullopt;
    const ByteView rest = area.subspan(offset);
    std::size_t length = 0;
    while (length < rest.size() && rest[length] != 0)
        ++length;
    if (length == rest.size())
        return std::nullopt; // unterminated
    return gbkToUtf8(rest.first(length));
}

// Encodes a code point in one to four bytes by its range; unicodeString passes only values it has
// checked, never a lone surrogate.
void appendUtf8(std::string& out, std::uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// A NUL-terminated UTF-16LE string inside `area`, starting at offset, as UTF-8.
std::optional<std::string> unicodeString(ByteView area, std::size_t offset)
{
    std::string out;
    for (std::size_t at = offset;; at += 2) {
        const auto unit = readU16(area, at);
        if (!unit)
            return std::nullopt; // unterminated
        if (*unit == 0)
            return out;
        std::uint32_t codePoint = *unit;
        // A high surrogate must be followed by a low one: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, and at then steps over both units.
        if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
            const auto low = readU16(area, at + 2);
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
                return std::nullopt;
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (*low - 0xDC00);
            at += 2;
        } else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, codePoint);
    }
}

} // namespace

std::optional<std::string> shellLinkLocalPath(ByteView bytes)
{
    // The size check keeps the 16-byte class id compare at offset 4 and the flag read at 0x14
    // inside the data.
    if (readU32(bytes, 0) != kHeaderSize || bytes.size() < kHeaderSize)
        return std::nullopt;
    if (!std::equal(kLinkClsid.begin(), kLinkClsid.end(), bytes.begin() + 4))
        return std::nullopt;
    // The data holds at least 0x4C bytes here, so this read cannot fail.
    const std::uint32_t flags = *readU32(bytes, 0x14);

    std::size_t at = kHeaderSize;
    if (flags & kHasLinkTargetIdList) {
        const auto idListSize = readU16(bytes, at);
        if (!idListSize)
            return std::nullopt;
        // The ID list's size field does not count its own two bytes; a size pointing past the end
        // is caught by the next read.
        at += 2 + *idListSize;
    }
    if (!(flags & kHasLinkInfo))
        return std::nullopt;

    const auto linkInfoSize = readU32(bytes, at);
    // LinkInfo must hold at least its 0x1C-byte fixed header and fit in what remains; at is within
    // the data here because the read above succeeded.
    if (!linkInfoSize || *linkInfoSize < 0x1C || *linkInfoSize > bytes.size() - at)
        return std::nullopt;
    // From here offsets count from the start of LinkInfo, and info bounds every read.
    const ByteView info = bytes.subspan(at, *linkInfoSize);
    const std::uint32_t headerSize = *readU32(info, 4);
    const std::uint32_t infoFlags = *readU32(info, 8);
    // Only a link whose LinkInfo carries a volume ID and local base path names a local path; the
    // header size must also lie between the fixed part and the block's end.
    if (!(infoFlags & kVolumeIdAndLocalBasePath) || headerSize < 0x1C || headerSize > info.size())
        return std::nullopt;
    const std::uint32_t basePathOffset = *readU32(info, 0x10);
    const std::uint32_t suffixOffset = *readU32(info, 0x18);

    std::optional<std::string> base;
    std::optional<std::string> suffix;
    // A header of 0x24 bytes or more carries the offsets of the Unicode base path and suffix at
    // 0x1C and 0x20; an offset of 0 means that string is absent.
    if (headerSize >= kLinkInfoHeaderWithUnicode) {
        const auto unicodeBase = readU32(info, 0x1C);
        const auto unicodeSuffix = readU32(info, 0x20);
        if (unicodeBase && *unicodeBase != 0)
            base = unicodeString(info, *unicodeBase);
        if (unicodeSuffix && *unicodeSuffix != 0)
            suffix = unicodeString(info, *unicodeSuffix);
    }
    // An absent or malformed Unicode base falls back to the code-page one; the suffix falls back
    // the same way, but only when its offset is nonzero.
    if (!base)
        base = ansiString(info, basePathOffset);
    if (!suffix && suffixOffset != 0)
        suffix = ansiString(info, suffixOffset);
    // A missing suffix adds nothing, so a base alone is the whole path.
    if (!base || base->empty())
        return std::nullopt;
    return *base + suffix.value_or(std::string());
}

} // namespace corvane
