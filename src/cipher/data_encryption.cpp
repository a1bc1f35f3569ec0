#include "cipher/data_encryption.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <sodium.h>

namespace corvane {
namespace {

constexpr std::array<Byte, 4> kMagic{'C', 'V', 'D', '1'};
constexpr Byte kVersion = 1;
constexpr Byte kNestedFlag = 0x01;

// A reader never spends more than our writer did: a header that asks for more is refused before
// any hashing, so a crafted file cannot make the reader allocate or spin. A later format that
// needs more will raise the version byte.
constexpr std::uint32_t kMinPasses = 1;
constexpr std::uint32_t kMaxPasses = kArgonPasses;
constexpr std::uint32_t kMinMemoryKiB = 8;
constexpr std::uint32_t kMaxMemoryKiB = kArgonMemoryKiB;
static_assert(kBuiltInPasswordCost.passes == crypto_pwhash_OPSLIMIT_MIN &&
              std::size_t{kBuiltInPasswordCost.memoryKiB} * 1024 == crypto_pwhash_MEMLIMIT_MIN);
static_assert(kBuiltInPasswordCost.passes >= kMinPasses &&
              kBuiltInPasswordCost.memoryKiB >= kMinMemoryKiB);

constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kFlagsAt = 5;
constexpr std::size_t kPassesAt = 6;
constexpr std::size_t kMemoryAt = 10;
constexpr std::size_t kSaltAt = 14;
constexpr std::size_t kNonceAt = 30;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kKeySize = 32;
static_assert(kNonceAt + kNonceSize == kEnvelopeHeaderSize);
static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kEnvelopeTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);

// The ChaCha20 block counter is 32 bits and block 0 keys Poly1305, so a body has at most
// 2^32 - 1 blocks of 64 bytes.
constexpr std::uint64_t kMaxBodySize = 64 * ((std::uint64_t{1} << 32) - 1);

// Bodies move through pieces small enough to stay in the L1 cache; a multiple of the ChaCha20
// block (so every piece starts at a whole block counter) and of the AES block.
constexpr std::size_t kPieceSize = kLayerPieceSize;
static_assert(kPieceSize % 64 == 0 && kPieceSize >= kEnvelopeHeaderSize);

// From this size on, a body's keystream and plaintext work run on several threads: below it,
// starting a thread costs more than it saves.
constexpr std::size_t kSideBySideFrom = 1024 * 1024;
constexpr unsigned kMostWorkers = 4;

using Salt = std::array<Byte, kSaltSize>;
using Header = std::array<Byte, kEnvelopeHeaderSize>;

void ensureSodium()
{
    // Without a working random source nothing can be encrypted safely; libsodium reports that
    // only on a broken system, where stopping is the one safe answer.
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        std::abort();
    }
}

void putLe32(Byte* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<Byte>(value >> (8 * i));
    }
}

