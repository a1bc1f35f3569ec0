#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "cipher/data_encryption.h"
#include "common/byte_set.h"
#include "common/byte_stream.h"
#include "common/file_size.h"
#include "common/password_rules.h"
#include "format/encrypted_frame.h"
#include "format/frame_head.h"

namespace corvane {

class BlockCipher;

// Encrypted images of the file tab (one data-encryption layer) and the mail tab (two).
// The innermost plaintext is the block-cipher output followed by the content's length
// (u64 LE), so a reader can cut the zero padding and return the file byte for byte.
//
//   KIND_MARKER | checkBlock(p) | CHECK_SEPARATOR | EncryptData^layers(encryptBuffer(c, p) | len)
//
// The layers are keyed by the built-in LAYER_PASSWORD and written at kBuiltInPasswordCost;
// images written before carry the full cost in their headers and read as ever.
// The outer layers carry the nested flag; readers remove exactly the layers the flags
// announce, so an image with one layer and one with two are both read whole.

// The stages of building or opening an image, reported as they finish so that a window can
// move its progress bar while a large file is worked on.
enum class ImageStep {
    BlockCipher, // the block cipher ran over the content
    Layer,       // one data-encryption layer was added or removed
};
using ImageStepDone = std::function<void(ImageStep)>;

// The image of content in memory, made by FrameAWriter (the content is wiped once read).
// layers is 1 for the file tab, 2 for the mail tab (held to 1..2, what a reader accepts). The
// caller has refused content that already holds KIND_MARKER and an empty password.
// The password comes with its keys (frameAEncryptionKeys).
ByteSet encryptFrameAImage(ByteSet content, PasswordKeys& keys, BlockCipher& cipher, int layers,
                           const ImageStepDone& stepDone = {});
// The same with keys of its own.
ByteSet encryptFrameAImage(ByteSet content, ByteView password, BlockCipher& cipher, int layers,
                           const ImageStepDone& stepDone = {});

// The file tab's image of content: frame A with one data-encryption layer.
inline ByteSet fileEncryptImage(ByteSet content, ByteView password, BlockCipher& cipher,
                                const ImageStepDone& stepDone = {})
{
    return encryptFrameAImage(std::move(content), password, cipher, 1, stepDone);
}

// The file and mail tabs encrypt content of at most their limit in whole megabytes, under a
// password of the file tab's rule or a private password recovered from a public key.
inline constexpr std::uint64_t kLargestFrameAContent =
    largestSizeOfWholeMegabytes(kTabEncryptLimitMegabytes);
inline constexpr std::uint64_t kLongestFrameAPasswordBytes =
    std::max(kFilePasswordRule.longestBytes, kPrivatePasswordRule.longestBytes);

// The size of the image of contentBytes of content under a password of passwordBytes: the
// frame, the envelopes, the block-cipher output (whole blocks) and the 8-byte length.
constexpr std::uint64_t frameAImageSize(std::uint64_t contentBytes, std::uint64_t passwordBytes,
                                        int layers)
{
    std::uint64_t size = (contentBytes + 15) / 16 * 16 + 8;
    for (int layer = 0; layer < layers; ++layer) {
        size = envelopeSize(size);
    }
    return frameAHeadSize(passwordBytes) + size;
}

// The largest image either tab writes (mail images have two layers): the cap for reading a
// file to decrypt, so that a huge foreign file is refused before it is read.
inline constexpr std::uint64_t kLargestFrameAImage =
    frameAImageSize(kLargestFrameAContent, kLongestFrameAPasswordBytes, 2);

// The first bytes of a frame A image, enough to hold its outer envelope header behind the
// longest check block.
inline constexpr std::size_t kFrameAHeadSize =
    frameAHeadSize(kLongestFrameAPasswordBytes) + kEnvelopeHeaderSize;

// The password hashes of a frame A operation, made by it once: the layers are keyed by
// LAYER_PASSWORD at the least cost (kBuiltInPasswordCost), so a new image costs one real hash,
// its check block, which these start on a thread of their own: a caller that makes them before
// it reads the file has the hash done beside the read and the work on the content (its 64 MiB
// on top of the content's). The layers' key is derived at once.
PasswordKeys frameAEncryptionKeys(ByteView password);
// The same for a decryption, from the head of an image as our writers lay it out: the key of
// its outer layer is derived at once. An image written before, whose layers carry the full
// cost, has both hashes done here side by side, before the caller takes the image's memory.
// Any other head leaves the hashes to the decryption.
PasswordKeys frameADecryptionKeys(ByteView password, ByteView imageHead);
PasswordKeys frameADecryptionKeys(ByteView password, const std::filesystem::path& image);

// Frame A as stages of a stream. The writer takes the content and writes the whole image into
// the sink: the frame first, then the layers around the block-cipher output and the length.
// The check block's hash runs beside the work: a sink that can patch gets the frame at once and
// its check block before it finishes; any other sink waits for the hash before the first byte.
class FrameAWriter final : public StreamSink
{
public:
    // layers is 1 for the file tab, 2 for the mail tab (held to 1..kMaxEnvelopeLayers).
    FrameAWriter(PasswordKeys& keys, BlockCipher& cipher, int layers, StreamSink& sink,
                 ImageStepDone stepDone = {});
    ~FrameAWriter() override;
    FrameAWriter(const FrameAWriter&) = delete;
    FrameAWriter& operator=(const FrameAWriter&) = delete;

