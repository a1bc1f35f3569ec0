#include "format/file_image.h"

#include <algorithm>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "cipher/block_cipher.h"
#include "cipher/data_encryption.h"
#include "common/file_read.h"
#include "format/encrypted_frame.h"

namespace corvane {
namespace {

constexpr std::size_t kLengthFieldSize = 8;
constexpr std::size_t kCipherBlockSize = 16;

void appendLe64(ByteSet& data, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        data.push_back(static_cast<Byte>(value >> (8 * i)));
    }
}

std::uint64_t readLe64(const Byte* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

ByteSet frameACheck(PasswordKeys& keys)
{
    return joinBytes({keys.checkBlock(), asBytes(CHECK_SEPARATOR)});
}

PasswordKeys frameAKeys(ByteView password)
{
    return PasswordKeys(password, EnvelopeKeys(asBytes(LAYER_PASSWORD), kBuiltInPasswordCost));
}

void report(const ImageStepDone& stepDone, ImageStep step)
{
    if (stepDone) {
        stepDone(step);
    }
}

} // namespace

PasswordKeys frameAEncryptionKeys(ByteView password)
{
    PasswordKeys keys = frameAKeys(password);
    if (password.empty()) {
        return keys;
    }
    // The layers' key costs next to nothing (a built-in password at the least cost); the check
    // block is the one real hash, and it runs beside whatever the caller does next. A key
    // without memory is met again, and reported, by the operation.
    (void)keys.envelopes().deriveForWriting();
    keys.startCheckBlock();
    return keys;
}

namespace {

// Where the outer envelope of an image laid out as our writers lay it out starts for a
// password of this length: behind the marker, the check block and its separator. nullopt for
// any other layout.
std::optional<std::size_t> laidOutEnvelopeAt(ByteView image, std::size_t passwordSize)
{
    const ByteView separator = asBytes(CHECK_SEPARATOR);
    const std::size_t separatorAt = KIND_MARKER.size() + passwordSize;
    if (passwordSize == 0 || image.size() < separatorAt + separator.size() ||
        !std::ranges::equal(image.first(KIND_MARKER.size()), asBytes(KIND_MARKER)) ||
        !std::ranges::equal(image.subspan(separatorAt, separator.size()), separator)) {
        return std::nullopt;
    }
    return separatorAt + separator.size();
}

} // namespace

PasswordKeys frameADecryptionKeys(ByteView password, ByteView imageHead)
{
    PasswordKeys keys = frameAKeys(password);
    const std::optional<std::size_t> envelopeAt = laidOutEnvelopeAt(imageHead, password.size());
    if (!envelopeAt || imageHead.size() < *envelopeAt + kEnvelopeHeaderSize) {
        return keys;
    }
    const ByteView envelopeHead = imageHead.subspan(*envelopeAt);
    const std::optional<EnvelopeHeader> header = readEnvelopeHeader(envelopeHead);
    if (header && (header->argonPasses > kBuiltInPasswordCost.passes ||
                   header->argonMemoryKiB > kBuiltInPasswordCost.memoryKiB)) {
        // An image written before the layers became cheap: both full hashes side by side, now,
        // before the caller takes the image's memory.
        keys.deriveSideBySide(
            [envelopeHead](EnvelopeKeys& envelopes) { (void)envelopes.deriveFor(envelopeHead); });
        return keys;
    }
    (void)keys.envelopes().deriveFor(envelopeHead);
    keys.startCheckBlock();
    return keys;
}

PasswordKeys frameADecryptionKeys(ByteView password, const std::filesystem::path& image)
{
    const FileContent head =
        readFileHead(openRegularFile(image, FollowSymlink::Yes), kFrameAHeadSize);
    return frameADecryptionKeys(password,
                                head.status == ReadStatus::Ok ? ByteView(head.bytes) : ByteView());
}

ByteSet encryptFrameAImage(ByteSet content, ByteView password, BlockCipher& cipher, int layers,
                           const ImageStepDone& stepDone)
{
    PasswordKeys keys = frameAEncryptionKeys(password);
    return encryptFrameAImage(std::move(content), keys, cipher, layers, stepDone);
}

DecryptedImage decryptFrameAImage(ByteSet image, ByteView password, BlockCipher& cipher,
                                  const ImageStepDone& stepDone)
{
    PasswordKeys keys = frameADecryptionKeys(
        password, ByteView(image).first(std::min(image.size(), kFrameAHeadSize)));
    return decryptFrameAImage(std::move(image), keys, cipher, stepDone);
}

ByteSet encryptFrameAImage(ByteSet content, PasswordKeys& keys, BlockCipher& cipher, int layers,
                           const ImageStepDone& stepDone)
{
    layers = std::clamp(layers, 1, kMaxEnvelopeLayers);
    // The check block's hash runs beside the work on the content; its place in the frame is
    // known from the password's length, and it is written there last.
    keys.startCheckBlock();
    const ByteView password = keys.password();
    const std::size_t frameSize = KIND_MARKER.size() + password.size() + CHECK_SEPARATOR.size();
    const std::uint64_t length = content.size();

    // The image is built in the content's own buffer without moving the content on its own:
    // the innermost layer's pass enciphers each piece with the block cipher, seals it and
    // stores it where the image wants it, behind the frame and every envelope header. Outer
    // layers then seal in place. Reserving the final size once means a buffer read with
    // kInPlaceSlack is never copied; one without spare room is copied once here.
    const std::size_t padded =
        (content.size() + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize;
    const std::size_t body = padded + kLengthFieldSize;
    const std::size_t imageSize =
        frameSize + body + static_cast<std::size_t>(layers) * kEnvelopeOverhead;
    content.reserve(imageSize);
    content.resize(padded, 0); // zero padding to whole blocks
    appendLe64(content, length);
    content.resize(imageSize);

    const BlockCipherKey key(cipher, password, 0);
    const LayerPieceWork blockCipher = [&cipher, padded](std::span<Byte> piece,
                                                         std::uint64_t offset) {
        if (offset < padded) {
            (void)cipher.encryptWholeBlocks(
                piece.first(std::min<std::size_t>(piece.size(), padded - offset)));
        }
    };
    // Envelope n (0 the innermost) starts where the headers of the layers around it end.
    const auto envelopeAt = [&](int n) {
        return frameSize + static_cast<std::size_t>(layers - 1 - n) * kEnvelopeHeaderSize;
    };
    std::size_t sealed = body;
    for (int layer = 0; layer < layers; ++layer) {
        const std::size_t bodyAt = layer == 0 ? 0 : envelopeAt(layer) + kEnvelopeHeaderSize;
        encryptDataAt(content, bodyAt, sealed, envelopeAt(layer), keys.envelopes(), layer > 0,
                      layer == 0 ? blockCipher : LayerPieceWork{});
        sealed += kEnvelopeOverhead;
        if (layer == 0) {
            report(stepDone, ImageStep::BlockCipher);
        }
        report(stepDone, ImageStep::Layer);
    }
    const ByteSet frame = joinBytes({asBytes(KIND_MARKER), frameACheck(keys)});
    std::copy(frame.begin(), frame.end(), content.begin());
    return content;
}

namespace {

// Where the outer envelope of an image starts once its frame is set aside: right behind the
// frame for images as our writers lay them out, without moving anything; for a frame in other
// places the pieces are removed as the format reads them (each at its first occurrence in what
// is left), which moves the rest.
std::optional<std::size_t> envelopeStart(ByteSet& image, PasswordKeys& keys, ImageStatus& refusal)
{
    const ByteView password = keys.password();
    const ByteSet check = frameACheck(keys);
    const ByteView marker = asBytes(KIND_MARKER);
    const ByteView bytes(image);
    if (!password.empty() && bytes.size() >= marker.size() + check.size() &&
        std::ranges::equal(bytes.first(marker.size()), marker) &&
        std::ranges::equal(bytes.subspan(marker.size(), check.size()), check)) {
        return marker.size() + check.size();
    }
    if (!eraseFirst(image, marker)) {
        refusal = ImageStatus::NotEncrypted;
        return std::nullopt;
    }
    if (password.empty() || !eraseFirst(image, check)) {
        refusal = ImageStatus::WrongPassword;
        return std::nullopt;
    }
    return 0;
}

} // namespace

DecryptedImage decryptFrameAImage(ByteSet image, PasswordKeys& keys, BlockCipher& cipher,
                                  const ImageStepDone& stepDone)
{
    const ByteView password = keys.password();
    // An image laid out as ours has its envelope right behind a check block of the password's
    // length. Its layers come off while the check block's hash runs beside them, unless it is
    // known already; until it has matched, no step is reported and no result given out.
    const std::optional<std::size_t> laidOutAt = laidOutEnvelopeAt(image, password.size());
    std::optional<ByteSet> storedCheck;
    std::vector<ImageStep> heldSteps;
    bool checked = true;
    if (laidOutAt) {
        keys.startCheckBlock();
        const auto stored = image.begin() + static_cast<std::ptrdiff_t>(KIND_MARKER.size());
        storedCheck.emplace(stored, stored + static_cast<std::ptrdiff_t>(password.size()));
        const std::optional<ByteSet> known = keys.readyCheckBlock();
        if (known && *known != *storedCheck) {
            return {ImageStatus::WrongPassword, {}};
        }
        checked = known.has_value();
    }
    const auto step = [&](ImageStep done) {
        if (checked) {
            report(stepDone, done);
        } else {
            heldSteps.push_back(done);
        }
    };
    // The layers' work, then the stored check against the password's, whatever the work found:
    // a wrong password is reported as such even when its layers would not have opened.
    const auto checkThen = [&](DecryptedImage result) -> DecryptedImage {
        if (!checked) {
            if (keys.checkBlock() != *storedCheck) {
                return {ImageStatus::WrongPassword, {}};
            }
            checked = true;
            for (const ImageStep held : heldSteps) {
                report(stepDone, held);
            }
        }
        return result;
    };

    ImageStatus refusal = ImageStatus::NotEncrypted;
    const std::optional<std::size_t> start =
        laidOutAt ? laidOutAt : envelopeStart(image, keys, refusal);
    if (!start) {
        return {refusal, {}};
    }

    // Outer layers open in place; the innermost one (its header says it holds no envelope)
    // opens to the start of the buffer and runs the block cipher over each piece in the same
    // pass, when its body can be block-cipher output and a length.
    const BlockCipherKey key(cipher, password, 0);
    std::size_t at = *start;
    std::size_t size = image.size() - at;
    for (int removed = 1;; ++removed) {
        const std::optional<bool> nested = nestedFlagOf(ByteView(image).subspan(at, size));
        if (!nested || (*nested && removed == kMaxEnvelopeLayers)) {
            return checkThen({ImageStatus::NotAuthentic, {}});
        }
        const std::size_t body = size - kEnvelopeOverhead;
        const bool blocksAndLength =
            body >= kLengthFieldSize && (body - kLengthFieldSize) % kCipherBlockSize == 0;
        const std::size_t blocks = body - kLengthFieldSize;
        const LayerPieceWork blockCipher = [&cipher, blocks](std::span<Byte> piece,
                                                             std::uint64_t offset) {
            if (offset < blocks) {
                (void)cipher.decryptWholeBlocks(
                    piece.first(std::min<std::size_t>(piece.size(), blocks - offset)));
            }
        };
        const std::size_t bodyAt = *nested ? at + kEnvelopeHeaderSize : 0;
        const LayerResult layer =
            decryptDataAt(image, at, size, bodyAt, keys.envelopes(),
                          !*nested && blocksAndLength ? blockCipher : LayerPieceWork{});
        if (layer.status != LayerStatus::Ok) {
            return checkThen({ImageStatus::NotAuthentic, {}});
        }
        step(ImageStep::Layer);
        at = bodyAt;
        size = body;
        if (!*nested) {
            break;
        }
    }

    // The stored length must name the last block of the block-cipher output, or the padding
    // cannot be cut with certainty.
    if (size < kLengthFieldSize) {
        return checkThen({ImageStatus::LengthMismatch, {}});
    }
    const std::size_t cipherSize = size - kLengthFieldSize;
    const std::uint64_t length = readLe64(image.data() + cipherSize);
    if (length > cipherSize ||
        (length + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize != cipherSize) {
        return checkThen({ImageStatus::LengthMismatch, {}});
    }
    image.resize(static_cast<std::size_t>(length));
    step(ImageStep::BlockCipher);
    return checkThen({ImageStatus::Decrypted, std::move(image)});
}

} // namespace corvane
