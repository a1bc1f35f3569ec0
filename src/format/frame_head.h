#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "cipher/data_encryption.h"
#include "common/byte_set.h"
#include "format/encrypted_frame.h"

namespace corvane {

// The heads of our encrypted files as our writers lay them out: the one reader and the one
// writer of each, so that where a piece stands is known in this place only. (A file whose
// pieces stand elsewhere is still ours: the readers that search a whole image for them,
// decryptFrameAImage and openStandardImage, do so on their own.)

// Whether bytes start as every file of ours does, either frame: with KIND_MARKER.
bool startsWithKindMarker(ByteView start);

// ---- Frame A, the file and mail tabs' files:
//   0        KIND_MARKER
//   64       checkBlock(p), n bytes
//   64 + n   CHECK_SEPARATOR
//   93 + n   the outer envelope

// Where frame A's check block stands; a writer that has it only later patches it in there.
inline constexpr std::size_t kFrameACheckAt = KIND_MARKER.size();

// The bytes in front of frame A's envelope for a check block of checkBlockBytes.
constexpr std::size_t frameAHeadSize(std::size_t checkBlockBytes)
{
    return kFrameACheckAt + checkBlockBytes + CHECK_SEPARATOR.size();
}

struct FrameAHead
{
    ByteView checkBlock; // as a file holds it (a view into the bytes read), or the password's

    std::size_t envelopeAt() const { return frameAHeadSize(checkBlock.size()); }
};

ByteSet writeFrameAHead(ByteView checkBlock);

// The head of bytes that start with KIND_MARKER and hold CHECK_SEPARATOR behind a check block
// of checkBlockBytes (a password's length: never 0); nullopt for any other start, or one too
// short to tell.
std::optional<FrameAHead> readFrameAHead(ByteView start, std::size_t checkBlockBytes);

// The same without a password: the first CHECK_SEPARATOR behind KIND_MARKER ends the check
// block (which may then be empty: no password gives that, so the file is damaged).
std::optional<FrameAHead> findFrameAHead(ByteView start);

// ---- Frame B, the folder tab's and the batch tool's files:
//   0        KIND_MARKER
//   64       STANDARD_MODE_MARKER or FAST_MODE_MARKER
//   125      checkBlock(p), n bytes, then FOLDER_CHECK_SEPARATOR: the folder check
//   157 + n  standard mode: the envelope, under fastTransform(FOLDER_DATA_KEY) from its first
//            byte; fast mode: L, the encrypted head's length (u32 LE), then that envelope of L
//            bytes around the file's first HEAD_LENGTH bytes, then the rest of the plain file

enum class FrameBMode { Standard, Fast };

// Where frame B's payload starts, behind a check block of checkBlockBytes and its separator.
constexpr std::size_t frameBPayloadAt(std::size_t checkBlockBytes)
{
    return kFrameBCheckAt + checkBlockBytes + FOLDER_CHECK_SEPARATOR.size();
}

// The longest encrypted head a fast-mode length field may announce.
inline constexpr std::size_t kLongestFastHead = envelopeSize(HEAD_LENGTH);

struct FrameBHead
{
    FrameBMode mode = FrameBMode::Standard;
    // The check block and FOLDER_CHECK_SEPARATOR: as a file holds them (a view into the bytes
    // read), or the password's (folderCheckBlock).
    ByteView folderCheck;
    std::uint32_t fastHeadLength = 0; // fast mode: L

    std::size_t checkBlockBytes() const
    {
        return folderCheck.size() - FOLDER_CHECK_SEPARATOR.size();
    }
    std::size_t payloadAt() const { return kFrameBCheckAt + folderCheck.size(); }
    // Where the (outer) envelope starts: behind the length field in fast mode.
    std::size_t envelopeAt() const
    {
        return payloadAt() + (mode == FrameBMode::Fast ? kFastLengthFieldSize : 0);
    }
    // Fast mode: where the rest of the plain file goes on, behind the encrypted head.
    std::size_t restAt() const { return envelopeAt() + fastHeadLength; }
};

// The head's bytes up to the envelope (fast mode: with the length field).
ByteSet writeFrameBHead(const FrameBHead& head);

// The fields of frame B's head in the order they stand. A read stops at the first that is not
// there.
enum class FrameBField { KindMarker, ModeMarker, FolderCheck, LengthField, EnvelopeHeader, None };

struct FrameBRead
{
    FrameBHead head;                         // the fields in front of `missing`
    FrameBField missing = FrameBField::None; // None: every field is there
    bool cut = false; // the bytes end inside the missing field (else they hold something else)
    // Once every field is there: the first bytes of the (outer) envelope, with standard mode's
    // transform undone. Whether they are an envelope's header is the envelope's matter.
    std::array<Byte, kEnvelopeHeaderSize> envelopeHeader{};

    bool holds(FrameBField field) const { return missing > field; }
};

// Reads frame B's head from a file's first bytes. checkBlockBytes: the length of a password,
// whose separator must then stand behind that many bytes; without it the first separator behind
// the mode marker ends the check block. A fast-mode length field holds only the length of an
// envelope around at most HEAD_LENGTH bytes that lies wholly in the bytes given; any other is
// damage, never an offset to trust.
FrameBRead readFrameBHead(ByteView start, std::optional<std::size_t> checkBlockBytes = {});

// What every reader of our frames found, in one vocabulary for both frames: a head judged
// against a mode and a password, a whole image opened, a file streamed. Runs and operations
// each turn it into their outcome once, at their edge.
enum class FrameStatus {
    Opened,        // the frame fits (and, for a reader of whole images, every layer came off)
    NotEncrypted,  // no KIND_MARKER at the start (or anywhere, for a reader that searches)
    OtherMode,     // ours, but another mode marker or none: another kind of file
    WrongPassword, // the password's check block is not there
    Damaged,       // cut inside the frame, a layer that does not authenticate, or a stored
                   // length that does not fit
};

// How a head stands to the frame of one mode under one password, judged field by field in the
// order they stand (so a file of the other mode is OtherMode whatever its password); Damaged
// when the bytes end inside the markers or the folder check.
// `read` was read for folderCheck's password (readFrameBHead with its check block's length).
FrameStatus judgeFrameBHead(const FrameBRead& read, FrameBMode mode, ByteView folderCheck);

// readFrameBHead and judgeFrameBHead in one.
FrameStatus matchFrameBHead(ByteView start, FrameBMode mode, ByteView folderCheck);

// The plain head of a fast-mode file whose head read whole from `start`, its first bytes
// (fileBytes: its size): nullopt when the envelope does not authenticate, is nested (the writer
// wraps the head once), holds more than HEAD_LENGTH bytes, or holds fewer while the file goes
// on behind it (a shorter head was a whole file).
std::optional<ByteSet> openFastHead(ByteView start, const FrameBHead& head, std::uint64_t fileBytes,
                                    EnvelopeKeys& envelopes);

} // namespace corvane
