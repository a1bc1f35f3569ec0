/*
 * Byte-sequence helpers: findBytes locates a needle at or after an offset with memmem, and
 * eraseFirst builds on it. joinBytes concatenates parts after a single reservation, and wipe
 * zeroes a buffer's whole allocation before emptying it.
 */
#include "common/byte_set.h"

#include <cstring>

#include <sodium.h>

namespace corvane {

std::optional<std::size_t> findBytes(ByteView haystack, ByteView needle, std::size_t from)
{
    // Written as a subtraction so the bound cannot overflow; with size 10, from 8 and a 3-byte
    // needle, 3 > 2 gives no match.
    if (from > haystack.size() || needle.size() > haystack.size() - from) {
        return std::nullopt;
    }
    if (needle.empty()) {
        return from;
    }
    // memmem scans a 100 MiB file for a 64-byte marker at memory speed.
    const void* hit =
        ::memmem(haystack.data() + from, haystack.size() - from, needle.data(), needle.size());
    if (hit == nullptr) {
        return std::nullopt;
    }
    // The pointer difference is taken from the haystack start, so the index is absolute rather
    // than relative to from.
    return static_cast<std::size_t>(static_cast<const Byte*>(hit) - haystack.data());
}

bool eraseFirst(ByteSet& data, ByteView needle)
{
    const auto at = findBytes(data, needle);
    if (!at) {
        return false;
    }
    const auto first = data.begin() + static_cast<std::ptrdiff_t>(*at);
    data.erase(first, first + static_cast<std::ptrdiff_t>(needle.size()));
    return true;
}

ByteSet joinBytes(std::initializer_list<ByteView> parts)
{
    std::size_t total = 0;
    for (const ByteView part : parts) {
        total += part.size();
    }
    ByteSet joined;
    // Summing first lets one allocation hold every part.
    joined.reserve(total);
    for (const ByteView part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

void wipe(ByteSet& secret)
{
    // The whole allocation: bytes past the size may still hold what a shrink left there.
    if (secret.capacity() > 0) {
        sodium_memzero(secret.data(), secret.capacity());
    }
    // clear keeps the capacity, so the zeroed memory stays allocated.
    secret.clear();
}

void wipe(std::string& secret)
{
    if (secret.capacity() > 0) {
        sodium_memzero(secret.data(), secret.capacity());
    }
    secret.clear();
}

} // namespace corvane
