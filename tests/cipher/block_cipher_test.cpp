/*
 * Tests BlockCipher against known AES answers, taken from a vector file and from FIPS-197, on the
 * table engine and, where the processor has them, on the AES instructions. It checks that the
 * key-size selector and the key material pick the round count, and that single-block calls change
 * only their sixteen bytes and refuse bad offsets or a missing key. It also checks that the buffer
 * calls encrypt whole blocks under a key made from the zero-filled password, with zero padding.
 * Finally, it checks that round keys are gone once a buffer call or a BlockCipherKey scope ends.
 */
#include "cipher/block_cipher.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "block_cipher_internals.h"
#include "support/vector_file.h"

namespace corvane {
namespace {

using test::fromHex;

// Returns a followed by b as a new set. The tests use it to build key material that is longer than
// a FIPS key or spells one out in full.
ByteSet concat(ByteView a, ByteView b)
{
    ByteSet joined(a.begin(), a.end());
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

struct AesVector
{
    int bits;
    ByteSet key;
    ByteSet plain;
    ByteSet cipher;
    // This is the vector file's line number, shown through SCOPED_TRACE so that a failing row can
    // be found.
    int line;
};

// tests/data/aes.vec: "bits key plaintext ciphertext" per line.
std::vector<AesVector> loadAesVectors()
{
    std::vector<AesVector> vectors;
    for (const test::VectorLine& line : test::readVectorFile("aes.vec")) {
        const auto& field = line.fields;
        EXPECT_EQ(field.size(), 4u) << "aes.vec line " << line.number;
        // A row with the wrong field count fails the test but is skipped, so the remaining rows
        // still run. std::stoi throws on a non-numeric bits field.
        if (field.size() == 4) {
            vectors.push_back({std::stoi(field[0]), fromHex(field[1]), fromHex(field[2]),
                               fromHex(field[3]), line.number});
        }
    }
    return vectors;
}

// FIPS-197 Appendix C: the keys of C.1 and C.2 are prefixes of the key of C.3.
const ByteSet kFipsPlain = fromHex("00112233445566778899aabbccddeeff");
const ByteSet kFipsKey32 =
    fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
// The FIPS-197 keys for 192 and 128 bits are the first 24 and the first 16 bytes of the 256-bit
// key.
const ByteSet kFipsKey24(kFipsKey32.begin(), kFipsKey32.begin() + 24);
const ByteSet kFipsKey16(kFipsKey32.begin(), kFipsKey32.begin() + 16);
const ByteSet kFips128 = fromHex("69c4e0d86a7b0430d8cdb78070b4c55a");
const ByteSet kFips192 = fromHex("dda97ca4864cdfe06eaf70a0ec0d7191");
const ByteSet kFips256 = fromHex("8ea2b7ca516745bfeafc49904b496089");

// The engines this processor can run: the tables always, the AES instructions where present.
std::vector<BlockCipher::Engine> availableEngines()
{
    // The tables come first and are always present, so every test that loops over engines runs at
    // least once.
    std::vector<BlockCipher::Engine> engines{BlockCipher::Engine::Tables};
    if (BlockCipher::processorHasAesInstructions()) {
        engines.push_back(BlockCipher::Engine::AesInstructions);
    }
    return engines;
}

std::string engineName(BlockCipher::Engine engine)
{
    return engine == BlockCipher::Engine::Tables ? "tables" : "AES instructions";
}

TEST(BlockCipherTest, KnownAnswerVectorsEncryptAndDecryptOnEveryEngine)
{
    const std::vector<AesVector> vectors = loadAesVectors();
    ASSERT_FALSE(vectors.empty()) << "tests/data/aes.vec not read";
    for (const BlockCipher::Engine engine : availableEngines()) {
        SCOPED_TRACE(engineName(engine));
        BlockCipher cipher;
        ASSERT_TRUE(cipher.selectEngine(engine));
        for (const AesVector& v : vectors) {
            SCOPED_TRACE("aes.vec line " + std::to_string(v.line));
            cipher.setKey(v.key, v.bits);
            ByteSet block = v.plain;
            ASSERT_TRUE(cipher.encryptBlock(block, 0));
            EXPECT_EQ(block, v.cipher);
            ASSERT_TRUE(cipher.decryptBlock(block, 0));
            EXPECT_EQ(block, v.plain);

            // The same row as the whole of a buffer: the buffer loops run several blocks at
            // once and must give every block its single-block answer.
            ByteSet run;
            // 19 blocks make two groups of 8 plus 3, or one group of 16 plus 3, so both the
            // grouped loop and the leftover blocks are exercised.
            for (int copy = 0; copy < 19; ++copy) {
                run.insert(run.end(), v.plain.begin(), v.plain.end());
            }
            ByteSet expected;
            for (int copy = 0; copy < 19; ++copy) {
                expected.insert(expected.end(), v.cipher.begin(), v.cipher.end());
            }
            // The buffer calls take 0 to mean AES-256, so the row's 256 is mapped to 0, while 128
            // and 192 pass through unchanged.
            const std::int32_t keyBits = v.bits == 256 ? 0 : v.bits;
            cipher.encryptBuffer(run, v.key, keyBits);
            EXPECT_EQ(run, expected);
            ASSERT_TRUE(cipher.decryptBuffer(run, v.key, keyBits));
            // The run is a whole number of blocks, so decryption adds no padding. Only the first
            // and last blocks are compared, since the whole ciphertext was checked above.
            EXPECT_EQ(run.size(), 19 * v.plain.size());
            EXPECT_EQ(ByteSet(run.begin(), run.begin() + 16), v.plain);
            EXPECT_EQ(ByteSet(run.end() - 16, run.end()), v.plain);
        }
    }
}

TEST(BlockCipherTest, EnginesAgreeOnBuffersOfEveryLengthAroundTheirLanes)
{
    if (!BlockCipher::processorHasAesInstructions()) {
        GTEST_SKIP() << "this processor has no AES instructions: the tables run alone";
    }
    BlockCipher tables;
    ASSERT_TRUE(tables.selectEngine(BlockCipher::Engine::Tables));
    BlockCipher instructions;
    ASSERT_TRUE(instructions.selectEngine(BlockCipher::Engine::AesInstructions));
    const ByteView password = asBytes("lane check");
    // Lengths below, at and past one and two groups of blocks in flight (8 blocks, or 16 where
    // the processor has the 512-bit AES instructions), and partial blocks.
    for (std::size_t length = 0; length <= 16 * 34 + 1; length += 7) {
        SCOPED_TRACE(length);
        ByteSet plain(length);
        for (std::size_t i = 0; i < length; ++i) {
            // i * 131 + 17 wraps modulo 256. It advances 48 per block, so neighbouring blocks
            // differ and a misplaced block would show.
            plain[i] = static_cast<Byte>(i * 131 + 17);
        }
        for (const std::int32_t keyBits : {0, 128, 192}) {
            ByteSet a = plain;
            ByteSet b = plain;
            tables.encryptBuffer(a, password, keyBits);
            instructions.encryptBuffer(b, password, keyBits);
            ASSERT_EQ(a, b) << keyBits;
            ASSERT_TRUE(instructions.decryptBuffer(a, password, keyBits));
            ASSERT_TRUE(tables.decryptBuffer(b, password, keyBits));
            EXPECT_EQ(a, b);
            // The decrypted buffer still carries the zero padding, so only the first length bytes
            // are compared with the plaintext.
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), a.begin()));
        }
    }
}

