#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

using Byte = std::uint8_t;

// A counted sequence of bytes: file contents, cipher inputs and outputs, markers, check blocks.
using ByteSet = std::vector<Byte>;

// Read-only view of bytes; every operation that only reads bytes takes one.
using ByteView = std::span<const Byte>;

// The bytes of a text as they are (no terminator, no conversion).
inline ByteView asBytes(std::string_view text)
{
    return {reinterpret_cast<const Byte*>(text.data()), text.size()};
}

inline ByteSet toByteSet(std::string_view text)
{
    const ByteView bytes = asBytes(text);
    return {bytes.begin(), bytes.end()};
}

inline std::string_view asText(ByteView bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Position of the first occurrence of needle in haystack at or after `from`.
// An empty needle is found at `from` (when from <= haystack.size()).
std::optional<std::size_t> findBytes(ByteView haystack, ByteView needle, std::size_t from = 0);

inline bool containsBytes(ByteView haystack, ByteView needle)
{
    return findBytes(haystack, needle).has_value();
}

// Removes the first occurrence of needle from data; false (data unchanged) when absent.
bool eraseFirst(ByteSet& data, ByteView needle);

// The parts, joined in order.
ByteSet joinBytes(std::initializer_list<ByteView> parts);

// Overwrites the bytes with zeros in a way the compiler cannot drop, then empties the set.
// For ordinary buffers that held plaintext or a secret from code that works on byte sets;
// passwords and keys themselves live in SecretBytes (common/secret_bytes.h), which wipes itself.
void wipe(ByteSet& secret);
void wipe(std::string& secret);

} // namespace corvane
