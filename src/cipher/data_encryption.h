#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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

// Wraps data in place: on return it holds header, ciphertext and tag. One salt is drawn per
// password per process and derived keys are cached, so a folder run hashes its password once.
// Give data kEnvelopeOverhead bytes of spare capacity to avoid a reallocation. When memory for
// the key derivation or the larger buffer cannot be had, std::bad_alloc is thrown, as by any
// allocation, and data is left as it was.
void EncryptData(ByteSet& data, ByteView password, bool nested = false,
                 EnvelopeCost cost = kPasswordCost);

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
                   std::size_t envelopeAt, ByteView password, bool nested = false,
                   const LayerPieceWork& beforeSealing = {}, EnvelopeCost cost = kPasswordCost);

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
[[nodiscard]] LayerResult DecryptData(ByteSet& data, ByteView password);

// DecryptData for an envelope inside a larger buffer: data[envelopeAt, envelopeAt + envelopeSize).
// When it authenticates, its body goes to data[bodyAt, bodyAt + envelopeSize -
// kEnvelopeOverhead), towards the start only (bodyAt <= envelopeAt + kEnvelopeHeaderSize, else
// std::invalid_argument), and afterOpening, when given, transforms each piece of it. The tag is
// checked before anything is written: otherwise data is left as it was.
[[nodiscard]] LayerResult decryptDataAt(std::span<Byte> data, std::size_t envelopeAt,
                                        std::size_t envelopeSize, std::size_t bodyAt,
                                        ByteView password, const LayerPieceWork& afterOpening = {});

// The nested flag of the envelope the bytes start with, read before it is opened; nullopt for
// anything DecryptData refuses as NotEnvelope.
std::optional<bool> nestedFlagOf(ByteView envelope);

// Derives the key of the envelope header at the start of bytes for password into the cache
// that DecryptData draws on, so a decryption that follows finds it. False, at no cost, for a
// header DecryptData refuses as NotEnvelope.
bool deriveEnvelopeKey(ByteView header, ByteView password);

// Writers nest at most two layers. Each layer may carry a salt of its own and so cost a
// password hash: a reader that followed any chain of nested flags could be kept hashing (or
// moving a large buffer) by a crafted file, so readers stop at this many.
inline constexpr int kMaxEnvelopeLayers = 4;

// Removes the outer layer and every further layer its nested flags announce, in place,
// calling layerDone(n) after the n-th. False when a layer is not an envelope, does not
// authenticate, or would be the (kMaxEnvelopeLayers + 1)-th; data is then partly unwrapped
// and must be dropped.
[[nodiscard]] bool removeAllLayers(ByteSet& data, ByteView password,
                                   const std::function<void(int removed)>& layerDone = {});

// Argon2id13 of the password with the given salt (one lane), counted for tests. Every password
// hash of the programs goes through here. False when the parameters are outside the limits a
// reader accepts, out is shorter than 16 bytes, or the memory cannot be had.
[[nodiscard]] bool hashPassword(std::span<Byte> out, ByteView password,
                                std::span<const Byte, 16> salt, std::uint32_t passes,
                                std::uint32_t memoryKiB);

// How many Argon2id computations this process has run (a test hook).
std::uint64_t passwordHashCount();

// BLAKE2b of the password under a key drawn once per process: caches find a password's entries
// by it without keeping the password, and it means nothing outside this process.
using PasswordFingerprint = std::array<Byte, 32>;
PasswordFingerprint passwordFingerprint(ByteView password);

} // namespace corvane
