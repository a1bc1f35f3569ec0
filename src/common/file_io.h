#pragma once

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/byte_set.h"
#include "common/unique_fd.h"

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
    ByteSet bytes;            // the whole file when status is Ok, empty otherwise
    unsigned permissions = 0; // its permission bits (0777 part of the mode) when status is Ok
};

// Where a file lives: a run that rewrites a file in place replaces only the file it read.
struct FileIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// One state of a file: where it lives, its size and when its content and its inode last
// changed. A file that still has the version read has not been written, renamed over or
// re-created since (as far as the file system's clock can tell).
struct FileVersion
{
    FileIdentity identity;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;
    bool operator==(const FileVersion&) const = default;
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

// What to do when the target of a write is a symlink.
enum class SymlinkPolicy {
    WriteThrough, // write the file it names (a target chosen in a save dialog)
    Refuse,       // report TargetNotRegular (folder and batch runs)
};

enum class WriteStatus {
    Ok,
    TargetNotRegular, // an existing target that is not a regular file (or a refused symlink)
    TargetChanged,    // the file to be replaced is no longer the version read (written, renamed
                      // over or removed since): it is left as it is now
    Failed,           // any I/O failure; the old target is intact and no temporary file is left
};

struct WriteResult
{
    WriteStatus status = WriteStatus::Failed;
    int error = 0; // errno of the failing step, 0 on success
};

// Which permission bits a written file gets.
enum class ModeRule {
    KeepExisting, // a replaced file keeps its mode; a new file gets newFileMode less the umask
    Always,       // newFileMode less the umask, for a replaced file too (files of secrets)
    // newFileMode is the permission bits of the file the output is made from (the plain file
    // of an encryption, the encrypted file of a decryption): an output is never more readable
    // than its source. A new file gets them less the umask; a replaced file keeps its mode
    // less every permission bit the source lacks.
    NoWiderThanSource,
};

// A stretch of an open file copied after the in-memory parts (by the kernel where it can). The
// source is read only through the descriptor, at offsets, never reopened by name.
struct FileTail
{
    int sourceFd = -1;
    std::uint64_t offset = 0; // copied from here to the end of the source
};

// Replaces (or creates) target with the parts written in order, optionally followed by a tail
// of another file (which may be the target itself). The data goes to a temporary file in the
// folder of the resolved target (mode 0600 while it is written), with short writes handled,
// fsynced, given the old target's mode (and owner, when running as root) or, for a new file,
// newFileMode less the umask (default 0666; ModeRule says what a replaced file gets),
// renamed over the target, and the folder is fsynced. Either the old target or the complete new one
// survives a crash; a crash can leave a temporary file behind, which the next save into that folder
// clears (removeStaleTemporaryFiles).
WriteResult writeFileAtomically(const std::filesystem::path& target,
                                std::span<const ByteView> parts,
                                SymlinkPolicy symlinks = SymlinkPolicy::WriteThrough,
                                const std::optional<FileTail>& tail = std::nullopt,
                                std::optional<unsigned> newFileMode = std::nullopt,
                                ModeRule modeRule = ModeRule::KeepExisting);

// Writes several files into one folder and makes them durable together: each file goes to a
// temporary of its own; commit() flushes them all, then renames each over its target and
// fsyncs the folder once. Per file the guarantee is that of writeFileAtomically: after a
// crash every target is either as it was or complete. Symlink targets are refused. Files
// staged but not committed are discarded when the writer goes.
class FileGroupWriter
{
public:
    explicit FileGroupWriter(const std::filesystem::path& folder);
    // Writes into a folder already opened (openFolder); the descriptor is the writer's. An
    // empty one makes every stage fail with openError (the errno of the failed open).
    explicit FileGroupWriter(UniqueFd folder, int openError = EBADF);
    ~FileGroupWriter();
    FileGroupWriter(const FileGroupWriter&) = delete;
    FileGroupWriter& operator=(const FileGroupWriter&) = delete;

    // Writes the new content of folder/name to a temporary file; nothing visible changes yet.
    // `replaces`: the target must still be exactly that version of the file when it is replaced
    // (a file rewritten in place), else its commit reports TargetChanged (TargetNotRegular for
    // a symlink or another kind of file now there) and the target stays as it is. The mode follows
    // newFileMode and modeRule as for writeFileAtomically.
    WriteResult stage(const std::filesystem::path& name, std::span<const ByteView> parts,
                      const std::optional<FileTail>& tail = std::nullopt,
                      const std::optional<FileVersion>& replaces = std::nullopt,
                      std::optional<unsigned> newFileMode = std::nullopt,
                      ModeRule modeRule = ModeRule::KeepExisting);
    std::size_t stagedFiles() const;
    std::uint64_t stagedBytes() const;

    // Commits every staged file, in the order staged; `committed` hears each result as soon
    // as the file is renamed into place (or failed). Returns the results in that order.
    std::vector<WriteResult>
    commit(const std::function<void(std::size_t index, const WriteResult&)>& committed = {});

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// True for the names of our own temporary files, which listings skip and clean-up may remove.
// The names of an earlier version (".cvtmp-" and 12 letters or digits) are not ours beyond
// doubt: listings skip them, clean-up leaves them.
bool isOwnTemporaryFileName(std::string_view fileName);
bool isEarlierTemporaryFileName(std::string_view fileName);

// Removes the named temporary files of writes still under way in this process, for a handler of
// a fatal signal (SIGINT, SIGTERM, SIGHUP) just before the process ends. Async-signal-safe.
void removeLiveTemporaryFiles() noexcept;

// How long a temporary file must have been left untouched before clean-up may remove it.
inline constexpr int kStaleTemporarySeconds = 10;

// Deletes the temporary files that an interrupted write left directly in a folder: only
// regular files with our name, owned by this user, with one link, unchanged for
// kStaleTemporarySeconds and not locked by a writer that is still at work. Returns how many
// were removed.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder);
std::size_t removeStaleTemporaryFiles(int folderFd);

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