TEST(BlockCipherTest, EngineSelection)
{
    BlockCipher cipher;
    const bool present = BlockCipher::processorHasAesInstructions();
    // A fresh cipher picks the instructions whenever the processor has them.
    EXPECT_EQ(cipher.engine(),
              present ? BlockCipher::Engine::AesInstructions : BlockCipher::Engine::Tables);
    EXPECT_TRUE(cipher.selectEngine(BlockCipher::Engine::Tables));
    EXPECT_EQ(cipher.engine(), BlockCipher::Engine::Tables);
    EXPECT_EQ(cipher.selectEngine(BlockCipher::Engine::AesInstructions), present);

    // Tables from another S-box are not AES: the instructions must not stand in for them.
    ByteSet reversed(256);
    for (std::size_t u = 0; u < 256; ++u) {
        reversed[u] = static_cast<Byte>(255 - u);
    }
    // buildTables with another S-box forces the tables, and from then on the instructions are
    // refused, since the hardware computes only the AES S-box.
    cipher.buildTables(reversed);
    EXPECT_EQ(cipher.engine(), BlockCipher::Engine::Tables);
    EXPECT_FALSE(cipher.selectEngine(BlockCipher::Engine::AesInstructions));
}

TEST(BlockCipherTest, TablesDerivedAtConstruction)
{
    const BlockCipher cipher;
    const auto& te = BlockCipherInternals::encTable(cipher);
    const auto& td = BlockCipherInternals::decTable(cipher);
    EXPECT_EQ(te[0], 0xa56363c6u);   // Te0[0]: c6 63 63 a5 from the low byte up
    EXPECT_EQ(te[256], 0x6363c6a5u); // Te1[0]: a5 c6 63 63
    EXPECT_EQ(td[0], 0x50a7f451u);   // Td0[0]: 51 f4 a7 50
    // invSbox[sbox[u]] == u, reading sbox[u] from byte 1 of Te0[u].
    for (unsigned u = 0; u < 256; ++u) {
        const Byte s = static_cast<Byte>(te[u] >> 8);
        EXPECT_EQ(BlockCipherInternals::invSbox(cipher)[s], u) << u;
    }
    // No key has been set, so the round count is 0 and both schedules are empty. This is the state
    // that RoundKeysAreWipedAfterUse expects after each piece of work.
    EXPECT_EQ(BlockCipherInternals::rounds(cipher), 0);
    EXPECT_TRUE(BlockCipherInternals::encKeys(cipher).empty());
    EXPECT_TRUE(BlockCipherInternals::decKeys(cipher).empty());
}

