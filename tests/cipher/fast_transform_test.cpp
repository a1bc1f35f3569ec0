/*
 * Checks fastTransform against a vector file of known answers, then checks its properties. Only
 * the first 256 key bytes count, a shorter input gives a prefix of a longer input's output, and a
 * second call with the same key restores the data. Any split into pieces, fed through
 * FastTransform::apply in place or through FastTransformSink into a MemorySink, matches one whole
 * call. An empty key or empty data changes nothing.
 */
#include "cipher/fast_transform.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/vector_file.h"

namespace corvane {
namespace {

using test::fromHex;

// Transforms zeros, so the result depends on key and length alone; the vector file's offset lines
// are checked against it.
ByteSet keystream(ByteView key, std::size_t length)
{
    ByteSet zeros(length, 0);
    fastTransform(zeros, key);
    return zeros;
}

ByteSet sampleData(std::size_t length)
{
    ByteSet data(length);
    for (std::size_t i = 0; i < length; ++i) {
        // The product wraps modulo 256: i = 20 gives 265, stored as 9.
        data[i] = static_cast<Byte>(i * 13 + 5);
    }
    return data;
}

// tests/data/rc4.vec: "key HEX" followed by "offset HEX" keystream lines, and
// "text KEY PLAINTEXT HEX" lines ('_' stands for a space).
TEST(FastTransformTest, KnownAnswerVectors)
{
    const std::vector<test::VectorLine> lines = test::readVectorFile("rc4.vec");
    ASSERT_FALSE(lines.empty()) << "tests/data/rc4.vec not read";
    // Each offset line uses the key from the latest key line above it.
    ByteSet key;
    for (const test::VectorLine& line : lines) {
        SCOPED_TRACE("rc4.vec line " + std::to_string(line.number));
        const auto& field = line.fields;
        ASSERT_GE(field.size(), 2u);
        if (field[0] == "key") {
            key = fromHex(field[1]);
        } else if (field[0] == "text") {
            ASSERT_EQ(field.size(), 4u);
            const std::string& textKey = field[1];
            std::string plain = field[2];
            std::replace(plain.begin(), plain.end(), '_', ' ');
            ByteSet data = toByteSet(plain);
            fastTransform(data, asBytes(textKey));
            EXPECT_EQ(data, fromHex(field[3]));
            // The same key applied a second time must give the plaintext back.
            fastTransform(data, asBytes(textKey));
            EXPECT_EQ(data, toByteSet(plain));
        } else {
            // A first field that is neither key, text nor a number makes stoul throw, which fails
            // the test.
            const std::size_t offset = std::stoul(field[0]);
            const ByteSet expected = fromHex(field[1]);
            // Makes offset plus expected bytes and compares only the tail: offset 1 with 16
            // expected bytes makes 17 and drops the first.
            const ByteSet stream = keystream(key, offset + expected.size());
            EXPECT_EQ(ByteSet(stream.begin() + static_cast<std::ptrdiff_t>(offset), stream.end()),
                      expected);
        }
    }
}

TEST(FastTransformTest, OnlyTheFirst256KeyBytesCount)
{
    ByteSet longKey(300);
    for (std::size_t i = 0; i < longKey.size(); ++i) {
        longKey[i] = static_cast<Byte>(i * 31 + 7);
    }
    // A 300-byte key must act like its first 256 bytes, while 255 bytes must not, so the bound is
    // exactly 256.
    const ByteView first256(longKey.data(), 256);
    EXPECT_EQ(keystream(longKey, 64), keystream(first256, 64));
    // ...while the 256th byte still does.
    const ByteView first255(longKey.data(), 255);
    EXPECT_NE(keystream(first256, 64), keystream(first255, 64));
}

TEST(FastTransformTest, EveryLengthIsAPrefixOfTheLongerTransform)
{
    // The keystream depends on the key alone: whatever the length (and so however the data
    // splits into whole words and a tail), the output is a prefix of the longer transform.
    const ByteView key = asBytes("Key");
    const ByteSet full = sampleData(64);
    ByteSet transformed = full;
    fastTransform(transformed, key);
    // Length 0 is included, and the empty prefix trivially matches.
    for (std::size_t length = 0; length <= full.size(); ++length) {
        ByteSet part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        fastTransform(part, key);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), transformed.begin())) << length;
    }
}

TEST(FastTransformTest, AnySplitIntoPiecesGivesTheBytesOfOneCall)
{
    // Pieces that split the 8-byte steps anywhere, empty ones, and one piece larger than the
    // stage's own buffer.
    const ByteView key = asBytes("Vn4 r8Kd2 hQ");
    const ByteSet original = sampleData(200 * 1024 + 13);
    ByteSet whole = original;
    fastTransform(whole, key);
    const std::vector<std::vector<std::size_t>> splits{
        {1}, {3, 0, 5}, {7}, {8}, {9, 64}, {65536}, {65537, 1}, {150000},
    };
    for (const std::vector<std::size_t>& sizes : splits) {
        SCOPED_TRACE(::testing::PrintToString(sizes));
        // In place, piece by piece, the sizes repeated until the data ends.
        ByteSet data = original;
        // The transform and the stage each carry their position across calls, so every piece must
        // continue where the previous one ended.
        FastTransform transform(key);
        ByteSet sunk;
        MemorySink memory(sunk);
        FastTransformSink stage(key, memory);
        std::size_t at = 0;
        for (std::size_t n = 0; at < data.size(); ++n) {
            // The sizes cycle and the last piece is clipped to what remains: {3, 0, 5} gives 3, 0,
            // 5, 3, 0, 5, and so on, so zero-length writes are exercised too.
            const std::size_t size = std::min(sizes[n % sizes.size()], data.size() - at);
            transform.apply(std::span<Byte>(data).subspan(at, size));
            ASSERT_TRUE(stage.write(ByteView(original).subspan(at, size)).ok());
            at += size;
        }
        // sunk is compared only after finish, so the stage may still be holding bytes until then.
        ASSERT_TRUE(stage.finish().ok());
        EXPECT_EQ(data, whole);
        EXPECT_EQ(sunk, whole);
    }
}

TEST(FastTransformTest, TwiceRestoresAndCallsAreIndependent)
{
    const ByteView key = asBytes("\xce\xc4\xbc\xfe key");
    const ByteSet original = sampleData(1003);
    ByteSet data = original;
    fastTransform(data, key);
    EXPECT_NE(data, original);
    ByteSet again = original;
    fastTransform(again, key);
    // A fresh call matches the first one's output, so calls share no state.
    EXPECT_EQ(again, data);
    fastTransform(data, key);
    EXPECT_EQ(data, original);
}

TEST(FastTransformTest, EmptyKeyOrDataLeavesDataUnchanged)
{
    ByteSet data = sampleData(20);
    // An empty key is accepted and leaves the data as it was.
    fastTransform(data, {});
    EXPECT_EQ(data, sampleData(20));
    ByteSet empty;
    fastTransform(empty, asBytes("Key"));
    EXPECT_TRUE(empty.empty());
}

} // namespace
} // namespace corvane
