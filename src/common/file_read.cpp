#include "common/file_read.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/memory_use.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

using FileStatus = struct stat;

FileContent readFailure(ReadStatus status)
{
    return {status, {}};
}

// Reads at `offset` until `bytes` is full or the file ends; false on a read error.
bool readFullyAt(int fd, std::uint64_t offset, ByteSet& bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ::pread(fd, bytes.data() + filled, bytes.size() - filled,
                                      static_cast<off_t>(offset + filled));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (count == 0) {
            break; // the file shrank: what is there is the content
        }
        filled += static_cast<std::size_t>(count);
    }
    bytes.resize(filled);
    return true;
}

// Reads what a file holds beyond the size fstat reported (it grew, or it is a kernel file that
// reports 0), up to the cap: one byte more than the cap makes it TooLarge.
ReadStatus readRemainder(int fd, std::uint64_t maxBytes, ByteSet& bytes)
{
    std::array<Byte, 16384> chunk{};
    for (;;) {
        const std::uint64_t room = maxBytes - bytes.size();
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(chunk.size(), room == UINT64_MAX ? room : room + 1));
        const ssize_t count = ::pread(fd, chunk.data(), want, static_cast<off_t>(bytes.size()));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return ReadStatus::Unreadable;
        }
        if (count == 0) {
            return ReadStatus::Ok;
        }
        if (static_cast<std::uint64_t>(count) > room) {
            return ReadStatus::TooLarge;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + count);
    }
}

// Reads of a whole file go in pieces of this size (see readWholeFile).
constexpr std::size_t kReadPiece = 256 * 1024;

// Reads a whole opened regular file of `size` bytes (as fstat said) from its start.
FileContent readDescriptor(int fd, std::uint64_t size, std::uint64_t maxBytes,
                           std::size_t extraCapacity)
{
    if (size > maxBytes) {
        return readFailure(ReadStatus::TooLarge);
    }
    if (size > std::numeric_limits<std::size_t>::max() - extraCapacity) {
        return readFailure(ReadStatus::Unreadable); // cannot be held in memory at all
    }
    FileContent content{ReadStatus::Ok, {}};
    ByteSet& bytes = content.bytes;
    try {
        reserveLarge(bytes, static_cast<std::size_t>(size) + extraCapacity);
        if (bytes.capacity() < size + extraCapacity) {
            return readFailure(ReadStatus::NoMemory); // told before anything is read
        }
        // The buffer grows a piece at a time: the zero-fill that growing a vector costs then
        // meets memory that the read overwrites while it is still in the cache, instead of
        // making a pass of its own over the whole file.
        for (std::size_t filled = 0; filled < size;) {
            const std::size_t piece = std::min(kReadPiece, static_cast<std::size_t>(size) - filled);
            bytes.resize(filled + piece);
            const ssize_t count =
                ::pread(fd, bytes.data() + filled, piece, static_cast<off_t>(filled));
            if (count < 0) {
                bytes.resize(filled);
                if (errno == EINTR) {
                    continue;
                }
                return readFailure(ReadStatus::Unreadable);
            }
            bytes.resize(filled + static_cast<std::size_t>(count));
            if (count == 0) {
                break; // the file shrank: what is there is the content
            }
            filled += static_cast<std::size_t>(count);
        }
        if (bytes.size() == size) {
            const ReadStatus rest = readRemainder(fd, maxBytes, bytes);
            if (rest != ReadStatus::Ok) {
                return readFailure(rest);
            }
        }
    } catch (const std::bad_alloc&) {
        return readFailure(ReadStatus::NoMemory);
    } catch (const std::length_error&) {
        return readFailure(ReadStatus::Unreadable);
    }
    return content;
}

// openRegularFile and openRegularFileAt: a path relative to dirFd (AT_FDCWD: as given).
OpenedFile openRegularIn(int dirFd, const fs::path& path, FollowSymlink follow)
{
    const bool following = follow == FollowSymlink::Yes;
    OpenedFile file;
    // Look before opening, so that a device or FIFO is not even opened.
    FileStatus info{};
    if (::fstatat(dirFd, path.c_str(), &info, following ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        file.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable;
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.status = ReadStatus::NotRegularFile;
        return file;
    }
    // Non-blocking: if the path was swapped for a FIFO since the look, the open returns at once.
    file.fd.reset(::openat(dirFd, path.c_str(),
                           O_RDONLY | O_NONBLOCK | O_CLOEXEC | (following ? 0 : O_NOFOLLOW)));
    if (!file.fd) {
        file.status = errno == ENOENT  ? ReadStatus::Missing
                      : errno == ELOOP ? ReadStatus::NotRegularFile
                                       : ReadStatus::Unreadable;
        return file;
    }
    // Judge what was actually opened.
    if (::fstat(file.fd.get(), &info) != 0) {
        file.fd.reset();
        return file;
    }
    if (!S_ISREG(info.st_mode)) {
        file.fd.reset();
        file.status = ReadStatus::NotRegularFile;
        return file;
    }
    file.status = ReadStatus::Ok;
    file.size = static_cast<std::uint64_t>(info.st_size);
    file.identity = identityOf(info);
    file.permissions = static_cast<unsigned>(info.st_mode & 0777);
    file.version = versionOf(info);
    return file;
}

} // namespace

bool isPlainName(const fs::path& name)
{
    return !name.empty() && name != "." && name != ".." && name.filename() == name;
}

OpenedFile openRegularFile(const fs::path& path, FollowSymlink follow)
{
    return openRegularIn(AT_FDCWD, path, follow);
}

OpenedFile openRegularFileAt(int folderFd, const fs::path& name)
{
    if (!isPlainName(name)) {
        OpenedFile refused;
        refused.status = ReadStatus::NotRegularFile;
        return refused;
    }
    return openRegularIn(folderFd, name, FollowSymlink::No);
}

UniqueFd openFolder(const fs::path& folder)
{
    return UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

UniqueFd duplicateFolder(int folderFd)
{
    return UniqueFd(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
}

bool unchangedSinceOpened(const OpenedFile& file)
{
    FileStatus info{};
    if (file.status != ReadStatus::Ok || ::fstat(file.fd.get(), &info) != 0) {
        return false;
    }
    const FileVersion now = versionOf(info);
    return now.size == file.version.size && now.modifiedSeconds == file.version.modifiedSeconds &&
           now.modifiedNanoseconds == file.version.modifiedNanoseconds;
}

FileContent readOpenedFile(const OpenedFile& file, std::uint64_t maxBytes,
                           std::size_t extraCapacity)
{
    if (file.status != ReadStatus::Ok) {
        return readFailure(file.status);
    }
    FileContent content = readDescriptor(file.fd.get(), file.size, maxBytes, extraCapacity);
    content.permissions = content.status == ReadStatus::Ok ? file.permissions : 0;
    return content;
}

FileContent readFileHead(const OpenedFile& file, std::size_t count)
{
    if (file.status != ReadStatus::Ok) {
        return readFailure(file.status);
    }
    // Sized by the count, not by the size fstat gave: a file that grew is read as it is now.
    FileContent head{ReadStatus::Ok, ByteSet(count)};
    if (!readFullyAt(file.fd.get(), 0, head.bytes)) {
        return readFailure(ReadStatus::Unreadable);
    }
    head.permissions = file.permissions;
    return head;
}

FileContent readWholeFile(const fs::path& path, std::uint64_t maxBytes, std::size_t extraCapacity)
{
    return readOpenedFile(openRegularFile(path, FollowSymlink::Yes), maxBytes, extraCapacity);
}

} // namespace corvane
