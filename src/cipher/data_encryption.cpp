/*
 * Seals data under a password in an envelope and opens it again, with libsodium. EnvelopeKeys
 * holds the password and a small table of Argon2id keys found by salt and cost, so one hash serves
 * every envelope with the same salt. EnvelopeWriter sends a fixed header, then the data as
 * XChaCha20-Poly1305 secretstream messages, the first authenticated together with the header and
 * the last tagged FINAL. EnvelopeReader gathers the header, derives its key and opens each message
 * once the next byte arrives; it also reads version 1, one AEAD ciphertext held whole. A nested
 * header chains an inner reader; EncryptData, DecryptData and removeAllLayers run these over whole
 * buffers.
 */
#include "cipher/data_encryption.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <sodium.h>

#include "cipher/secret_stream.h"
#include "common/little_endian.h"
#include "common/secret_bytes.h"

namespace corvane {
namespace {

constexpr std::array<Byte, 4> kMagic{'C', 'V', 'D', '1'};
constexpr Byte kVersion = 2;      // written
constexpr Byte kFirstVersion = 1; // read only
// Only bit 0 of the flags byte is defined; readEnvelopeHeader refuses a header with any other bit
// set.
constexpr Byte kNestedFlag = 0x01;

// A reader never spends more than our writer did: a header that asks for more is refused before
// any hashing, so a crafted file cannot make the reader allocate or spin. A later format that
// needs more will raise the version byte.
constexpr std::uint32_t kMinPasses = 1;
constexpr std::uint32_t kMaxPasses = kArgonPasses;
constexpr std::uint32_t kMinMemoryKiB = 8;
constexpr std::uint32_t kMaxMemoryKiB = kArgonMemoryKiB;
// The built-in cost sits at libsodium's smallest accepted limits and must also lie inside the
// reader's own bounds.
static_assert(kBuiltInPasswordCost.passes == crypto_pwhash_OPSLIMIT_MIN &&
              std::size_t{kBuiltInPasswordCost.memoryKiB} * 1024 == crypto_pwhash_MEMLIMIT_MIN);
static_assert(kBuiltInPasswordCost.passes >= kMinPasses &&
              kBuiltInPasswordCost.memoryKiB >= kMinMemoryKiB);

// Header layout: 4-byte magic, version, flags, passes and memory in KiB as little-endian 32-bit
// words, a 16-byte salt and a 24-byte nonce, 54 bytes in all.
constexpr std::size_t kVersionAt = 4;
constexpr std::size_t kFlagsAt = 5;
constexpr std::size_t kPassesAt = 6;
constexpr std::size_t kMemoryAt = 10;
constexpr std::size_t kSaltAt = 14;
constexpr std::size_t kNonceAt = 30;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 24;
constexpr std::size_t kKeySize = 32;
// The layout's sizes are tied to libsodium's constants, so a size that drifts from them fails to
// compile.
static_assert(kNonceAt + kNonceSize == kEnvelopeHeaderSize);
static_assert(kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kNonceSize == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(kKeySize == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kKeySize == crypto_secretstream_xchacha20poly1305_KEYBYTES);
static_assert(kEnvelopeMessageOverhead == crypto_secretstream_xchacha20poly1305_ABYTES);
static_assert(kEnvelopeV1Overhead - kEnvelopeHeaderSize ==
              crypto_aead_xchacha20poly1305_ietf_ABYTES);

// A full message on disk: its plaintext plus the secretstream's per-message overhead (65,536 + 17
// = 65,553 bytes).
constexpr std::size_t kSealedMessageSize = kEnvelopeMessageSize + kEnvelopeMessageOverhead;

// A version 1 body is one AEAD ciphertext whose tag comes last, so it is held whole until then.
// No writer made one larger than a batch file of 200 whole megabytes.
constexpr std::uint64_t kLargestV1Body = std::uint64_t{256} << 20U;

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

// A derived key that wipes itself wherever it goes out of scope.
struct SecretKey
{
    std::array<Byte, kKeySize> bytes{};
    SecretKey() = default;
    // A copy carries the key bytes, and each copy wipes its own bytes when it is destroyed.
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
    // One cached key with the salt and cost it was hashed from; used marks a filled slot, so an
    // untouched all-zero slot never matches.
    struct Entry
    {
        Salt salt{};
        std::uint32_t passes = 0;
        std::uint32_t memoryKiB = 0;
        std::array<Byte, kKeySize> key{};
        bool used = false;
    };
    // The entries live in a struct of their own so that one mlock and one munlock cover all of
    // them.
    struct Secrets
    {
        std::array<Entry, 16> entries{};
    };

    // The write salt is drawn once per EnvelopeKeys: every envelope written through one instance
    // shares that salt and therefore one hashed key.
    State(ByteView typed, EnvelopeCost cost)
        : password(typed.begin(), typed.end())
        , writeCost(cost)
    {
        ensureSodium();
        randombytes_buf(writeSalt.data(), writeSalt.size());
        sodium_mlock(&secrets, sizeof(secrets)); // best effort: keeps keys out of swap
        if (!password.empty()) {
            // An empty password has no memory to lock, so it is skipped here and in the
            // destructor.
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
        // A miss counts in hashes before hashing, so a failed hash is counted too and leaves the
        // table unchanged.
        SecretKey key;
        ++hashes;
        if (!hashPassword(key.bytes, password, salt, passes, memoryKiB)) {
            return std::nullopt;
        }
        // Slots are filled round-robin: the 17th distinct key overwrites the one stored first,
        // however often it was used.
        Entry& entry = secrets.entries[next];
        next = (next + 1) % secrets.entries.size();
        entry.salt = salt;
        entry.passes = passes;
        entry.memoryKiB = memoryKiB;
        entry.key = key.bytes;
        entry.used = true;
        return key;
    }

    // The key for this instance's own salt and write cost; the first call hashes, later calls find
    // it in the table.
    std::optional<SecretKey> writingKey()
    {
        return keyFor(writeSalt, writeCost.passes, writeCost.memoryKiB);
    }

    std::mutex mutex;
    SecretBytes password; // locked in memory where the system allows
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
    // The salt is copied from the raw bytes, because EnvelopeHeader carries only the version, the
    // nested flag and the cost.
    HeaderFields fields{*header};
    std::copy_n(bytes.begin() + kSaltAt, kSaltSize, fields.salt.begin());
    return fields;
}

} // namespace

bool hashPassword(std::span<Byte> out, ByteView password, std::span<const Byte, 16> salt,
                  std::uint32_t passes, std::uint32_t memoryKiB)
{
    // The same cost range headers must meet, and an output no shorter than libsodium accepts, are
    // checked before libsodium is set up; memoryKiB is widened to size_t before multiplying by
    // 1024.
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
    // A cost outside the readers' range would write envelopes no reader opens, so construction
    // throws instead.
    if (!costAccepted(writeCost)) {
        throw std::invalid_argument("EnvelopeKeys: a cost no reader accepts");
    }
    m_state = std::make_unique<State>(password, writeCost);
}

EnvelopeKeys::~EnvelopeKeys() = default;
// A moved-from EnvelopeKeys holds no State, so it may only be destroyed or assigned to.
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

// Hashes the writing key ahead of the first write, which then finds it in the table; false when
// hashing fails.
bool EnvelopeKeys::deriveForWriting()
{
    return m_state->writingKey().has_value();
}

// Counts misses in keyFor, failed hashes included.
std::uint64_t EnvelopeKeys::hashCount() const
{
    return m_state->hashes.load();
}

// Version 1 has one fixed overhead after the header; version 2 has one per message, the FINAL one
// included.
std::optional<std::uint64_t> envelopePlainSize(int version, std::uint64_t envelopeBytes)
{
    if (envelopeBytes < kEnvelopeHeaderSize) {
        return std::nullopt;
    }
    const std::uint64_t body = envelopeBytes - kEnvelopeHeaderSize;
    if (version == kFirstVersion) {
        if (body < kEnvelopeV1Overhead - kEnvelopeHeaderSize) {
            return std::nullopt;
        }
        return body - (kEnvelopeV1Overhead - kEnvelopeHeaderSize);
    }
    if (version != kVersion || body < kEnvelopeMessageOverhead) {
        return std::nullopt;
    }
    // Every message but the last is full, and the last holds 0..65,535 bytes.
    if ((body - kEnvelopeMessageOverhead) % kSealedMessageSize >= kEnvelopeMessageSize) {
        return std::nullopt;
    }
    // Example: 65,536 plain bytes seal as one full message and an empty FINAL one, a body of
    // 65,570; the remainder 17 - 17 = 0 passes, messages = 1 + 1 = 2, and 65,570 - 34 = 65,536.
    const std::uint64_t messages = (body - kEnvelopeMessageOverhead) / kSealedMessageSize + 1;
    return body - messages * kEnvelopeMessageOverhead;
}

std::optional<EnvelopeHeader> readEnvelopeHeader(ByteView bytes)
{
    // Only the magic, version and flag bits are checked here; the cost limits are left to
    // headerFields.
    if (bytes.size() < kEnvelopeHeaderSize ||
        !std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) ||
        (bytes[kVersionAt] != kVersion && bytes[kVersionAt] != kFirstVersion) ||
        (bytes[kFlagsAt] & ~kNestedFlag) != 0) {
        return std::nullopt;
    }
    return EnvelopeHeader{bytes[kVersionAt], (bytes[kFlagsAt] & kNestedFlag) != 0,
                          loadLe32(bytes.subspan<kPassesAt, 4>()),
                          loadLe32(bytes.subspan<kMemoryAt, 4>())};
}

// Hashes and caches the key a stored header names, so envelopes with that salt and cost open
// without another hash; false for a refused header or a failed hash.
bool EnvelopeKeys::deriveFor(ByteView header)
{
    const std::optional<HeaderFields> fields = headerFields(header);
    return fields &&
           m_state->keyFor(fields->salt, fields->header.argonPasses, fields->header.argonMemoryKiB)
               .has_value();
}

// The writer's state: the stream's state and key, and the plaintext of the message being
// filled, all wiped when the writer goes.
struct EnvelopeWriter::State
{
    State(EnvelopeKeys& keys, bool nested, StreamSink& next)
        : keys(keys)
        , nested(nested)
        , next(next)
    {
    }
    // Wipes the plaintext of a message that was still being filled.
    ~State() { sodium_memzero(pending.data(), pending.size()); }

