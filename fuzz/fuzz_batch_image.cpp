// Batch and folder-standard files (frame B), opened in memory the way the batch tool opens a
// file it has read, with a fixed password. Seeds: the golden batch file
// (tests/data/golden/batch.bin) is written under this password.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "batch/batch_crypt.h"
#include "cipher/fast_transform.h"
#include "envelope_cost.h"
#include "filecrypt/encrypted_frame.h"

using namespace corvane;

namespace {

constexpr std::string_view kPassword = "golden-batch";

// The outer envelope as openStandardImage will meet it: the frame taken off (in one piece at the
// front, else each part at its first occurrence), then the payload transform undone.
bool affordable(ByteView image, ByteView folderCheck)
{
    ByteSet payload(image.begin(), image.end());
    const ByteSet front =
        joinBytes({asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER), folderCheck});
    if (payload.size() >= front.size() && std::equal(front.begin(), front.end(), payload.begin())) {
        payload.erase(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(front.size()));
    } else {
        eraseFirst(payload, asBytes(KIND_MARKER));
        eraseFirst(payload, asBytes(STANDARD_MODE_MARKER));
        eraseFirst(payload, folderCheck);
    }
    fastTransform(payload, asBytes(FOLDER_DATA_KEY));
    return fuzz::withinWriterCost(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const ByteSet folderCheck = folderCheckBlock(asBytes(kPassword));
    const ByteView bytes(data, size);
    // The tests decryptBatchFile makes before it opens an image.
    if (!containsBytes(bytes, asBytes(KIND_MARKER)) ||
        !containsBytes(bytes, asBytes(STANDARD_MODE_MARKER)) ||
        !containsBytes(bytes, folderCheck)) {
        return 0;
    }
    if (!affordable(bytes, folderCheck)) {
        return -1; // not added to the corpus
    }
    ByteSet image(bytes.begin(), bytes.end());
    (void)openStandardImage(image, asBytes(kPassword), folderCheck, {},
                            StandardImageSteps{-1, -1, -1, -1, -1, -1, -1, -1});
    return 0;
}
