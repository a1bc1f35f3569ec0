#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <span>

#include "common/byte_set.h"

namespace corvane {

// Every number our files hold (envelope headers, the fast-mode length field, the length behind
// a file-tab image's cipher blocks) and every number of the files we read (shortcut files) is
// little-endian: byte 0 is the least significant. These are the one place that turns such bytes
// into a number and back, whatever the processor's own order. The spans' fixed sizes make a
// caller take exactly the field's bytes (`bytes.subspan(at).first<4>()`).

// Through the processor's own order, so that a field is one load or store where that order is
// little-endian (a loop of shifts is not merged into one by the compiler).
template <std::unsigned_integral T> constexpr T loadLe(std::span<const Byte, sizeof(T)> bytes)
{
    std::array<Byte, sizeof(T)> ordered{};
    std::ranges::copy(bytes, ordered.begin());
    if constexpr (std::endian::native == std::endian::big) {
        std::ranges::reverse(ordered);
    }
    return std::bit_cast<T>(ordered);
}

template <std::unsigned_integral T>
constexpr void storeLe(std::span<Byte, sizeof(T)> bytes, T value)
{
    auto ordered = std::bit_cast<std::array<Byte, sizeof(T)>>(value);
    if constexpr (std::endian::native == std::endian::big) {
        std::ranges::reverse(ordered);
    }
    std::ranges::copy(ordered, bytes.begin());
}

constexpr std::uint16_t loadLe16(std::span<const Byte, 2> bytes)
{
    return loadLe<std::uint16_t>(bytes);
}

constexpr std::uint32_t loadLe32(std::span<const Byte, 4> bytes)
{
    return loadLe<std::uint32_t>(bytes);
}

constexpr std::uint64_t loadLe64(std::span<const Byte, 8> bytes)
{
    return loadLe<std::uint64_t>(bytes);
}

constexpr void storeLe16(std::span<Byte, 2> bytes, std::uint16_t value)
{
    storeLe<std::uint16_t>(bytes, value);
}

constexpr void storeLe32(std::span<Byte, 4> bytes, std::uint32_t value)
{
    storeLe<std::uint32_t>(bytes, value);
}

constexpr void storeLe64(std::span<Byte, 8> bytes, std::uint64_t value)
{
    storeLe<std::uint64_t>(bytes, value);
}

} // namespace corvane