// The round keys, as secret as the password they come from, do not outlive the work that
// needed them, with either engine.
TEST(BlockCipherTest, RoundKeysAreWipedAfterUse)
{
    for (const BlockCipher::Engine engine :
         {BlockCipher::Engine::Tables, BlockCipher::Engine::AesInstructions}) {
        BlockCipher cipher;
        // An engine this processor cannot run is skipped, so the loop covers only what can be
        // selected.
        if (!cipher.selectEngine(engine)) {
            continue;
        }
        const auto expectNoKey = [&](const char* after) {
            EXPECT_EQ(BlockCipherInternals::rounds(cipher), 0) << after;
            EXPECT_TRUE(BlockCipherInternals::encKeys(cipher).empty()) << after;
            EXPECT_TRUE(BlockCipherInternals::decKeys(cipher).empty()) << after;
            ByteSet block(16, 0);
            // An unkeyed cipher refuses encryptBlock, so false here shows the key is unusable, not
            // just absent from the internals.
            EXPECT_FALSE(cipher.encryptBlock(block, 0)) << after << ": still keyed";
        };
        const ByteSet original(100, 7);
        ByteSet data = original;
        cipher.encryptBuffer(data, asBytes("secret"));
        expectNoKey("encryptBuffer");
        ASSERT_TRUE(cipher.decryptBuffer(data, asBytes("secret")));
        expectNoKey("decryptBuffer");
        // Decryption keeps the 12 zero bytes that pad 100 up to 112, so the data is cut back
        // before comparing.
        data.resize(original.size());
        EXPECT_EQ(data, original);
        {
            // BlockCipherKey keys the cipher for its scope. Key size 0 means AES-256, hence 14
            // rounds, and leaving the scope must wipe the schedule.
            const BlockCipherKey key(cipher, asBytes("secret"), 0);
            EXPECT_EQ(BlockCipherInternals::rounds(cipher), 14);
        }
        expectNoKey("a keyed piece of work");
    }
}

