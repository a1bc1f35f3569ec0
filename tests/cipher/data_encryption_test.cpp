#include "cipher/data_encryption.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "common/byte_stream.h"
#include "common/little_endian.h"

namespace corvane {
namespace {

constexpr std::string_view kPassword = "layer-test-password";

constexpr std::size_t kFull = kEnvelopeMessageSize;
constexpr std::size_t kSealed = kEnvelopeMessageSize + kEnvelopeMessageOverhead;
constexpr Byte kTagMessage = crypto_secretstream_xchacha20poly1305_TAG_MESSAGE;
constexpr Byte kTagFinal = crypto_secretstream_xchacha20poly1305_TAG_FINAL;

// The sizes around a message boundary: one short message, one full one and an empty FINAL,
// a full one and a short one, two full ones and an empty FINAL.
constexpr std::size_t kBoundarySizes[] = {0, 1, kFull - 1, kFull, kFull + 1, 2 * kFull};

// A full-cost hash takes a noticeable fraction of a second: the tests that do not look at the
// cost share keys at the built-in password's cost, whose hash is nearly free.
EnvelopeKeys& builtInKeys()
{
    static EnvelopeKeys keys(asBytes(kPassword), kBuiltInPasswordCost);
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

ByteSet sealed(const ByteSet& plain, bool nested = false, EnvelopeKeys& keys = builtInKeys())
{
    ByteSet data = plain;
    EncryptData(data, keys, nested);
    return data;
}

std::uint32_t le32(ByteView bytes, std::size_t at)
{
    return loadLe32(bytes.subspan(at).first<4>());
}

void putLe32(ByteSet& bytes, std::size_t at, std::uint32_t value)
{
    storeLe32(std::span(bytes).subspan(at).first<4>(), value);
}

// The first 30 bytes of a header (magic to salt), with room for the 24 that follow.
ByteSet headerStart(Byte version, bool nested, EnvelopeCost cost)
{
    ByteSet header(kEnvelopeHeaderSize);
    std::memcpy(header.data(), "CVD1", 4);
    header[4] = version;
    header[5] = nested ? 1 : 0;
    putLe32(header, 6, cost.passes);
    putLe32(header, 10, cost.memoryKiB);
    randombytes_buf(header.data() + 14, 16);
    return header;
}

using Key = std::array<Byte, 32>;

// The key of the envelope whose header starts at header, derived by libsodium alone.
Key keyOf(ByteView header, std::string_view password = kPassword)
{
    Key key{};
    EXPECT_EQ(crypto_pwhash(key.data(), key.size(), password.data(), password.size(),
                            header.data() + 14, le32(header, 6),
                            std::size_t{le32(header, 10)} * 1024, crypto_pwhash_ALG_ARGON2ID13),
              0);
    return key;
}

struct Message
{
    ByteView plain;
    Byte tag = kTagMessage;
};

// The messages a writer makes of plain: full ones tagged MESSAGE, then a short FINAL.
std::vector<Message> messagesOf(ByteView plain)
{
    std::vector<Message> messages;
    while (plain.size() >= kFull) {
        messages.push_back({plain.first(kFull), kTagMessage});
        plain = plain.subspan(kFull);
    }
    messages.push_back({plain, kTagFinal});
    return messages;
}

// A version 2 envelope sealed with libsodium's own calls: the first 30 bytes of header, a
// fresh stream header, then the messages as listed, whatever they are.
ByteSet sealStream(ByteView header, const Key& key, const std::vector<Message>& messages)
{
    ByteSet out(header.begin(), header.begin() + 30);
    out.resize(kEnvelopeHeaderSize);
    crypto_secretstream_xchacha20poly1305_state state;
    crypto_secretstream_xchacha20poly1305_init_push(&state, out.data() + 30, key.data());
    const ByteSet additional = out;
    bool first = true;
    for (const Message& message : messages) {
        const std::size_t at = out.size();
        out.resize(at + message.plain.size() + kEnvelopeMessageOverhead);
        crypto_secretstream_xchacha20poly1305_push(
            &state, out.data() + at, nullptr, message.plain.data(), message.plain.size(),
            first ? additional.data() : nullptr, first ? additional.size() : 0, message.tag);
        first = false;
    }
    return out;
}

// Opens a version 2 envelope with libsodium's own calls, as a reader that knows nothing of ours
// would: nullopt unless every message authenticates, the header is the first one's additional
// data, every message but the last is full and tagged MESSAGE, and the last is short and FINAL.
std::optional<ByteSet> openWithSodium(ByteView envelope, std::string_view password = kPassword)
{
    if (envelope.size() < kEnvelopeHeaderSize || envelope[4] != 2) {
        return std::nullopt;
    }
    const Key key = keyOf(envelope, password);
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, envelope.data() + 30, key.data()) !=
        0) {
        return std::nullopt;
    }
    ByteSet plain;
    std::vector<Byte> piece(kFull);
    ByteView rest = envelope.subspan(kEnvelopeHeaderSize);
    for (bool first = true;; first = false) {
        const std::size_t size = std::min(rest.size(), kSealed);
        unsigned long long pieceSize = 0;
        Byte tag = 0;
        if (size < kEnvelopeMessageOverhead ||
            crypto_secretstream_xchacha20poly1305_pull(
                &state, piece.data(), &pieceSize, &tag, rest.data(), size,
                first ? envelope.data() : nullptr, first ? kEnvelopeHeaderSize : 0) != 0) {
            return std::nullopt;
        }
        plain.insert(plain.end(), piece.begin(),
                     piece.begin() + static_cast<std::ptrdiff_t>(pieceSize));
        rest = rest.subspan(size);
        if (rest.empty()) {
            return tag == kTagFinal && size < kSealed ? std::optional(plain) : std::nullopt;
        }
        if (tag != kTagMessage) {
            return std::nullopt;
        }
    }
}

// Writes bytes into sink in pieces whose sizes cycle through pieces (one piece when empty),
// then finishes it; the first failure ends it.
StreamResult feed(StreamSink& sink, ByteView bytes, const std::vector<std::size_t>& pieces = {})
{
    for (std::size_t i = 0; !bytes.empty(); ++i) {
        const std::size_t size =
            pieces.empty() ? bytes.size() : std::min(bytes.size(), pieces[i % pieces.size()]);
        if (const StreamResult result = sink.write(bytes.first(size)); !result.ok()) {
            return result;
        }
        bytes = bytes.subspan(size);
    }
    return sink.finish();
}

TEST(DataEncryption, RoundTripsEverySizeWithAndWithoutNestedFlag)
{
    for (const std::size_t size :
         {0UL, 1UL, 5UL, 16UL, kFull - 1, kFull, kFull + 1, 1024UL * 1024UL + 3}) {
        for (const bool nested : {false, true}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " nested " << nested);
            const ByteSet plain = patternBytes(size);
            ByteSet data = sealed(plain, nested);

            ASSERT_EQ(data.size(), envelopeSize(size));
            EXPECT_EQ(envelopePlainSize(2, data.size()), size);
            EXPECT_EQ(asText(ByteView(data).first(4)), "CVD1");
            EXPECT_EQ(data[4], 2);
            EXPECT_EQ(data[5], nested ? 1 : 0);
            EXPECT_EQ(le32(data, 6), kBuiltInPasswordCost.passes);
            EXPECT_EQ(le32(data, 10), kBuiltInPasswordCost.memoryKiB);
            if (size >= 16) {
                EXPECT_FALSE(containsBytes(data, ByteView(plain).first(16)));
            }

            const LayerResult result = DecryptData(data, builtInKeys());
            EXPECT_EQ(result.status, StreamStatus::Ok);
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
    EnvelopeKeys keys(password, kBuiltInPasswordCost);
    ByteSet first = sealed(patternBytes(40), false, keys);
    ByteSet second = sealed(patternBytes(40), true, keys);
    EXPECT_EQ(keys.hashCount(), 1U);
    EXPECT_TRUE(std::equal(first.begin() + 14, first.begin() + 30, keys.writeSalt().begin()));
    EXPECT_TRUE(std::equal(second.begin() + 14, second.begin() + 30, keys.writeSalt().begin()));
    EXPECT_FALSE(std::equal(first.begin() + 30, first.begin() + 54, second.begin() + 30))
        << "a fresh stream header per envelope";

    EnvelopeKeys reader(password, kBuiltInPasswordCost);
    EXPECT_NE(reader.writeSalt(), keys.writeSalt());
    EXPECT_FALSE(reader.deriveFor(patternBytes(kEnvelopeHeaderSize)));
    EXPECT_EQ(reader.hashCount(), 0U) << "a header that is refused costs no hash";
    EXPECT_TRUE(reader.deriveFor(first));
    EXPECT_EQ(reader.hashCount(), 1U);
    for (ByteSet* envelope : {&first, &second}) {
        EXPECT_EQ(DecryptData(*envelope, reader).status, StreamStatus::Ok);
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
    const std::string_view password = "cost-per-envelope";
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
        EnvelopeKeys keys(asBytes(password), c.cost);
        EXPECT_EQ(keys.writeCost().passes, c.passes);
        EXPECT_EQ(keys.writeCost().memoryKiB, c.memoryKiB);
        ByteSet data = sealed(plain, false, keys);
        EXPECT_EQ(le32(data, 6), c.passes);
        EXPECT_EQ(le32(data, 10), c.memoryKiB);
        EXPECT_EQ(openWithSodium(data, password), plain);
        EXPECT_EQ(DecryptData(data, keys).status, StreamStatus::Ok);
        EXPECT_EQ(data, plain);
    }

    for (const EnvelopeCost refused : {EnvelopeCost{0, 8}, EnvelopeCost{4, 8}, EnvelopeCost{1, 4},
                                       EnvelopeCost{1, 64 * 1024 + 1}}) {
        EXPECT_THROW(EnvelopeKeys(asBytes(password), refused), std::invalid_argument);
    }
}

// The body is libsodium's secretstream, keyed by Argon2id13 of the header's salt and cost, with
// the header as the first message's additional data: libsodium's own pull calls open it.
TEST(DataEncryption, WhatTheWriterMakesOpensWithLibsodiumStreamCalls)
{
    for (const std::size_t size : {0UL, 1UL, kFull - 1, kFull, kFull + 1, 2 * kFull, 300'001UL}) {
        SCOPED_TRACE(size);
        const ByteSet plain = patternBytes(size);
        const ByteSet data = sealed(plain);
        EXPECT_EQ(data.size(), envelopeSize(size));
        EXPECT_EQ(openWithSodium(data), plain);
    }
}

// Envelopes that libsodium's own calls made open: version 1 (one XChaCha20-Poly1305 ciphertext,
// written before) and version 2, each at the smallest cost a reader accepts.
TEST(DataEncryption, EnvelopesSealedWithLibsodiumOpen)
{
    for (const std::size_t size : {0UL, 1UL, kFull, 100'003UL}) {
        const ByteSet plain = patternBytes(size);
        const bool nested = size % 2 == 1;
        SCOPED_TRACE(size);

        ByteSet first = headerStart(1, nested, {1, 8});
        randombytes_buf(first.data() + 30, 24);
        const Key firstKey = keyOf(first);
        first.resize(kEnvelopeV1Overhead + size);
        crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
            first.data() + 54, first.data() + 54 + size, nullptr, plain.data(), size, first.data(),
            54, nullptr, first.data() + 30, firstKey.data());
        EXPECT_EQ(envelopePlainSize(1, first.size()), size);
        LayerResult result = DecryptData(first, builtInKeys());
        EXPECT_EQ(result.status, StreamStatus::Ok);
        EXPECT_EQ(result.nested, nested);
        EXPECT_EQ(first, plain);

        const ByteSet header = headerStart(2, nested, {1, 8});
        ByteSet second = sealStream(header, keyOf(header), messagesOf(plain));
        EXPECT_EQ(second.size(), envelopeSize(size));
        result = DecryptData(second, builtInKeys());
        EXPECT_EQ(result.status, StreamStatus::Ok);
        EXPECT_EQ(result.nested, nested);
        EXPECT_EQ(second, plain);
    }
}

// A header that is not ours, or that asks more than any writer spends, is refused before any
// hashing; one that is ours but altered, or a wrong password, fails to authenticate.
TEST(DataEncryption, ForeignOrCostlyHeadersAreRefusedUnhashed)
{
    const ByteSet envelope = sealed(patternBytes(100));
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

    using enum StreamStatus;
    const struct
    {
        std::string name;
        ByteSet bytes;
        StreamStatus expected;
    } cases[] = {
        {"magic", flipped(0, 0x01), NotEnvelope},
        {"version 3", flipped(4, 0x01), NotEnvelope},
        {"version 0", flipped(4, 0x02), NotEnvelope},
        // The version is authenticated: a version 2 body read as version 1 does not open.
        {"version 1", flipped(4, 0x03), NotAuthentic},
        {"unknown flag", flipped(5, 0x02), NotEnvelope},
        {"empty", truncated(0), NotEnvelope},
        {"cut after magic", truncated(4), NotEnvelope},
        {"cut after flags", truncated(6), NotEnvelope},
        {"cut after salt", truncated(30), NotEnvelope},
        {"cut inside the stream header", truncated(53), NotEnvelope},
        {"foreign bytes", patternBytes(300), NotEnvelope},
        {"zero passes", withField(6, 0), NotEnvelope},
        {"four passes", withField(6, 4), NotEnvelope},
        {"huge passes", withField(6, 0xFFFFFFFF), NotEnvelope},
        {"7 KiB", withField(10, 7), NotEnvelope},
        {"64 MiB + 1 KiB", withField(10, 64 * 1024 + 1), NotEnvelope},
        {"huge memory", withField(10, 0xFFFFFFFF), NotEnvelope},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteSet data = c.bytes;
        const std::uint64_t hashesBefore = builtInKeys().hashCount();
        EXPECT_EQ(DecryptData(data, builtInKeys()).status, c.expected);
        EXPECT_EQ(data, c.bytes);
        if (c.expected == NotEnvelope) {
            EXPECT_EQ(builtInKeys().hashCount(), hashesBefore) << "refused only after hashing";
        }
    }

    ByteSet data = envelope;
    EnvelopeKeys wrong(asBytes("wrong password"), kBuiltInPasswordCost);
    EXPECT_EQ(DecryptData(data, wrong).status, NotAuthentic);
    EXPECT_EQ(data, envelope);
}

// A genuine envelope and what the damage cases need of it.
struct Genuine
{
    ByteSet plain;
    ByteSet envelope;
    Key key{};

    std::size_t messageCount() const { return plain.size() / kFull + 1; }
    std::size_t messageAt(std::size_t index) const { return kEnvelopeHeaderSize + index * kSealed; }
    std::vector<ByteView> messages() const
    {
        std::vector<ByteView> sealedMessages;
        for (std::size_t i = 0; i < messageCount(); ++i) {
            const std::size_t at = messageAt(i);
            sealedMessages.push_back(
                ByteView(envelope).subspan(at, std::min(kSealed, envelope.size() - at)));
        }
        return sealedMessages;
    }
};

struct Damaged
{
    ByteSet bytes;
    std::size_t firstBadMessage = 0; // no plaintext from this message on may be handed on
};

ByteSet assemble(ByteView header, const std::vector<ByteView>& messages)
{
    ByteSet out(header.begin(), header.end());
    for (const ByteView message : messages) {
        out.insert(out.end(), message.begin(), message.end());
    }
    return out;
}

ByteSet cutTo(const ByteSet& bytes, std::size_t size)
{
    return ByteSet(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

ByteSet flipped(const ByteSet& bytes, std::size_t at, Byte mask)
{
    ByteSet out = bytes;
    out[at] ^= mask;
    return out;
}

// A version 2 body whose messages are cut, reordered, extended, mis-tagged or altered is
// refused whole in memory, and a reader hands on nothing of the message that is wrong nor of
// any after it.
TEST(DataEncryption, DamagedBodiesAreRefused)
{
    struct Case
    {
        std::string name;
        std::size_t leastMessages; // the sizes it applies to
        std::function<Damaged(const Genuine&)> damage;
    };
    const Case cases[] = {
        {"cut at a message boundary", 1,
         [](const Genuine& g) {
             const std::size_t count = g.messageCount();
             return Damaged{cutTo(g.envelope, g.messageAt(count - 1)), count >= 2 ? count - 2 : 0};
         }},
        {"cut inside the last message", 1,
         [](const Genuine& g) {
             return Damaged{cutTo(g.envelope, g.envelope.size() - 1), g.messageCount() - 1};
         }},
        {"cut inside the first of several messages", 2,
         [](const Genuine& g) {
             return Damaged{cutTo(g.envelope, g.messageAt(0) + kSealed / 2), 0};
         }},
        {"a message swapped with the next", 2,
         [](const Genuine& g) {
             std::vector<ByteView> messages = g.messages();
             std::swap(messages[0], messages[1]);
             return Damaged{assemble(ByteView(g.envelope).first(54), messages), 0};
         }},
        {"a message repeated", 2,
         [](const Genuine& g) {
             std::vector<ByteView> messages = g.messages();
             messages.insert(messages.begin() + 1, messages[0]);
             return Damaged{assemble(ByteView(g.envelope).first(54), messages), 1};
         }},
        {"FINAL missing", 1,
         [](const Genuine& g) {
             std::vector<Message> messages = messagesOf(g.plain);
             messages.back().tag = kTagMessage;
             return Damaged{sealStream(g.envelope, g.key, messages), g.messageCount() - 1};
         }},
        {"a short FINAL before more", 1,
         [](const Genuine& g) {
             const std::size_t early = std::min<std::size_t>(g.plain.size(), 1);
             std::vector<Message> messages{{ByteView(g.plain).first(early), kTagFinal}};
             for (const Message& rest : messagesOf(ByteView(g.plain).subspan(early))) {
                 messages.push_back(rest);
             }
             return Damaged{sealStream(g.envelope, g.key, messages), 0};
         }},
        {"a full message tagged FINAL before more", 2,
         [](const Genuine& g) {
             std::vector<Message> messages = messagesOf(g.plain);
             messages.front().tag = kTagFinal;
             return Damaged{sealStream(g.envelope, g.key, messages), 0};
         }},
        {"a byte after FINAL", 1,
         [](const Genuine& g) {
             ByteSet bytes = g.envelope;
             bytes.push_back(0);
             return Damaged{bytes, g.messageCount() - 1};
         }},
        {"a message after FINAL", 1,
         [](const Genuine& g) {
             std::vector<Message> messages = messagesOf(g.plain);
             messages.push_back({ByteView(), kTagFinal});
             return Damaged{sealStream(g.envelope, g.key, messages), g.messageCount() - 1};
         }},
        {"a flipped bit in the header's nested flag", 1,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, 5, 0x01), 0};
         }},
        {"a flipped bit in the header's passes", 1,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, 6, 0x02), 0};
         }},
        {"a flipped bit in the header's memory", 1,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, 10, 0x10), 0};
         }},
        {"a flipped bit in the header's salt", 1,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, 21, 0x40), 0};
         }},
        {"a flipped bit in the stream header", 1,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, 30, 0x01), 0};
         }},
        {"a flipped bit at the stream header's end", 1,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, 53, 0x80), 0};
         }},
        {"a flipped bit in the first of several messages", 2,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, g.messageAt(0) + 99, 0x04), 0};
         }},
        {"a flipped bit in a middle message", 3,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, g.messageAt(1) + 1000, 0x01), 1};
         }},
        {"a flipped bit in the last message", 1,
         [](const Genuine& g) {
             const std::size_t last = g.messageCount() - 1;
             const std::size_t at = (g.messageAt(last) + g.envelope.size()) / 2;
             return Damaged{flipped(g.envelope, at, 0x20), last};
         }},
        {"a flipped bit in the last message's authenticator", 1,
         [](const Genuine& g) {
             return Damaged{flipped(g.envelope, g.envelope.size() - 1, 0x80), g.messageCount() - 1};
         }},
    };

    // The keys write every envelope with one salt: one key re-seals them all.
    const Key key = keyOf(sealed({}));
    for (const std::size_t size : kBoundarySizes) {
        const Genuine genuine{patternBytes(size), sealed(patternBytes(size)), key};
        for (const Case& c : cases) {
            if (genuine.messageCount() < c.leastMessages) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << c.name << ", size " << size);
            const Damaged damaged = c.damage(genuine);
            ASSERT_NE(damaged.bytes, genuine.envelope);

            ByteSet data = damaged.bytes;
            EXPECT_EQ(DecryptData(data, builtInKeys()).status, StreamStatus::NotAuthentic);
            EXPECT_EQ(data, damaged.bytes);

            ByteSet handedOn;
            MemorySink sink(handedOn);
            EnvelopeReader reader(builtInKeys(), sink, {});
            EXPECT_EQ(feed(reader, damaged.bytes).status, StreamStatus::NotAuthentic);
            EXPECT_LE(handedOn.size(), damaged.firstBadMessage * kFull);
            EXPECT_TRUE(std::equal(handedOn.begin(), handedOn.end(), genuine.plain.begin()));
        }
    }
}