    // The header, sent ahead of the first message; it is that message's additional data.
    StreamResult start()
    {
        // The header is built and sent only once the key exists, so a failed hash leaves next
        // untouched; that failure is reported as NoMemory.
        auto& keyState = EnvelopeKeyAccess::state(keys);
        const std::optional<SecretKey> key = keyState.writingKey();
        if (!key) {
            return streamFailed(StreamStatus::NoMemory);
        }
        std::copy(kMagic.begin(), kMagic.end(), header.begin());
        header[kVersionAt] = kVersion;
        header[kFlagsAt] = nested ? kNestedFlag : 0;
        storeLe32(std::span(header).subspan<kPassesAt, 4>(), keyState.writeCost.passes);
        storeLe32(std::span(header).subspan<kMemoryAt, 4>(), keyState.writeCost.memoryKiB);
        std::copy(keyState.writeSalt.begin(), keyState.writeSalt.end(), header.begin() + kSaltAt);
        // startSealing gets the header's nonce field as writable space, and the header goes to
        // next only after it.
        stream.startSealing(std::span<Byte, kNonceSize>(header.data() + kNonceAt, kNonceSize),
                            key->bytes);
        started = true;
        return next.write(header);
    }

    StreamResult seal(ByteView plain, Byte tag)
    {
        // Only the first message carries the header as additional data, so a header altered on
        // disk fails that message's tag.
        const bool first = !sealedAny;
        sealedAny = true;
        const std::size_t sealedSize =
            stream.seal(sealed, plain, first ? ByteView(header) : ByteView(), tag);
        return next.write(ByteView(sealed).first(sealedSize));
    }

