/*
 * Checks the byte helpers: findBytes searching from a start offset, eraseFirst removing only the
 * first occurrence, joinBytes joining views, and wipe zeroing the bytes.
 */
#include "common/byte_set.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ByteSet, FindBytesHonoursStartAndBounds)
{
    const ByteSet hay = toByteSet("abcabc");
    // From 5, only c is left of the six bytes, so bc is not found; an empty needle is found at 6,
    // the end, but not from 7, past the end.
    const struct
    {
        std::string_view needle;
        std::size_t from;
        std::optional<std::size_t> at;
    } cases[] = {
        {"abc", 0, 0}, {"abc", 1, 3},         {"bc", 5, std::nullopt},      {"c", 5, 5},
        {"", 6, 6},    {"", 7, std::nullopt}, {"abcabcd", 0, std::nullopt}, {"x", 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findBytes(hay, asBytes(c.needle), c.from), c.at) << c.needle << '@' << c.from;
    }
    EXPECT_EQ(findBytes({}, asBytes("a")), std::nullopt);
}

TEST(ByteSet, EraseFirstRemovesOneOccurrenceOnly)
{
    ByteSet data = toByteSet("xMARKyMARK");
    EXPECT_TRUE(eraseFirst(data, asBytes("MARK")));
    EXPECT_EQ(asText(data), "xyMARK");
    EXPECT_FALSE(eraseFirst(data, asBytes("none")));
    EXPECT_EQ(asText(data), "xyMARK");
}

TEST(ByteSet, JoinAndWipe)
{
    // The empty view in the middle adds nothing to the joined bytes.
    ByteSet joined = joinBytes({asBytes("ab"), {}, asBytes("c")});
    EXPECT_EQ(asText(joined), "abc");
    const Byte* storage = joined.data();
    wipe(joined);
    EXPECT_TRUE(joined.empty());
    // The storage stays allocated after clear(): the secret bytes in it are gone.
    EXPECT_EQ(storage[0] | storage[1] | storage[2], 0);
}

} // namespace
} // namespace corvane
