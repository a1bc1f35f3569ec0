#include "format/encrypted_frame.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <sodium.h>

#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "common/file_read.h"
#include "common/unique_fd.h"

namespace corvane {
namespace {

constexpr std::size_t kHashSize = 64; // a check block is a prefix of this much Argon2id output

// Fixed, so that a password gives the same check block in every file and every copy of the
// programs.
std::array<Byte, 16> checkBlockSalt()
{
    std::array<Byte, 16> salt{};
    const ByteView key = asBytes(CHECK_BLOCK_KEY);
    crypto_generichash(salt.data(), salt.size(), key.data(), key.size(), nullptr, 0);
    return salt;
}

// The check block of a password, computed on the thread that asks for it or on one of its own.
ByteSet computeCheckBlock(ByteView password)
{
    // Argon2id output depends on its length, so the first n bytes of 64 are not those of n;
    // longer passwords get as many bytes as they have.
    static const std::array<Byte, 16> salt = checkBlockSalt();
    ByteSet block(std::max(password.size(), kHashSize));
    if (!hashPassword(block, password, salt, kArgonPasses, kArgonMemoryKiB)) {
        throw std::bad_alloc(); // the parameters are fixed: only memory can be missing
    }
    block.resize(password.size());
    return block;
}

// Check blocks of this process, computed or under way, found by password fingerprints. A
// folder run tests every file with one password: it is hashed once. A block may be started on
// a thread of its own, so that an operation reads and transforms its file meanwhile; whoever
// needs it then waits for that one hash instead of starting another.
class CheckBlockCache final
{
public:
    ~CheckBlockCache()
    {
        // A hash still under way ends before the cache goes (its future waits for it).
        const std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

    ByteSet blockFor(ByteView password)
    {
        const PasswordFingerprint id = passwordFingerprint(password);
        std::unique_lock lock(m_mutex);
        if (const Entry* entry = find(id)) {
            const std::shared_future<ByteSet> block = entry->block;
            lock.unlock();
            return await(id, block);
        }
        std::promise<ByteSet> promise;
        std::shared_future<ByteSet> evicted = insert(id, promise.get_future().share());
        lock.unlock();
        evicted = {};
        try {
            ByteSet block = computeCheckBlock(password);
            promise.set_value(block);
            return block;
        } catch (...) {
            promise.set_exception(std::current_exception());
            forget(id);
            throw;
        }
    }

    // The block when it is computed already; nullopt when it is under way or unknown.
    std::optional<ByteSet> readyBlockFor(ByteView password)
    {
        const PasswordFingerprint id = passwordFingerprint(password);
        const std::lock_guard lock(m_mutex);
        const Entry* entry = find(id);
        if (entry == nullptr ||
            entry->block.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            return std::nullopt;
        }
        try {
            return entry->block.get();
        } catch (...) {
            return std::nullopt; // met again, and reported, by blockFor
        }
    }

    void start(ByteView password)
    {
        const PasswordFingerprint id = passwordFingerprint(password);
        std::unique_lock lock(m_mutex);
        if (find(id) != nullptr) {
            return;
        }
        try {
            // The thread keeps a copy of the password for the time of the hash, then wipes it.
            auto task = [copy = ByteSet(password.begin(), password.end())]() mutable {
                struct Wipe
                {
                    ByteSet& bytes;
                    ~Wipe() { sodium_memzero(bytes.data(), bytes.size()); }
                } wipe{copy};
                return computeCheckBlock(copy);
            };
            std::shared_future<ByteSet> evicted =
                insert(id, std::async(std::launch::async, std::move(task)).share());
            lock.unlock();
            evicted = {};
        } catch (const std::system_error&) {
            // No thread to be had: whoever needs the block computes it.
        }
    }

private:
    struct Entry
    {
        PasswordFingerprint id;
        std::shared_future<ByteSet> block;
    };
    static constexpr std::size_t kCapacity = 32;

    const Entry* find(const PasswordFingerprint& id) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.id == id) {
                return &entry;
            }
        }
        return nullptr;
    }