    EnvelopeKeys& keys;
    const bool nested;
    StreamSink& next;
    bool started = false;
    bool sealedAny = false;
    Header header{};
    SecretStream stream;
    // Plaintext of the message being filled, pendingSize bytes of it.
    std::array<Byte, kEnvelopeMessageSize> pending{};
    std::size_t pendingSize = 0;
    std::array<Byte, kSealedMessageSize> sealed{};
};

EnvelopeWriter::EnvelopeWriter(EnvelopeKeys& keys, bool nested, StreamSink& next)
    : m_state(std::make_unique<State>(keys, nested, next))
{
}

EnvelopeWriter::~EnvelopeWriter() = default;

StreamResult EnvelopeWriter::write(ByteView plain)
{
    State& s = *m_state;
    // The header goes out at the first write or at finish, whichever comes first, so empty input
    // still yields a header and one empty FINAL message.
    if (!s.started) {
        if (const StreamResult result = s.start(); !result.ok()) {
            return result;
        }
    }
    // A message is sealed as soon as it is full: the FINAL one always holds less.
    while (!plain.empty()) {
        // With nothing buffered, whole messages are sealed straight from the input without a copy
        // into pending.
        if (s.pendingSize == 0 && plain.size() >= kEnvelopeMessageSize) {
            if (const StreamResult result =
                    s.seal(plain.first(kEnvelopeMessageSize), SecretStream::kTagMessage);
                !result.ok()) {
                return result;
            }
            plain = plain.subspan(kEnvelopeMessageSize);
            continue;
        }
        // Example: a single write of 100,000 bytes seals 65,536 directly and leaves 34,464 in
        // pending for later input or finish.
        const std::size_t take = std::min(plain.size(), kEnvelopeMessageSize - s.pendingSize);
        std::memcpy(s.pending.data() + s.pendingSize, plain.data(), take);
        s.pendingSize += take;
        plain = plain.subspan(take);
        if (s.pendingSize == kEnvelopeMessageSize) {
            // The counter is reset before sealing, so the buffer counts as empty whatever seal
            // returns.
            s.pendingSize = 0;
            if (const StreamResult result = s.seal(s.pending, SecretStream::kTagMessage);
                !result.ok()) {
                return result;
            }
        }
    }
    return {};
}

StreamResult EnvelopeWriter::finish()
{
    State& s = *m_state;
    if (!s.started) {
        if (const StreamResult result = s.start(); !result.ok()) {
            return result;
        }
    }
    // The last message is tagged FINAL even when empty, so a reader tells a whole stream from one
    // cut off after a full message.
    const StreamResult result =
        s.seal(ByteView(s.pending).first(s.pendingSize), SecretStream::kTagFinal);
    s.pendingSize = 0;
    if (!result.ok()) {
        return result;
    }
    // next is finished only after the FINAL message was written to it.
    return s.next.finish();
}

// The reader's state. The header is gathered first; then a version 2 body is taken one sealed
// message at a time (a full-size one is never the last), a version 1 body whole.
struct EnvelopeReader::State
{
    State(EnvelopeKeys& keys, StreamSink& next, Options options)
        : keys(keys)
        , next(next)
        , options(std::move(options))
    {
    }
    ~State()
    {
        sodium_memzero(plain.data(), plain.size());
        sodium_memzero(v1Body.data(), v1Body.size());
        // Resetting the optional destroys the SecretKey, whose destructor wipes the bytes.
        key.reset();
    }