// The last message holds 0..65,535 bytes: a body whose only message is a full one tagged FINAL
// is no writer's, and no envelope size is taken for one that a writer cannot make.
TEST(DataEncryption, AFullMessageIsNeverTheLast)
{
    const ByteSet header = headerStart(2, false, kBuiltInPasswordCost);
    const ByteSet plain = patternBytes(kFull);
    EnvelopeKeys keys(asBytes(kPassword), kBuiltInPasswordCost);
    ByteSet body = sealStream(header, keyOf(header), {{plain, kTagFinal}});
    const ByteSet before = body;
    EXPECT_EQ(DecryptData(body, keys).status, StreamStatus::NotAuthentic);
    EXPECT_EQ(body, before);

    EXPECT_EQ(envelopePlainSize(2, envelopeSize(kFull)), kFull);
    EXPECT_EQ(envelopePlainSize(2, kEnvelopeHeaderSize + kSealed), std::nullopt);
    EXPECT_EQ(envelopePlainSize(2, kEnvelopeHeaderSize + 2 * kSealed), std::nullopt);
    EXPECT_EQ(envelopePlainSize(2, kEnvelopeHeaderSize + 16), std::nullopt);
    EXPECT_EQ(envelopePlainSize(1, kEnvelopeV1Overhead + 5), 5U);
}

