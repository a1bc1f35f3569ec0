// Shortcut files come from anywhere on the disk.
#include <cstddef>
#include <cstdint>

#include "common/shell_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)corvane::shellLinkLocalPath(corvane::ByteView(data, size));
    return 0;
}
