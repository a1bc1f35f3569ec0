/*
 * Implements WritebackPacer, which counts the bytes of a sequential write and asks Linux to start
 * writing each accumulated stretch of at least kStep bytes back to disk. forDescriptor turns
 * pacing off (descriptor -1) for anything that is not a seekable regular file.
 */
#include "common/writeback.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

WritebackPacer::WritebackPacer(int fd, std::uint64_t offset)
    : m_fd(fd)
    , m_started(offset)
    , m_end(offset)
{
}

WritebackPacer WritebackPacer::forDescriptor(int fd)
{
    struct stat status
    {
    };
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return WritebackPacer(-1);
    }
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    return offset < 0 ? WritebackPacer(-1) : WritebackPacer(fd, static_cast<std::uint64_t>(offset));
}

void WritebackPacer::wrote(std::size_t bytes)
{
    m_end += bytes;
    // The end keeps advancing even when pacing is off. With kStep at 8 MiB, writes of 5 MiB and
    // then 4 MiB ask for nothing on the first call and for the whole 9 MiB on the second.
    if (m_fd < 0 || m_end - m_started < kStep) {
        return;
    }
#ifdef __linux__
    (void)::sync_file_range(m_fd, static_cast<off_t>(m_started),
                            static_cast<off_t>(m_end - m_started), SYNC_FILE_RANGE_WRITE);
#endif
    m_started = m_end;
}

} // namespace corvane