    StreamResult takeHeader()
    {
        const std::optional<HeaderFields> fields = headerFields(headerBytes);
        if (!fields) {
            return streamFailed(StreamStatus::NotEnvelope);
        }
        parsed = fields->header;
        // A nested header with followNested set chains an inner reader that takes this layer's
        // plaintext as its input; otherwise the flag only shows in header().
        if (parsed->nested && options.followNested) {
            // mostLayers counts this layer too. Example: with 3, this layer and two inner ones may
            // open, and a third layer whose header is nested again gets TooManyLayers.
            if (options.mostLayers <= 1) {
                return streamFailed(StreamStatus::TooManyLayers);
            }
            Options innerOptions = options;
            innerOptions.mostLayers = options.mostLayers - 1;
            if (options.layerOpened) {
                // The inner layers count from here: the n-th of the inner reader is ours n + 1.
                innerOptions.layerOpened = [outer = options.layerOpened](int layer) {
                    outer(layer + 1);
                };
            }
            inner = std::make_unique<EnvelopeReader>(keys, next, std::move(innerOptions));
        }
        // Every layer uses the same EnvelopeKeys, so inner layers must be sealed under the same
        // password.
        key = EnvelopeKeyAccess::state(keys).keyFor(fields->salt, parsed->argonPasses,
                                                    parsed->argonMemoryKiB);
        if (!key) {
            return streamFailed(StreamStatus::NoMemory);
        }
        // Version 1 needs no stream state: its body is opened whole in finishV1.
        if (parsed->version == kVersion &&
            !stream.startOpening(
                std::span<const Byte, kNonceSize>(headerBytes.data() + kNonceAt, kNonceSize),
                key->bytes)) {
            return streamFailed(StreamStatus::NotAuthentic);
        }
        return {};
    }

    // Plaintext goes to the inner reader when there is one, else straight to next.
    StreamSink& target() { return inner ? static_cast<StreamSink&>(*inner) : next; }