TEST(BlockCipherTest, KeySizeSelectorAndKeyMaterialLength)
{
    struct Case
    {
        const char* name;
        std::int32_t keyBits;
        ByteSet material;
        int rounds;
        ByteSet expected; // FIPS plaintext enciphered
    };
    const ByteSet zeros16(16, 0);
    const Case cases[] = {
        {"128, 16 bytes", 128, kFipsKey16, 10, kFips128},
        {"256, 32 bytes", 256, kFipsKey32, 14, kFips256},
        {"192, 24 bytes", 192, kFipsKey24, 12, kFips192},
        {"0, 32 bytes", 0, kFipsKey32, 14, kFips256},
        {"64 selects AES-256", 64, kFipsKey32, 14, kFips256},
        {"128, longer material ignored", 128, kFipsKey32, 10, kFips128},
        {"192, longer material ignored", 192, kFipsKey32, 12, kFips192},
        {"0, 40 bytes", 0, concat(kFipsKey32, fromHex("ffeeddccbbaa9988")), 14, kFips256},
        // AES-256 under 000102..0f followed by sixteen zero bytes.
        {"0, 16 bytes zero-filled", 0, kFipsKey16, 14, fromHex("c976274dba02fb5dc55878e448c39b8c")},
        {"0, same key spelled out", 0, concat(kFipsKey16, zeros16), 14,
         fromHex("c976274dba02fb5dc55878e448c39b8c")},
        // AES-256 under the all-zero key.
        {"0, empty material", 0, {}, 14, fromHex("1c060f4c9e7ea8d6ca961a2d64c05c18")},
    };
    // One instance throughout: every setKey must replace the previous schedule entirely, also
    // when the new one is shorter.
    BlockCipher cipher;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cipher.setKey(c.material, c.keyBits);
        EXPECT_EQ(BlockCipherInternals::rounds(cipher), c.rounds);
        // A schedule holds 4 words per round plus 4 for the initial key: 44 words for 10 rounds,
        // 52 for 12 and 60 for 14.
        const std::size_t words = 4 * static_cast<std::size_t>(c.rounds + 1);
        EXPECT_EQ(BlockCipherInternals::encKeys(cipher).size(), words);
        EXPECT_EQ(BlockCipherInternals::decKeys(cipher).size(), words);
        ByteSet block = kFipsPlain;
        ASSERT_TRUE(cipher.encryptBlock(block, 0));
        EXPECT_EQ(block, c.expected);
        ASSERT_TRUE(cipher.decryptBlock(block, 0));
        EXPECT_EQ(block, kFipsPlain);
    }
}

TEST(BlockCipherTest, BlockAtAnyOffsetChangesOnlyItsSixteenBytes)
{
    BlockCipher cipher;
    cipher.setKey(kFipsKey32, 256);
    // Offsets 5 and 24 are not multiples of 16, and 24 places the block on the last 16 of the 40
    // bytes.
    for (const std::int64_t offset : {0, 5, 16, 24}) {
        SCOPED_TRACE(offset);
        ByteSet data(40);
        for (std::size_t i = 0; i < data.size(); ++i) {
            // The surrounding bytes count up from 0xa0, so any write outside the block changes the
            // comparison.
            data[i] = static_cast<Byte>(0xa0 + i);
        }
        std::copy(kFipsPlain.begin(), kFipsPlain.end(), data.begin() + offset);
        ByteSet expected = data;
        std::copy(kFips256.begin(), kFips256.end(), expected.begin() + offset);

        const ByteSet before = data;
        ASSERT_TRUE(cipher.encryptBlock(data, offset));
        EXPECT_EQ(data, expected);
        ASSERT_TRUE(cipher.decryptBlock(data, offset));
        EXPECT_EQ(data, before);
    }
}

TEST(BlockCipherTest, BlockCallsRefusedWithoutKeyOrOutsideData)
{
    const ByteSet original = fromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
    BlockCipher unkeyed;
    ByteSet data = original;
    EXPECT_FALSE(unkeyed.encryptBlock(data, 0));
    EXPECT_FALSE(unkeyed.decryptBlock(data, 0));
    EXPECT_EQ(data, original);

    BlockCipher cipher;
    cipher.setKey(kFipsKey16, 128);
    struct Case
    {
        std::size_t size;
        std::int64_t offset;
    };
    // -1 lies before the start, and 9 and 24 leave fewer than 16 bytes (9 + 16 = 25 > 24). Sizes
    // 15 and 0 cannot hold a block at all. The int64 extremes must be refused too, not wrapped
    // into range.
    const Case cases[] = {
        {24, -1},
        {24, 9},
        {24, 24},
        {15, 0},
        {0, 0},
        {24, std::numeric_limits<std::int64_t>::max()},
        {24, std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " offset " << c.offset);
        // Each case uses the first size bytes of the 24-byte original.
        ByteSet shortData(original.begin(), original.begin() + c.size);
        const ByteSet before = shortData;
        EXPECT_FALSE(cipher.encryptBlock(shortData, c.offset));
        EXPECT_FALSE(cipher.decryptBlock(shortData, c.offset));
        EXPECT_EQ(shortData, before);
    }
}