std::uint32_t getLe32(const Byte* at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

// A derived key that wipes itself wherever it goes out of scope.
struct SecretKey
{
    std::array<Byte, kKeySize> bytes{};
    SecretKey() = default;
    SecretKey(const SecretKey& other) = default;
    SecretKey& operator=(const SecretKey& other) = default;
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

} // namespace

// What EnvelopeKeys hold. The keys are found by salt and cost; the table has a fixed size (the
// oldest entry makes room), is locked in memory where the system allows, and is wiped with the
// password when the keys go.
struct EnvelopeKeys::State
{
    struct Entry
    {
        Salt salt{};
        std::uint32_t passes = 0;
        std::uint32_t memoryKiB = 0;
        std::array<Byte, kKeySize> key{};
        bool used = false;
    };
    struct Secrets
    {
        std::array<Entry, 16> entries{};
    };

    State(ByteView typed, EnvelopeCost cost)
        : password(typed.begin(), typed.end())
        , writeCost(cost)
    {
        ensureSodium();
        randombytes_buf(writeSalt.data(), writeSalt.size());
        sodium_mlock(&secrets, sizeof(secrets)); // best effort: keeps keys out of swap
        if (!password.empty()) {
            sodium_mlock(password.data(), password.size());
        }
    }
    ~State()
    {
        sodium_munlock(&secrets, sizeof(secrets)); // also zeroes every byte
        if (!password.empty()) {
            sodium_munlock(password.data(), password.size());
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // The key of (salt, cost), hashed on first use; nullopt when hashing fails. Hashing holds
    // the lock, so that threads asking for one key at once share one hash.
    std::optional<SecretKey> keyFor(const Salt& salt, std::uint32_t passes, std::uint32_t memoryKiB)
    {
        const std::lock_guard lock(mutex);
        for (const Entry& entry : secrets.entries) {
            if (entry.used && entry.passes == passes && entry.memoryKiB == memoryKiB &&
                entry.salt == salt) {
                SecretKey key;
                key.bytes = entry.key;
                return key;
            }
        }
        SecretKey key;
        ++hashes;
        if (!hashPassword(key.bytes, password, salt, passes, memoryKiB)) {
            return std::nullopt;
        }
        Entry& entry = secrets.entries[next];
        next = (next + 1) % secrets.entries.size();
        entry.salt = salt;
        entry.passes = passes;
        entry.memoryKiB = memoryKiB;
        entry.key = key.bytes;
        entry.used = true;
        return key;
    }

    std::optional<SecretKey> writingKey()
    {
        return keyFor(writeSalt, writeCost.passes, writeCost.memoryKiB);
    }

    std::mutex mutex;
    ByteSet password; // locked in memory, wiped when unlocked
    const EnvelopeCost writeCost;
    Salt writeSalt{};
    Secrets secrets;
    std::size_t next = 0;
    std::atomic<std::uint64_t> hashes{0};
};

// The keys' own table, for the functions of this file that seal and open envelopes.
class EnvelopeKeyAccess final
{
public:
    static EnvelopeKeys::State& state(EnvelopeKeys& keys) { return *keys.m_state; }
};

namespace {

// XChaCha20-Poly1305 in its IETF construction, assembled from libsodium's primitives. The
// one-shot functions do not fit in-place work on a whole file: on a tag mismatch they zero the
// buffer (a damaged file must stay as it was), and they cannot move the body by the header's
// size while they pass over it, which would cost a further pass over the data. The bytes are
// exactly those of crypto_aead_xchacha20poly1305_ietf_*_detached; the tests check both ways.
class Aead final
{
public:
    Aead(const SecretKey& key, const Byte* nonce)
    {
        crypto_core_hchacha20(m_subkey.data(), nonce, key.bytes.data(), nullptr);
        std::memcpy(m_nonce.data() + 4, nonce + 16, 8);
        std::array<Byte, 64> block0{};
        crypto_stream_chacha20_ietf(block0.data(), block0.size(), m_nonce.data(), m_subkey.data());
        crypto_onetimeauth_poly1305_init(&m_mac, block0.data());
        sodium_memzero(block0.data(), block0.size());
    }
    ~Aead()
    {
        sodium_memzero(m_subkey.data(), m_subkey.size());
        sodium_memzero(&m_mac, sizeof(m_mac));
    }
    Aead(const Aead&) = delete;
    Aead& operator=(const Aead&) = delete;

    void authenticate(ByteView bytes)
    {
        crypto_onetimeauth_poly1305_update(&m_mac, bytes.data(), bytes.size());
    }

    void authenticatePadding(std::uint64_t length)
    {
        static constexpr std::array<Byte, 16> zeros{};
        crypto_onetimeauth_poly1305_update(&m_mac, zeros.data(), (16 - length % 16) % 16);
    }

    // in XOR the ChaCha20 keystream from byte `offset` of the body (a multiple of 64), to out;
    // out and in are the same or do not overlap. Several threads may call it at once.
    void transform(Byte* out, const Byte* in, std::size_t length, std::uint64_t offset) const
    {
        const auto counter = static_cast<std::uint32_t>(1 + offset / 64);
        crypto_stream_chacha20_ietf_xor_ic(out, in, length, m_nonce.data(), counter,
                                           m_subkey.data());
    }

    void finish(std::uint64_t headerSize, std::uint64_t bodySize, Byte* tag)
    {
        authenticatePadding(bodySize);
        std::array<Byte, 16> lengths{};
        for (int i = 0; i < 8; ++i) {
            lengths[i] = static_cast<Byte>(headerSize >> (8 * i));
            lengths[8 + i] = static_cast<Byte>(bodySize >> (8 * i));
        }
        authenticate(lengths);
        crypto_onetimeauth_poly1305_final(&m_mac, tag);
    }

private:
    std::array<Byte, 32> m_subkey{};
    std::array<Byte, 12> m_nonce{}; // four zero bytes, then the last 8 bytes of the 24
    crypto_onetimeauth_poly1305_state m_mac{};
};

// Contiguous runs of pieces, one per worker: several for a large body, one for a small one.
std::vector<std::pair<std::size_t, std::size_t>> pieceRanges(std::size_t size)
{
    const std::size_t pieces = (size + kPieceSize - 1) / kPieceSize;
    std::size_t workers = 1;
    if (size >= kSideBySideFrom) {
        workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMostWorkers);
    }
    workers = std::max<std::size_t>(1, std::min(workers, pieces));
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t w = 0; w < workers; ++w) {
        ranges.emplace_back(pieces * w / workers, pieces * (w + 1) / workers);
    }
    return ranges;
}

// Runs work(range) for every range, the first on this thread and the others on threads of
// their own (or here, when no thread can be had). work must not throw.
void runRanges(const std::vector<std::pair<std::size_t, std::size_t>>& ranges,
               const std::function<void(std::size_t index)>& work)
{
    std::vector<std::thread> threads;
    std::vector<std::size_t> leftOver;
    for (std::size_t r = 1; r < ranges.size(); ++r) {
        try {
            threads.emplace_back(work, r);
        } catch (const std::system_error&) {
            leftOver.push_back(r);
        }
    }
    if (!ranges.empty()) {
        work(0);
    }
    for (const std::size_t r : leftOver) {
        work(r);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

// Encrypts the body data[bodyAt, bodyAt + size) into the envelope at data[envelopeAt] (header,
// ciphertext, tag). First the plaintext work and the keystream, piece by piece in place, side
// by side on several threads for a large body; then one pass in order authenticates the
// ciphertext and moves each piece to its place, s = envelopeAt + 54 - bodyAt bytes further on.
// A store covers the first s bytes of the next piece, so those are kept aside before.
void sealAt(Byte* data, std::size_t bodyAt, std::size_t size, std::size_t envelopeAt,
            const Header& header, const SecretKey& key, const LayerPieceWork& beforeSealing)
{
    Aead aead(key, header.data() + kNonceAt);
    Byte* body = data + bodyAt;
    const auto ranges = pieceRanges(size);
    runRanges(ranges, [&](std::size_t r) {
        for (std::size_t piece = ranges[r].first; piece < ranges[r].second; ++piece) {
            const std::size_t at = piece * kPieceSize;
            const std::size_t length = std::min(kPieceSize, size - at);
            if (beforeSealing) {
                beforeSealing({body + at, length}, at);
            }
            aead.transform(body + at, body + at, length, at);
        }
    });

    aead.authenticate(header);
    aead.authenticatePadding(header.size());
    std::size_t shift = envelopeAt + kEnvelopeHeaderSize - bodyAt;
    if (shift > kPieceSize) {
        // Only a very long frame in front moves a body this far: one move of its own.
        std::memmove(body + shift, body, size);
        body += shift;
        shift = 0;
    }
    if (shift == 0) {
        aead.authenticate({body, size});
    } else {
        std::array<Byte, kPieceSize> chunk;
        std::array<Byte, kPieceSize> carry;
        std::size_t carried = 0;
        for (std::size_t at = 0; at < size; at += kPieceSize) {
            const std::size_t length = std::min(kPieceSize, size - at);
            std::memcpy(chunk.data(), carry.data(), carried);
            std::memcpy(chunk.data() + carried, body + at + carried, length - carried);
            carried = std::min(shift, size - at - length);
            std::memcpy(carry.data(), body + at + length, carried);
            aead.authenticate({chunk.data(), length});
            std::memcpy(body + at + shift, chunk.data(), length);
        }
    }
    Byte* const envelope = data + envelopeAt;
    aead.finish(header.size(), size, envelope + kEnvelopeHeaderSize + size);
    std::memcpy(envelope, header.data(), header.size());
}

// Checks the tag of the envelope data[envelopeAt, +54 + size + 16) and only then decrypts its
// body to data[bodyAt, bodyAt + size), s = envelopeAt + 54 - bodyAt bytes further down, side by
// side on several threads for a large body. On a mismatch nothing is written.
bool openAt(Byte* data, std::size_t envelopeAt, std::size_t size, std::size_t bodyAt,
            const SecretKey& key, const LayerPieceWork& afterOpening)
{
    const Byte* const envelope = data + envelopeAt;
    constexpr std::size_t headerSize = kEnvelopeHeaderSize;
    Aead aead(key, envelope + kNonceAt);
    aead.authenticate({envelope, headerSize});
    aead.authenticatePadding(headerSize);
    aead.authenticate({envelope + headerSize, size});
    std::array<Byte, kEnvelopeTagSize> tag{};
    aead.finish(headerSize, size, tag.data());
    if (crypto_verify_16(tag.data(), envelope + headerSize + size) != 0) {
        return false;
    }

    Byte* source = data + envelopeAt + headerSize;
    Byte* const target = data + bodyAt;
    std::size_t shift = static_cast<std::size_t>(source - target);
    if (shift > kPieceSize) {
        std::memmove(target, source, size);
        source = target;
        shift = 0;
    }
    // Moving down, a piece's store covers only its own source and that of the piece before:
    // within a run of pieces that one is done, but the last piece of the run before may still
    // be waiting, so its last s bytes are kept aside first.
    const auto ranges = pieceRanges(size);
    std::vector<ByteSet> keptTails(ranges.size());
    for (std::size_t r = 0; r + 1 < ranges.size() && shift > 0; ++r) {
        const Byte* const end = source + ranges[r].second * kPieceSize;
        keptTails[r].assign(end - shift, end);
    }
    runRanges(ranges, [&](std::size_t r) {
        std::array<Byte, kPieceSize> chunk;
        for (std::size_t piece = ranges[r].first; piece < ranges[r].second; ++piece) {
            const std::size_t at = piece * kPieceSize;
            const std::size_t length = std::min(kPieceSize, size - at);
            std::memcpy(chunk.data(), source + at, length);
            if (piece + 1 == ranges[r].second && !keptTails[r].empty()) {
                std::memcpy(chunk.data() + length - shift, keptTails[r].data(), shift);
            }
            aead.transform(chunk.data(), chunk.data(), length, at);
            if (afterOpening) {
                afterOpening({chunk.data(), length}, at);
            }
            std::memcpy(target + at, chunk.data(), length);
        }
        sodium_memzero(chunk.data(), chunk.size());
    });
    return true;
}

struct HeaderFields
{
    EnvelopeHeader header;
    Salt salt{};
};

// Everything a hostile header could abuse is refused here, before any hashing.
std::optional<HeaderFields> headerFields(ByteView bytes)
{
    const std::optional<EnvelopeHeader> header = readEnvelopeHeader(bytes);
    if (!header || header->argonPasses < kMinPasses || header->argonPasses > kMaxPasses ||
        header->argonMemoryKiB < kMinMemoryKiB || header->argonMemoryKiB > kMaxMemoryKiB) {
        return std::nullopt;
    }
    HeaderFields fields{*header};
    std::copy_n(bytes.begin() + kSaltAt, kSaltSize, fields.salt.begin());
    return fields;
}

// The header of a whole envelope, which must also be long enough for its overhead and short
// enough for one body.
std::optional<HeaderFields> readHeader(ByteView envelope)
{
    if (envelope.size() < kEnvelopeOverhead || envelope.size() - kEnvelopeOverhead > kMaxBodySize) {
        return std::nullopt;
    }
    return headerFields(envelope);
}

} // namespace

bool removeAllLayers(ByteSet& data, EnvelopeKeys& keys,
                     const std::function<void(int removed)>& layerDone)
{
    for (int removed = 1; removed <= kMaxEnvelopeLayers; ++removed) {
        const LayerResult layer = DecryptData(data, keys);
        if (layer.status != LayerStatus::Ok) {
            return false;
        }
        if (layerDone) {
            layerDone(removed);
        }
        if (!layer.nested) {
            return true;
        }
    }
    return false;
}

bool hashPassword(std::span<Byte> out, ByteView password, std::span<const Byte, 16> salt,
                  std::uint32_t passes, std::uint32_t memoryKiB)
{
    if (passes < kMinPasses || passes > kMaxPasses || memoryKiB < kMinMemoryKiB ||
        memoryKiB > kMaxMemoryKiB || out.size() < crypto_pwhash_BYTES_MIN) {
        return false;
    }
    ensureSodium();
    return crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(password.data()),
                         password.size(), salt.data(), passes,
                         static_cast<std::size_t>(memoryKiB) * 1024,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

namespace {

bool costAccepted(EnvelopeCost cost)
{
    return cost.passes >= kMinPasses && cost.passes <= kMaxPasses &&
           cost.memoryKiB >= kMinMemoryKiB && cost.memoryKiB <= kMaxMemoryKiB;
}

} // namespace

EnvelopeKeys::EnvelopeKeys(ByteView password, EnvelopeCost writeCost)
{
    if (!costAccepted(writeCost)) {
        throw std::invalid_argument("EnvelopeKeys: a cost no reader accepts");
    }
    m_state = std::make_unique<State>(password, writeCost);
}

EnvelopeKeys::~EnvelopeKeys() = default;
EnvelopeKeys::EnvelopeKeys(EnvelopeKeys&& other) noexcept = default;
EnvelopeKeys& EnvelopeKeys::operator=(EnvelopeKeys&& other) noexcept = default;

EnvelopeCost EnvelopeKeys::writeCost() const
{
    return m_state->writeCost;
}

const EnvelopeSalt& EnvelopeKeys::writeSalt() const
{
    return m_state->writeSalt;
}

bool EnvelopeKeys::deriveForWriting()
{
    return m_state->writingKey().has_value();
}

std::uint64_t EnvelopeKeys::hashCount() const
{
    return m_state->hashes.load();
}

void EncryptData(ByteSet& data, EnvelopeKeys& keys, bool nested)
{
    const std::size_t size = data.size();
    if (size > kMaxBodySize) {
        throw std::length_error("EncryptData: more data than one envelope can hold");
    }
    // Exactly what is needed: a growing vector would double a 100 MiB buffer.
    if (data.capacity() < size + kEnvelopeOverhead) {
        data.reserve(size + kEnvelopeOverhead);
    }
    data.resize(size + kEnvelopeOverhead);
    try {
        encryptDataAt(data, 0, size, 0, keys, nested);
    } catch (...) {
        data.resize(size); // no key: the data is as it was
        throw;
    }
}

void encryptDataAt(std::span<Byte> data, std::size_t bodyAt, std::size_t size,
                   std::size_t envelopeAt, EnvelopeKeys& keys, bool nested,
                   const LayerPieceWork& beforeSealing)
{
    if (size > kMaxBodySize) {
        throw std::length_error("EncryptData: more data than one envelope can hold");
    }
    if (bodyAt > envelopeAt + kEnvelopeHeaderSize || bodyAt > data.size() ||
        data.size() - bodyAt < size || envelopeAt > data.size() ||
        data.size() - envelopeAt < size + kEnvelopeOverhead) {
        throw std::invalid_argument("encryptDataAt: the envelope does not fit");
    }
    auto& state = EnvelopeKeyAccess::state(keys);
    const std::optional<SecretKey> key = state.writingKey();
    if (!key) {
        throw std::bad_alloc();
    }

    Header header{};
    std::copy(kMagic.begin(), kMagic.end(), header.begin());
    header[kVersionAt] = kVersion;
    header[kFlagsAt] = nested ? kNestedFlag : 0;
    putLe32(header.data() + kPassesAt, state.writeCost.passes);
    putLe32(header.data() + kMemoryAt, state.writeCost.memoryKiB);
    std::copy(state.writeSalt.begin(), state.writeSalt.end(), header.begin() + kSaltAt);
    randombytes_buf(header.data() + kNonceAt, kNonceSize);
    sealAt(data.data(), bodyAt, size, envelopeAt, header, *key, beforeSealing);
}

std::optional<EnvelopeHeader> readEnvelopeHeader(ByteView bytes)
{
    if (bytes.size() < kEnvelopeHeaderSize ||
        !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) || bytes[kVersionAt] != kVersion ||
        (bytes[kFlagsAt] & ~kNestedFlag) != 0) {
        return std::nullopt;
    }
    return EnvelopeHeader{(bytes[kFlagsAt] & kNestedFlag) != 0, getLe32(bytes.data() + kPassesAt),
                          getLe32(bytes.data() + kMemoryAt)};
}

LayerResult DecryptData(ByteSet& data, EnvelopeKeys& keys)
{
    const LayerResult result = decryptDataAt(data, 0, data.size(), 0, keys);
    if (result.status == LayerStatus::Ok) {
        data.resize(data.size() - kEnvelopeOverhead);
    }
    return result;
}

LayerResult decryptDataAt(std::span<Byte> data, std::size_t envelopeAt, std::size_t envelopeSize,
                          std::size_t bodyAt, EnvelopeKeys& keys,
                          const LayerPieceWork& afterOpening)
{
    if (envelopeAt > data.size() || data.size() - envelopeAt < envelopeSize ||
        bodyAt > envelopeAt + kEnvelopeHeaderSize) {
        throw std::invalid_argument("decryptDataAt: the envelope is not inside the data");
    }
    const std::optional<HeaderFields> fields = readHeader(data.subspan(envelopeAt, envelopeSize));
    if (!fields) {
        return {LayerStatus::NotEnvelope, false};
    }
    const std::optional<SecretKey> key = EnvelopeKeyAccess::state(keys).keyFor(
        fields->salt, fields->header.argonPasses, fields->header.argonMemoryKiB);
    if (!key) {
        return {LayerStatus::NotAuthentic, false};
    }
    if (!openAt(data.data(), envelopeAt, envelopeSize - kEnvelopeOverhead, bodyAt, *key,
                afterOpening)) {
        return {LayerStatus::NotAuthentic, false};
    }
    return {LayerStatus::Ok, fields->header.nested};
}

std::optional<bool> nestedFlagOf(ByteView envelope)
{
    const std::optional<HeaderFields> fields = readHeader(envelope);
    return fields ? std::optional<bool>(fields->header.nested) : std::nullopt;
}

bool EnvelopeKeys::deriveFor(ByteView header)
{
    const std::optional<HeaderFields> fields = headerFields(header);
    return fields &&
           m_state->keyFor(fields->salt, fields->header.argonPasses, fields->header.argonMemoryKiB)
               .has_value();
}

} // namespace corvane
