#include "common/file_io.h"
#include "common/unique_fd.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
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

// Asks the kernel to back a large buffer with huge pages where it can: a 100 MiB file then
// costs some fifty page faults instead of some twenty-five thousand. Only advice: the buffer
// works the same without it.
void adviseLargeBuffer(Byte* data, std::size_t size)
{
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + size) & ~(kHugePage - 1);
    if (size >= 4 * kHugePage && last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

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
        bytes.reserve(static_cast<std::size_t>(size) + extraCapacity);
        adviseLargeBuffer(bytes.data(), bytes.capacity());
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
        return readFailure(ReadStatus::Unreadable);
    } catch (const std::length_error&) {
        return readFailure(ReadStatus::Unreadable);
    }
    return content;
}

FileIdentity identityOf(const FileStatus& info)
{
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

FileVersion versionOf(const FileStatus& info)
{
    return {identityOf(info),
            static_cast<std::uint64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec),
            static_cast<std::int64_t>(info.st_ctim.tv_sec),
            static_cast<std::int64_t>(info.st_ctim.tv_nsec)};
}

// ---------------------------------------------------------------------------------------------
// Writing

// A mark no user or other program is likely to make; the random part makes names unique.
constexpr std::string_view kTemporaryPrefix = ".corvane-tmp-";
constexpr std::size_t kTemporaryRandomLength = 20;
constexpr std::string_view kEarlierTemporaryPrefix = ".cvtmp-";
constexpr std::size_t kEarlierTemporaryRandomLength = 12;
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

// Named temporary files still being written, so that a handler of a fatal signal can remove
// them (an unnamed one vanishes by itself with the process). Fixed slots, atomics only: the
// handler neither allocates nor locks. A write that finds every slot taken is not listed.
constexpr std::size_t kLiveNameCapacity = 64;
struct LiveTemporary
{
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 listed
    int dirFd = -1;
    std::array<char, kLiveNameCapacity> name{};
};
constexpr std::size_t kLiveTemporarySlots = 1024;
std::array<LiveTemporary, kLiveTemporarySlots> g_liveTemporaries;

