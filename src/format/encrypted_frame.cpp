#include "format/encrypted_frame.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include <sodium.h>

#include "cipher/data_encryption.h"
#include "common/file_read.h"
#include "common/secret_bytes.h"
#include "common/side_work.h"
#include "common/unique_fd.h"
#include "format/frame_head.h"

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

} // namespace

ByteSet checkBlock(ByteView password)
{
    if (password.empty()) {
        return {};
    }
    return computeCheckBlock(password);
}

struct PasswordKeys::State
{
    State(ByteView typed, EnvelopeKeys keys)
        : password(typed.begin(), typed.end())
        , envelopes(std::move(keys))
    {
        if (!password.empty()) {
            sodium_mlock(password.data(), password.size()); // best effort: out of swap
        }
    }
    ~State()
    {
        if (!password.empty()) {
            sodium_munlock(password.data(), password.size()); // also zeroes every byte
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ByteSet hashCheckBlock()
    {
        ++checkHashes;
        return computeCheckBlock(password);
    }

    SecretBytes password; // locked in memory where the system allows
    EnvelopeKeys envelopes;
    std::mutex mutex;
    SideResult<ByteSet> block;            // the check block, under way or done
    std::uint64_t blockAttempt = 0;       // changes whenever block does
    std::vector<SideResult<void>> beside; // work of runBeside, under way or done
    std::atomic<std::uint64_t> checkHashes{0};
};

PasswordKeys::PasswordKeys(ByteView password, EnvelopeKeys envelopes)
    : m_state(std::make_shared<State>(password, std::move(envelopes)))
{
}

PasswordKeys::~PasswordKeys() = default;
PasswordKeys::PasswordKeys(PasswordKeys&& other) noexcept = default;
PasswordKeys& PasswordKeys::operator=(PasswordKeys&& other) noexcept = default;

PasswordKeys PasswordKeys::forFolderFiles(ByteView password)
{
    return PasswordKeys(password, EnvelopeKeys(password, kPasswordCost));
}

ByteView PasswordKeys::password() const
{
    return m_state->password;
}

bool PasswordKeys::holds(ByteView password) const
{
    const SecretBytes& own = m_state->password;
    return own.size() == password.size() &&
           (own.empty() || sodium_memcmp(own.data(), password.data(), own.size()) == 0);
}

void PasswordKeys::startCheckBlock()
{
    State& state = *m_state;
    if (state.password.empty()) {
        return;
    }
    std::unique_lock lock(state.mutex);
    if (state.block.valid()) {
        return;
    }
    // The hash shares the state, so that keys given up early do not wait for it. Its result is
    // set before it starts, so that no caller starts a second one meanwhile.
    SideTask<ByteSet> hash([owner = m_state] { return owner->hashCheckBlock(); });
    state.block = hash.result();
    ++state.blockAttempt;
    lock.unlock();
    hash.startBeside(); // no thread to be had: here, then, as others may wait
}

void PasswordKeys::runBeside(std::function<void(EnvelopeKeys& envelopes)> work)
{
    // The work shares the state, so that keys given up early do not wait for it.
    SideResult<void> underWay = startBeside([owner = m_state, work = std::move(work)] {
        try {
            work(owner->envelopes);
        } catch (...) {
            // Met again, and reported, by the operation that needs what it derives.
        }
    });
    State& state = *m_state;
    const std::lock_guard lock(state.mutex);
    std::erase_if(state.beside, [](const SideResult<void>& work) { return work.ready(); });
    state.beside.push_back(std::move(underWay));
}

void PasswordKeys::wait()
{
    State& state = *m_state;
    std::vector<SideResult<void>> beside;
    SideResult<ByteSet> block;
    {
        const std::lock_guard lock(state.mutex);
        beside = state.beside;
        block = state.block;
    }
    for (const SideResult<void>& work : beside) {
        work.wait();
    }
    if (block.valid()) {
        block.wait();
    }
}

void PasswordKeys::deriveSideBySide(
    const std::function<void(EnvelopeKeys& envelopes)>& envelopeWork)
{
    startCheckBlock();
    try {
        envelopeWork(m_state->envelopes);
    } catch (...) {
        // Met again, and reported, by the operation.
    }
    try {
        (void)checkBlock();
    } catch (...) {
    }
}

ByteSet PasswordKeys::checkBlock()
{
    State& state = *m_state;
    if (state.password.empty()) {
        return {};
    }
    std::unique_lock lock(state.mutex);
    if (!state.block.valid()) {
        // Not started: this thread computes it, and any other that asks meanwhile waits.
        SideTask<ByteSet> hash([&state] { return state.hashCheckBlock(); });
        state.block = hash.result();
        ++state.blockAttempt;
        lock.unlock();
        hash.runHere();
        lock.lock();
    }
    const SideResult<ByteSet> block = state.block;
    const std::uint64_t attempt = state.blockAttempt;
    lock.unlock();
    try {
        return block.get();
    } catch (...) {
        lock.lock();
        if (state.blockAttempt == attempt) {
            state.block = {}; // the next caller tries again
            ++state.blockAttempt;
        }
        throw;
    }
}

std::optional<ByteSet> PasswordKeys::readyCheckBlock()
{
    State& state = *m_state;
    if (state.password.empty()) {
        return ByteSet{};
    }
    SideResult<ByteSet> block;
    {
        const std::lock_guard lock(state.mutex);
        block = state.block;
    }
    if (!block.ready()) {
        return std::nullopt;
    }
    try {
        return block.get();
    } catch (...) {
        return std::nullopt; // met again, and reported, by checkBlock
    }
}

ByteSet PasswordKeys::folderCheckBlock()
{
    ByteSet block = checkBlock();
    const ByteView separator = asBytes(FOLDER_CHECK_SEPARATOR);
    block.insert(block.end(), separator.begin(), separator.end());
    return block;
}

EnvelopeKeys& PasswordKeys::envelopes()
{
    return m_state->envelopes;
}

std::uint64_t PasswordKeys::hashCount() const
{
    return m_state->checkHashes.load() + m_state->envelopes.hashCount();
}

namespace {

// Derives the envelope key of the head of a frame B file as our writers lay it out (standard
// or fast mode) for a password of passwordSize bytes; false for any other head.
bool deriveFromFrameBHead(EnvelopeKeys& envelopes, ByteView head, std::size_t passwordSize)
{
    if (passwordSize == 0) {
        return false;
    }
    const FrameBRead read = readFrameBHead(head, passwordSize);
    return read.missing == FrameBField::None && envelopes.deriveFor(read.envelopeHeader);
}

// Enough for the frame with the longest check block a folder password gives.
constexpr std::size_t kFrameBHeadSize = 4096;
constexpr std::size_t kFrameBFilesLookedAt = 8;

// The key of the first of the named files whose head serves (a few are looked at, each opened
// as a run opens it); nothing when none does.
void deriveFromFrameBFiles(EnvelopeKeys& envelopes, int folderFd,
                           std::span<const std::filesystem::path> names, std::size_t passwordSize)
{
    for (std::size_t i = 0; i < names.size() && i < kFrameBFilesLookedAt; ++i) {
        const OpenedFile file = openRegularFileAt(folderFd, names[i]);
        if (file.status != ReadStatus::Ok) {
            continue;
        }
        const FileContent head = readFileHead(file, kFrameBHeadSize);
        if (head.status == ReadStatus::Ok &&
            deriveFromFrameBHead(envelopes, head.bytes, passwordSize)) {
            return;
        }
    }
}

} // namespace

PasswordKeys runKeys(ByteView password, bool encrypting, int folderFd,
                     std::span<const std::filesystem::path> names)
{
    PasswordKeys keys = PasswordKeys::forFolderFiles(password);
    if (password.empty() || names.empty()) {
        return keys;
    }
    keys.startCheckBlock();
    if (encrypting) {
        keys.runBeside([](EnvelopeKeys& envelopes) { (void)envelopes.deriveForWriting(); });
        return keys;
    }
    // The thread may outlive the run's own descriptor: it reads through one of its own.
    auto folder = std::make_shared<UniqueFd>(duplicateFolder(folderFd));
    if (!*folder) {
        return keys;
    }
    std::vector<std::filesystem::path> firstNames(
        names.begin(), names.begin() + std::min(names.size(), kFrameBFilesLookedAt));
    keys.runBeside([folder, firstNames = std::move(firstNames),
                    passwordSize = password.size()](EnvelopeKeys& envelopes) {
        deriveFromFrameBFiles(envelopes, folder->get(), firstNames, passwordSize);
    });
    return keys;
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

} // namespace corvane
