#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "common/byte_set.h"

namespace corvane {

// Spare capacity given to every buffer read from a file, so that padding, the length field,
// envelope headers, tags and the frame can be added in place without a reallocation (which
// would briefly hold two copies of a 100 MiB file).
inline constexpr std::size_t kInPlaceSlack = 4096;

enum class ReadStatus {
    Ok,
    Missing,        // no such file (or a dangling symlink)
    NotRegularFile, // a directory, FIFO, device or socket: never opened for reading
    Unreadable,     // exists but cannot be opened or read
    TooLarge,       // larger than the caller's cap
};

struct FileContent
{
    ReadStatus status = ReadStatus::Unreadable;
    ByteSet bytes; // the whole file when status is Ok, empty otherwise
};

// Reads a whole regular file of at most maxBytes bytes (symlinks are followed). The open is
// non-blocking, so a FIFO swapped in between the check and the open cannot hang the caller.
FileContent readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                          std::size_t extraCapacity = kInPlaceSlack);

// What to do when the target of a write is a symlink.
enum class SymlinkPolicy {
    WriteThrough, // write the file it names (a target chosen in a save dialog)
    Refuse,       // report TargetNotRegular (folder and batch runs)
};

enum class WriteStatus {
    Ok,
    TargetNotRegular, // an existing target that is not a regular file (or a refused symlink)
    Failed,           // any I/O failure; the old target is intact and no temporary file is left
};

struct WriteResult
{
    WriteStatus status = WriteStatus::Failed;
    int error = 0; // errno of the failing step, 0 on success
};

// A stretch of an existing file copied after the in-memory parts (by the kernel where it can).
struct FileTail
{
    std::filesystem::path source;
    std::uint64_t offset = 0; // copied from here to the end of the source
};

// Replaces (or creates) target with the parts written in order, optionally followed by a tail
// of another file (which may be the target itself). The data goes to a temporary file in the
// folder of the resolved target (mode 0600 while it is written), with short writes handled,
// fsynced, given the old target's mode (and owner, when running as root) or, for a new file,
// newFileMode less the umask (default 0666), renamed over the target, and the folder is
// fsynced. Either the old target or the complete new one survives a crash; a crash can leave
// a temporary file behind, which removeStaleTemporaryFiles clears.
WriteResult writeFileAtomically(const std::filesystem::path& target,
                                std::span<const ByteView> parts,
                                SymlinkPolicy symlinks = SymlinkPolicy::WriteThrough,
                                const std::optional<FileTail>& tail = std::nullopt,
                                std::optional<unsigned> newFileMode = std::nullopt);

// True for the names of our own temporary files, which listings skip and clean-up removes.
bool isOwnTemporaryFileName(std::string_view fileName);

// Deletes the temporary files that an interrupted write left directly in a folder (only names
// that isOwnTemporaryFileName accepts, never a directory). Returns how many were removed.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder);

// Size in bytes of the file a path names (symlinks followed); nullopt when it does not exist
// or cannot be examined. 64-bit: sizes of 2 GiB and more are exact.
std::optional<std::uint64_t> fileSize(const std::filesystem::path& path);

// A size in bytes in whole megabytes: divided by 1048576, truncated toward zero.
constexpr std::int64_t wholeMegabytes(std::uint64_t bytes)
{
    return static_cast<std::int64_t>(bytes / 1048576U);
}

// The largest size in bytes that is at most `megabytes` whole megabytes: the read cap of an
// operation that skips files above that limit.
constexpr std::uint64_t largestSizeOfWholeMegabytes(std::int64_t megabytes)
{
    return (static_cast<std::uint64_t>(megabytes) + 1U) * 1048576U - 1U;
}

// The size of the file a path names in whole megabytes; 0 for a missing file.
std::int64_t wholeMegabytes(const std::filesystem::path& path);

// Fault injection for tests: called after the temporary file is complete and synced, just
// before it is renamed over the target. Empty in the programs.
void setBeforeRenameHookForTesting(std::function<void()> hook);

} // namespace corvane
