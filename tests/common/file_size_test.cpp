/*
 * Tests fileSize and wholeMegabytes on sparse files of chosen sizes, then checks that
 * largestSizeOfWholeMegabytes gives the last byte count a limit still covers. It also checks that
 * a symlink is followed to its target, and that a missing file gives no size and zero megabytes.
 */
#include "common/file_size.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace corvane {
namespace {

using FileSize = FileTest;

TEST_F(FileSize, SizesAreExactAndTruncatedToWholeMegabytes)
{
    // Sizes on each side of a megabyte boundary: 1048575 bytes count 0, 1048576 count 1, and 101
    // MiB less one byte still counts 100, so counting truncates rather than rounds.
    const struct
    {
        std::uint64_t bytes;
        std::int64_t megabytes;
    } cases[] = {
        {0, 0}, {1048575, 0}, {1048576, 1}, {101 * 1048576ULL - 1, 100}, {3ULL << 30, 3072},
    };
    for (const auto& c : cases) {
        makeSparse(at("f"), c.bytes);
        EXPECT_EQ(fileSize(at("f")), c.bytes);
        EXPECT_EQ(wholeMegabytes(at("f")), c.megabytes) << c.bytes;
    }
    // The read cap of a limit is its last size: one byte more is a megabyte more.
    for (const std::int64_t limit : {0, 100, 110, 200}) {
        const std::uint64_t cap = largestSizeOfWholeMegabytes(limit);
        EXPECT_EQ(wholeMegabytes(cap), limit);
        EXPECT_EQ(wholeMegabytes(cap + 1), limit + 1);
    }
    fs::create_symlink("f", at("link"));
    EXPECT_EQ(fileSize(at("link")), 3ULL << 30);
    EXPECT_EQ(fileSize(at("none")), std::nullopt);
    EXPECT_EQ(wholeMegabytes(at("none")), 0);
}

} // namespace
} // namespace corvane
