#pragma once

#include <cstdint>
#include <optional>

#include "common/byte_set.h"

namespace corvane {

class PasswordKeys;

// What kind of encrypted file a file is, read from its first bytes without a password and
// without writing anything: the frame tells the writer (frame A: file or mail tab; frame B:
// folder standard, folder fast or batch) and the first envelope's header its layers.
enum class ImageKind {
    NotOurs,        // no KIND_MARKER at the start
    FileTab,        // frame A, one data-encryption layer
    Mail,           // frame A, two layers
    FolderStandard, // frame B, standard mode, one layer
    FolderFast,     // frame B, fast mode: the first five bytes encrypted, the rest plain
    Batch,          // frame B, standard mode, two layers
    Damaged,        // KIND_MARKER, but the rest of the frame or the first envelope is unreadable
};

struct ImageInspection
{
    ImageKind kind = ImageKind::NotOurs;
    std::uint64_t fileBytes = 0;
    std::uint64_t frameBytes = 0;      // markers, check block and separator
    std::uint64_t checkBlockBytes = 0; // as many as the password has GBK bytes
    int layers = 0;                    // data-encryption layers the first header announces
    int envelopeVersion = 0;           // of the outer envelope: 2, or 1 for files written before
    std::uint32_t argonPasses = 0;     // of the outer envelope
    std::uint32_t argonMemoryKiB = 0;  // of the outer envelope
    std::uint64_t plainBytes = 0;      // the content's size (frame A: rounded up to 16)
    bool plainBytesExact = false;
};

// How many leading bytes of a file inspectImage needs at most: the frame of the longest password
// any tab accepts, a fast-mode length field and one envelope header, with room to spare.
inline constexpr std::size_t kInspectionBytes = 1024;

// start: the file's first bytes (up to kInspectionBytes); fileBytes: its whole size.
ImageInspection inspectImage(ByteView start, std::uint64_t fileBytes);

// Whether the password's check block stands where the file's kind has it.
bool inspectedPasswordMatches(ByteView start, ImageKind kind, PasswordKeys& keys);

// A short name of each kind for people and scripts ("file", "mail", "folder-standard", ...).
const char* imageKindName(ImageKind kind);

} // namespace corvane
