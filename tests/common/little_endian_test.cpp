#include "common/little_endian.h"

#include <array>

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Byte 0 is the least significant, whatever the processor's own order; the fields of files
// written on one machine read alike on another.
TEST(LittleEndian, PutsTheLeastSignificantByteFirst)
{
    constexpr std::array<Byte, 8> kBytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    EXPECT_EQ(loadLe16(std::span(kBytes).first<2>()), 0x0201U);
    EXPECT_EQ(loadLe32(std::span(kBytes).first<4>()), 0x04030201U);
    EXPECT_EQ(loadLe32(std::span(kBytes).last<4>()), 0xF8070605U);
    EXPECT_EQ(loadLe64(kBytes), 0xF807060504030201U);

    std::array<Byte, 8> stored{};
    storeLe64(stored, 0xF807060504030201U);
    EXPECT_EQ(stored, kBytes);
    stored.fill(0xEE);
    storeLe32(std::span(stored).subspan<2, 4>(), 0x04030201U);
    EXPECT_EQ(stored, (std::array<Byte, 8>{0xEE, 0xEE, 0x01, 0x02, 0x03, 0x04, 0xEE, 0xEE}))
        << "only the field's own bytes change";
    storeLe16(std::span(stored).first<2>(), 0xBEEF);
    EXPECT_EQ(stored[0], 0xEF);
    EXPECT_EQ(stored[1], 0xBE);

    // The same on the compiler's side, where constants are made.
    static_assert(loadLe32(std::array<Byte, 4>{0x78, 0x56, 0x34, 0x12}) == 0x12345678U);
}

} // namespace
} // namespace corvane