    // Returns the entry that made room: the last handle of a hash under way waits for it, so
    // the caller lets it go only once the lock is released.
    [[nodiscard]] std::shared_future<ByteSet> insert(const PasswordFingerprint& id,
                                                     std::shared_future<ByteSet> block)
    {
        std::shared_future<ByteSet> evicted;
        if (m_entries.size() < kCapacity) {
            m_entries.push_back({id, std::move(block)});
        } else {
            evicted = std::move(m_entries[m_next].block);
            m_entries[m_next] = {id, std::move(block)};
            m_next = (m_next + 1) % kCapacity;
        }
        return evicted;
    }

    ByteSet await(const PasswordFingerprint& id, const std::shared_future<ByteSet>& block)
    {
        try {
            return block.get();
        } catch (...) {
            forget(id); // the next caller tries again
            throw;
        }
    }

    void forget(const PasswordFingerprint& id)
    {
        std::shared_future<ByteSet> dropped;
        const std::lock_guard lock(m_mutex);
        for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
            if (entry->id == id) {
                dropped = std::move(entry->block);
                m_entries.erase(entry);
                m_next = 0;
                return;
            }
        }
    }

    std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::size_t m_next = 0;
};

CheckBlockCache& checkBlockCache()
{
    static CheckBlockCache cache;
    return cache;
}

} // namespace

ByteSet checkBlock(ByteView password)
{
    if (password.empty()) {
        return {};
    }
    return checkBlockCache().blockFor(password);
}

void startCheckBlock(ByteView password)
{
    if (!password.empty()) {
        checkBlockCache().start(password);
    }
}

std::optional<ByteSet> readyCheckBlock(ByteView password)
{
    if (password.empty()) {
        return ByteSet{};
    }
    return checkBlockCache().readyBlockFor(password);
}

namespace {

// Runs both tasks, on two threads when a thread can be had. Failures are swallowed: the hashes
// are only being cached ahead of the operation, which repeats and reports any failure.
void runSideBySide(const std::function<void()>& first, const std::function<void()>& second)
{
    const auto quietly = [](const std::function<void()>& task) {
        try {
            task();
        } catch (const std::exception&) {
        }
    };
    std::thread helper;
    try {
        helper = std::thread(quietly, std::cref(first));
    } catch (const std::system_error&) {
        quietly(first);
    }
    quietly(second);
    if (helper.joinable()) {
        helper.join();
    }
}

} // namespace

void prepareEncryptionHashes(ByteView checkPassword, ByteView layerPassword)
{
    runSideBySide([checkPassword] { (void)checkBlock(checkPassword); },
                  [layerPassword] {
                      // Sealing nothing derives and caches the key EncryptData will use.
                      ByteSet empty;
                      EncryptData(empty, layerPassword);
                  });
}

bool prepareDecryptionHashes(ByteView checkPassword, ByteView layerPassword, ByteView envelopeHead)
{
    bool served = false;
    runSideBySide([checkPassword] { (void)checkBlock(checkPassword); },
                  [layerPassword, envelopeHead, &served] {
                      served = deriveEnvelopeKey(envelopeHead, layerPassword);
                  });
    return served;
}

namespace {

// Whether the head of a frame B file, as our writers lay it out, prepared the hashes.
bool prepareFromFrameBHead(ByteView head, ByteView password)
{
    const auto holdsAt = [head](std::size_t at, std::string_view piece) {
        return head.size() >= at && head.size() - at >= piece.size() &&
               std::ranges::equal(head.subspan(at, piece.size()), asBytes(piece));
    };
    const std::size_t modeAt = KIND_MARKER.size();
    const std::size_t separatorAt = modeAt + STANDARD_MODE_MARKER.size() + password.size();
    if (password.empty() || !holdsAt(0, KIND_MARKER) ||
        !holdsAt(separatorAt, FOLDER_CHECK_SEPARATOR)) {
        return false;
    }
    std::size_t envelopeAt = separatorAt + FOLDER_CHECK_SEPARATOR.size();
    ByteSet envelopeHead;
    if (holdsAt(modeAt, STANDARD_MODE_MARKER)) {
        // The payload passed through the stream transform, which starts at its first byte.
        if (head.size() < envelopeAt + kEnvelopeHeaderSize) {
            return false;
        }
        envelopeHead.assign(head.begin() + envelopeAt,
                            head.begin() + envelopeAt + kEnvelopeHeaderSize);
        fastTransform(envelopeHead, asBytes(FOLDER_DATA_KEY));
    } else if (holdsAt(modeAt, FAST_MODE_MARKER)) {
        if (!fastStoredHeadLength(head, envelopeAt)) {
            return false;
        }
        envelopeAt += FAST_LENGTH_FIELD_SIZE;
        if (head.size() < envelopeAt + kEnvelopeHeaderSize) {
            return false;
        }
        envelopeHead.assign(head.begin() + envelopeAt,
                            head.begin() + envelopeAt + kEnvelopeHeaderSize);
    } else {
        return false;
    }
    return prepareDecryptionHashes(password, password, envelopeHead);
}

// Enough for the frame with the longest check block a folder password gives.
constexpr std::size_t kFrameBHeadSize = 4096;
constexpr std::size_t kFrameBFilesLookedAt = 8;

} // namespace