    StreamResult write(ByteView content) override;
    StreamResult finish() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The reader takes an image laid out as our writers lay it out (the marker, the password's check
// block and the separator at the start) and writes the plain content into the sink. A message
// goes on only once it authenticated. The stored check block is compared with the password's
// before the first byte goes to a sink that cannot patch (standard output); a sink that can
// (a file made visible at the end, memory) gets the content while the hash runs, and the
// comparison comes before the sink finishes. Any failure with a check block that is not the
// password's is WrongPassword.
class FrameAReader final : public StreamSink
{
public:
    FrameAReader(PasswordKeys& keys, BlockCipher& cipher, StreamSink& sink,
                 ImageStepDone stepDone = {});
    ~FrameAReader() override;
    FrameAReader(const FrameAReader&) = delete;
    FrameAReader& operator=(const FrameAReader&) = delete;

    StreamResult write(ByteView image) override;
    StreamResult finish() override;

    // False once the first bytes showed a frame in other places (or none): such an image is
    // read whole (decryptFrameAImage), where the format finds each piece wherever it is.
    bool laidOut() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Where the outer envelope of an image laid out as our writers lay it out starts, for a
// password of this length (KIND_MARKER at the start, the separator behind a check block of that
// length); nullopt for any other layout, or a head too short to tell.
std::optional<std::size_t> frameAPayloadAt(ByteView imageHead, std::size_t passwordSize);

struct DecryptedImage
{
    FrameStatus status = FrameStatus::NotEncrypted; // never OtherMode
    ByteSet content; // the plain file when status is Opened, empty otherwise
};

// Takes the frame off (KIND_MARKER at its first occurrence, then the check block with its
// separator at its first occurrence in the rest), removes the layers and the padding.
// An image laid out as our writers lay it out goes through FrameAReader, its layers removed
// while the check block's hash runs beside them; the stored check is compared
// before any step is reported or any content given out, and a mismatch is WrongPassword
// whatever the layers held. So a caller need not test the password first (passwordMatches)
// and the hash overlaps the work. An image announcing more than two layers is refused as
// NotAuthentic: no writer makes one, and each layer may cost a password hash.
// The password comes with its keys (frameADecryptionKeys, or any frame A keys of it).
DecryptedImage decryptFrameAImage(ByteSet image, PasswordKeys& keys, BlockCipher& cipher,
                                  const ImageStepDone& stepDone = {});
// The same with keys of its own.
DecryptedImage decryptFrameAImage(ByteSet image, ByteView password, BlockCipher& cipher,
                                  const ImageStepDone& stepDone = {});

// The plain content of a file-tab (or mail) image, or why there is none.
inline DecryptedImage fileDecryptImage(ByteSet image, ByteView password, BlockCipher& cipher,
                                       const ImageStepDone& stepDone = {})
{
    return decryptFrameAImage(std::move(image), password, cipher, stepDone);
}

} // namespace corvane