int listLiveTemporary(int dirFd, const std::string& name)
{
    if (name.size() >= kLiveNameCapacity) {
        return -1;
    }
    for (std::size_t i = 0; i < g_liveTemporaries.size(); ++i) {
        LiveTemporary& slot = g_liveTemporaries[i];
        int expected = 0;
        if (slot.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            slot.dirFd = dirFd;
            std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
            slot.state.store(2, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void unlistLiveTemporary(int slot)
{
    if (slot >= 0) {
        g_liveTemporaries[static_cast<std::size_t>(slot)].state.store(0, std::memory_order_release);
    }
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

// The target of a group writer: a name directly in the folder it opened, a symlink refused.
ResolvedTarget resolveTargetIn(int dirFd, const std::string& name)
{
    FileStatus info{};
    if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) {
            return {{WriteStatus::Ok, 0}, name, std::nullopt};
        }
        return {failed(errno), {}, {}};
    }
    if (!S_ISREG(info.st_mode)) {
        return {{WriteStatus::TargetNotRegular, 0}, {}, {}};
    }
    return {{WriteStatus::Ok, 0}, name, info};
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

// Large contents go to the disk straight from a small aligned buffer (O_DIRECT) where the file
// system allows it: copying 100 MiB into the page cache costs more processor time than the
// encryption that made them (most of all in a virtual machine, where fresh pages are dear), and
// fsync then finds little left to write. Durability still comes from fsync. Small files stay
// buffered: a direct write waits for the disk, which a group of small files must not do.
constexpr std::uint64_t kDirectWriteFrom = 8 * 1024 * 1024;
constexpr std::size_t kDirectBufferSize = 4 * 1024 * 1024;

// The bytes of the parts in order, handed out a piece at a time.
class PartsCursor
{
public:
    explicit PartsCursor(std::span<const ByteView> parts)
        : m_parts(parts)
    {
    }

    // Copies up to `count` bytes to `out`; how many there were.
    std::size_t take(Byte* out, std::size_t count)
    {
        std::size_t taken = 0;
        while (taken < count && m_part < m_parts.size()) {
            const ByteView part = m_parts[m_part];
            const std::size_t n = std::min(count - taken, part.size() - m_offset);
            std::copy_n(part.data() + m_offset, n, out + taken);
            taken += n;
            m_offset += n;
            if (m_offset == part.size()) {
                ++m_part;
                m_offset = 0;
            }
        }
        return taken;
    }

    // Steps back over the last `count` bytes taken.
    void giveBack(std::size_t count)
    {
        while (count > 0) {
            if (m_offset == 0) {
                --m_part;
                m_offset = m_parts[m_part].size();
            }
            const std::size_t n = std::min(count, m_offset);
            m_offset -= n;
            count -= n;
        }
    }

    // What is left, part by part.
    std::vector<ByteView> rest() const
    {
        std::vector<ByteView> left;
        for (std::size_t i = m_part; i < m_parts.size(); ++i) {
            left.push_back(m_parts[i].subspan(i == m_part ? m_offset : 0));
        }
        return left;
    }

private:
    std::span<const ByteView> m_parts;
    std::size_t m_part = 0;
    std::size_t m_offset = 0;
};

// Writes the whole aligned blocks at the start of the parts to fd (new and empty) directly,
// and leaves the cursor behind them and the file position at their end; the caller writes
// what is left. Nothing is written directly where the file system cannot, or the parts are
// small. 0 or the errno of a failed write.
int writeDirectly(int fd, PartsCursor& cursor, std::uint64_t total)
{
    struct statx info
    {
    };
    if (total < kDirectWriteFrom || ::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) != 0 ||
        (info.stx_mask & STATX_DIOALIGN) == 0 || info.stx_dio_offset_align == 0 ||
        info.stx_dio_mem_align == 0) {
        return 0;
    }
    // Whole pages as well, so that the buffered bytes after them never share a page with them.
    const std::size_t block =
        std::max<std::size_t>({info.stx_dio_offset_align, info.stx_dio_mem_align, 4096});
    if (kDirectBufferSize % block != 0) {
        return 0;
    }
    struct FreeBuffer
    {
        void operator()(Byte* buffer) const
        {
            ::explicit_bzero(buffer, kDirectBufferSize); // it held the file's content
            std::free(buffer);
        }
    };
    const std::unique_ptr<Byte, FreeBuffer> buffer(
        static_cast<Byte*>(std::aligned_alloc(block, kDirectBufferSize)));
    const int flags = ::fcntl(fd, F_GETFL);
    if (!buffer || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0) {
        return 0;
    }
    off_t written = 0;
    int error = 0;
    for (bool direct = true; direct;) {
        const std::size_t filled = cursor.take(buffer.get(), kDirectBufferSize);
        const std::size_t whole = filled / block * block;
        cursor.giveBack(filled - whole);
        direct = whole == kDirectBufferSize; // a buffer not filled is the last one
        for (std::size_t done = 0; done < whole;) {
            const ssize_t count = ::pwrite(fd, buffer.get() + done, whole - done, written);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count < 0 && errno != EINVAL) {
                error = errno;
                direct = false;
                break;
            }
            if (count > 0) {
                done += static_cast<std::size_t>(count);
                written += count;
            }
            if (count <= 0 || done % block != 0) {
                // Refused after all, or cut short: the rest goes buffered from where the
                // file ends.
                cursor.giveBack(whole - done);
                direct = false;
                break;
            }
        }
    }
    (void)::fcntl(fd, F_SETFL, flags);
    if (error == 0 && ::lseek(fd, written, SEEK_SET) != written) {
        error = errno;
    }
    return error;
}

// Errors after which copy_file_range cannot help but read/write still can.
bool kernelCopyUnsupported(int error)
{
    return error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP ||
           error == ENOTSUP;
}

// Appends the source from tail.offset to its end to `out` (positioned at its end), reading
// only through the caller's descriptor.
int copyTail(int out, const FileTail& tail)
{
    const int in = tail.sourceFd;
    FileStatus info{};
    if (::fstat(in, &info) != 0) {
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
        const ssize_t count = ::copy_file_range(in, &offset, out, nullptr, kKernelChunk, 0);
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

    // Usually the kernel has copied everything and one read only confirms the end: size the
    // buffer to what is left, so a run over many small files does not fill a megabyte each time.
    const auto left = static_cast<std::uint64_t>(std::max<off_t>(info.st_size - offset, 0));
    ByteSet buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(left + 1, std::uint64_t{1} << 20)));
    for (;;) {
        const ssize_t count = ::pread(in, buffer.data(), buffer.size(), offset);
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

// The mode a written file gets (see ModeRule).
mode_t modeFor(const std::optional<FileStatus>& existing, std::optional<unsigned> newFileMode,
               ModeRule modeRule)
{
    if (!existing || modeRule == ModeRule::Always) {
        return static_cast<mode_t>(newFileMode.value_or(0666) & 07777) & ~currentUmask();
    }
    mode_t mode = existing->st_mode & 07777;
    if (modeRule == ModeRule::NoWiderThanSource && newFileMode) {
        mode &= ~static_cast<mode_t>(0777 & ~*newFileMode);
    }
    return mode;
}

// Gives the new file the old target's mode and owner, or the mode ModeRule gives it. Failures
// are not fatal: some file systems (FAT, root-squashed NFS) refuse the change, and the file
// then keeps the mode it was created with, which is never wider than 0600.
void applyMode(int fd, const std::optional<FileStatus>& existing,
               std::optional<unsigned> newFileMode, ModeRule modeRule)
{
    // The owner first: chown clears the set-user-ID and set-group-ID bits.
    if (existing && ::geteuid() == 0) {
        (void)::fchown(fd, existing->st_uid, existing->st_gid);
    }
    (void)::fchmod(fd, modeFor(existing, newFileMode, modeRule));
}

// The temporary file in the target's folder. Until commit() its name, if it has one, is
// removed again when the object goes, so a failed write leaves nothing behind. It is locked
// while it lives, so that clean-up in another process never removes it.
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
        unlistLiveTemporary(m_slot);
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
            lock();
            return 0;
        }
        // Any failure here (an old kernel, a file system without O_TMPFILE) is retried the
        // classic way, which reports the error that matters if the folder is unusable.
        for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
            std::string name = newTemporaryName();
            // Listed before it exists: a signal at any moment after creation finds it.
            const int slot = listLiveTemporary(m_dirFd, name);
            m_fd.reset(::openat(m_dirFd, name.c_str(),
                                O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
            if (m_fd) {
                lock();
                m_name = std::move(name);
                m_slot = slot;
                return 0;
            }
            const int error = errno;
            unlistLiveTemporary(slot);
            errno = error;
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
            const int slot = listLiveTemporary(m_dirFd, name);
            int result =
                ::linkat(AT_FDCWD, procPath.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW);
            if (result != 0 && errno == ENOENT) {
                // No /proc: linking the descriptor itself needs privileges but may work.
                result = ::linkat(m_fd.get(), "", m_dirFd, name.c_str(), AT_EMPTY_PATH);
            }
            if (result == 0) {
                m_name = std::move(name);
                m_slot = slot;
                return 0;
            }
            const int error = errno;
            unlistLiveTemporary(slot);
            errno = error;
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    void commit()
    {
        m_committed = true;
        unlistLiveTemporary(m_slot);
        m_slot = -1;
    }

private:
    // Where locks are not supported the age of the file alone protects it.
    void lock() { (void)::flock(m_fd.get(), LOCK_EX | LOCK_NB); }

    int m_dirFd;
    UniqueFd m_fd;
    std::string m_name;
    int m_slot = -1; // in the list of live temporary files
    bool m_committed = false;
};

// Writes a temporary file with the new content, mode and owner, not yet synced.
int writeTemporary(TemporaryFile& temp, std::span<const ByteView> parts,
                   const std::optional<FileTail>& tail, const std::optional<FileStatus>& existing,
                   std::optional<unsigned> newFileMode, ModeRule modeRule)
{
    if (const int error = temp.create(); error != 0) {
        return error;
    }
    std::uint64_t total = 0;
    for (const ByteView part : parts) {
        total += part.size();
    }
    PartsCursor cursor(parts);
    if (const int error = writeDirectly(temp.fd(), cursor, total); error != 0) {
        return error;
    }
    for (const ByteView part : cursor.rest()) {
        if (const int error = writeAll(temp.fd(), part); error != 0) {
            return error;
        }
    }
    if (tail) {
        if (const int error = copyTail(temp.fd(), *tail); error != 0) {
            return error;
        }
    }
    // The mode before fsync, so that it is as durable as the data.
    applyMode(temp.fd(), existing, newFileMode, modeRule);
    return 0;
}

// Puts a complete, synced temporary file in place of `name`.
WriteResult publish(int dirFd, TemporaryFile& temp, const std::string& name,
                    const std::optional<FileVersion>& replaces)
{
    if (const int error = temp.giveName(); error != 0) {
        return failed(error);
    }
    if (const auto& hook = beforeRenameHook()) {
        hook();
    }
    // A file rewritten in place is replaced only while it is still exactly what was read: an
    // edit made meanwhile must not be overwritten by the output of the older content.
    if (replaces) {
        FileStatus info{};
        if (::fstatat(dirFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT ? WriteResult{WriteStatus::TargetChanged, 0} : failed(errno);
        }
        if (!S_ISREG(info.st_mode)) {
            return {WriteStatus::TargetNotRegular, 0};
        }
        if (versionOf(info) != *replaces) {
            return {WriteStatus::TargetChanged, 0};
        }
    }
    if (::renameat(dirFd, temp.name().c_str(), dirFd, name.c_str()) != 0) {
        return failed(errno);
    }
    temp.commit();
    return {WriteStatus::Ok, 0};
}

// syncfs reports write-back errors since Linux 5.8; before, it reports only its own failure.
bool syncfsReportsErrors()
{
    static const bool reports = [] {
        utsname name{};
        if (::uname(&name) != 0) {
            return false;
        }
        int major = 0;
        int minor = 0;
        if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) {
            return false;
        }
        return major > 5 || (major == 5 && minor >= 8);
    }();
    return reports;
}

bool stillTouched(const FileStatus& info)
{
    const std::time_t now = ::time(nullptr);
    return info.st_mtim.tv_sec > now - kStaleTemporarySeconds;
}

// Removes one stale temporary file if it is ours beyond doubt.
bool removeIfStale(int dirFd, const char* name)
{
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    FileStatus info{};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1 || stillTouched(info)) {
        return false;
    }
    // A writer at work holds the lock; a failing lock call means we cannot tell.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // The name must still be the file examined.
    FileStatus named{};
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(named) != identityOf(info)) {
        return false;
    }
    return ::unlinkat(dirFd, name, 0) == 0;
}

std::size_t removeStaleTemporariesIn(int dirFd)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return 0;
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (isOwnTemporaryFileName(entry->d_name)) {
            candidates.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& name : candidates) {
        removed += removeIfStale(dirFd, name.c_str()) ? 1 : 0;
    }
    return removed;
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

bool isPlainName(const fs::path& name)
{
    return !name.empty() && name != "." && name != ".." && name.filename() == name;
}

} // namespace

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

