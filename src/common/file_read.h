#pragma once

#include <cstdint>
#include <filesystem>

#include "common/byte_set.h"
#include "common/file_version.h"
#include "common/unique_fd.h"

namespace corvane {

// Spare capacity given to every buffer read whole from a file, so that a few bytes added at its
// end (a length field, padding) need no reallocation, which would briefly hold two copies.
inline constexpr std::size_t kInPlaceSlack = 4096;

enum class ReadStatus {
    Ok,
    Missing,        // no such file (or a dangling symlink)
    NotRegularFile, // a directory, FIFO, device or socket: never opened for reading
    Unreadable,     // exists but cannot be opened or read
    TooLarge,       // larger than the caller's cap
    NoMemory,       // its content could not be held: memory ran short while reading
};

struct FileContent
{
    ReadStatus status = ReadStatus::Unreadable;
    ByteSet bytes;            // the whole file when status is Ok, empty otherwise
    unsigned permissions = 0; // its permission bits (0777 part of the mode) when status is Ok
};

// A regular file opened once. Everything a run reads, checks and copies of the file goes
// through this descriptor, so a name swapped for a symlink or another file after the listing
// cannot make the run read anything else.
struct OpenedFile
{
    ReadStatus status = ReadStatus::Unreadable;
    UniqueFd fd;
    std::uint64_t size = 0; // when it was opened
    FileIdentity identity;
    unsigned permissions = 0; // the 0777 part of its mode
    FileVersion version;      // when it was opened
};

// Whether opening a path follows a symlink in its last component.
enum class FollowSymlink {
    No,  // a symlink is NotRegularFile (folder and batch runs)
    Yes, // the file it names is opened (a file the user chose)
};

// Opens a regular file for reading. It looks before opening, so that a device or FIFO is not
// even opened; the open is non-blocking, so a FIFO swapped in after the look cannot hang the
// caller; and it judges what was actually opened. Every read of a file starts here.
OpenedFile openRegularFile(const std::filesystem::path& path,
                           FollowSymlink follow = FollowSymlink::No);

// True while the content of an opened file is as it was when it was opened: same size and
// modification time. Renaming or unlinking its name changes neither (it changes the change
// time, which a replacement in place checks as well). False when it cannot be examined.
bool unchangedSinceOpened(const OpenedFile& file);

// The same for a file named directly in a folder opened once (openFolder), never through a
// symlink: a run reads every file relative to that descriptor, so a folder swapped for a
// symlink while it runs cannot make it read anywhere else. A name with a folder part is
// refused as NotRegularFile.
OpenedFile openRegularFileAt(int folderFd, const std::filesystem::path& name);

// True for a name directly in a folder: not empty, not "." or "..", no folder part.
bool isPlainName(const std::filesystem::path& name);

// Opens a folder for a run: a symlink given as the folder is followed, once, and everything
// after goes through the descriptor. Empty, with errno set, when it cannot be opened or is not
// a folder.
UniqueFd openFolder(const std::filesystem::path& folder);
// A descriptor of its own for the same open folder (empty with errno set on failure).
UniqueFd duplicateFolder(int folderFd);

// Reads an opened file whole from its start, at most maxBytes (more is TooLarge).
FileContent readOpenedFile(const OpenedFile& file, std::uint64_t maxBytes,
                           std::size_t extraCapacity = kInPlaceSlack);

// The reader of a file's first bytes: at most `count` bytes from the start of an opened file
// (fewer from a shorter one), a look at a header before, or instead of, the whole.
FileContent readFileHead(const OpenedFile& file, std::size_t count);

// Reads a whole regular file of at most maxBytes bytes, symlinks followed: openRegularFile
// and readOpenedFile in one.
FileContent readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                          std::size_t extraCapacity = kInPlaceSlack);

} // namespace corvane
