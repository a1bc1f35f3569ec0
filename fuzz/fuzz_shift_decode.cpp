// The shift-number codec reads public keys (mode 2) and the PIN-locked key record (mode 1).
// The first three bytes choose the key and the mode, the rest is the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>

#include "format/text_codecs.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    // Keys slightly beyond 1..9999 and modes beyond 1..2 reach the parameter checks too.
    const std::int32_t key = static_cast<std::int32_t>(data[0] | data[1] << 8) % 10002;
    const std::int32_t mode = data[2] % 4;
    const ByteView text(data + 3, size - 3);

    const std::optional<ByteSet> decoded = shiftDecode(text, key, mode);
    if (!text.empty() && decoded.has_value() != validShiftParameters(key, mode)) {
        std::abort();
    }

    const std::optional<ByteSet> encoded = shiftEncode(text, key, mode);
    if (encoded.has_value() != validShiftParameters(key, mode)) {
        std::abort();
    }
    if (encoded) {
        if (!isShiftEncodedText(*encoded)) {
            std::abort();
        }
        // A number that decodes to a zero byte leaves nothing behind; every other byte returns.
        ByteSet expected;
        std::copy_if(text.begin(), text.end(), std::back_inserter(expected),
                     [](Byte byte) { return byte != 0; });
        const std::optional<ByteSet> back = shiftDecode(*encoded, key, mode);
        if (!back || *back != expected) {
            std::abort();
        }
    }
    return 0;
}
