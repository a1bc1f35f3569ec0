#pragma once

#include <string>

#include "common/byte_set.h"

namespace corvane::test {

// A Shell Link file built byte by byte from the published format: the 76-byte header, an
// optional LinkTargetIDList with one item, and LinkInfo with a VolumeID, the LocalBasePath in
// the system code page (here its UTF-8 bytes, plain ASCII in the tests) and an empty
// CommonPathSuffix; with `unicode` also the Unicode forms of both strings.
enum class LinkForm { Plain, WithoutIdList, Unicode, UnicodeWithoutIdList };

ByteSet buildShellLink(const std::string& localBasePath, LinkForm form = LinkForm::Plain,
                       const std::string& commonPathSuffix = {});

} // namespace corvane::test
