/*
 * Sets glibc's allocator thresholds and reserves large buffers with a huge-page request; every
 * system call here is only advice, and its failure is ignored.
 */
#include "common/memory_use.h"

#include <cstdint>
#include <exception>

#include <malloc.h>
#include <sys/mman.h>

namespace corvane {

void keepFreedMemoryForReuse()
{
    (void)::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    (void)::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

void reserveLarge(ByteSet& bytes, std::size_t size) noexcept
{
    try {
        bytes.reserve(size);
    } catch (const std::exception&) {
        return; // the buffer grows as it is filled, and its owner hears of a shortage then
    }
    constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    // Only whole 2 MiB pages inside the buffer are advised: the start is rounded up and the end
    // down, e.g. start 0x1000 gives first 0x200000.
    const std::uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t last = (start + bytes.capacity()) & ~(kHugePage - 1);
    if (bytes.capacity() >= 4 * kHugePage && last > first) {
        (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    }
}

} // namespace corvane
