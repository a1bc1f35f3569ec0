#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "common/byte_set.h"
#include "common/byte_stream.h"

namespace corvane {

// The data-encryption layer: a self-describing envelope keyed by Argon2id of the password.
//
//   offset size
//        0    4  magic "CVD1"
//        4    1  version: 2 (written), 1 (read only)
//        5    1  flags; bit 0: the plaintext is itself an envelope (nested)
//        6    4  Argon2id passes (u32 LE)
//       10    4  Argon2id memory in KiB (u32 LE)
//       14   16  salt
//       30   24  version 2: the header of libsodium's crypto_secretstream_xchacha20poly1305;
//                version 1: an XChaCha20-Poly1305 nonce
//       54       version 2: the stream's messages. Each but the last holds 65,536 bytes of
//                plaintext with tag MESSAGE, the last the remaining 0..65,535 with tag FINAL,
//                each 17 bytes longer than its plaintext; the 54 header bytes are the
//                additional data of the first message.
//                version 1: one XChaCha20-Poly1305 ciphertext and its 16-byte tag, the header
//                as associated data.
//
// Version 2 is read and written in pieces: a reader hands plaintext on only once the message
// that holds it authenticated, and memory never depends on the length. Version 1 bodies,
// written before, are held whole until their tag is checked.
inline constexpr std::size_t kEnvelopeHeaderSize = 54;
inline constexpr std::size_t kEnvelopeMessageSize = 65536;
inline constexpr std::size_t kEnvelopeMessageOverhead = 17;
// Version 1 (read only): header and tag around the body.
inline constexpr std::size_t kEnvelopeV1Overhead = kEnvelopeHeaderSize + 16;

// The size of the envelope a writer makes around plainBytes of plaintext.
constexpr std::uint64_t envelopeSize(std::uint64_t plainBytes)
{
    return kEnvelopeHeaderSize + plainBytes +
           kEnvelopeMessageOverhead * (plainBytes / kEnvelopeMessageSize + 1);
}

// The plaintext size of an envelope of the given version and size; nullopt when no envelope
// of that version has that size.
std::optional<std::uint64_t> envelopePlainSize(int version, std::uint64_t envelopeBytes);

// Parameters written by this version. Readers accept passes 1..3 and 8 KiB..64 MiB, never more
// than the writer uses, checked before any hashing so that a hostile header cannot make us
// allocate or spin.
inline constexpr std::uint32_t kArgonPasses = 3;
inline constexpr std::uint32_t kArgonMemoryKiB = 64 * 1024;

// What deriving an envelope's key costs; the header records it, so a reader pays the same.
struct EnvelopeCost
{
    std::uint32_t passes = kArgonPasses;
    std::uint32_t memoryKiB = kArgonMemoryKiB;
};
// A password a person chose: stretched as far as readers allow.
inline constexpr EnvelopeCost kPasswordCost{kArgonPasses, kArgonMemoryKiB};
// A built-in password that every copy of the programs knows (LAYER_PASSWORD): stretching a
// public password buys nothing, so its envelopes are written at libsodium's minimum, which
// every reader has always accepted.
inline constexpr EnvelopeCost kBuiltInPasswordCost{1, 8};

using EnvelopeSalt = std::array<Byte, 16>;

// The envelope keys that one password gives an operation or a run, which makes them once and
// hands them to every envelope it writes or opens: the key that writes (its salt drawn when the
// object is made, at the cost given; derived on first use) and the keys that open, one for each
// salt and cost met (derived as they are met and kept for the next envelope). The password is
// kept to derive keys for salts met later; it and every key are wiped when the object goes.
// Several threads may use one object at once; a key is derived once however many ask for it.
class EnvelopeKeys final
{
public:
    // Throws std::invalid_argument for a cost no reader accepts.
    explicit EnvelopeKeys(ByteView password, EnvelopeCost writeCost = kPasswordCost);
    ~EnvelopeKeys();
    EnvelopeKeys(EnvelopeKeys&& other) noexcept;
    EnvelopeKeys& operator=(EnvelopeKeys&& other) noexcept;
    EnvelopeKeys(const EnvelopeKeys&) = delete;
    EnvelopeKeys& operator=(const EnvelopeKeys&) = delete;

    EnvelopeCost writeCost() const;
    // The salt every envelope written with these keys carries.
    const EnvelopeSalt& writeSalt() const;

    // Derives the writing key now unless it is derived already; false when its memory cannot
    // be had (the envelope that needs it then throws std::bad_alloc).
    bool deriveForWriting();
    // Derives the key that opens the envelope whose header starts at bytes, unless it is
    // derived already; false, at no cost, for a header DecryptData refuses as NotEnvelope, and
    // false when the key's memory cannot be had.
    bool deriveFor(ByteView header);

