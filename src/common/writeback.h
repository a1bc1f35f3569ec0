#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

// Starts writing back what a long sequential write has left in the page cache, a few megabytes
// at a time, without waiting for it. The disk then works while the program does, and the fsync
// (or the sync of whoever reads our standard output) at the end finds little left to do. Only a
// hint to the system: a failure is ignored here and met, if it matters, by that fsync.
class WritebackPacer
{
public:
    // Bytes between two starts of writeback.
    static constexpr std::uint64_t kStep = std::uint64_t{8} << 20U;

    // `fd` is written from `offset` on (its current offset; 0 for a new file).
    explicit WritebackPacer(int fd, std::uint64_t offset = 0);
    // For a descriptor that may be anything (standard output): paces only a regular file,
    // from its current offset.
    static WritebackPacer forDescriptor(int fd);

    // `bytes` more were written at the end of what was written before.
    void wrote(std::size_t bytes);

private:
    int m_fd;
    std::uint64_t m_started; // writeback was asked for up to here
    std::uint64_t m_end;     // written up to here
};

} // namespace corvane