TEST(DataEncryption, RemovesExactlyTheAnnouncedLayersUpToTheBound)
{
    const ByteSet plain = patternBytes(kFull + 300);
    // An inner layer, then `outer` more, each marked as wrapping an envelope.
    const auto wrapped = [&](int outer) {
        ByteSet data = sealed(plain);
        for (int layer = 0; layer < outer; ++layer) {
            data = sealed(data, true);
        }
        return data;
    };

    const struct
    {
        int layers;
        int mostLayers;
        bool opens;
    } cases[] = {
        {1, kMaxEnvelopeLayers, true},
        {2, kMaxEnvelopeLayers, true},
        {3, kMaxEnvelopeLayers, false},
        {3, 3, true},
        {2, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layers << " layers, at most " << c.mostLayers);
        const ByteSet envelope = wrapped(c.layers - 1);
        ByteSet data = envelope;
        std::vector<int> reported;
        EXPECT_EQ(removeAllLayers(
                      data, builtInKeys(), [&](int removed) { reported.push_back(removed); },
                      c.mostLayers),
                  c.opens);
        if (c.opens) {
            EXPECT_EQ(data, plain);
            std::vector<int> expected(static_cast<std::size_t>(c.layers));
            std::iota(expected.begin(), expected.end(), 1);
            EXPECT_EQ(reported, expected);
        } else {
            EXPECT_EQ(data, envelope);
        }
    }

    // A nested flag over plain content, a wrong password.
    const ByteSet falseFlag = sealed(plain, true);
    ByteSet data = falseFlag;
    EXPECT_FALSE(removeAllLayers(data, builtInKeys()));
    EXPECT_EQ(data, falseFlag);
    data = wrapped(1);
    EnvelopeKeys wrongKeys(asBytes("wrong password"), kBuiltInPasswordCost);
    EXPECT_FALSE(removeAllLayers(data, wrongKeys));
}

