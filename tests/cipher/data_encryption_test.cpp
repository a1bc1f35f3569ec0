#include "cipher/data_encryption.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <sodium.h>

namespace corvane {
namespace {

// Every Argon2id hash costs a noticeable fraction of a second: the tests share this password
// and its keys.
constexpr std::string_view kPassword = "layer-test-password";

EnvelopeKeys& sharedKeys()
{
    static EnvelopeKeys keys(asBytes(kPassword));
    return keys;
}

ByteSet patternBytes(std::size_t size)
{
    ByteSet bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<Byte>((i * 131 + 7) ^ (i >> 8));
    }
    return bytes;
}

std::uint32_t le32(const ByteSet& bytes, std::size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void putLe32(ByteSet& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<Byte>(value >> (8 * i));
    }
}

TEST(DataEncryption, RoundTripsEverySizeWithAndWithoutNestedFlag)
{
    for (const std::size_t size : {0UL, 1UL, 5UL, 16UL, 1024UL * 1024UL}) {
        for (const bool nested : {false, true}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " nested " << nested);
            const ByteSet plain = patternBytes(size);
            ByteSet data = plain;
            EncryptData(data, sharedKeys(), nested);

            ASSERT_EQ(data.size(), size + kEnvelopeOverhead);
            EXPECT_EQ(asText(ByteView(data).first(4)), "CVD1");
            EXPECT_EQ(data[4], 1);
            EXPECT_EQ(data[5], nested ? 1 : 0);
            EXPECT_EQ(le32(data, 6), kArgonPasses);
            EXPECT_EQ(le32(data, 10), kArgonMemoryKiB);
            if (size >= 16) {
                EXPECT_FALSE(containsBytes(data, ByteView(plain).first(16)));
            }

            const LayerResult result = DecryptData(data, sharedKeys());
            EXPECT_EQ(result.status, LayerStatus::Ok);
            EXPECT_EQ(result.nested, nested);
            EXPECT_EQ(data, plain);
        }
    }
}

// Keys write every envelope with one salt and hash it once; other keys of the same password
// draw a salt of their own and derive the key of a salt they meet once, ahead or when opening.
TEST(DataEncryption, KeysHashEachSaltOnce)
{
    const ByteView password = asBytes("hashed-once");
    EnvelopeKeys keys(password);
    ByteSet first = patternBytes(40);
    ByteSet second = patternBytes(40);
    EncryptData(first, keys);
    EncryptData(second, keys, true);
    EXPECT_EQ(keys.hashCount(), 1U);
    EXPECT_TRUE(std::equal(first.begin() + 14, first.begin() + 30, keys.writeSalt().begin()));
    EXPECT_TRUE(std::equal(second.begin() + 14, second.begin() + 30, keys.writeSalt().begin()));
    EXPECT_FALSE(std::equal(first.begin() + 30, first.begin() + 54, second.begin() + 30))
        << "a fresh nonce per envelope";

    EnvelopeKeys reader(password);
    EXPECT_NE(reader.writeSalt(), keys.writeSalt());
    EXPECT_FALSE(reader.deriveFor(patternBytes(kEnvelopeHeaderSize)));
    EXPECT_EQ(reader.hashCount(), 0U) << "a header that is refused costs no hash";
    EXPECT_TRUE(reader.deriveFor(first));
    EXPECT_EQ(reader.hashCount(), 1U);
    for (ByteSet* envelope : {&first, &second}) {
        EXPECT_EQ(DecryptData(*envelope, reader).status, LayerStatus::Ok);
        EXPECT_EQ(*envelope, patternBytes(40));
    }
    EXPECT_EQ(reader.hashCount(), 1U);
    EXPECT_TRUE(reader.deriveForWriting());
    EXPECT_EQ(reader.hashCount(), 2U);
}