void prepareFrameBDecryption(ByteView fileHead, ByteView password)
{
    (void)prepareFromFrameBHead(fileHead, password);
}

void prepareFrameBDecryption(int folderFd, std::span<const std::filesystem::path> names,
                             ByteView password)
{
    for (std::size_t i = 0; i < names.size() && i < kFrameBFilesLookedAt; ++i) {
        const OpenedFile file = openRegularFileAt(folderFd, names[i]);
        if (file.status != ReadStatus::Ok) {
            continue;
        }
        const FileContent head = readFileHead(file, kFrameBHeadSize);
        if (head.status == ReadStatus::Ok && prepareFromFrameBHead(head.bytes, password)) {
            return;
        }
    }
}

std::future<void> prepareRunHashes(bool encrypting, int folderFd,
                                   std::span<const std::filesystem::path> names, ByteView password)
{
    if (password.empty() || names.empty()) {
        return {};
    }
    // The task may outlive the run's own descriptor: it reads through one of its own.
    auto folder = std::make_shared<UniqueFd>(encrypting ? UniqueFd() : duplicateFolder(folderFd));
    startCheckBlock(password);
    const std::vector<std::filesystem::path> firstNames(
        names.begin(), names.begin() + std::min(names.size(), kFrameBFilesLookedAt));
    auto task = [encrypting, folder, firstNames,
                 copy = ByteSet(password.begin(), password.end())]() mutable {
        try {
            if (encrypting) {
                ByteSet empty; // sealing nothing derives and caches the key EncryptData uses
                EncryptData(empty, copy);
            } else {
                if (*folder) {
                    prepareFrameBDecryption(folder->get(), firstNames, copy);
                }
            }
        } catch (const std::exception&) {
            // Met again, and reported, by the run.
        }
        sodium_memzero(copy.data(), copy.size());
    };
    try {
        return std::async(std::launch::async, std::move(task));
    } catch (const std::system_error&) {
        task();
        return {};
    }
}

std::optional<std::size_t> fastStoredHeadLength(ByteView start, std::size_t payloadAt)
{
    if (start.size() < payloadAt || start.size() - payloadAt < FAST_LENGTH_FIELD_SIZE) {
        return std::nullopt;
    }
    const Byte* field = start.data() + payloadAt;
    const std::uint32_t stored = std::uint32_t{field[0]} | std::uint32_t{field[1]} << 8 |
                                 std::uint32_t{field[2]} << 16 | std::uint32_t{field[3]} << 24;
    const std::size_t headRoom = start.size() - payloadAt - FAST_LENGTH_FIELD_SIZE;
    if (stored < kEnvelopeOverhead || stored > kEnvelopeOverhead + HEAD_LENGTH ||
        stored > headRoom) {
        return std::nullopt;
    }
    return stored;
}

ByteSet folderCheckBlock(ByteView password)
{
    ByteSet block = checkBlock(password);
    const ByteView separator = asBytes(FOLDER_CHECK_SEPARATOR);
    block.insert(block.end(), separator.begin(), separator.end());
    return block;
}

bool isEncryptedImage(ByteView bytes)
{
    return containsBytes(bytes, asBytes(KIND_MARKER));
}

// No file is written with an empty password, and its check block would be empty: the bare
// separator of every file would match it.
bool passwordMatches(ByteView bytes, ByteView password)
{
    if (password.empty()) {
        return false;
    }
    return containsBytes(bytes, joinBytes({checkBlock(password), asBytes(CHECK_SEPARATOR)}));
}

bool folderPasswordMatches(ByteView bytes, ByteView password)
{
    if (password.empty()) {
        return false;
    }
    return containsBytes(bytes, folderCheckBlock(password));
}

} // namespace corvane
