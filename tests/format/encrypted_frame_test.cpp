#include "format/encrypted_frame.h"

#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "cipher/data_encryption.h"
#include "support/side_threads.h"

namespace corvane {
namespace {

// Each check block costs an Argon2id hash; the tests reuse these passwords.
const ByteView kAbc = asBytes("abc");
const ByteView kAbcd = asBytes("abcd");

TEST(CheckBlock, IsTheStartOfAnArgon2idHashWithAFixedSalt)
{
    std::array<Byte, 16> salt{};
    crypto_generichash(salt.data(), salt.size(), asBytes(CHECK_BLOCK_KEY).data(),
                       CHECK_BLOCK_KEY.size(), nullptr, 0);
    std::array<Byte, 64> hash{};
    ASSERT_EQ(crypto_pwhash(hash.data(), hash.size(), "abc", 3, salt.data(), 3, 64 * 1024 * 1024,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    const ByteSet expected(hash.begin(), hash.begin() + 3);
    EXPECT_EQ(checkBlock(kAbc), expected);

    // Keys hash it once, however many threads ask at once, and whether or not it was started
    // ahead on a thread of its own; without a thread to be had, starting it computes it.
    enum class Start { No, Beside, NoThread };
    for (const Start start : {Start::No, Start::Beside, Start::NoThread}) {
        SCOPED_TRACE(static_cast<int>(start));
        PasswordKeys keys = PasswordKeys::forFolderFiles(kAbc);
        if (start == Start::No) {
            EXPECT_EQ(keys.readyCheckBlock(), std::nullopt);
        } else if (start == Start::Beside) {
            keys.startCheckBlock();
        } else {
            const test::SideThreadLimit none(0);
            keys.startCheckBlock();
            EXPECT_EQ(keys.readyCheckBlock(), expected);
        }
        std::vector<std::thread> askers;
        std::vector<ByteSet> answers(4);
        for (ByteSet& answer : answers) {
            askers.emplace_back([&keys, &answer] { answer = keys.checkBlock(); });
        }
        for (std::thread& asker : askers) {
            asker.join();
        }
        EXPECT_EQ(answers, std::vector<ByteSet>(4, expected));
        EXPECT_EQ(keys.readyCheckBlock(), expected);
        EXPECT_EQ(keys.folderCheckBlock(), joinBytes({expected, asBytes(FOLDER_CHECK_SEPARATOR)}));
        EXPECT_EQ(keys.hashCount(), 1U);
    }
}

TEST(CheckBlock, HasOneBytePerPasswordByteAndHidesThePassword)
{
    // Two GBK characters ("密码"): two bytes each.
    const ByteSet chinese = {0xC3, 0xDC, 0xC2, 0xEB};
    EXPECT_EQ(checkBlock(chinese).size(), 4U);

    // A keystream mask would make these differ only where the passwords do.
    const ByteSet abcd = checkBlock(kAbcd);
    const ByteSet abce = checkBlock(asBytes("abce"));
    ASSERT_EQ(abcd.size(), 4U);
    EXPECT_FALSE(std::equal(abcd.begin(), abcd.begin() + 3, abce.begin()));

    // Longer than one hash output: still one byte per password byte.
    const ByteSet longPassword(70, 'x');
    const ByteSet block = checkBlock(longPassword);
    EXPECT_EQ(block.size(), 70U);
    EXPECT_NE(block, longPassword);

    EXPECT_TRUE(checkBlock({}).empty());
}

TEST(Frame, RecognisesTheMarkerAnywhere)
{
    const ByteSet marked = joinBytes({asBytes("plain text "), asBytes(KIND_MARKER), asBytes("!")});
    EXPECT_TRUE(isEncryptedImage(marked));
    EXPECT_FALSE(isEncryptedImage(asBytes(KIND_MARKER.substr(0, 63))));
    EXPECT_FALSE(isEncryptedImage({}));
}

TEST(Frame, PasswordTestTellsFrameAFromFrameB)
{
    const ByteSet frameA =
        joinBytes({asBytes(KIND_MARKER), checkBlock(kAbc), asBytes(CHECK_SEPARATOR), asBytes("x")});
    const ByteSet frameB = joinBytes({asBytes(KIND_MARKER), asBytes(STANDARD_MODE_MARKER),
                                      folderCheckBlock(kAbc), asBytes("x")});
    ASSERT_EQ(folderCheckBlock(kAbc).size(), 3U + FOLDER_CHECK_SEPARATOR.size());

    EXPECT_TRUE(passwordMatches(frameA, kAbc));
    EXPECT_FALSE(passwordMatches(frameA, kAbcd));

    EXPECT_TRUE(isEncryptedImage(frameB));
    EXPECT_FALSE(passwordMatches(frameB, kAbc));

    // The empty block would match every frame A separator.
    EXPECT_FALSE(passwordMatches(frameA, {}));
}

} // namespace
} // namespace corvane