// A reader reports each layer once it is whole and authentic, outer first; told not to follow
// the nested flag, it hands on the inner envelope as it is.
TEST(DataEncryption, ReaderReportsEachLayerItOpens)
{
    const ByteSet plain = patternBytes(kFull + 300);
    const ByteSet inner = sealed(plain);
    const ByteSet outer = sealed(inner, true);
    for (const bool followNested : {true, false}) {
        SCOPED_TRACE(followNested);
        ByteSet opened;
        MemorySink sink(opened);
        std::vector<int> reported;
        EnvelopeReader reader(builtInKeys(), sink,
                              {.mostLayers = kMaxEnvelopeLayers,
                               .followNested = followNested,
                               .layerOpened = [&](int layer) {
                                   reported.push_back(layer);
                               }});
        EXPECT_TRUE(feed(reader, outer).ok());
        EXPECT_EQ(opened, followNested ? plain : inner);
        const std::vector<int> expected =
            followNested ? std::vector<int>{1, 2} : std::vector<int>{1};
        EXPECT_EQ(reported, expected);
        ASSERT_TRUE(reader.header().has_value());
        EXPECT_TRUE(reader.header()->nested);
    }
}

// However the bytes are cut into pieces, the writer makes the same envelope (around its fresh
// stream header) and the reader the same plaintext as from one piece.
TEST(DataEncryption, PiecesOfAnySizeGiveWhatOnePieceGives)
{
    const ByteSet plain = patternBytes(3 * kFull + 1234);
    const ByteSet whole = sealed(plain);
    const std::vector<std::size_t> pieceSizes[] = {
        {}, {1}, {7}, {kSealed}, {kFull}, {kFull - 1, 2}, {53, 1, kSealed - 1, kSealed + 1},
    };
    for (const std::vector<std::size_t>& pieces : pieceSizes) {
        SCOPED_TRACE(testing::Message() << "first piece " << (pieces.empty() ? 0 : pieces[0]));
        ByteSet written;
        MemorySink writtenSink(written);
        EnvelopeWriter writer(builtInKeys(), false, writtenSink);
        ASSERT_TRUE(feed(writer, plain, pieces).ok());
        EXPECT_EQ(written.size(), whole.size());
        EXPECT_TRUE(std::equal(written.begin(), written.begin() + 30, whole.begin()));
        EXPECT_EQ(openWithSodium(written), plain);

        ByteSet opened;
        MemorySink openedSink(opened);
        EnvelopeReader reader(builtInKeys(), openedSink, {});
        ASSERT_TRUE(feed(reader, whole, pieces).ok());
        EXPECT_EQ(opened, plain);
    }
}

// A message is handed on as soon as a byte beyond it shows that it is not the last, long
// before the body is whole.
TEST(DataEncryption, ReaderHandsOnAMessageBeforeTheBodyIsWhole)
{
    const ByteSet plain = patternBytes(2 * kFull + 10);
    const ByteSet sealedBytes = sealed(plain);
    const ByteView envelope(sealedBytes);
    ByteSet opened;
    MemorySink sink(opened);
    EnvelopeReader reader(builtInKeys(), sink, {});

    const std::size_t firstEnd = kEnvelopeHeaderSize + kSealed;
    ASSERT_TRUE(reader.write(envelope.first(firstEnd)).ok());
    EXPECT_TRUE(opened.empty()) << "it may still be the last message";
    ASSERT_TRUE(reader.write(envelope.subspan(firstEnd, 1)).ok());
    ASSERT_EQ(opened.size(), kFull);
    EXPECT_TRUE(std::equal(opened.begin(), opened.end(), plain.begin()));

    ASSERT_TRUE(reader.write(envelope.subspan(firstEnd + 1)).ok());
    ASSERT_TRUE(reader.finish().ok());
    EXPECT_EQ(opened, plain);
}

} // namespace
} // namespace corvane
