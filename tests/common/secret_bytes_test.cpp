#include "common/secret_bytes.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/freed_memory_probe.h"

namespace corvane {
namespace {

using test::FreedMemoryProbe;

// Bytes no other block of the test program holds by chance.
const ByteSet kMarker = toByteSet("Q7#secret-marker-8d1f-kV2@x!mP0");

// Every way a container lets go of a block that held the marker: its end, growth past its
// capacity, shrinking, being assigned a larger copy, being moved over. The block holds the
// marker in its used part or, after a resize, past the end of it.
template <typename Bytes> struct Release
{
    const char* name;
    std::function<void(Bytes&)> act;
};

template <typename Bytes> std::vector<Release<Bytes>> releases()
{
    return {
        {"Destroyed",
         [](Bytes&) {
         }},
        {"Grown",
         [](Bytes& bytes) {
             bytes.resize(bytes.capacity() + 1);
         }},
        {"ShrunkToFit",
         [](Bytes& bytes) {
             bytes.resize(4);
             bytes.shrink_to_fit();
         }},
        {"AssignedLarger",
         [](Bytes& bytes) {
             bytes = Bytes(bytes.capacity() + 64, 'x');
         }},
        {"MovedOver",
         [](Bytes& bytes) {
             bytes = Bytes(8, 'y');
         }},
        {"ClearedAndReleased",
         [](Bytes& bytes) {
             bytes.resize(bytes.size() / 2); // the marker's tail stays behind the end
             Bytes().swap(bytes);
         }},
    };
}

template <typename Bytes> bool markerFreed(const Release<Bytes>& release)
{
    FreedMemoryProbe probe(std::size_t{1} << 20);
    {
        Bytes bytes(kMarker.begin(), kMarker.end());
        release.act(bytes);
    }
    probe.stop();
    EXPECT_FALSE(probe.overflowed()) << release.name;
    return probe.sawFreed(kMarker);
}

TEST(SecretBytes, EveryReleasedBlockIsWipedFirst)
{
    for (const Release<SecretBytes>& release : releases<SecretBytes>())
        EXPECT_FALSE(markerFreed(release)) << release.name;
    // The same steps on ordinary bytes leave the marker behind: the probe sees it.
    for (const Release<ByteSet>& release : releases<ByteSet>())
        EXPECT_TRUE(markerFreed(release)) << release.name;
}

TEST(SecretBytes, TakeSecretWipesTheOriginal)
{
    ByteSet plain = kMarker;
    const Byte* const block = plain.data();
    const std::size_t capacity = plain.capacity();
    const SecretBytes secret = takeSecret(std::move(plain));
    EXPECT_EQ(ByteSet(secret.begin(), secret.end()), kMarker);
    // The original's block is still its own, and holds nothing now.
    ASSERT_EQ(plain.data(), block);
    EXPECT_TRUE(plain.empty());
    EXPECT_EQ(ByteSet(block, block + capacity), ByteSet(capacity, 0));
}

} // namespace
} // namespace corvane
