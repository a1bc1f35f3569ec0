#include "cipher/secret_stream.h"

#include <array>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

namespace corvane {
namespace {

struct Message
{
    std::size_t size;
    Byte tag;
    bool associated; // the stream's header goes in as associated data
};

// Lengths on both sides of the two ways a message is sealed (multiples of 8 through OpenSSL,
// others through libsodium), the tags the envelope uses and the two that change the state
// otherwise (REKEY derives a new key, PUSH only marks).
const std::vector<Message> kMessages = {
    {65536, SecretStream::kTagMessage, true},
    {0, SecretStream::kTagMessage, false},
    {1, SecretStream::kTagMessage, false},
    {8, SecretStream::kTagMessage, true},
    {15, crypto_secretstream_xchacha20poly1305_TAG_PUSH, false},
    {16, SecretStream::kTagMessage, false},
    {24, crypto_secretstream_xchacha20poly1305_TAG_REKEY, false},
    {63, SecretStream::kTagMessage, false},
    {64, SecretStream::kTagMessage, true},
    {1004, crypto_secretstream_xchacha20poly1305_TAG_REKEY, false},
    {1000, SecretStream::kTagMessage, false},
    {65528, SecretStream::kTagMessage, false},
    {65535, SecretStream::kTagMessage, false},
    {65536, SecretStream::kTagMessage, false},
    {4104, SecretStream::kTagFinal, false},
};

std::vector<Byte> randomBytes(std::size_t size)
{
    std::vector<Byte> bytes(size);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

struct Sealed
{
    std::array<Byte, SecretStream::kHeaderSize> header{};
    std::array<Byte, SecretStream::kKeySize> key{};
    std::vector<std::vector<Byte>> plain;
    std::vector<std::vector<Byte>> sealed;
};

// Seals kMessages with SecretStream and checks each against libsodium's own push from the same
// state: the bytes must be libsodium's, or files written here would not open elsewhere.
Sealed sealAndCompare()
{
    Sealed s;
    randombytes_buf(s.key.data(), s.key.size());
    SecretStream stream;
    stream.startSealing(s.header, s.key);
    crypto_secretstream_xchacha20poly1305_state reference{};
    EXPECT_EQ(
        crypto_secretstream_xchacha20poly1305_init_pull(&reference, s.header.data(), s.key.data()),
        0);
    for (const Message& m : kMessages) {
        const std::vector<Byte> plain = randomBytes(m.size);
        const ByteView associated = m.associated ? ByteView(s.header) : ByteView();
        std::vector<Byte> sealed(m.size + SecretStream::kOverhead);
        EXPECT_EQ(stream.seal(sealed, plain, associated, m.tag), sealed.size());
        std::vector<Byte> expected(sealed.size());
        crypto_secretstream_xchacha20poly1305_push(&reference, expected.data(), nullptr,
                                                   plain.data(), plain.size(), associated.data(),
                                                   associated.size(), m.tag);
        EXPECT_EQ(sealed, expected) << "message of " << m.size << " bytes";
        s.plain.push_back(plain);
        s.sealed.push_back(sealed);
    }
    return s;
}

TEST(SecretStream, SealsLibsodiumsBytesAndOpensThem)
{
    const Sealed s = sealAndCompare();
    SecretStream stream;
    ASSERT_TRUE(stream.startOpening(s.header, s.key));
    for (std::size_t i = 0; i < kMessages.size(); ++i) {
        const ByteView associated = kMessages[i].associated ? ByteView(s.header) : ByteView();
        std::vector<Byte> plain(kMessages[i].size);
        Byte tag = 0xff;
        ASSERT_TRUE(stream.open(plain, tag, s.sealed[i], associated)) << i;
        EXPECT_EQ(plain, s.plain[i]) << i;
        EXPECT_EQ(tag, kMessages[i].tag) << i;
    }
}

// A changed byte anywhere (the sealed tag, the body, the MAC), a changed associated text or a
// message out of order is refused, whichever way the message is opened, and leaves no plaintext.
TEST(SecretStream, RefusesAnyChangeAndLeavesNothing)
{
    const Sealed s = sealAndCompare();
    struct Case
    {
        const char* what;
        std::size_t message;   // index into kMessages
        std::ptrdiff_t flipAt; // -1: none; counts from the front
        bool fromEnd = false;  // flipAt counts from the back
        bool dropAssociated = false;
    };
    const std::vector<Case> cases = {
        {"sealed tag byte, full message", 0, 0}, {"body, full message", 0, 30000},
        {"MAC, full message", 0, 1, true},       {"associated text dropped", 0, -1, false, true},
        {"sealed tag byte, odd message", 2, 0},  {"body, odd message", 2, 1},
        {"MAC, odd message", 2, 16, true},       {"second message opened first", 1, -1},
    };
    for (const Case& c : cases) {
        SecretStream stream;
        ASSERT_TRUE(stream.startOpening(s.header, s.key));
        if (c.message == 2) { // bring the state up to message 2 first
            for (std::size_t i = 0; i < 2; ++i) {
                std::vector<Byte> plain(kMessages[i].size);
                Byte tag = 0;
                ASSERT_TRUE(stream.open(plain, tag, s.sealed[i],
                                        kMessages[i].associated ? ByteView(s.header) : ByteView()));
            }
        }
        std::vector<Byte> sealed = s.sealed[c.message];
        if (c.flipAt >= 0) {
            const std::size_t at = c.fromEnd ? sealed.size() - static_cast<std::size_t>(c.flipAt)
                                             : static_cast<std::size_t>(c.flipAt);
            sealed[at] ^= 0x20;
        }
        const bool associated = kMessages[c.message].associated && !c.dropAssociated;
        std::vector<Byte> plain(kMessages[c.message].size, 0x55);
        Byte tag = 0;
        EXPECT_FALSE(stream.open(plain, tag, sealed, associated ? ByteView(s.header) : ByteView()))
            << c.what;
        for (const Byte b : plain) {
            ASSERT_TRUE(b == 0 || b == 0x55) << c.what << ": plaintext left behind";
        }
    }
}

} // namespace
} // namespace corvane
