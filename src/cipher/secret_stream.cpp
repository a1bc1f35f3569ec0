#include "cipher/secret_stream.h"

#include <array>
#include <climits>
#include <stdexcept>

#include <openssl/evp.h>
#include <sodium.h>

namespace corvane {
namespace {

static_assert(SecretStream::kHeaderSize == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(SecretStream::kKeySize == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(SecretStream::kOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(SecretStream::kTagMessage == crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
static_assert(SecretStream::kTagFinal == crypto_secretstream_xchacha20poly1305_TAG_FINAL);

using SodiumState = crypto_secretstream_xchacha20poly1305_state;

constexpr std::size_t kBlockSize = 64; // the tag block in front of every message
constexpr std::size_t kMacSize = 16;
// libsodium's state nonce: a 4-byte little-endian counter, then 8 bytes stirred by each MAC.
constexpr std::size_t kCounterSize = 4;
constexpr std::size_t kInnerNonceSize = 8;
static_assert(sizeof(SodiumState{}.nonce) == kCounterSize + kInnerNonceSize);
static_assert(sizeof(SodiumState{}.k) == SecretStream::kKeySize);

// libsodium pads the message's part of the MAC input by (length mod 16) bytes, the AEAD by what
// makes it a multiple of 16: the same for these lengths only.
bool sameAsAead(std::size_t length)
{
    return length % 8 == 0 && length <= static_cast<std::size_t>(INT_MAX);
}

int intOf(std::size_t size)
{
    return static_cast<int>(size);
}

struct CipherContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

struct CipherFree
{
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};

} // namespace

struct SecretStream::State
{
    State()
        : context(EVP_CIPHER_CTX_new())
        , cipher(EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr))
    {
        if (context && cipher &&
            EVP_CipherInit_ex(context.get(), cipher.get(), nullptr, nullptr, nullptr, 1) != 1) {
            cipher.reset();
        }
    }
    ~State() { sodium_memzero(&sodium, sizeof sodium); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // False when OpenSSL has no such cipher here (a build without it): libsodium does it all.
    bool fast(std::size_t length) const { return context && cipher && sameAsAead(length); }

    // What libsodium does after each message: the MAC's first bytes stir the nonce, the counter
    // steps, and a REKEY tag or a counter that wrapped derives the next key.
    void advance(const Byte* mac, Byte tag)
    {
        for (std::size_t i = 0; i < kInnerNonceSize; ++i) {
            sodium.nonce[kCounterSize + i] ^= mac[i];
        }
        sodium_increment(sodium.nonce, kCounterSize);
        if ((tag & crypto_secretstream_xchacha20poly1305_TAG_REKEY) != 0 ||
            sodium_is_zero(sodium.nonce, kCounterSize) != 0) {
            crypto_secretstream_xchacha20poly1305_rekey(&sodium);
        }
    }

    bool aeadStart(ByteView associated, const Byte* expectedMac, bool sealing)
    {
        EVP_CIPHER_CTX* const c = context.get();
        int done = 0;
        return EVP_CipherInit_ex(c, nullptr, nullptr, sodium.k, sodium.nonce, sealing ? 1 : 0) ==
                   1 &&
               (sealing || EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_TAG, intOf(kMacSize),
                                               const_cast<Byte*>(expectedMac)) == 1) &&
               (associated.empty() || EVP_CipherUpdate(c, nullptr, &done, associated.data(),
                                                       intOf(associated.size())) == 1);
    }

    SodiumState sodium{};
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context;
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher;
};

SecretStream::SecretStream()
    : m_state(std::make_unique<State>())
{
}

SecretStream::~SecretStream() = default;

void SecretStream::startSealing(std::span<Byte, kHeaderSize> header,
                                std::span<const Byte, kKeySize> key)
{
    crypto_secretstream_xchacha20poly1305_init_push(&m_state->sodium, header.data(), key.data());
}

bool SecretStream::startOpening(std::span<const Byte, kHeaderSize> header,
                                std::span<const Byte, kKeySize> key)
{
    return crypto_secretstream_xchacha20poly1305_init_pull(&m_state->sodium, header.data(),
                                                           key.data()) == 0;
}

std::size_t SecretStream::seal(std::span<Byte> sealed, ByteView plain, ByteView associated,
                               Byte tag)
{
    State& s = *m_state;
    if (sealed.size() < plain.size() + kOverhead) {
        throw std::length_error("SecretStream::seal: output too small");
    }
    if (s.fast(plain.size())) {
        EVP_CIPHER_CTX* const c = s.context.get();
        std::array<Byte, kBlockSize> block{};
        block[0] = tag;
        Byte* const mac = sealed.data() + 1 + plain.size();
        int done = 0;
        if (s.aeadStart(associated, nullptr, true) &&
            EVP_CipherUpdate(c, block.data(), &done, block.data(), intOf(block.size())) == 1 &&
            (plain.empty() || EVP_CipherUpdate(c, sealed.data() + 1, &done, plain.data(),
                                               intOf(plain.size())) == 1) &&
            EVP_CipherFinal_ex(c, block.data() + 1, &done) == 1 &&
            EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, intOf(kMacSize), mac) == 1) {
            sealed[0] = block[0];
            s.advance(mac, tag);
            return plain.size() + kOverhead;
        }
        // OpenSSL failed (out of memory): libsodium seals the same message from the same state.
    }
    unsigned long long sealedSize = 0;
    crypto_secretstream_xchacha20poly1305_push(&s.sodium, sealed.data(), &sealedSize, plain.data(),
                                               plain.size(), associated.data(), associated.size(),
                                               tag);
    return static_cast<std::size_t>(sealedSize);
}

bool SecretStream::open(std::span<Byte> plain, Byte& tag, ByteView sealed, ByteView associated)
{
    State& s = *m_state;
    if (sealed.size() < kOverhead || plain.size() < sealed.size() - kOverhead) {
        return false;
    }
    const std::size_t size = sealed.size() - kOverhead;
    if (s.fast(size)) {
        // The MAC covers the sealed tag block: its first byte as stored, the rest the key
        // stream of block 1, which sealed the zeros after the tag.
        EVP_CIPHER_CTX* const c = s.context.get();
        std::array<Byte, kBlockSize> block{};
        crypto_stream_chacha20_ietf_xor_ic(block.data(), block.data(), block.size(), s.sodium.nonce,
                                           1, s.sodium.k);
        block[0] = sealed[0];
        const Byte* const mac = sealed.data() + 1 + size;
        int done = 0;
        if (s.aeadStart(associated, mac, false) &&
            EVP_CipherUpdate(c, block.data(), &done, block.data(), intOf(block.size())) == 1 &&
            (size == 0 ||
             EVP_CipherUpdate(c, plain.data(), &done, sealed.data() + 1, intOf(size)) == 1)) {
            std::array<Byte, kBlockSize> rest{};
            if (EVP_CipherFinal_ex(c, rest.data(), &done) != 1) {
                sodium_memzero(plain.data(), size);
                return false;
            }
            tag = block[0];
            s.advance(mac, tag);
            return true;
        }
        sodium_memzero(plain.data(), size);
        // OpenSSL failed before it could judge: libsodium opens it from the same state.
    }
    unsigned long long plainSize = 0;
    return crypto_secretstream_xchacha20poly1305_pull(&s.sodium, plain.data(), &plainSize, &tag,
                                                      sealed.data(), sealed.size(),
                                                      associated.data(), associated.size()) == 0;
}

} // namespace corvane