WriteResult writeFileAtomically(const fs::path& target, std::span<const ByteView> parts,
                                SymlinkPolicy symlinks, const std::optional<FileTail>& tail,
                                std::optional<unsigned> newFileMode, ModeRule modeRule)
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
    // What an earlier save here left behind when it was interrupted.
    removeStaleTemporariesIn(dirFd.get());

    TemporaryFile temp(dirFd.get());
    if (const int error =
            writeTemporary(temp, parts, tail, resolved.existing, newFileMode, modeRule);
        error != 0) {
        return failed(error);
    }
    if (::fsync(temp.fd()) != 0) {
        return failed(errno);
    }
    const WriteResult result = publish(dirFd.get(), temp, name.string(), std::nullopt);
    if (result.status == WriteStatus::Ok) {
        // The new file is in place now. Some file systems refuse fsync on a folder; reporting
        // a failure here would wrongly claim that the old file is still there.
        (void)::fsync(dirFd.get());
    }
    return result;
}

struct FileGroupWriter::State
{
    struct Staged
    {
        std::unique_ptr<TemporaryFile> temp;
        std::string name;
        std::optional<FileVersion> replaces;
    };

    UniqueFd dirFd;
    int openError = 0;
    std::vector<Staged> staged;
    std::uint64_t bytes = 0;
};

