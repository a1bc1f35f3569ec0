/*
 * Replaces global new and delete so that every allocation comes from malloc and every free passes
 * through release. While a FreedMemoryProbe is registered in activeProbe, release copies the
 * block's whole usable size into the probe's buffer before freeing it. The constructor registers
 * the probe and aborts if another is active. stop unregisters it under the same mutex release
 * holds, so no copy is made once stop returns. sawFreed then searches the copied bytes.
 */
#include "support/freed_memory_probe.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <malloc.h>

namespace corvane::test {
namespace {

// Read without the lock on every free, so inactive runs pay only this load.
std::atomic<FreedMemoryProbe*> activeProbe{nullptr};
std::mutex probeMutex; // locking never allocates

void* allocate(std::size_t size)
{
    // Turns a request for zero bytes into one byte, so new(0) still gets a distinct non-null
    // block.
    size = std::max<std::size_t>(size, 1);
    // Retries after each new_handler call and throws bad_alloc when none is installed.
    for (;;) {
        if (void* block = std::malloc(size))
            return block;
        const std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

void release(void* block) noexcept
{
    if (block == nullptr)
        return;
    // The pointer is loaded again under the lock, because stop may clear it between this check and
    // the lock.
    if (activeProbe.load(std::memory_order_acquire) != nullptr) {
        const std::lock_guard lock(probeMutex);
        if (FreedMemoryProbe* probe = activeProbe.load(std::memory_order_relaxed))
            probe->capture(block, ::malloc_usable_size(block));
    }
    std::free(block);
}

} // namespace

// If the buffer cannot be allocated the capacity is 0, so every non-empty block only sets the
// overflow flag. The buffer comes from malloc directly, so it is never itself captured.
FreedMemoryProbe::FreedMemoryProbe(std::size_t capacity)
    : m_buffer(static_cast<Byte*>(std::malloc(capacity))) // pages are touched only when used
    , m_capacity(m_buffer != nullptr ? capacity : 0)
{
    FreedMemoryProbe* none = nullptr;
    // Registration succeeds only if no probe is active; a second one aborts the run.
    if (!activeProbe.compare_exchange_strong(none, this))
        std::abort(); // one probe at a time
}

FreedMemoryProbe::~FreedMemoryProbe()
{
    // Unregisters before freeing the buffer, so release never copies into freed memory.
    stop();
    std::free(m_buffer);
}

void FreedMemoryProbe::stop()
{
    const std::lock_guard lock(probeMutex);
    FreedMemoryProbe* self = this;
    // Clears the slot only if it still holds this probe.
    activeProbe.compare_exchange_strong(self, nullptr);
}

void FreedMemoryProbe::capture(const void* block, std::size_t size)
{
    // m_used never exceeds m_capacity, so this subtraction cannot wrap, unlike m_used + size.
    if (size > m_capacity - m_used) {
        m_overflowed = true;
        return;
    }
    std::memcpy(m_buffer + m_used, block, size);
    m_used += size;
}

bool FreedMemoryProbe::sawFreed(ByteView secret) const
{
    // An empty secret never counts as seen.
    return !secret.empty() && ::memmem(m_buffer, m_used, secret.data(), secret.size()) != nullptr;
}

} // namespace corvane::test

// The replaceable allocation functions, all on malloc and free so that every block passes
// through release(). The aligned forms keep the library's own pair.
void* operator new(std::size_t size)
{
    return corvane::test::allocate(size);
}
void* operator new[](std::size_t size)
{
    return corvane::test::allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return corvane::test::allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    // Forwards to the scalar nothrow form, so a failed allocation also returns null here.
    return ::operator new(size, std::nothrow);
}
void operator delete(void* block) noexcept
{
    corvane::test::release(block);
}
void operator delete[](void* block) noexcept
{
    corvane::test::release(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    corvane::test::release(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    corvane::test::release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    corvane::test::release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    corvane::test::release(block);
}
