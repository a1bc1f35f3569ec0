#pragma once

#include <optional>
#include <string>

#include "common/byte_set.h"

namespace corvane {

// Reads a Shell Link (.lnk) file as published in the MS-SHLLINK format: the 76-byte header,
// the optional LinkTargetIDList, then LinkInfo with its LocalBasePath (the Unicode form when
// present) and CommonPathSuffix. Returns the local path the link points to, as UTF-8, or
// nullopt when the bytes are not such a link or name no local path. The bytes come from
// anywhere, so every offset and length is checked against the data before it is used.
std::optional<std::string> shellLinkLocalPath(ByteView bytes);

} // namespace corvane
