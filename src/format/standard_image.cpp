#include "format/standard_image.h"

#include <algorithm>

#include "cipher/fast_transform.h"

namespace corvane {

namespace {

bool holdsAt(ByteView bytes, std::size_t offset, ByteView piece)
{
    return bytes.size() >= offset && bytes.size() - offset >= piece.size() &&
           std::equal(piece.begin(), piece.end(), bytes.begin() + offset);
}

} // namespace

void sealStandardPayload(ByteSet& content, EnvelopeKeys& envelopes, int layers,
                         const FileProgress& progress)
{
    int position = 60;
    for (int layer = 0; layer < layers; ++layer) {
        EncryptData(content, envelopes, /*nested=*/layer > 0);
        reportProgress(progress, position += 10);
    }
    fastTransform(content, asBytes(FOLDER_DATA_KEY));
    reportProgress(progress, position + 10);
}

std::array<ByteView, 4> standardImageParts(ByteView folderCheck, ByteView payload)
{
    return {asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER), folderCheck, payload};
}

StandardImageStatus openStandardImage(ByteSet& image, EnvelopeKeys& envelopes, ByteView folderCheck,
                                      const FileProgress& progress, const StandardImageSteps& steps)
{
    const bool framed = containsBytes(image, asBytes(KIND_MARKER));
    const bool standard = framed && containsBytes(image, asBytes(STANDARD_MODE_MARKER));
    reportProgress(progress, steps.markersFound);
    if (!framed) {
        return StandardImageStatus::NotEncrypted;
    }
    if (!standard) {
        return StandardImageStatus::NotStandardMode;
    }
    const bool matches = containsBytes(image, folderCheck);
    reportProgress(progress, steps.checkFound);
    if (!matches) {
        reportProgress(progress, steps.checkMissing);
        return StandardImageStatus::WrongPassword;
    }
    // Each piece is removed at its first occurrence in what the previous removal left. Files
    // we write hold the three at the front, which one erase handles without moving the
    // payload three times.
    const std::size_t frontLength = FRAME_B_CHECK_AT + folderCheck.size();
    if (holdsAt(image, 0, asBytes(KIND_MARKER)) &&
        holdsAt(image, FRAME_B_MODE_AT, asBytes(STANDARD_MODE_MARKER)) &&
        holdsAt(image, FRAME_B_CHECK_AT, folderCheck)) {
        image.erase(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(frontLength));
        reportProgress(progress, steps.markersRemoved);
    } else {
        const bool removed = eraseFirst(image, asBytes(KIND_MARKER)) &&
                             eraseFirst(image, asBytes(STANDARD_MODE_MARKER));
        reportProgress(progress, steps.markersRemoved);
        // The check block may have overlapped a removed marker: then the frame is broken.
        if (!removed || !eraseFirst(image, folderCheck)) {
            return StandardImageStatus::Damaged;
        }
    }
    reportProgress(progress, steps.checkRemoved);
    fastTransform(image, asBytes(FOLDER_DATA_KEY));
    reportProgress(progress, steps.transformed);
    const bool opened = removeAllLayers(image, envelopes, [&](int removed) {
        if (removed == 1) {
            reportProgress(progress, steps.firstLayerRemoved);
        }
    });
    if (!opened) {
        return StandardImageStatus::Damaged;
    }
    reportProgress(progress, steps.layersRemoved);
    return StandardImageStatus::Opened;
}

} // namespace corvane
