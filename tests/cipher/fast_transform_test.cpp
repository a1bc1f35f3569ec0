#include "cipher/fast_transform.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

ByteSet fromHex(std::string_view hex)
{
    EXPECT_EQ(hex.size() % 2, 0u) << hex;
    ByteSet bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<Byte>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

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
        data[i] = static_cast<Byte>(i * 13 + 5);
    }
    return data;
}

// tests/data/rc4.vec: "key HEX" followed by "offset HEX" keystream lines, and
// "text KEY PLAINTEXT HEX" lines ('_' stands for a space).
TEST(FastTransformTest, KnownAnswerVectors)
{
    std::ifstream file(CORVANE_TEST_DATA_DIR "/rc4.vec");
    ASSERT_TRUE(file) << "tests/data/rc4.vec not read";
    ByteSet key;
    int checked = 0;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        SCOPED_TRACE("rc4.vec line " + std::to_string(number));
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first == "key") {
            std::string hex;
            fields >> hex;
            key = fromHex(hex);
        } else if (first == "text") {
            std::string textKey, plain, cipher;
            fields >> textKey >> plain >> cipher;
            std::replace(plain.begin(), plain.end(), '_', ' ');
            ByteSet data = toByteSet(plain);
            fastTransform(data, asBytes(textKey));
            std::string lowered(cipher);
            std::transform(lowered.begin(), lowered.end(), lowered.begin(), ::tolower);
            EXPECT_EQ(data, fromHex(lowered));
            fastTransform(data, asBytes(textKey));
            EXPECT_EQ(data, toByteSet(plain));
            ++checked;
        } else {
            const std::size_t offset = std::stoul(first);
            std::string hex;
            fields >> hex;
            const ByteSet expected = fromHex(hex);
            const ByteSet stream = keystream(key, offset + expected.size());
            EXPECT_EQ(ByteSet(stream.begin() + static_cast<std::ptrdiff_t>(offset), stream.end()),
                      expected);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(FastTransformTest, OnlyTheFirst256KeyBytesCount)
{
    ByteSet longKey(300);
    for (std::size_t i = 0; i < longKey.size(); ++i) {
        longKey[i] = static_cast<Byte>(i * 31 + 7);
    }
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
    for (std::size_t length = 0; length <= full.size(); ++length) {
        ByteSet part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        fastTransform(part, key);
        EXPECT_TRUE(std::equal(part.begin(), part.end(), transformed.begin())) << length;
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
    EXPECT_EQ(again, data);
    fastTransform(data, key);
    EXPECT_EQ(data, original);
}

TEST(FastTransformTest, EmptyKeyOrDataLeavesDataUnchanged)
{
    ByteSet data = sampleData(20);
    fastTransform(data, {});
    EXPECT_EQ(data, sampleData(20));
    ByteSet empty;
    fastTransform(empty, asBytes("Key"));
    EXPECT_TRUE(empty.empty());
}

} // namespace
} // namespace corvane