    // Opens one sealed message; a full-size one must be tagged MESSAGE, the last FINAL.
    StreamResult open(ByteView message, bool last)
    {
        // The last message holds 0..65,535 bytes: a full one is never the last.
        if (message.size() < kEnvelopeMessageOverhead ||
            (last && message.size() == kSealedMessageSize)) {
            return streamFailed(StreamStatus::NotAuthentic);
        }
        const bool first = !openedAny;
        openedAny = true;
        Byte tag = 0;
        if (!stream.open(plain, tag, message, first ? ByteView(headerBytes) : ByteView())) {
            return streamFailed(StreamStatus::NotAuthentic);
        }
        // The tag is checked after opening, so a FINAL message mid-stream or a MESSAGE one at the
        // end fails as NotAuthentic before any plaintext is passed on.
        const std::size_t plainSize = message.size() - kEnvelopeMessageOverhead;
        const Byte expected = last ? SecretStream::kTagFinal : SecretStream::kTagMessage;
        if (tag != expected) {
            return streamFailed(StreamStatus::NotAuthentic);
        }
        return target().write(ByteView(plain).first(plainSize));
    }

    StreamResult finishV1()
    {
        // The body must hold at least the AEAD tag, which occupies its last bytes.
        if (v1Body.size() < kEnvelopeV1Overhead - kEnvelopeHeaderSize) {
            return streamFailed(StreamStatus::NotAuthentic);
        }
        const std::size_t size = v1Body.size() - (kEnvelopeV1Overhead - kEnvelopeHeaderSize);
        // Opens in place, with the whole header as additional data and the nonce taken from the
        // header's nonce field.
        if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                v1Body.data(), nullptr, v1Body.data(), size, v1Body.data() + size,
                headerBytes.data(), headerBytes.size(), headerBytes.data() + kNonceAt,
                key->bytes.data()) != 0) {
            return streamFailed(StreamStatus::NotAuthentic);
        }
        // Nothing reaches the target until the tag checks out; then the plaintext goes on in
        // pieces of at most kStreamPieceSize bytes.
        const StreamResult result = pumpPieces(ByteView(v1Body).first(size));
        sodium_memzero(v1Body.data(), v1Body.size());
        // Swapping with an empty set releases the memory, which clear() alone need not do.
        ByteSet().swap(v1Body);
        return result;
    }

    StreamResult pumpPieces(ByteView bytes)
    {
        while (!bytes.empty()) {
            const ByteView piece = bytes.first(std::min(bytes.size(), kStreamPieceSize));
            if (const StreamResult result = target().write(piece); !result.ok()) {
                return result;
            }
            bytes = bytes.subspan(piece.size());
        }
        return {};
    }

    EnvelopeKeys& keys;
    StreamSink& next;
    Options options;
    Header headerBytes{};
    std::size_t headerSize = 0;
    std::optional<EnvelopeHeader> parsed;
    std::optional<SecretKey> key;
    std::unique_ptr<EnvelopeReader> inner;
    SecretStream stream;
    bool openedAny = false;
    std::array<Byte, kSealedMessageSize> message{};
    std::size_t messageSize = 0;
    std::array<Byte, kEnvelopeMessageSize> plain{};
    ByteSet v1Body;
};

EnvelopeReader::EnvelopeReader(EnvelopeKeys& keys, StreamSink& next, Options options)
    : m_state(std::make_unique<State>(keys, next, std::move(options)))
{
}

EnvelopeReader::~EnvelopeReader() = default;

std::optional<EnvelopeHeader> EnvelopeReader::header() const
{
    return m_state->parsed;
}

