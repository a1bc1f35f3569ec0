#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "cipher/data_encryption.h"
#include "common/byte_set.h"
#include "common/byte_stream.h"
#include "common/file_size.h"
#include "common/password_rules.h"
#include "common/progress.h"
#include "format/frame_head.h"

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
inline constexpr std::size_t kBatchMaxPasswordBytes = kBatchPasswordRule.longestBytes;
inline constexpr std::uint64_t kBatchMaxEncryptedBytes =
    frameBPayloadAt(kBatchMaxPasswordBytes) + envelopeSize(envelopeSize(kBatchMaxPlainBytes));
static_assert(wholeMegabytes(kBatchMaxEncryptedBytes) <= kBatchDecryptLimitMegabytes,
              "every file encryption writes must be within the decryption limit");

// The writer of standard-mode images (the folder tab's, with one layer, and the batch tool's,
// with two), as a stage of a stream: the frame goes out first, then the content through
// `layers` data-encryption layers, each further one nested, and the payload transform. The
// folder check (checkBlock followed by FOLDER_CHECK_SEPARATOR) is copied.
class StandardImageWriter final : public StreamSink
{
public:
    StandardImageWriter(EnvelopeKeys& envelopes, ByteView folderCheck, int layers,
                        StreamSink& next);
    ~StandardImageWriter() override;
    StandardImageWriter(const StandardImageWriter&) = delete;
    StandardImageWriter& operator=(const StandardImageWriter&) = delete;

    StreamResult write(ByteView content) override;
    StreamResult finish() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The reader of standard-mode images laid out as the writers lay them out (frame_head.h), as a
// stage of a stream: the frame first, then the payload transform is undone and the layers the
// nested flags announce are removed, at most kMaxEnvelopeLayers. Plaintext goes on only once
// the message that holds it authenticated. A marker that is not in its place is NotEnvelope,
// another check block WrongPassword, both before anything goes on. layerOpened(n) as
// EnvelopeReader's.
class StandardImageReader final : public StreamSink
{
public:
    StandardImageReader(EnvelopeKeys& envelopes, ByteView folderCheck, StreamSink& next,
                        std::function<void(int layer)> layerOpened = {});
    ~StandardImageReader() override;
    StandardImageReader(const StandardImageReader&) = delete;
    StandardImageReader& operator=(const StandardImageReader&) = delete;

    StreamResult write(ByteView bytes) override;
    StreamResult finish() override;
    // Whether the frame has come whole and was found in its place.
    bool framed() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The bytes of a standard-mode frame for this folder check: the payload starts behind them.
std::size_t standardFrameSize(ByteView folderCheck);

// Whether bytes start with the frame of a standard-mode image for this folder check, laid out
// as the writers lay it out.
bool standardFrameInPlace(ByteView bytes, ByteView folderCheck);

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
FrameStatus openStandardImage(ByteSet& image, EnvelopeKeys& envelopes, ByteView folderCheck,
                              const FileProgress& progress, const StandardImageSteps& steps);

} // namespace corvane
