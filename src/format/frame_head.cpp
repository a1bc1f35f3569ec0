/*
 * Builds and parses the plain heads in front of encrypted images. Frame A is KIND_MARKER, the
 * check block and CHECK_SEPARATOR. Frame B is KIND_MARKER, a mode marker and the folder check
 * ending in its separator, then in fast mode a little-endian length of the encrypted head, and
 * then the envelope. readFrameBHead walks these fields in order and records the first one missing
 * and whether the bytes merely ran out. judgeFrameBHead turns that record into a FrameStatus, and
 * matchFrameBHead joins both for a known folder check.
 */
#include "format/frame_head.h"

#include <algorithm>

#include "cipher/fast_transform.h"
#include "common/little_endian.h"

namespace corvane {

namespace {

bool holdsAt(ByteView bytes, std::size_t offset, std::string_view piece)
{
    const ByteView wanted = asBytes(piece);
    // Size is tested before subtracting, so an offset past the end gives false without wrapping.
    return bytes.size() >= offset && bytes.size() - offset >= wanted.size() &&
           std::ranges::equal(bytes.subspan(offset, wanted.size()), wanted);
}

std::string_view modeMarker(FrameBMode mode)
{
    return mode == FrameBMode::Fast ? FAST_MODE_MARKER : STANDARD_MODE_MARKER;
}

// Whether a fast-mode length field's value is the length of an envelope our writer makes
// around the head: one of the version its header (in `behind`, the bytes behind the field)
// names, around 0..HEAD_LENGTH bytes (70..75 bytes for version 1, 71..76 for version 2), all
// of it in those bytes.
bool fastHeadLengthFits(std::uint32_t stored, ByteView behind)
{
    // The encrypted head must lie wholly in the bytes already read.
    if (stored > behind.size()) {
        return false;
    }
    const std::optional<EnvelopeHeader> header = readEnvelopeHeader(behind);
    const std::optional<std::uint64_t> plain =
        header ? envelopePlainSize(header->version, stored) : std::nullopt;
    // The field fits only if the envelope it measures opens to at most HEAD_LENGTH plain bytes,
    // judged by the version in the header that follows.
    return plain && *plain <= HEAD_LENGTH;
}

} // namespace

bool startsWithKindMarker(ByteView start)
{
    return holdsAt(start, 0, KIND_MARKER);
}

ByteSet writeFrameAHead(ByteView checkBlock)
{
    return joinBytes({asBytes(KIND_MARKER), checkBlock, asBytes(CHECK_SEPARATOR)});
}

std::optional<FrameAHead> readFrameAHead(ByteView start, std::size_t checkBlockBytes)
{
    // A zero-length check block is refused, and the separator must sit exactly behind the given
    // length.
    if (checkBlockBytes == 0 || !startsWithKindMarker(start) ||
        !holdsAt(start, kFrameACheckAt + checkBlockBytes, CHECK_SEPARATOR)) {
        return std::nullopt;
    }
    return FrameAHead{start.subspan(kFrameACheckAt, checkBlockBytes)};
}

std::optional<FrameAHead> findFrameAHead(ByteView start)
{
    if (!startsWithKindMarker(start)) {
        return std::nullopt;
    }
    const std::optional<std::size_t> separator =
        findBytes(start, asBytes(CHECK_SEPARATOR), kFrameACheckAt);
    if (!separator) {
        return std::nullopt;
    }
    // The first separator after the marker ends the check block, so its length is the separator's
    // offset minus kFrameACheckAt.
    return FrameAHead{start.subspan(kFrameACheckAt, *separator - kFrameACheckAt)};
}

ByteSet writeFrameBHead(const FrameBHead& head)
{
    ByteSet bytes =
        joinBytes({asBytes(KIND_MARKER), asBytes(modeMarker(head.mode)), head.folderCheck});
    if (head.mode == FrameBMode::Fast) {
        bytes.resize(bytes.size() + kFastLengthFieldSize);
        // The length goes little-endian into the field just appended.
        storeLe32(std::span(bytes).last<kFastLengthFieldSize>(), head.fastHeadLength);
    }
    return bytes;
}

FrameBRead readFrameBHead(ByteView start, std::optional<std::size_t> checkBlockBytes)
{
    FrameBRead read;
    // stop records which field is missing and whether the bytes ran short, then returns what was
    // read so far.
    const auto stop = [&read](FrameBField field, bool cut) {
        read.missing = field;
        read.cut = cut;
        return read;
    };
    if (!startsWithKindMarker(start)) {
        // A start shorter than the marker counts as cut, since more bytes could still hold it.
        return stop(FrameBField::KindMarker, start.size() < KIND_MARKER.size());
    }
    if (start.size() < kFrameBCheckAt) {
        // The kind marker is there but the bytes end before the check block could start.
        return stop(FrameBField::ModeMarker, true);
    }
    if (holdsAt(start, kFrameBModeAt, STANDARD_MODE_MARKER)) {
        read.head.mode = FrameBMode::Standard;
    } else if (holdsAt(start, kFrameBModeAt, FAST_MODE_MARKER)) {
        read.head.mode = FrameBMode::Fast;
    } else {
        return stop(FrameBField::ModeMarker, false);
    }

    std::optional<std::size_t> separatorAt;
    if (checkBlockBytes) {
        separatorAt = kFrameBCheckAt + *checkBlockBytes;
        // This subtraction cannot wrap: a start shorter than kFrameBCheckAt returned above.
        if (start.size() - kFrameBCheckAt < *checkBlockBytes + FOLDER_CHECK_SEPARATOR.size()) {
            return stop(FrameBField::FolderCheck, true);
        }
        if (!holdsAt(start, *separatorAt, FOLDER_CHECK_SEPARATOR)) {
            return stop(FrameBField::FolderCheck, false);
        }
    } else {
        // Without a known length, the first separator after the check block's start ends it.
        separatorAt = findBytes(start, asBytes(FOLDER_CHECK_SEPARATOR), kFrameBCheckAt);
        if (!separatorAt) {
            return stop(FrameBField::FolderCheck, false);
        }
    }
    // The stored folder check includes its separator, matching what writeFrameBHead joins.
    read.head.folderCheck = start.subspan(kFrameBCheckAt, *separatorAt - kFrameBCheckAt +
                                                              FOLDER_CHECK_SEPARATOR.size());

    if (read.head.mode == FrameBMode::Fast) {
        const ByteView field = start.subspan(read.head.payloadAt());
        if (field.size() < kFastLengthFieldSize) {
            return stop(FrameBField::LengthField, true);
        }
        const std::uint32_t stored = loadLe32(field.first<kFastLengthFieldSize>());
        // A length that names no envelope of our fast head is treated as a malformed field, not as
        // a cut one.
        if (!fastHeadLengthFits(stored, field.subspan(kFastLengthFieldSize))) {
            return stop(FrameBField::LengthField, false);
        }
        read.head.fastHeadLength = stored;
    }

    const ByteView envelope = start.subspan(read.head.envelopeAt());
    if (envelope.size() < kEnvelopeHeaderSize) {
        return stop(FrameBField::EnvelopeHeader, true);
    }
    // The header is copied so the read owns it apart from start.
    std::copy_n(envelope.begin(), kEnvelopeHeaderSize, read.envelopeHeader.begin());
    if (read.head.mode == FrameBMode::Standard) {
        // The transform runs over the whole payload from its first byte.
        fastTransform(read.envelopeHeader, asBytes(FOLDER_DATA_KEY));
    }
    return read;
}

FrameStatus judgeFrameBHead(const FrameBRead& read, FrameBMode mode, ByteView folderCheck)
{
    switch (read.missing) {
    case FrameBField::KindMarker:
        return FrameStatus::NotEncrypted;
    case FrameBField::ModeMarker:
        // A mode marker that is neither known one, with the bytes not cut, is frame A or another
        // layout.
        return read.cut ? FrameStatus::Damaged : FrameStatus::OtherMode;
    default:
        break;
    }
    // The mode is judged before the check block, so a file of the other mode is never called a
    // wrong password.
    if (read.head.mode != mode) {
        return FrameStatus::OtherMode;
    }
    if (read.missing == FrameBField::FolderCheck) {
        // A missing length field or envelope header falls through to the check comparison below.
        return read.cut ? FrameStatus::Damaged : FrameStatus::WrongPassword;
    }
    return std::ranges::equal(read.head.folderCheck, folderCheck) ? FrameStatus::Opened
                                                                  : FrameStatus::WrongPassword;
}

FrameStatus matchFrameBHead(ByteView start, FrameBMode mode, ByteView folderCheck)
{
    // A folder check shorter than its separator is no password's: it matches no file.
    const std::size_t checkBlockBytes =
        folderCheck.size() - std::min(folderCheck.size(), FOLDER_CHECK_SEPARATOR.size());
    return judgeFrameBHead(readFrameBHead(start, checkBlockBytes), mode, folderCheck);
}

std::optional<ByteSet> openFastHead(ByteView start, const FrameBHead& head, std::uint64_t fileBytes,
                                    EnvelopeKeys& envelopes)
{
    const ByteView stored = start.subspan(head.envelopeAt(), head.fastHeadLength);
    // The stored bytes are copied because DecryptData works on the buffer in place.
    ByteSet plain(stored.begin(), stored.end());
    const LayerResult layer = DecryptData(plain, envelopes);
    // A shorter head is accepted only when the file ends at restAt. Any rejected plaintext is
    // wiped before nullopt is returned.
    if (layer.status != StreamStatus::Ok || layer.nested || plain.size() > HEAD_LENGTH ||
        (plain.size() < HEAD_LENGTH && fileBytes > head.restAt())) {
        wipe(plain);
        return std::nullopt;
    }
    return plain;
}

} // namespace corvane