// The cost of the key is chosen per envelope and recorded in its header, which the reader
// follows: a built-in password's envelope is keyed at libsodium's minimum, and one key of the
// same password at another cost is a key of its own. A cost no reader accepts is refused.
TEST(DataEncryption, WritesTheChosenCostAndReadsItBack)
{
    const ByteView password = asBytes("cost-per-envelope");
    const ByteSet plain = patternBytes(100);
    const struct
    {
        EnvelopeCost cost;
        std::uint32_t passes;
        std::uint32_t memoryKiB;
    } cases[] = {{kBuiltInPasswordCost, crypto_pwhash_OPSLIMIT_MIN,
                  static_cast<std::uint32_t>(crypto_pwhash_MEMLIMIT_MIN / 1024)},
                 {kPasswordCost, 3, 64 * 1024}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passes);
        ByteSet data = plain;
        EnvelopeKeys keys(password, c.cost);
        EXPECT_EQ(keys.writeCost().passes, c.passes);
        EncryptData(data, keys);
        EXPECT_EQ(le32(data, 6), c.passes);
        EXPECT_EQ(le32(data, 10), c.memoryKiB);

        std::array<Byte, 32> key{};
        ASSERT_EQ(crypto_pwhash(key.data(), key.size(),
                                reinterpret_cast<const char*>(password.data()), password.size(),
                                data.data() + 14, c.passes, std::size_t{c.memoryKiB} * 1024,
                                crypto_pwhash_ALG_ARGON2ID13),
                  0);
        ByteSet opened(plain.size());
        ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                      opened.data(), nullptr, data.data() + 54, plain.size(),
                      data.data() + 54 + plain.size(), data.data(), 54, data.data() + 30,
                      key.data()),
                  0);
        EXPECT_EQ(opened, plain);
        EXPECT_EQ(DecryptData(data, keys).status, LayerStatus::Ok);
        EXPECT_EQ(data, plain);
    }

    for (const EnvelopeCost refused : {EnvelopeCost{0, 8}, EnvelopeCost{4, 8}, EnvelopeCost{1, 4},
                                       EnvelopeCost{1, 64 * 1024 + 1}}) {
        EXPECT_THROW(EnvelopeKeys(password, refused), std::invalid_argument);
    }
}

// The envelope is standard XChaCha20-Poly1305 (IETF) keyed by Argon2id13: what the layer
// writes opens with libsodium's one-shot function, and what that function writes (with
// other Argon2id parameters in the header) opens with the layer.
TEST(DataEncryption, EnvelopeIsStandardXChaCha20Poly1305WithArgon2idKey)
{
    // Several internal pieces and a partial block; then a body large enough to be worked on
    // by several threads, whose share ends inside a piece.
    for (const std::size_t size : {100'003UL, 3UL * 1024 * 1024 + 5}) {
        SCOPED_TRACE(size);
        const ByteSet plain = patternBytes(size);
        ByteSet data = plain;
        EncryptData(data, sharedKeys());

        std::array<Byte, 32> key{};
        ASSERT_EQ(crypto_pwhash(key.data(), key.size(), kPassword.data(), kPassword.size(),
                                data.data() + 14, 3, 64 * 1024 * 1024,
                                crypto_pwhash_ALG_ARGON2ID13),
                  0);
        ByteSet opened(plain.size());
        ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                      opened.data(), nullptr, data.data() + 54, plain.size(),
                      data.data() + 54 + plain.size(), data.data(), 54, data.data() + 30,
                      key.data()),
                  0);
        EXPECT_EQ(opened, plain);

        // The reverse direction, with the smallest parameters a reader accepts.
        ByteSet foreign(kEnvelopeOverhead + plain.size());
        std::memcpy(foreign.data(), "CVD1\x01\x00", 6);
        putLe32(foreign, 6, 1);
        putLe32(foreign, 10, 8);
        randombytes_buf(foreign.data() + 14, 16 + 24);
        ASSERT_EQ(crypto_pwhash(key.data(), key.size(), kPassword.data(), kPassword.size(),
                                foreign.data() + 14, 1, 8 * 1024, crypto_pwhash_ALG_ARGON2ID13),
                  0);
        crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
            foreign.data() + 54, foreign.data() + 54 + plain.size(), nullptr, plain.data(),
            plain.size(), foreign.data(), 54, nullptr, foreign.data() + 30, key.data());
        const LayerResult result = DecryptData(foreign, sharedKeys());
        EXPECT_EQ(result.status, LayerStatus::Ok);
        EXPECT_FALSE(result.nested);
        EXPECT_EQ(foreign, plain);
    }
}

