// Batch and folder-standard files (frame B), opened in memory the way the batch tool opens a
// file it has read, with a fixed password. Seeds: the golden batch file
// (tests/data/golden/batch.bin) is written under this password.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "format/encrypted_frame.h"
#include "format/standard_image.h"

using namespace corvane;

namespace {

constexpr std::string_view kPassword = "golden-batch";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static PasswordKeys keys = PasswordKeys::forFolderFiles(asBytes(kPassword));
    static const ByteSet folderCheck = keys.folderCheckBlock();
    const ByteView bytes(data, size);
    // The tests decryptBatchFile makes before it opens an image.
    if (!containsBytes(bytes, asBytes(KIND_MARKER)) ||
        !containsBytes(bytes, asBytes(STANDARD_MODE_MARKER)) ||
        !containsBytes(bytes, folderCheck)) {
        return 0;
    }
    ByteSet image(bytes.begin(), bytes.end());
    (void)openStandardImage(image, keys.envelopes(), folderCheck, {},
                            StandardImageSteps{-1, -1, -1, -1, -1, -1, -1, -1});
    return 0;
}
