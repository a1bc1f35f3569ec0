#pragma once

#include <cstddef>

#include "common/byte_set.h"

namespace corvane {

// How the programs ask the system for memory. Streams allocate the pieces of every file they
// work on and free them after it; glibc would hand the freed pages back to the kernel at once
// and take fresh ones for the next file, a page fault every 4 KiB (costly under a hypervisor).
// Called once at the start of a program: freed memory below 64 MiB stays with the process for
// the next file, and blocks below 32 MiB come from the heap, as glibc itself settles on after
// its first large block.
void keepFreedMemoryForReuse();

// Reserves room for a buffer of many megabytes (a whole file or image in memory) and asks the
// kernel to back it with huge pages where it can: filling 100 MiB then costs some fifty page
// faults instead of some twenty-five thousand. Only advice: the buffer works the same without,
// and without the room when memory is short (filling it then reports the shortage).
void reserveLarge(ByteSet& bytes, std::size_t size) noexcept;

} // namespace corvane
