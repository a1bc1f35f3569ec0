#pragma once

#include <cstddef>

#include "common/byte_set.h"

namespace corvane::test {

// Keeps a copy of every heap block that goes back to the allocator through operator delete
// while the probe lives, so that a test can tell whether a secret was freed without being
// wiped. The test programs that link it route operator new and delete through malloc and free
// (a replacement that costs one atomic load per call while no probe is active). One probe at a
// time.
class FreedMemoryProbe
{
public:
    explicit FreedMemoryProbe(std::size_t capacity = std::size_t{256} << 20);
    ~FreedMemoryProbe();
    FreedMemoryProbe(const FreedMemoryProbe&) = delete;
    FreedMemoryProbe& operator=(const FreedMemoryProbe&) = delete;

    // Stops copying; what was copied stays for the questions below.
    void stop();

    // True when some freed block held the bytes.
    bool sawFreed(ByteView secret) const;
    // True when more was freed than the capacity holds: the answers above are then incomplete.
    bool overflowed() const { return m_overflowed; }

    void capture(const void* block, std::size_t size); // called by operator delete

private:
    Byte* m_buffer = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0;
    bool m_overflowed = false;
};

} // namespace corvane::test
