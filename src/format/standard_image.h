#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "cipher/data_encryption.h"
#include "common/byte_set.h"
#include "common/file_size.h"
#include "format/encrypted_frame.h"
#include "format/run_outcome.h"

namespace corvane {

// The standard-mode image of frame B, which two writers share: the folder tab's standard
// files carry one data-encryption layer, the batch tool's files two (the outer one nested).
//
//   KIND_MARKER | STANDARD_MODE_MARKER | folderCheckBlock(p) |
//   fastTransform(EncryptData(...(content, p)...), FOLDER_DATA_KEY)
//
// Its reader removes exactly the layers the nested flags announce, so both come back whole.
// The size limits of both writers stand here too, since whatever reads such a file (a run,
// an inspection) holds it to the limit of the writer that made it.

// Folder tab: standard encryption skips files above 100 whole megabytes, so that everything
// it writes stays within the 110 that standard decryption accepts.
inline constexpr std::int64_t kStandardEncryptLimitMb = 100;
inline constexpr std::int64_t kStandardDecryptLimitMb = 110;

// Batch tool: encryption skips plain files above the first (in whole megabytes), decryption
// skips encrypted files above the second.
inline constexpr std::int64_t kBatchEncryptLimitMegabytes = 200;
inline constexpr std::int64_t kBatchDecryptLimitMegabytes = 210;

// The largest plain file encryption accepts (200 whole megabytes) and the largest file it
// writes from one; decryption reads no more than that.
inline constexpr std::uint64_t kBatchMaxPlainBytes =
    largestSizeOfWholeMegabytes(kBatchEncryptLimitMegabytes);
inline constexpr std::size_t kBatchMaxPasswordBytes = 30; // 15 characters of two bytes
inline constexpr std::uint64_t kBatchMaxEncryptedBytes =
    envelopeSize(envelopeSize(kBatchMaxPlainBytes)) + KIND_MARKER.size() +
    STANDARD_MODE_MARKER.size() + kBatchMaxPasswordBytes + FOLDER_CHECK_SEPARATOR.size();
static_assert(wholeMegabytes(kBatchMaxEncryptedBytes) <= kBatchDecryptLimitMegabytes,
              "every file encryption writes must be within the decryption limit");

// The writer of standard-mode payloads (the folder tab's, with one layer, and the batch tool's,
// with two): wraps content in place in `layers` data-encryption layers, each further one
// nested, then the payload transform, reporting 70, 80, ... after each step.
void sealStandardPayload(ByteSet& content, EnvelopeKeys& envelopes, int layers,
                         const FileProgress& progress);

// A standard-mode file, in the order it is written: the frame around the sealed payload.
std::array<ByteView, 4> standardImageParts(ByteView folderCheck, ByteView payload);

// What the reader of standard-mode frames (the folder tab's standard files and the batch
// tool's files) found. It finds the frame's pieces by searching the file's bytes.
enum class StandardImageStatus {
    Opened,          // the frame and every layer came off: the image is the plain content
    NotEncrypted,    // no KIND_MARKER
    NotStandardMode, // KIND_MARKER but no STANDARD_MODE_MARKER
    WrongPassword,   // the password's folder check block is not in the file
    Damaged,         // the frame or a layer does not hold together
};

// Progress positions of the reader's steps; a negative one is not reported.
struct StandardImageSteps
{
    int markersFound;
    int checkFound;
    int checkMissing;
    int markersRemoved;
    int checkRemoved;
    int transformed;
    int firstLayerRemoved;
    int layersRemoved;
};

// Opens a standard-mode image in place: KIND_MARKER, then STANDARD_MODE_MARKER, then the
// folder check block are removed at their first occurrence in what is left, the payload
// transform is undone and the layers the nested flags announce are removed. On anything but
// Opened the image is no use.
StandardImageStatus openStandardImage(ByteSet& image, EnvelopeKeys& envelopes, ByteView folderCheck,
                                      const FileProgress& progress,
                                      const StandardImageSteps& steps);

} // namespace corvane
