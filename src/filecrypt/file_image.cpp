/*
 * Builds and opens frame A images: KIND_MARKER, the password's check block and CHECK_SEPARATOR,
 * then one or more envelope layers around the block-cipher output with the plain length appended
 * as 8 bytes. encryptFrameAImage applies the block cipher, then the length, then the layers, and
 * puts the frame in front. decryptFrameAImage strips the marker and check, removes the layers, and
 * checks the length before running the block cipher and cutting the padding. The prepare functions
 * start the LAYER_PASSWORD hashes early, from the password alone or from the envelope header found
 * in an image's head.
 */
#include "filecrypt/file_image.h"

#include <algorithm>

#include "cipher/block_cipher.h"
#include "cipher/data_encryption.h"
#include "filecrypt/encrypted_frame.h"

namespace corvane {
namespace {

constexpr std::size_t kLengthFieldSize = 8;
constexpr std::size_t kCipherBlockSize = 16;

void appendLe64(ByteSet& data, std::uint64_t value)
{
    // Least significant byte first; readLe64 reads the same order back.
    for (int i = 0; i < 8; ++i) {
        data.push_back(static_cast<Byte>(value >> (8 * i)));
    }
}

std::uint64_t readLe64(const Byte* at)
{
    std::uint64_t value = 0;
    // Walks from the last byte down, so at[0] ends in the lowest eight bits: bytes 01 00 00 00 00
    // 00 00 00 give 1.
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

ByteSet frameACheck(ByteView password)
{
    return joinBytes({checkBlock(password), asBytes(CHECK_SEPARATOR)});
}

void report(const ImageStepDone& stepDone, ImageStep step)
{
    if (stepDone) {
        stepDone(step);
    }
}

} // namespace

void prepareFrameAEncryption(ByteView password)
{
    if (!password.empty()) {
        prepareEncryptionHashes(password, asBytes(LAYER_PASSWORD));
    }
}

void prepareFrameADecryption(ByteView imageHead, ByteView password)
{
    const ByteView separator = asBytes(CHECK_SEPARATOR);
    // The check block is taken to be as long as the password, so the separator sits right after
    // the marker and the password's bytes. With a 6-byte password the envelope header starts at
    // the marker size + 6 + the separator size.
    const std::size_t separatorAt = KIND_MARKER.size() + password.size();
    const std::size_t envelopeAt = separatorAt + separator.size();
    if (password.empty() || imageHead.size() < envelopeAt + kEnvelopeHeaderSize ||
        !std::ranges::equal(imageHead.first(KIND_MARKER.size()), asBytes(KIND_MARKER)) ||
        !std::ranges::equal(imageHead.subspan(separatorAt, separator.size()), separator)) {
        // A head that is too short or laid out otherwise starts no hashes; the image itself is
        // judged later by decryptFrameAImage.
        return;
    }
    prepareDecryptionHashes(password, asBytes(LAYER_PASSWORD), imageHead.subspan(envelopeAt));
}

void prepareFrameADecryption(const std::filesystem::path& image, ByteView password)
{
    const FileContent head = readFileHead(image, kFrameAHeadSize);
    if (head.status == ReadStatus::Ok) {
        prepareFrameADecryption(head.bytes, password);
    }
}

ByteSet encryptFrameAImage(ByteSet content, ByteView password, BlockCipher& cipher, int layers,
                           const ImageStepDone& stepDone)
{
    // Out-of-range counts are pulled into range rather than refused: 0 becomes one layer.
    layers = std::clamp(layers, 1, kMaxEnvelopeLayers);
    prepareFrameAEncryption(password);
    const ByteSet frame = joinBytes({asBytes(KIND_MARKER), frameACheck(password)});
    const std::uint64_t length = content.size();

    // Every step below grows the buffer at its end or shifts it within its capacity. Reserving
    // the final size once means a buffer read with kInPlaceSlack is never copied; a buffer
    // without spare room is copied once here rather than at each step.
    const std::size_t padded =
        (content.size() + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
    content.reserve(frame.size() + padded + kLengthFieldSize +
                    static_cast<std::size_t>(layers) * kEnvelopeOverhead);

    cipher.encryptBuffer(content, password);
    appendLe64(content, length);
    report(stepDone, ImageStep::BlockCipher);
    for (int layer = 0; layer < layers; ++layer) {
        EncryptData(content, asBytes(LAYER_PASSWORD), layer > 0);
        report(stepDone, ImageStep::Layer);
    }
    content.insert(content.begin(), frame.begin(), frame.end());
    return content;
}

DecryptedImage decryptFrameAImage(ByteSet image, ByteView password, BlockCipher& cipher,
                                  const ImageStepDone& stepDone)
{
    // The head is capped at the image size, so a short image is passed whole and then fails
    // prepareFrameADecryption's own length check.
    prepareFrameADecryption(ByteView(image).first(std::min(image.size(), kFrameAHeadSize)),
                            password);
    if (!eraseFirst(image, asBytes(KIND_MARKER))) {
        return {ImageStatus::NotEncrypted, {}};
    }
    if (password.empty() || !eraseFirst(image, frameACheck(password))) {
        return {ImageStatus::WrongPassword, {}};
    }

    if (!removeAllLayers(image, asBytes(LAYER_PASSWORD),
                         [&stepDone](int) { report(stepDone, ImageStep::Layer); })) {
        return {ImageStatus::NotAuthentic, {}};
    }

    // The stored length must name the last block of the block-cipher output, or the padding
    // cannot be cut with certainty.
    if (image.size() < kLengthFieldSize) {
        return {ImageStatus::LengthMismatch, {}};
    }
    const std::size_t cipherSize = image.size() - kLengthFieldSize;
    const std::uint64_t length = readLe64(image.data() + cipherSize);
    // length > cipherSize is tested first, so the rounding cannot overflow on a huge stored value.
    // Example: 20 plain bytes round up to 32, so only a 32-byte block-cipher output passes and 48
    // bytes fail.
    if (length > cipherSize ||
        (length + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize != cipherSize) {
        return {ImageStatus::LengthMismatch, {}};
    }
    image.resize(cipherSize);
    if (!cipher.decryptBuffer(image, password)) {
        // A block-cipher failure gives the same status as a bad length.
        return {ImageStatus::LengthMismatch, {}};
    }
    image.resize(static_cast<std::size_t>(length));
    report(stepDone, ImageStep::BlockCipher);
    return {ImageStatus::Decrypted, std::move(image)};
}

} // namespace corvane