FileGroupWriter::FileGroupWriter(const fs::path& folder)
    : m_state(std::make_unique<State>())
{
    m_state->dirFd = openFolder(folder);
    if (!m_state->dirFd) {
        m_state->openError = errno;
    }
}

FileGroupWriter::FileGroupWriter(UniqueFd folder, int openError)
    : m_state(std::make_unique<State>())
{
    m_state->dirFd = std::move(folder);
    if (!m_state->dirFd) {
        m_state->openError = openError != 0 ? openError : EBADF;
    }
}

FileGroupWriter::~FileGroupWriter() = default;

std::size_t FileGroupWriter::stagedFiles() const
{
    return m_state->staged.size();
}

std::uint64_t FileGroupWriter::stagedBytes() const
{
    return m_state->bytes;
}

WriteResult FileGroupWriter::stage(const fs::path& name, std::span<const ByteView> parts,
                                   const std::optional<FileTail>& tail,
                                   const std::optional<FileVersion>& replaces,
                                   std::optional<unsigned> newFileMode, ModeRule modeRule)
{
    if (!m_state->dirFd) {
        return failed(m_state->openError);
    }
    if (!isPlainName(name)) {
        return failed(EINVAL);
    }
    const fs::path& fileName = name;
    const ResolvedTarget resolved = resolveTargetIn(m_state->dirFd.get(), fileName.string());
    if (resolved.outcome.status != WriteStatus::Ok) {
        return resolved.outcome;
    }
    auto temp = std::make_unique<TemporaryFile>(m_state->dirFd.get());
    if (const int error =
            writeTemporary(*temp, parts, tail, resolved.existing, newFileMode, modeRule);
        error != 0) {
        return failed(error);
    }
    FileStatus info{};
    if (::fstat(temp->fd(), &info) == 0) {
        m_state->bytes += static_cast<std::uint64_t>(info.st_size);
    }
    m_state->staged.push_back({std::move(temp), fileName.string(), replaces});
    return {WriteStatus::Ok, 0};
}

