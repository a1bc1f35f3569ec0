#pragma once

#include <cstdint>
#include <iterator>
#include <string>

#include "common/byte_set.h"
#include "common/little_endian.h"

namespace corvane::test {

namespace shell_link_detail {

inline void putU16(ByteSet& out, std::uint16_t value)
{
    out.resize(out.size() + 2);
    storeLe16(std::span(out).last<2>(), value);
}

inline void putU32(ByteSet& out, std::uint32_t value)
{
    out.resize(out.size() + 4);
    storeLe32(std::span(out).last<4>(), value);
}

inline void setU32(ByteSet& out, std::size_t at, std::uint32_t value)
{
    storeLe32(std::span(out).subspan(at).first<4>(), value);
}

inline void putAnsi(ByteSet& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

inline void putUtf16(ByteSet& out, const std::string& ascii)
{
    for (const char c : ascii)
        putU16(out, static_cast<std::uint16_t>(static_cast<unsigned char>(c)));
    putU16(out, 0);
}

} // namespace shell_link_detail

// A Shell Link file built byte by byte from the published format: the 76-byte header, an
// optional LinkTargetIDList with one item, and LinkInfo with a VolumeID, the LocalBasePath in
// the system code page (here its UTF-8 bytes, plain ASCII in the tests) and an empty
// CommonPathSuffix; with `unicode` also the Unicode forms of both strings.
enum class LinkForm { Plain, WithoutIdList, Unicode, UnicodeWithoutIdList };

inline ByteSet buildShellLink(const std::string& localBasePath, LinkForm form = LinkForm::Plain,
                              const std::string& commonPathSuffix = {})
{
    using namespace shell_link_detail;
    const bool withIdList = form == LinkForm::Plain || form == LinkForm::Unicode;
    const bool unicode = form == LinkForm::Unicode || form == LinkForm::UnicodeWithoutIdList;
    ByteSet link;
    // ShellLinkHeader
    putU32(link, 0x4C);
    const Byte clsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    link.insert(link.end(), std::begin(clsid), std::end(clsid));
    const std::uint32_t hasIdList = withIdList ? 0x1 : 0;
    const std::uint32_t hasLinkInfo = 0x2;
    const std::uint32_t isUnicode = 0x80;
    putU32(link, hasIdList | hasLinkInfo | isUnicode);
    putU32(link, 0x20);                   // FileAttributes: archive
    link.insert(link.end(), 24, Byte{0}); // creation, access and write times
    putU32(link, 1234);                   // FileSize
    putU32(link, 0);                      // IconIndex
    putU32(link, 1);                      // ShowCommand: normal
    putU16(link, 0);                      // HotKey
    putU16(link, 0);                      // Reserved1
    putU32(link, 0);                      // Reserved2
    putU32(link, 0);                      // Reserved3

    if (withIdList) {
        const ByteSet item = {0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20}; // any item bytes
        putU16(link, static_cast<std::uint16_t>(2 + item.size() + 2));
        putU16(link, static_cast<std::uint16_t>(2 + item.size()));
        link.insert(link.end(), item.begin(), item.end());
        putU16(link, 0); // TerminalID
    }

    // LinkInfo
    const std::uint32_t headerSize = unicode ? 0x24 : 0x1C;
    ByteSet info;
    putU32(info, 0); // LinkInfoSize, set below
    putU32(info, headerSize);
    putU32(info, 0x1);        // VolumeIDAndLocalBasePath
    putU32(info, headerSize); // VolumeIDOffset
    putU32(info, 0);          // LocalBasePathOffset, set below
    putU32(info, 0);          // CommonNetworkRelativeLinkOffset
    putU32(info, 0);          // CommonPathSuffixOffset, set below
    if (unicode) {
        putU32(info, 0); // LocalBasePathOffsetUnicode
        putU32(info, 0); // CommonPathSuffixOffsetUnicode
    }
    // VolumeID: size, drive type (fixed), serial number, label offset, empty label
    putU32(info, 0x11);
    putU32(info, 3);
    putU32(info, 0x1234ABCD);
    putU32(info, 0x10);
    info.push_back(0);

    setU32(info, 0x10, static_cast<std::uint32_t>(info.size()));
    putAnsi(info, unicode ? std::string("?") : localBasePath);
    setU32(info, 0x18, static_cast<std::uint32_t>(info.size()));
    putAnsi(info, unicode ? std::string() : commonPathSuffix);
    if (unicode) {
        setU32(info, 0x1C, static_cast<std::uint32_t>(info.size()));
        putUtf16(info, localBasePath);
        setU32(info, 0x20, static_cast<std::uint32_t>(info.size()));
        putUtf16(info, commonPathSuffix);
    }
    setU32(info, 0, static_cast<std::uint32_t>(info.size()));
    link.insert(link.end(), info.begin(), info.end());
    putU32(link, 0); // TerminalBlock of the (empty) ExtraData
    return link;
}

} // namespace corvane::test
