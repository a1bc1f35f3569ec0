#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "common/byte_set.h"

namespace corvane {

// The data-encryption layer: a self-describing envelope around XChaCha20-Poly1305, keyed by
// Argon2id of the password.
//
//   offset size
//        0    4  magic "CVD1"
//        4    1  version 1
//        5    1  flags; bit 0: the plaintext is itself an envelope (nested)
//        6    4  Argon2id passes (u32 LE)
//       10    4  Argon2id memory in KiB (u32 LE)
//       14   16  salt
//       30   24  nonce
//       54    n  ciphertext
//     54+n   16  Poly1305 tag
//
// The 54 header bytes are the associated data, so no header field can be changed unnoticed.
inline constexpr std::size_t kEnvelopeHeaderSize = 54;
inline constexpr std::size_t kEnvelopeTagSize = 16;
inline constexpr std::size_t kEnvelopeOverhead = kEnvelopeHeaderSize + kEnvelopeTagSize;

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

// Wraps data in place: on return it holds header, ciphertext and tag. Give data
// kEnvelopeOverhead bytes of spare capacity to avoid a reallocation. When memory for the key
// derivation or the larger buffer cannot be had, std::bad_alloc is thrown, as by any
// allocation, and data is left as it was.
void EncryptData(ByteSet& data, EnvelopeKeys& keys, bool nested = false);

// A transform that file images run over the plaintext inside a layer's own pass (the block
// cipher), piece by piece while each piece is in the cache. Pieces start at multiples of
// kLayerPieceSize from the start of the body; they may come in any order and, for large
// bodies, from several threads at once.
inline constexpr std::size_t kLayerPieceSize = 16 * 1024;
using LayerPieceWork = std::function<void(std::span<Byte> piece, std::uint64_t bodyOffset)>;

// EncryptData for a body inside a larger buffer: the body data[bodyAt, bodyAt + size) becomes
// the envelope data[envelopeAt, envelopeAt + size + kEnvelopeOverhead). The body may only move
// towards the end (bodyAt <= envelopeAt + kEnvelopeHeaderSize), and both must lie inside data
// (else std::invalid_argument). Bytes the body left outside the envelope hold ciphertext.
// beforeSealing, when given, transforms each piece of plaintext first. Throws as EncryptData.
void encryptDataAt(std::span<Byte> data, std::size_t bodyAt, std::size_t size,
                   std::size_t envelopeAt, EnvelopeKeys& keys, bool nested = false,
                   const LayerPieceWork& beforeSealing = {});

// What an envelope header says about opening it.
struct EnvelopeHeader
{
    bool nested = false; // the plaintext is itself an envelope
    std::uint32_t argonPasses = 0;
    std::uint32_t argonMemoryKiB = 0;
};

// The one reader of envelope headers: the header at the start of bytes, or nullopt when there
// are fewer than kEnvelopeHeaderSize bytes or its magic, version or flags are not ours. The
// Argon2id parameters come as stored; DecryptData refuses any beyond what the writer uses.
std::optional<EnvelopeHeader> readEnvelopeHeader(ByteView bytes);

enum class LayerStatus {
    Ok,
    NotEnvelope,  // too short, unknown magic, version or flags, or header limits out of range
    NotAuthentic, // wrong password or damaged data (or no memory to derive the header's key)
};

struct LayerResult
{
    LayerStatus status = LayerStatus::NotEnvelope;
    bool nested = false; // the plaintext is itself an envelope
};

// Unwraps data in place when it authenticates; otherwise data is left as it was.
[[nodiscard]] LayerResult DecryptData(ByteSet& data, EnvelopeKeys& keys);

// DecryptData for an envelope inside a larger buffer: data[envelopeAt, envelopeAt + envelopeSize).
// When it authenticates, its body goes to data[bodyAt, bodyAt + envelopeSize -
// kEnvelopeOverhead), towards the start only (bodyAt <= envelopeAt + kEnvelopeHeaderSize, else
// std::invalid_argument), and afterOpening, when given, transforms each piece of it. The tag is
// checked before anything is written: otherwise data is left as it was.
[[nodiscard]] LayerResult decryptDataAt(std::span<Byte> data, std::size_t envelopeAt,
                                        std::size_t envelopeSize, std::size_t bodyAt,
                                        EnvelopeKeys& keys,
                                        const LayerPieceWork& afterOpening = {});

// The nested flag of the envelope the bytes start with, read before it is opened; nullopt for
// anything DecryptData refuses as NotEnvelope.
std::optional<bool> nestedFlagOf(ByteView envelope);

// Writers nest at most two layers. Each layer may carry a salt of its own and so cost a
// password hash: a reader that followed any chain of nested flags could be kept hashing (or
// moving a large buffer) by a crafted file, so readers stop at this many.
inline constexpr int kMaxEnvelopeLayers = 4;

// Removes the outer layer and every further layer its nested flags announce, in place,
// calling layerDone(n) after the n-th. False when a layer is not an envelope, does not
// authenticate, or would be the (kMaxEnvelopeLayers + 1)-th; data is then partly unwrapped
// and must be dropped.
[[nodiscard]] bool removeAllLayers(ByteSet& data, EnvelopeKeys& keys,
                                   const std::function<void(int removed)>& layerDone = {});

// Argon2id13 of the password with the given salt (one lane): every password hash of the
// programs goes through here. False when the parameters are outside the limits a reader
// accepts, out is shorter than 16 bytes, or the memory cannot be had.
[[nodiscard]] bool hashPassword(std::span<Byte> out, ByteView password,
                                std::span<const Byte, 16> salt, std::uint32_t passes,
                                std::uint32_t memoryKiB);

} // namespace corvane