    // How many password hashes these keys have run.
    std::uint64_t hashCount() const;

private:
    friend class EnvelopeKeyAccess;
    struct State;
    std::unique_ptr<State> m_state;
};

// The data-encryption layer's writer: wraps data in one envelope (version 2) in memory. When
// memory for the key derivation cannot be had, std::bad_alloc is thrown, as by any allocation,
// and data is left as it was.
void EncryptData(ByteSet& data, EnvelopeKeys& keys, bool nested = false);

// What an envelope header says about opening it.
struct EnvelopeHeader
{
    int version = 2;
    bool nested = false; // the plaintext is itself an envelope
    std::uint32_t argonPasses = 0;
    std::uint32_t argonMemoryKiB = 0;
};

// The one reader of envelope headers: the header at the start of bytes, or nullopt when there
// are fewer than kEnvelopeHeaderSize bytes or its magic, version or flags are not ours. The
// Argon2id parameters come as stored; readers refuse any beyond what the writer uses.
std::optional<EnvelopeHeader> readEnvelopeHeader(ByteView bytes);

// What removing one layer in memory found: Ok, NotEnvelope (too short, unknown magic, version or
// flags, or header limits out of range) or NotAuthentic (wrong password or damaged data, or no
// memory to derive the header's key): the envelope reader's words, no others.
struct LayerResult
{
    StreamStatus status = StreamStatus::NotEnvelope;
    bool nested = false; // the plaintext is itself an envelope
};

// The data-encryption layer's reader: removes one envelope in memory when it authenticates
// (the nested flag says whether its plaintext is another envelope, which stays as it is);
// otherwise data is left as it was.
[[nodiscard]] LayerResult DecryptData(ByteSet& data, EnvelopeKeys& keys);

// Writers nest at most two layers (mail and batch files). Each layer may carry a salt of its
// own and so cost a password hash: a reader follows no more layers than any writer of its
// frame makes.
inline constexpr int kMaxEnvelopeLayers = 2;

// The writer of envelopes (version 2), as a stage of a stream: the header goes out with the
// first bytes, then a message for every 65,536 bytes, and finish() seals the rest as the FINAL
// message. The key is derived (once per EnvelopeKeys) when the first bytes come; without memory
// for it the stream stops with NoMemory.
class EnvelopeWriter final : public StreamSink
{
public:
    EnvelopeWriter(EnvelopeKeys& keys, bool nested, StreamSink& next);
    ~EnvelopeWriter() override;
    EnvelopeWriter(const EnvelopeWriter&) = delete;
    EnvelopeWriter& operator=(const EnvelopeWriter&) = delete;

    StreamResult write(ByteView plain) override;
    StreamResult finish() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The reader of envelopes (versions 1 and 2), as a stage of a stream: it opens the envelope
// that the bytes written to it make up and, when followNested, every layer its nested flags
// announce, up to mostLayers in all (more is TooManyLayers), and passes the innermost
// plaintext on. A version 2 message is passed on only once it authenticated; a header that is
// not ours is NotEnvelope, a message that does not authenticate, a wrong size or tag before the
// last, a body cut before FINAL or a byte after it NotAuthentic. layerOpened(n) is called when
// the n-th layer has been read whole and authenticated.
class EnvelopeReader final : public StreamSink
{
public:
    struct Options
    {
        int mostLayers = kMaxEnvelopeLayers;
        bool followNested = true;
        std::function<void(int layer)> layerOpened;
    };
    EnvelopeReader(EnvelopeKeys& keys, StreamSink& next, Options options);
    ~EnvelopeReader() override;
    EnvelopeReader(const EnvelopeReader&) = delete;
    EnvelopeReader& operator=(const EnvelopeReader&) = delete;

    StreamResult write(ByteView bytes) override;
    StreamResult finish() override;

    // The header of the outer layer, once its bytes have come.
    std::optional<EnvelopeHeader> header() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Removes the outer layer and every further layer its nested flags announce, up to mostLayers,
// in memory, calling layerDone(n) after the n-th. False when a layer is not an envelope, does
// not authenticate, or is one too many; data is then left as it was.
[[nodiscard]] bool removeAllLayers(ByteSet& data, EnvelopeKeys& keys,
                                   const std::function<void(int removed)>& layerDone = {},
                                   int mostLayers = kMaxEnvelopeLayers);

// Argon2id13 of the password with the given salt (one lane): every password hash of the
// programs goes through here. False when the parameters are outside the limits a reader
// accepts, out is shorter than 16 bytes, or the memory cannot be had.
[[nodiscard]] bool hashPassword(std::span<Byte> out, ByteView password,
                                std::span<const Byte, 16> salt, std::uint32_t passes,
                                std::uint32_t memoryKiB);

} // namespace corvane
