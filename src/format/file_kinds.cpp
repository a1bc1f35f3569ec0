/*
 * Classifies an encrypted file from its first bytes and its whole size, with no password.
 * readFrameBHead runs first, and the field where it stops picks the path: no kind marker means not
 * ours, no mode marker sends the bytes to the frame A reading, and anything else is frame B. Each
 * path fills ImageInspection from the frame and the outer envelope's header, then works the
 * content size back from the file size through each announced layer. Any inconsistency turns the
 * result into Damaged, with layers and sizes zeroed.
 */
#include "format/file_kinds.h"

#include <algorithm>

#include "cipher/data_encryption.h"
#include "format/encrypted_frame.h"
#include "format/frame_head.h"

namespace corvane {

namespace {

// Reads an envelope header into the inspection; false when the bytes are not one.
bool inspectEnvelopeHeader(ByteView bytes, ImageInspection& result)
{
    const std::optional<EnvelopeHeader> header = readEnvelopeHeader(bytes);
    if (!header) {
        return false;
    }
    // Only the outer header's nested flag is read, so the count is 1 or 2, never more.
    result.layers = header->nested ? 2 : 1;
    result.envelopeVersion = header->version;
    result.argonPasses = header->argonPasses;
    result.argonMemoryKiB = header->argonMemoryKiB;
    return true;
}

// The plaintext inside `layers` nested envelopes of one version that take envelopeBytes.
std::optional<std::uint64_t> layersPlainSize(int version, int layers, std::uint64_t envelopeBytes)
{
    // Each layer's plain size becomes the next layer's envelope size. A nullopt from
    // envelopePlainSize ends the loop and is returned, so one layer that cannot fit empties the
    // whole answer.
    std::optional<std::uint64_t> size = envelopeBytes;
    for (int layer = 0; layer < layers && size; ++layer) {
        size = envelopePlainSize(version, *size);
    }
    return size;
}

// The frame and envelope fields found so far are kept, so a caller still sees how far the head was
// read.
ImageInspection damaged(ImageInspection result)
{
    result.kind = ImageKind::Damaged;
    result.layers = 0;
    result.plainBytes = 0;
    result.plainBytesExact = false;
    return result;
}

ImageInspection inspectFrameA(ByteView start, ImageInspection result)
{
    // No password length is known here, so the first separator after the marker ends the check
    // block.
    const std::optional<FrameAHead> frame = findFrameAHead(start);
    if (!frame)
        return damaged(result);
    result.checkBlockBytes = frame->checkBlock.size();
    result.frameBytes = frame->envelopeAt();
    // The min keeps subspan in range when the frame fills start exactly; the header read then
    // fails on the short view.
    if (!inspectEnvelopeHeader(
            start.subspan(std::min<std::size_t>(result.frameBytes, start.size())), result)) {
        return damaged(result);
    }
    result.kind = result.layers == 2 ? ImageKind::Mail : ImageKind::FileTab;
    // The innermost plaintext is whole cipher blocks and an 8-byte length.
    const std::optional<std::uint64_t> inner = layersPlainSize(
        result.envelopeVersion, result.layers, result.fileBytes - result.frameBytes);
    // Below 8 bytes there is no room for the length. The result stays inexact because the cipher
    // output is padded: 100 bytes of content give 112 + 8 = 120 inner bytes, reported as 112.
    if (!inner || *inner < 8)
        return damaged(result);
    result.plainBytes = *inner - 8;
    return result;
}

ImageInspection inspectFrameB(const FrameBRead& read, ImageInspection result)
{
    // Without the folder check the payload's position is unknown.
    if (!read.holds(FrameBField::FolderCheck))
        return damaged(result);
    const FrameBHead& head = read.head;
    result.checkBlockBytes = head.checkBlockBytes();
    result.frameBytes = head.payloadAt();
    // A missing length field or envelope header means the head is cut or malformed.
    if (read.missing != FrameBField::None || !inspectEnvelopeHeader(read.envelopeHeader, result))
        return damaged(result);
    if (head.mode == FrameBMode::Fast) {
        if (result.fileBytes < head.restAt())
            return damaged(result);
        result.kind = ImageKind::FolderFast;
        // In fast mode only the head is in an envelope and the bytes from restAt on are stored as
        // they are, so the size is the head's plain size plus that tail.
        result.plainBytes = *envelopePlainSize(result.envelopeVersion, head.fastHeadLength) +
                            (result.fileBytes - head.restAt());
        result.plainBytesExact = true;
        return result;
    }
    const std::uint64_t payload = head.payloadAt();
    const std::optional<std::uint64_t> plain =
        result.fileBytes < payload
            ? std::nullopt
            : layersPlainSize(result.envelopeVersion, result.layers, result.fileBytes - payload);
    if (!plain)
        return damaged(result);
    result.kind = result.layers == 2 ? ImageKind::Batch : ImageKind::FolderStandard;
    result.plainBytes = *plain;
    result.plainBytesExact = true;
    return result;
}

} // namespace

ImageInspection inspectImage(ByteView start, std::uint64_t fileBytes)
{
    ImageInspection result;
    result.fileBytes = fileBytes;
    const FrameBRead frameB = readFrameBHead(start);
    // NotOurs is the default kind of a fresh ImageInspection.
    if (frameB.missing == FrameBField::KindMarker)
        return result;
    // A kind marker without a frame B mode marker, including a start too short to hold one, is
    // read as frame A.
    if (frameB.missing == FrameBField::ModeMarker)
        return inspectFrameA(start, result);
    return inspectFrameB(frameB, result);
}

bool inspectedPasswordMatches(ByteView start, ImageKind kind, PasswordKeys& keys)
{
    // An empty password never matches, and no hash is computed for it.
    if (keys.password().empty())
        return false;
    switch (kind) {
    case ImageKind::FileTab:
    case ImageKind::Mail: {
        const ByteSet block = keys.checkBlock();
        // Unlike findFrameAHead, the separator must sit right behind exactly as many bytes as this
        // password's check block has.
        const std::optional<FrameAHead> frame = readFrameAHead(start, block.size());
        return frame && std::ranges::equal(frame->checkBlock, block);
    }
    case ImageKind::FolderStandard:
    case ImageKind::Batch:
        // Batch and folder standard files both use standard mode; only Opened counts, which needs
        // the same mode and an equal folder check.
        return matchFrameBHead(start, FrameBMode::Standard, keys.folderCheckBlock()) ==
               FrameStatus::Opened;
    case ImageKind::FolderFast:
        return matchFrameBHead(start, FrameBMode::Fast, keys.folderCheckBlock()) ==
               FrameStatus::Opened;
    case ImageKind::NotOurs:
    case ImageKind::Damaged:
        break;
    }
    return false;
}

const char* imageKindName(ImageKind kind)
{
    switch (kind) {
    case ImageKind::NotOurs:
        return "not-ours";
    case ImageKind::FileTab:
        return "file";
    case ImageKind::Mail:
        return "mail";
    case ImageKind::FolderStandard:
        return "folder-standard";
    case ImageKind::FolderFast:
        return "folder-fast";
    case ImageKind::Batch:
        return "batch";
    case ImageKind::Damaged:
        // Damaged, and any value outside the enum, falls through to the return below.
        break;
    }
    return "damaged";
}

} // namespace corvane