StreamResult EnvelopeReader::write(ByteView bytes)
{
    State& s = *m_state;
    if (!s.parsed) {
        // The header may arrive split over several writes; bytes past it in the same write carry
        // on as body.
        const std::size_t take = std::min(bytes.size(), kEnvelopeHeaderSize - s.headerSize);
        std::memcpy(s.headerBytes.data() + s.headerSize, bytes.data(), take);
        s.headerSize += take;
        bytes = bytes.subspan(take);
        if (s.headerSize < kEnvelopeHeaderSize) {
            return {};
        }
        if (const StreamResult result = s.takeHeader(); !result.ok()) {
            return result;
        }
    }
    // A version 1 body is only gathered here; nothing is checked or passed on until finish.
    if (s.parsed->version == kFirstVersion) {
        // Written as a subtraction, which cannot underflow because the gathered size never exceeds
        // the limit; a body past 256 MiB is refused as NotAuthentic.
        if (bytes.size() > kLargestV1Body - s.v1Body.size()) {
            return streamFailed(StreamStatus::NotAuthentic);
        }
        try {
            s.v1Body.insert(s.v1Body.end(), bytes.begin(), bytes.end());
        } catch (const std::bad_alloc&) {
            return streamFailed(StreamStatus::NoMemory);
        }
        return {};
    }
    // A sealed message is opened once a byte beyond it has come: until then it may be the
    // last one, which finish() opens as FINAL.
    while (!bytes.empty()) {
        // A buffered full message is opened as non-final only now that another byte has come.
        if (s.messageSize == kSealedMessageSize) {
            if (const StreamResult result = s.open(s.message, false); !result.ok()) {
                return result;
            }
            s.messageSize = 0;
        }
        // With nothing buffered, input longer than one sealed message opens it in place; input of
        // exactly one message size is buffered, since it may be the last.
        if (s.messageSize == 0 && bytes.size() > kSealedMessageSize) {
            if (const StreamResult result = s.open(bytes.first(kSealedMessageSize), false);
                !result.ok()) {
                return result;
            }
            bytes = bytes.subspan(kSealedMessageSize);
            continue;
        }
        const std::size_t take = std::min(bytes.size(), kSealedMessageSize - s.messageSize);
        std::memcpy(s.message.data() + s.messageSize, bytes.data(), take);
        s.messageSize += take;
        bytes = bytes.subspan(take);
    }
    return {};
}

StreamResult EnvelopeReader::finish()
{
    State& s = *m_state;
    if (!s.parsed) {
        return streamFailed(StreamStatus::NotEnvelope);
    }
    // The remainder is opened as FINAL even when empty; an empty remainder is shorter than the
    // overhead and fails as NotAuthentic.
    StreamResult result = s.parsed->version == kFirstVersion
                              ? s.finishV1()
                              : s.open(ByteView(s.message).first(s.messageSize), true);
    s.messageSize = 0;
    if (!result.ok()) {
        return result;
    }
    // This layer is whole and authentic; an inner one finishes the stream behind it.
    if (s.options.layerOpened) {
        // Reports this layer as 1; through the wrapper set in takeHeader, the inner reader's
        // layers arrive as 2, 3 and so on.
        s.options.layerOpened(1);
    }
    if (s.inner) {
        return s.inner->finish();
    }
    return s.next.finish();
}

void EncryptData(ByteSet& data, EnvelopeKeys& keys, bool nested)
{
    ByteSet sealed;
    // Reserves the envelope's whole size before anything is written.
    sealed.reserve(static_cast<std::size_t>(envelopeSize(data.size())));
    MemorySink sink(sealed);
    EnvelopeWriter writer(keys, nested, sink);
    const StreamResult result = pumpBytes(data, writer);
    // Every failure of the writer is thrown as bad_alloc, with data left as it was.
    if (!result.ok()) {
        throw std::bad_alloc();
    }
    // The plaintext is wiped before the buffer takes the sealed bytes.
    wipe(data);
    data = std::move(sealed);
}

LayerResult DecryptData(ByteSet& data, EnvelopeKeys& keys)
{
    ByteSet opened;
    MemorySink sink(opened);
    // One layer, nested ones not followed: the result tells the caller whether another layer lies
    // beneath.
    EnvelopeReader reader(keys, sink, {.mostLayers = 1, .followNested = false, .layerOpened = {}});
    const StreamResult result = pumpBytes(data, reader);
    if (!result.ok()) {
        wipe(opened);
        // Failures other than NotEnvelope, NoMemory and TooManyLayers among them, are reported as
        // NotAuthentic, and data keeps its sealed bytes.
        return {result.status == StreamStatus::NotEnvelope ? StreamStatus::NotEnvelope
                                                           : StreamStatus::NotAuthentic,
                false};
    }
    const bool nested = reader.header()->nested;
    data = std::move(opened);
    return {StreamStatus::Ok, nested};
}

bool removeAllLayers(ByteSet& data, EnvelopeKeys& keys,
                     const std::function<void(int removed)>& layerDone, int mostLayers)
{
    ByteSet opened;
    MemorySink sink(opened);
    EnvelopeReader reader(
        keys, sink, {.mostLayers = mostLayers, .followNested = true, .layerOpened = layerDone});
    // On failure any plaintext already passed on is wiped and data keeps its sealed bytes.
    if (!pumpBytes(data, reader).ok()) {
        wipe(opened);
        return false;
    }
    data = std::move(opened);
    return true;
}

} // namespace corvane
