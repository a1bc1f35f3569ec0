// The pair-letter codec reads public keys and the batch tool's default-password file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "format/text_codecs.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const ByteView input(data, size);
    // As foreign encoded text: two characters make at most one byte.
    if (pairDecode(input).size() > size / 2) {
        std::abort();
    }
    // As plain text: it must come back up to its first zero byte.
    const auto end = std::find(input.begin(), input.end(), Byte{0});
    const ByteSet plain(input.begin(), end);
    if (pairDecode(pairEncode(input)) != plain) {
        std::abort();
    }
    return 0;
}
