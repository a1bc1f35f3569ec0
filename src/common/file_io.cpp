#include "common/file_io.h"
#include "common/unique_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

using FileStatus = struct stat;

// ---------------------------------------------------------------------------------------------
// Reading

FileContent readFailure(ReadStatus status)
{
    return {status, {}};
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
        const ssize_t count = ::read(fd, chunk.data(), want);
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

// ---------------------------------------------------------------------------------------------
// Writing

constexpr std::string_view kTemporaryPrefix = ".cvtmp-";
constexpr std::size_t kTemporaryRandomLength = 12;
constexpr std::string_view kTemporaryAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

std::function<void()>& beforeRenameHook()
{
    static std::function<void()> hook;
    return hook;
}

bool isTemporaryNameCharacter(char c)
{
    return kTemporaryAlphabet.find(c) != std::string_view::npos;
}

std::string newTemporaryName()
{
    std::array<unsigned char, kTemporaryRandomLength> random{};
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(random.size())) {
        // Names need only be unlikely to collide (creation is exclusive and retried), so the
        // clock and a counter do when the kernel has no randomness to give yet.
        static unsigned counter = 0;
        std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15U ^
                             static_cast<std::uint64_t>(::time(nullptr)) ^ ++counter;
        for (unsigned char& byte : random) {
            seed = seed * 6364136223846793005U + 1442695040888963407U;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name(kTemporaryPrefix);
    for (const unsigned char byte : random) {
        name += kTemporaryAlphabet[byte % kTemporaryAlphabet.size()];
    }
    return name;
}

mode_t currentUmask()
{
    // The kernel reports the umask without changing it; the umask() round trip below would
    // briefly widen it for every other thread.
    const FileContent status = readWholeFile("/proc/self/status", 1 << 20, 0);
    if (status.status == ReadStatus::Ok) {
        const std::string_view text = asText(status.bytes);
        constexpr std::string_view kKey = "\nUmask:";
        if (const auto at = text.find(kKey); at != std::string_view::npos) {
            std::string_view value = text.substr(at + kKey.size());
            value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
            unsigned mask = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), mask, 8);
            if (error == std::errc{}) {
                return static_cast<mode_t>(mask & 0777U);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

WriteResult failed(int error)
{
    return {WriteStatus::Failed, error};
}

// The file a write replaces: the target itself or, written through, the file its symlinks name.
struct ResolvedTarget
{
    WriteResult outcome{WriteStatus::Ok, 0};
    fs::path path;
    std::optional<FileStatus> existing; // empty for a new file
};

ResolvedTarget resolveTarget(const fs::path& target, SymlinkPolicy symlinks)
{
    constexpr int kMaxLinks = 40; // the kernel's own limit for a path
    fs::path current = target;
    for (int links = 0;; ++links) {
        FileStatus info{};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return {{WriteStatus::Ok, 0}, current, std::nullopt};
            }
            return {failed(errno), {}, {}};
        }
        if (!S_ISLNK(info.st_mode)) {
            if (!S_ISREG(info.st_mode)) {
                return {{WriteStatus::TargetNotRegular, 0}, {}, {}};
            }
            return {{WriteStatus::Ok, 0}, current, info};
        }
        if (symlinks == SymlinkPolicy::Refuse) {
            return {{WriteStatus::TargetNotRegular, 0}, {}, {}};
        }
        if (links == kMaxLinks) {
            return {failed(ELOOP), {}, {}};
        }
        std::error_code error;
        const fs::path link = fs::read_symlink(current, error);
        if (error) {
            return {failed(error.value()), {}, {}};
        }
        // A relative link is relative to the folder that holds it.
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
}

int writeAll(int fd, ByteView bytes)
{
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (count == 0) {
            return EIO; // a regular file never accepts nothing; do not spin
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return 0;
}

// Errors after which copy_file_range cannot help but read/write still can.
bool kernelCopyUnsupported(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
           error == ENOTSUP;
}

// Appends the source from tail.offset to its end to `out` (positioned at its end).
int copyTail(int out, const FileTail& tail)
{
    const UniqueFd in(::open(tail.source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!in) {
        return errno;
    }
    FileStatus info{};
    if (::fstat(in.get(), &info) != 0) {
        return errno;
    }
    if (!S_ISREG(info.st_mode)) {
        return EINVAL;
    }
    // An offset past the end means the caller measured another file: writing a shorter
    // result would be silently wrong.
    if (tail.offset > static_cast<std::uint64_t>(info.st_size)) {
        return EINVAL;
    }
    auto offset = static_cast<off_t>(tail.offset);

    constexpr std::size_t kKernelChunk = std::size_t{1} << 30;
    for (;;) {
        const ssize_t count = ::copy_file_range(in.get(), &offset, out, nullptr, kKernelChunk, 0);
        if (count > 0) {
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && !kernelCopyUnsupported(errno)) {
            return errno;
        }
        // The end of the source, or a file system that cannot copy in the kernel (some report
        // 0 early): read/write finishes the copy and confirms the end.
        break;
    }

    ByteSet buffer(std::size_t{1} << 20);
    for (;;) {
        const ssize_t count = ::pread(in.get(), buffer.data(), buffer.size(), offset);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (count == 0) {
            return 0;
        }
        if (const int error =
                writeAll(out, ByteView(buffer).first(static_cast<std::size_t>(count)));
            error != 0) {
            return error;
        }
        offset += count;
    }
}

// Gives the new file the old target's mode and owner, or the creation mode for a new file.
// Failures are not fatal: some file systems (FAT, root-squashed NFS) refuse the change, and
// the file then keeps the mode it was created with, which is never wider than 0600.
void applyMode(int fd, const std::optional<FileStatus>& existing,
               std::optional<unsigned> newFileMode)
{
    mode_t mode = 0;
    if (existing) {
        // The owner first: chown clears the set-user-ID and set-group-ID bits.
        if (::geteuid() == 0) {
            (void)::fchown(fd, existing->st_uid, existing->st_gid);
        }
        mode = existing->st_mode & 07777;
    } else {
        mode = static_cast<mode_t>(newFileMode.value_or(0666) & 07777) & ~currentUmask();
    }
    (void)::fchmod(fd, mode);
}

// The temporary file in the target's folder. Until commit() its name, if it has one, is
// removed again when the object goes, so a failed write leaves nothing behind.
class TemporaryFile
{
public:
    explicit TemporaryFile(int dirFd)
        : m_dirFd(dirFd)
    {
    }
    ~TemporaryFile()
    {
        if (!m_name.empty() && !m_committed) {
            ::unlinkat(m_dirFd, m_name.c_str(), 0);
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd.get(); }
    const std::string& name() const { return m_name; }

    // Opens the file: unnamed where the file system supports it, so that a crash while
    // writing leaves nothing, else under an exclusive new name.
    int create()
    {
        m_fd.reset(::openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
        if (m_fd) {
            return 0;
        }
        // Any failure here (an old kernel, a file system without O_TMPFILE) is retried the
        // classic way, which reports the error that matters if the folder is unusable.
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string name = newTemporaryName();
            m_fd.reset(::openat(m_dirFd, name.c_str(),
                                O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (m_fd) {
                m_name = std::move(name);
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    // Links an unnamed file into the folder under a temporary name: rename() needs a name,
    // and linkat() cannot replace an existing target.
    int giveName()
    {
        if (!m_name.empty()) {
            return 0;
        }
        const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd.get());
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string name = newTemporaryName();
            int result =
                ::linkat(AT_FDCWD, procPath.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
            if (result != 0 && errno == ENOENT) {
                // No /proc: linking the descriptor itself needs privileges but may work.
                result = ::linkat(m_fd.get(), "", m_dirFd, name.c_str(), AT_EMPTY_PATH);
            }
            if (result == 0) {
                m_name = std::move(name);
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    void commit() { m_committed = true; }

private:
    int m_dirFd;
    UniqueFd m_fd;
    std::string m_name;
    bool m_committed = false;
};

} // namespace

FileContent readWholeFile(const fs::path& path, std::uint64_t maxBytes, std::size_t extraCapacity)
{
    // Look before opening, so that a device or FIFO is not even opened.
    FileStatus info{};
    if (::stat(path.c_str(), &info) != 0) {
        return readFailure(errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable);
    }
    if (!S_ISREG(info.st_mode)) {
        return readFailure(ReadStatus::NotRegularFile);
    }
    // Non-blocking: if the path was swapped for a FIFO since the look, the open returns at once.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return readFailure(errno == ENOENT ? ReadStatus::Missing : ReadStatus::Unreadable);
    }
    // Judge what was actually opened.
    if (::fstat(fd.get(), &info) != 0) {
        return readFailure(ReadStatus::Unreadable);
    }
    if (!S_ISREG(info.st_mode)) {
        return readFailure(ReadStatus::NotRegularFile);
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > maxBytes) {
        return readFailure(ReadStatus::TooLarge);
    }
    if (size > std::numeric_limits<std::size_t>::max() - extraCapacity) {
        return readFailure(ReadStatus::Unreadable); // cannot be held in memory at all
    }

    FileContent content{ReadStatus::Ok, {}};
    ByteSet& bytes = content.bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size) + extraCapacity);
        bytes.resize(static_cast<std::size_t>(size));
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
            if (count < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return readFailure(ReadStatus::Unreadable);
            }
            if (count == 0) {
                break; // the file shrank: what is there is the content
            }
            filled += static_cast<std::size_t>(count);
        }
        bytes.resize(filled);
        if (filled == size) {
            const ReadStatus rest = readRemainder(fd.get(), maxBytes, bytes);
            if (rest != ReadStatus::Ok) {
                return readFailure(rest);
            }
        }
    } catch (const std::bad_alloc&) {
        return readFailure(ReadStatus::Unreadable);
    } catch (const std::length_error&) {
        return readFailure(ReadStatus::Unreadable);
    }
    return content;
}

WriteResult writeFileAtomically(const fs::path& target, std::span<const ByteView> parts,
                                SymlinkPolicy symlinks, const std::optional<FileTail>& tail,
                                std::optional<unsigned> newFileMode)
{
    const ResolvedTarget resolved = resolveTarget(target, symlinks);
    if (resolved.outcome.status != WriteStatus::Ok) {
        return resolved.outcome;
    }
    const fs::path name = resolved.path.filename();
    if (name.empty() || name == "." || name == "..") {
        return failed(EISDIR);
    }
    const fs::path folder =
        resolved.path.has_parent_path() ? resolved.path.parent_path() : fs::path(".");
    const UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) {
        return failed(errno);
    }

    TemporaryFile temp(dirFd.get());
    if (const int error = temp.create(); error != 0) {
        return failed(error);
    }
    for (const ByteView part : parts) {
        if (const int error = writeAll(temp.fd(), part); error != 0) {
            return failed(error);
        }
    }
    if (tail) {
        if (const int error = copyTail(temp.fd(), *tail); error != 0) {
            return failed(error);
        }
    }
    // The mode before fsync, so that it is as durable as the data.
    applyMode(temp.fd(), resolved.existing, newFileMode);
    if (::fsync(temp.fd()) != 0) {
        return failed(errno);
    }
    if (const int error = temp.giveName(); error != 0) {
        return failed(error);
    }
    if (const auto& hook = beforeRenameHook()) {
        hook();
    }
    if (::renameat(dirFd.get(), temp.name().c_str(), dirFd.get(), name.c_str()) != 0) {
        return failed(errno);
    }
    temp.commit();
    // The new file is in place now. Some file systems refuse fsync on a folder; reporting a
    // failure here would wrongly claim that the old file is still there.
    (void)::fsync(dirFd.get());
    return {WriteStatus::Ok, 0};
}

bool isOwnTemporaryFileName(std::string_view fileName)
{
    return fileName.size() == kTemporaryPrefix.size() + kTemporaryRandomLength &&
           fileName.starts_with(kTemporaryPrefix) &&
           std::all_of(fileName.begin() + kTemporaryPrefix.size(), fileName.end(),
                       isTemporaryNameCharacter);
}

std::size_t removeStaleTemporaryFiles(const fs::path& folder)
{
    const UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) {
        return 0;
    }
    std::size_t removed = 0;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string fileName = it->path().filename().string();
        if (!isOwnTemporaryFileName(fileName)) {
            continue;
        }
        // unlink never removes a directory, so a folder of that name is left alone.
        if (::unlinkat(dirFd.get(), fileName.c_str(), 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

std::optional<std::uint64_t> fileSize(const fs::path& path)
{
    FileStatus info{};
    if (::stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size);
}

std::int64_t wholeMegabytes(const fs::path& path)
{
    return wholeMegabytes(fileSize(path).value_or(0));
}

void setBeforeRenameHookForTesting(std::function<void()> hook)
{
    beforeRenameHook() = std::move(hook);
}

} // namespace corvane
