#include "format/file_kinds.h"

#include <algorithm>
#include <cstring>

#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "format/encrypted_frame.h"

namespace corvane {

namespace {

constexpr std::size_t kModeMarkerOffset = kFrameBModeAt;
constexpr std::size_t kFolderCheckOffset = kFrameBCheckAt;

bool holdsAt(ByteView bytes, std::size_t offset, std::string_view piece)
{
    return bytes.size() >= offset && bytes.size() - offset >= piece.size() &&
           std::memcmp(bytes.data() + offset, piece.data(), piece.size()) == 0;
}

// Reads an envelope header into the inspection; false when the bytes are not one.
bool inspectEnvelopeHeader(ByteView bytes, ImageInspection& result)
{
    const std::optional<EnvelopeHeader> header = readEnvelopeHeader(bytes);
    if (!header) {
        return false;
    }
    result.layers = header->nested ? 2 : 1;
    result.envelopeVersion = header->version;
    result.argonPasses = header->argonPasses;
    result.argonMemoryKiB = header->argonMemoryKiB;
    return true;
}

// The plaintext inside `layers` nested envelopes of one version that take envelopeBytes.
std::optional<std::uint64_t> layersPlainSize(int version, int layers, std::uint64_t envelopeBytes)
{
    std::optional<std::uint64_t> size = envelopeBytes;
    for (int layer = 0; layer < layers && size; ++layer) {
        size = envelopePlainSize(version, *size);
    }
    return size;
}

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
    const auto separator = findBytes(start, asBytes(CHECK_SEPARATOR), KIND_MARKER.size());
    if (!separator)
        return damaged(result);
    result.checkBlockBytes = *separator - KIND_MARKER.size();
    result.frameBytes = *separator + CHECK_SEPARATOR.size();
    if (!inspectEnvelopeHeader(
            start.subspan(std::min<std::size_t>(result.frameBytes, start.size())), result)) {
        return damaged(result);
    }
    result.kind = result.layers == 2 ? ImageKind::Mail : ImageKind::FileTab;
    // The innermost plaintext is whole cipher blocks and an 8-byte length.
    const std::optional<std::uint64_t> inner = layersPlainSize(
        result.envelopeVersion, result.layers, result.fileBytes - result.frameBytes);
    if (!inner || *inner < 8)
        return damaged(result);
    result.plainBytes = *inner - 8;
    return result;
}

ImageInspection inspectFrameB(ByteView start, bool fast, ImageInspection result)
{
    const auto separator = findBytes(start, asBytes(FOLDER_CHECK_SEPARATOR), kFolderCheckOffset);
    if (!separator)
        return damaged(result);
    result.checkBlockBytes = *separator - kFolderCheckOffset;
    result.frameBytes = *separator + FOLDER_CHECK_SEPARATOR.size();
    const std::size_t payload = result.frameBytes;
    if (fast) {
        const std::optional<std::size_t> stored = fastStoredHeadLength(start, payload);
        if (!stored ||
            !inspectEnvelopeHeader(start.subspan(payload + kFastLengthFieldSize), result)) {
            return damaged(result);
        }
        const std::uint64_t tailStart = payload + kFastLengthFieldSize + *stored;
        if (result.fileBytes < tailStart)
            return damaged(result);
        result.kind = ImageKind::FolderFast;
        result.plainBytes =
            *envelopePlainSize(result.envelopeVersion, *stored) + (result.fileBytes - tailStart);
        result.plainBytesExact = true;
        return result;
    }
    if (start.size() < payload + kEnvelopeHeaderSize)
        return damaged(result);
    // The payload is under the stream transform, which starts at the payload's first byte.
    ByteSet header(start.begin() + static_cast<std::ptrdiff_t>(payload),
                   start.begin() + static_cast<std::ptrdiff_t>(payload + kEnvelopeHeaderSize));
    fastTransform(header, asBytes(FOLDER_DATA_KEY));
    if (!inspectEnvelopeHeader(header, result))
        return damaged(result);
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
    if (!holdsAt(start, 0, KIND_MARKER))
        return result;
    if (holdsAt(start, kModeMarkerOffset, STANDARD_MODE_MARKER))
        return inspectFrameB(start, false, result);
    if (holdsAt(start, kModeMarkerOffset, FAST_MODE_MARKER))
        return inspectFrameB(start, true, result);
    return inspectFrameA(start, result);
}

bool inspectedPasswordMatches(ByteView start, ImageKind kind, PasswordKeys& keys)
{
    if (keys.password().empty())
        return false;
    switch (kind) {
    case ImageKind::FileTab:
    case ImageKind::Mail: {
        const ByteSet block = keys.checkBlock();
        return holdsAt(start, KIND_MARKER.size(), asText(block)) &&
               holdsAt(start, KIND_MARKER.size() + block.size(), CHECK_SEPARATOR);
    }
    case ImageKind::FolderStandard:
    case ImageKind::FolderFast:
    case ImageKind::Batch:
        return holdsAt(start, kFolderCheckOffset, asText(keys.folderCheckBlock()));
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
        break;
    }
    return "damaged";
}

} // namespace corvane
