#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "common/byte_set.h"

namespace corvane {

// Zeroes the block in a way the compiler cannot drop. The one wipe behind WipingAllocator.
void wipeBlock(void* block, std::size_t bytes) noexcept;

// An allocator that zeroes every block before it goes back to the heap: when its container
// goes, and when the container grows and moves to a larger block. Nothing that held a secret
// is ever freed unwiped, whoever forgets what.
//
// For secrets only (passwords, keys, what they are encoded to): containers on any allocator
// but std::allocator copy element by element in libstdc++, which is nothing for a password but
// would crawl through a file's contents.
template <typename T> class WipingAllocator
{
public:
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U> WipingAllocator(const WipingAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }

    void deallocate(T* block, std::size_t count) noexcept
    {
        wipeBlock(block, count * sizeof(T));
        std::allocator<T>().deallocate(block, count);
    }

    template <typename U> bool operator==(const WipingAllocator<U>&) const noexcept { return true; }
};

// The bytes of a password, a key or anything from which one can be recovered. Functions that
// only read them take a ByteView, which a SecretBytes converts to.
using SecretBytes = std::vector<Byte, WipingAllocator<Byte>>;

inline SecretBytes toSecretBytes(ByteView bytes)
{
    return {bytes.begin(), bytes.end()};
}

inline SecretBytes toSecretBytes(std::string_view text)
{
    return toSecretBytes(asBytes(text));
}

// For the few secrets that come out of code working on ordinary byte sets (the text codecs, a
// file read whole): a copy that wipes itself, the original wiped at once.
SecretBytes takeSecret(ByteSet&& bytes);

} // namespace corvane