// Layers inside a larger buffer (a frame in front, bytes behind): the body moves to and from
// its envelope in the same pass that encrypts it, and the piece work runs exactly once on
// every byte of the plaintext, from any thread.
TEST(DataEncryption, EnvelopesInsideABufferMoveTheirBodiesInTheirOwnPass)
{
    struct Case
    {
        std::size_t size, bodyAt, envelopeAt, plainAt;
    };
    constexpr std::size_t kBig = 2 * 1024 * 1024 + 33; // several threads
    const Case cases[] = {
        {1000, 0, 150, 0},     // a frame's room made in front
        {kBig, 0, 150, 0},     // the same on several threads
        {kBig, 204, 150, 204}, // an outer layer: in place
        {kBig, 0, 150, 7},     // opened further down than it was
        {kBig, 0, 20'000, 0},  // farther than a piece
        {0, 0, 150, 0},        // nothing
    };
    // The work: each byte XOR a function of its place in the body; applying it twice undoes it.
    const LayerPieceWork mark = [](std::span<Byte> piece, std::uint64_t offset) {
        for (std::size_t i = 0; i < piece.size(); ++i) {
            piece[i] ^= static_cast<Byte>((offset + i) * 7 + 1);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " from " << c.bodyAt << " into "
                                        << c.envelopeAt << " back to " << c.plainAt);
        const ByteSet plain = patternBytes(c.size);
        const std::size_t end = c.envelopeAt + c.size + kEnvelopeOverhead;
        ByteSet buffer(end + 10, 0xEE);
        std::copy(plain.begin(), plain.end(), buffer.begin() + c.bodyAt);
        encryptDataAt(buffer, c.bodyAt, c.size, c.envelopeAt, sharedKeys(), false, mark);
        EXPECT_EQ(ByteSet(buffer.begin() + static_cast<std::ptrdiff_t>(end), buffer.end()),
                  ByteSet(10, 0xEE))
            << "past the envelope";

        // The envelope alone is an ordinary one around the worked-on plaintext.
        ByteSet envelope(buffer.begin() + c.envelopeAt, buffer.begin() + end);
        ASSERT_EQ(DecryptData(envelope, sharedKeys()).status, LayerStatus::Ok);
        mark(envelope, 0);
        EXPECT_EQ(envelope, plain);

        ASSERT_EQ(nestedFlagOf(ByteView(buffer).subspan(c.envelopeAt)), false);
        const LayerResult opened =
            decryptDataAt(buffer, c.envelopeAt, end - c.envelopeAt, c.plainAt, sharedKeys(), mark);
        ASSERT_EQ(opened.status, LayerStatus::Ok);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), buffer.begin() + c.plainAt));
    }
    ByteSet damaged(2000);
    encryptDataAt(damaged, 0, 1000, 150, sharedKeys());
    damaged[150 + 54 + 999] ^= 1;
    const ByteSet before = damaged;
    EXPECT_EQ(decryptDataAt(damaged, 150, 1000 + kEnvelopeOverhead, 0, sharedKeys()).status,
              LayerStatus::NotAuthentic);
    EXPECT_EQ(damaged, before) << "nothing is written before the tag is checked";
    EXPECT_EQ(nestedFlagOf(ByteView(damaged).first(kEnvelopeOverhead - 1)), std::nullopt);
}

struct Damage
{
    std::string name;
    ByteSet bytes;
    LayerStatus expected;
};