TEST(BlockCipherTest, EncryptBufferIsAes256EcbWithZeroFilledPasswordKey)
{
    // Independent reference: AES-256-ECB, key "secret" plus 26 zero bytes, over the 17 bytes
    // below plus 15 zero bytes of padding.
    const ByteSet expected =
        fromHex("5c050de4455b1296ae28e6fe7b13ff9b9103b11483cd6d3ffad8eac3ddcf5356");
    BlockCipher cipher;
    ByteSet data = toByteSet("Seventeen bytes!!");
    // With no key size given, the result matches the AES-256 reference above, under the password
    // padded with zeros to 32 bytes.
    cipher.encryptBuffer(data, asBytes("secret"));
    EXPECT_EQ(data, expected);

    // Only the first 32 password bytes count.
    const std::string longPassword(32, 'p');
    ByteSet a = toByteSet("the same data for both");
    ByteSet b = a;
    cipher.encryptBuffer(a, asBytes(longPassword));
    cipher.encryptBuffer(b, asBytes(longPassword + "and more"));
    // The two passwords share their first 32 bytes, so their outputs must be equal.
    EXPECT_EQ(a, b);
}

TEST(BlockCipherTest, BufferRoundTripKeepsZeroPadding)
{
    struct Case
    {
        std::size_t length;
        std::size_t padded;
    };
    // Lengths round up to a multiple of 16: 11 becomes 16, 17 becomes 32 and 100 becomes 112. An
    // empty buffer stays empty, and exact multiples gain no block.
    const Case cases[] = {{0, 0}, {11, 16}, {16, 16}, {17, 32}, {100, 112}, {4096, 4096}};
    BlockCipher cipher;
    const ByteView password = asBytes("\xc3\xdc\xc2\xeb pass"); // GBK bytes pass as they are
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ByteSet plain(c.length);
        for (std::size_t i = 0; i < plain.size(); ++i) {
            plain[i] = static_cast<Byte>(i * 7 + 1);
        }
        ByteSet data = plain;
        cipher.encryptBuffer(data, password);
        ASSERT_EQ(data.size(), c.padded);

        // The buffer loop handles several blocks at once; each must match a lone block, here
        // enciphered by the tables whatever engine the buffer used.
        ByteSet padded = plain;
        padded.resize(c.padded, 0);
        ByteSet blockwise = padded;
        BlockCipher tables;
        ASSERT_TRUE(tables.selectEngine(BlockCipher::Engine::Tables));
        // Key size 0 with the password builds the same key as the buffer call, as the zero-filled
        // reference test shows.
        tables.setKey(password, 0);
        for (std::size_t offset = 0; offset < blockwise.size(); offset += 16) {
            ASSERT_TRUE(tables.encryptBlock(blockwise, static_cast<std::int64_t>(offset)));
        }
        EXPECT_EQ(data, blockwise);

        EXPECT_TRUE(cipher.decryptBuffer(data, password));
        // Decryption returns the zero padding as well, so the result equals the padded plaintext,
        // not the original one.
        EXPECT_EQ(data, padded);
    }
}

TEST(BlockCipherTest, DecryptBufferRefusesPartialBlocks)
{
    BlockCipher cipher;
    // Lengths that are not multiples of 16 are refused before any byte changes.
    for (const std::size_t length : {1u, 15u, 17u, 33u}) {
        SCOPED_TRACE(length);
        ByteSet data(length, 0x5a);
        const ByteSet before = data;
        EXPECT_FALSE(cipher.decryptBuffer(data, asBytes("secret")));
        EXPECT_EQ(data, before);
    }
}

TEST(BlockCipherTest, DecimalListAndHexConversions)
{
    // Every byte is followed by a comma, including the last one, so an empty input gives an empty
    // string.
    EXPECT_EQ(BlockCipher::bytesToDecimalList(ByteSet{1, 2, 255}), "1,2,255,");
    EXPECT_EQ(BlockCipher::bytesToDecimalList(ByteSet{0}), "0,");
    EXPECT_EQ(BlockCipher::bytesToDecimalList(ByteSet{}), "");

    struct Case
    {
        std::string_view text;
        ByteSet bytes;
    };
    const Case cases[] = {
        {"4a6B", {0x4a, 0x6b}}, {"", {}},
        {"00fF", {0x00, 0xff}}, {"4a6", {0x4a}}, // the unpaired last character is ignored
        {"g0", {0x00}},                          // lenient: 'g' reads as 16, and 16 * 16 wraps to 0
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlockCipher::hexToBytes(c.text), c.bytes) << c.text;
    }
}

} // namespace
} // namespace corvane
