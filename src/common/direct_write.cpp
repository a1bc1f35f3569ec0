#include "common/direct_write.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

using FileStatus = struct stat;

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

} // namespace

int writeContent(int fd, std::span<const ByteView> parts, const std::optional<FileTail>& tail)
{
    std::uint64_t total = 0;
    for (const ByteView part : parts) {
        total += part.size();
    }
    PartsCursor cursor(parts);
    if (const int error = writeDirectly(fd, cursor, total); error != 0) {
        return error;
    }
    for (const ByteView part : cursor.rest()) {
        if (const int error = writeAll(fd, part); error != 0) {
            return error;
        }
    }
    if (tail) {
        if (const int error = copyTail(fd, *tail); error != 0) {
            return error;
        }
    }
    return 0;
}

} // namespace corvane