TEST(DataEncryption, DamagedOrForeignEnvelopesAreRefusedAndLeftUnchanged)
{
    ByteSet envelope = patternBytes(100);
    EncryptData(envelope, sharedKeys());

    const auto flipped = [&](std::size_t at, Byte mask) {
        ByteSet bytes = envelope;
        bytes[at] ^= mask;
        return bytes;
    };
    const auto withField = [&](std::size_t at, std::uint32_t value) {
        ByteSet bytes = envelope;
        putLe32(bytes, at, value);
        return bytes;
    };
    const auto truncated = [&](std::size_t size) {
        return ByteSet(envelope.begin(), envelope.begin() + static_cast<std::ptrdiff_t>(size));
    };
    ByteSet trailing = envelope;
    trailing.push_back(0);

    using enum LayerStatus;
    const std::vector<Damage> cases = {
        {"magic", flipped(0, 0x01), NotEnvelope},
        {"version", flipped(4, 0x01), NotEnvelope},
        {"unknown flag", flipped(5, 0x02), NotEnvelope},
        {"nested flag", flipped(5, 0x01), NotAuthentic},
        {"passes", flipped(6, 0x01), NotAuthentic},
        {"memory", withField(10, kArgonMemoryKiB / 2), NotAuthentic},
        {"salt", flipped(14, 0x80), NotAuthentic},
        {"nonce", flipped(53, 0x01), NotAuthentic},
        {"body", flipped(54, 0x01), NotAuthentic},
        {"tag", flipped(envelope.size() - 1, 0x80), NotAuthentic},
        {"trailing garbage", trailing, NotAuthentic},
        {"tag cut short", truncated(envelope.size() - 1), NotAuthentic},
        {"empty", truncated(0), NotEnvelope},
        {"cut after magic", truncated(4), NotEnvelope},
        {"cut after version", truncated(5), NotEnvelope},
        {"cut after flags", truncated(6), NotEnvelope},
        {"cut after passes", truncated(10), NotEnvelope},
        {"cut after memory", truncated(14), NotEnvelope},
        {"cut after salt", truncated(30), NotEnvelope},
        {"cut after nonce", truncated(54), NotEnvelope},
        {"no room for the tag", truncated(69), NotEnvelope},
        {"foreign bytes", patternBytes(300), NotEnvelope},
        {"zero passes", withField(6, 0), NotEnvelope},
        // More work than the writer asks for is refused unhashed: a reader never spends more.
        {"four passes", withField(6, 4), NotEnvelope},
        {"ten passes", withField(6, 10), NotEnvelope},
        {"huge passes", withField(6, 0xFFFFFFFF), NotEnvelope},
        {"7 KiB", withField(10, 7), NotEnvelope},
        {"64 MiB + 1 KiB", withField(10, 64 * 1024 + 1), NotEnvelope},
        {"1 GiB", withField(10, 1024 * 1024), NotEnvelope},
        {"huge memory", withField(10, 0xFFFFFFFF), NotEnvelope},
    };
    for (const Damage& damage : cases) {
        SCOPED_TRACE(damage.name);
        ByteSet data = damage.bytes;
        const std::uint64_t hashesBefore = sharedKeys().hashCount();
        const LayerResult result = DecryptData(data, sharedKeys());
        EXPECT_EQ(result.status, damage.expected);
        EXPECT_EQ(data, damage.bytes);
        if (damage.expected == NotEnvelope) {
            EXPECT_EQ(sharedKeys().hashCount(), hashesBefore) << "refused only after hashing";
        }
    }

    ByteSet data = envelope;
    EnvelopeKeys wrong(asBytes("wrong password"));
    EXPECT_EQ(DecryptData(data, wrong).status, NotAuthentic);
    EXPECT_EQ(data, envelope);
}

TEST(DataEncryption, RemovesExactlyTheAnnouncedLayersUpToTheBound)
{
    const ByteSet plain = patternBytes(300);
    // An inner layer, then `outer` more, each marked as wrapping an envelope.
    const auto wrapped = [&](int outer) {
        ByteSet data = plain;
        EncryptData(data, sharedKeys());
        for (int layer = 0; layer < outer; ++layer) {
            EncryptData(data, sharedKeys(), true);
        }
        return data;
    };

    for (int layers = 1; layers <= kMaxEnvelopeLayers; ++layers) {
        SCOPED_TRACE(layers);
        ByteSet data = wrapped(layers - 1);
        std::vector<int> reported;
        EXPECT_TRUE(
            removeAllLayers(data, sharedKeys(), [&](int removed) { reported.push_back(removed); }));
        EXPECT_EQ(data, plain);
        EXPECT_EQ(reported.size(), static_cast<std::size_t>(layers));
        EXPECT_EQ(reported.back(), layers);
    }

    // More layers than any writer makes, a nested flag over plain content, a wrong password.
    ByteSet tooMany = wrapped(kMaxEnvelopeLayers);
    EXPECT_FALSE(removeAllLayers(tooMany, sharedKeys()));
    ByteSet falseFlag = plain;
    EncryptData(falseFlag, sharedKeys(), true);
    EXPECT_FALSE(removeAllLayers(falseFlag, sharedKeys()));
    ByteSet wrong = wrapped(1);
    EnvelopeKeys wrongKeys(asBytes("wrong password"));
    EXPECT_FALSE(removeAllLayers(wrong, wrongKeys));
}

} // namespace
} // namespace corvane