std::vector<WriteResult>
FileGroupWriter::commit(const std::function<void(std::size_t, const WriteResult&)>& committed)
{
    std::vector<State::Staged> staged = std::move(m_state->staged);
    m_state->staged.clear();
    m_state->bytes = 0;
    std::vector<WriteResult> results(staged.size(), WriteResult{WriteStatus::Ok, 0});
    // One flush of the file system makes the whole group durable with one journal commit and
    // one cache flush, where an fsync per file costs both for every file. syncfs reports
    // write-back errors only on newer kernels; elsewhere, or when it fails, each file is
    // fsynced on its own. After it, waiting on each file's pages (already written: nothing to
    // do) reports an error met while writing that file.
    const bool together =
        staged.size() > 1 && syncfsReportsErrors() && ::syncfs(m_state->dirFd.get()) == 0;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        const int fd = staged[i].temp->fd();
        const int status =
            together ? ::sync_file_range(fd, 0, 0,
                                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                             SYNC_FILE_RANGE_WAIT_AFTER)
                     : ::fsync(fd);
        if (status != 0) {
            results[i] = failed(errno);
        }
    }
    bool renamed = false;
    for (std::size_t i = 0; i < staged.size(); ++i) {
        State::Staged& file = staged[i];
        if (results[i].status == WriteStatus::Ok) {
            results[i] = publish(m_state->dirFd.get(), *file.temp, file.name, file.replaces);
            renamed = renamed || results[i].status == WriteStatus::Ok;
        }
        file.temp.reset(); // a failed file's temporary goes at once
        if (committed) {
            committed(i, results[i]);
        }
    }
    if (renamed) {
        (void)::fsync(m_state->dirFd.get());
    }
    return results;
}

void removeLiveTemporaryFiles() noexcept
{
    for (LiveTemporary& slot : g_liveTemporaries) {
        if (slot.state.load(std::memory_order_acquire) == 2) {
            ::unlinkat(slot.dirFd, slot.name.data(), 0);
        }
    }
}

bool isOwnTemporaryFileName(std::string_view fileName)
{
    return fileName.size() == kTemporaryPrefix.size() + kTemporaryRandomLength &&
           fileName.starts_with(kTemporaryPrefix) &&
           std::all_of(fileName.begin() + kTemporaryPrefix.size(), fileName.end(),
                       isTemporaryNameCharacter);
}

bool isEarlierTemporaryFileName(std::string_view fileName)
{
    return fileName.size() == kEarlierTemporaryPrefix.size() + kEarlierTemporaryRandomLength &&
           fileName.starts_with(kEarlierTemporaryPrefix) &&
           std::all_of(fileName.begin() + kEarlierTemporaryPrefix.size(), fileName.end(),
                       isTemporaryNameCharacter);
}

std::size_t removeStaleTemporaryFiles(const fs::path& folder)
{
    const UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) {
        return 0;
    }
    return removeStaleTemporariesIn(dirFd.get());
}

std::size_t removeStaleTemporaryFiles(int folderFd)
{
    return removeStaleTemporariesIn(folderFd);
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
