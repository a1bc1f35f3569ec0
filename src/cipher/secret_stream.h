#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "common/byte_set.h"

namespace corvane {

// One direction of libsodium's crypto_secretstream_xchacha20poly1305: the same bytes, the same
// state from message to message. Messages whose length is a multiple of 8 bytes (every full
// message of an envelope) are sealed and opened through OpenSSL's ChaCha20-Poly1305, which on
// machines with wide vector units runs several times faster than libsodium's portable code: a
// secretstream message is the IETF AEAD of a 64-byte tag block followed by the message, and for
// those lengths the two pad their authenticated data alike. Other lengths, the keys and the
// rekeying stay with libsodium.
class SecretStream final
{
public:
    static constexpr std::size_t kHeaderSize = 24;
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kOverhead = 17; // the sealed tag byte and the 16-byte MAC
    static constexpr Byte kTagMessage = 0;
    static constexpr Byte kTagFinal = 3;

    SecretStream();
    ~SecretStream();
    SecretStream(const SecretStream&) = delete;
    SecretStream& operator=(const SecretStream&) = delete;

    // Starts sealing: writes the stream's header (random) into `header`.
    void startSealing(std::span<Byte, kHeaderSize> header, std::span<const Byte, kKeySize> key);
    // Starts opening a stream that begins with `header`; false for a header libsodium refuses.
    [[nodiscard]] bool startOpening(std::span<const Byte, kHeaderSize> header,
                                    std::span<const Byte, kKeySize> key);

    // Seals `plain` with `tag` into `sealed` (plain.size() + kOverhead bytes, which it returns).
    std::size_t seal(std::span<Byte> sealed, ByteView plain, ByteView associated, Byte tag);
    // Opens one sealed message into `plain` (sealed.size() - kOverhead bytes); false when it does
    // not authenticate, and then `plain` holds nothing of it.
    [[nodiscard]] bool open(std::span<Byte> plain, Byte& tag, ByteView sealed, ByteView associated);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace corvane
