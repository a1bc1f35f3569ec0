#include "common/temporary_files.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/file_version.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

using FileStatus = struct stat;

// A mark no user or other program is likely to make; the random part makes names unique.
constexpr std::string_view kTemporaryPrefix = ".corvane-tmp-";
constexpr std::size_t kTemporaryRandomLength = 20;
constexpr std::string_view kEarlierTemporaryPrefix = ".cvtmp-";
constexpr std::size_t kEarlierTemporaryRandomLength = 12;
constexpr std::string_view kTemporaryAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

bool isTemporaryNameCharacter(char c)
{
    return kTemporaryAlphabet.find(c) != std::string_view::npos;
}

std::string newTemporaryName()
{
    std::array<unsigned char, kTemporaryRandomLength> random{};
    if (::getrandom(random.data(), random.size(), GRND_NONBLOCK) !=
        static_cast<ssize_t>(random.size())) {
        // Names need only be unlikely to collide (creation is exclusive and retried), so the
        // clock and a counter do when the kernel has no randomness to give yet.
        static unsigned counter = 0;
        std::uint64_t seed = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15U ^
                             static_cast<std::uint64_t>(::time(nullptr)) ^ ++counter;
        for (unsigned char& byte : random) {
            seed = seed * 6364136223846793005U + 1442695040888963407U;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string name(kTemporaryPrefix);
    for (const unsigned char byte : random) {
        name += kTemporaryAlphabet[byte % kTemporaryAlphabet.size()];
    }
    return name;
}

// Named temporary files still being written, so that a handler of a fatal signal can remove
// them (an unnamed one vanishes by itself with the process). Fixed slots, atomics only: the
// handler neither allocates nor locks. A write that finds every slot taken is not listed.
constexpr std::size_t kLiveNameCapacity = 64;
struct LiveTemporary
{
    std::atomic<int> state{0}; // 0 free, 1 being filled, 2 listed
    int dirFd = -1;
    std::array<char, kLiveNameCapacity> name{};
};
constexpr std::size_t kLiveTemporarySlots = 1024;
std::array<LiveTemporary, kLiveTemporarySlots> g_liveTemporaries;

int listLiveTemporary(int dirFd, const std::string& name)
{
    if (name.size() >= kLiveNameCapacity) {
        return -1;
    }
    for (std::size_t i = 0; i < g_liveTemporaries.size(); ++i) {
        LiveTemporary& slot = g_liveTemporaries[i];
        int expected = 0;
        if (slot.state.compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
            slot.dirFd = dirFd;
            std::memcpy(slot.name.data(), name.c_str(), name.size() + 1);
            slot.state.store(2, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void unlistLiveTemporary(int slot)
{
    if (slot >= 0) {
        g_liveTemporaries[static_cast<std::size_t>(slot)].state.store(0, std::memory_order_release);
    }
}

bool stillTouched(const FileStatus& info)
{
    const std::time_t now = ::time(nullptr);
    return info.st_mtim.tv_sec > now - kStaleTemporarySeconds;
}

// Removes one stale temporary file if it is ours beyond doubt.
bool removeIfStale(int dirFd, const char* name)
{
    const UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        return false;
    }
    FileStatus info{};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
        info.st_nlink != 1 || stillTouched(info)) {
        return false;
    }
    // A writer at work holds the lock; a failing lock call means we cannot tell.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        return false;
    }
    // The name must still be the file examined.
    FileStatus named{};
    if (::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(named) != identityOf(info)) {
        return false;
    }
    return ::unlinkat(dirFd, name, 0) == 0;
}

} // namespace

TemporaryFile::TemporaryFile(int dirFd)
    : m_dirFd(dirFd)
{
}

TemporaryFile::~TemporaryFile()
{
    if (!m_name.empty() && !m_committed) {
        ::unlinkat(m_dirFd, m_name.c_str(), 0);
    }
    unlistLiveTemporary(m_slot);
}

int TemporaryFile::create()
{
    m_fd.reset(::openat(m_dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (m_fd) {
        lock();
        return 0;
    }
    // Any failure here (an old kernel, a file system without O_TMPFILE) is retried the
    // classic way, which reports the error that matters if the folder is unusable.
    const int error = placeUnderFreshName([this](const std::string& name) {
        m_fd.reset(::openat(m_dirFd, name.c_str(),
                            O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
        return static_cast<bool>(m_fd);
    });
    if (error == 0) {
        lock();
    }
    return error;
}

int TemporaryFile::giveName()
{
    if (!m_name.empty()) {
        return 0;
    }
    const std::string procPath = "/proc/self/fd/" + std::to_string(m_fd.get());
    return placeUnderFreshName([this, &procPath](const std::string& name) {
        if (::linkat(AT_FDCWD, procPath.c_str(), m_dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        // No /proc: linking the descriptor itself needs privileges but may work.
        return errno == ENOENT &&
               ::linkat(m_fd.get(), "", m_dirFd, name.c_str(), AT_EMPTY_PATH) == 0;
    });
}

int TemporaryFile::placeUnderFreshName(const std::function<bool(const std::string& name)>& place)
{
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = newTemporaryName();
        // Listed before it exists: a signal at any moment after creation finds it.
        const int slot = listLiveTemporary(m_dirFd, name);
        if (place(name)) {
            m_name = std::move(name);
            m_slot = slot;
            return 0;
        }
        const int error = errno;
        unlistLiveTemporary(slot);
        errno = error;
        if (error != EEXIST) {
            return error;
        }
    }
    return EEXIST;
}

void TemporaryFile::commit()
{
    m_committed = true;
    unlistLiveTemporary(m_slot);
    m_slot = -1;
}

// Where locks are not supported the age of the file alone protects it.
void TemporaryFile::lock()
{
    (void)::flock(m_fd.get(), LOCK_EX | LOCK_NB);
}

void removeLiveTemporaryFiles() noexcept
{
    for (LiveTemporary& slot : g_liveTemporaries) {
        if (slot.state.load(std::memory_order_acquire) == 2) {
            ::unlinkat(slot.dirFd, slot.name.data(), 0);
        }
    }
}

bool isOwnTemporaryFileName(std::string_view fileName)
{
    return fileName.size() == kTemporaryPrefix.size() + kTemporaryRandomLength &&
           fileName.starts_with(kTemporaryPrefix) &&
           std::all_of(fileName.begin() + kTemporaryPrefix.size(), fileName.end(),
                       isTemporaryNameCharacter);
}

bool isEarlierTemporaryFileName(std::string_view fileName)
{
    return fileName.size() == kEarlierTemporaryPrefix.size() + kEarlierTemporaryRandomLength &&
           fileName.starts_with(kEarlierTemporaryPrefix) &&
           std::all_of(fileName.begin() + kEarlierTemporaryPrefix.size(), fileName.end(),
                       isTemporaryNameCharacter);
}

std::size_t removeStaleTemporaryFiles(int dirFd)
{
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return 0;
    }
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return 0;
    }
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        if (isOwnTemporaryFileName(entry->d_name)) {
            candidates.emplace_back(entry->d_name);
        }
    }
    ::closedir(dir);
    std::size_t removed = 0;
    for (const std::string& name : candidates) {
        removed += removeIfStale(dirFd, name.c_str()) ? 1 : 0;
    }
    return removed;
}

std::size_t removeStaleTemporaryFiles(const fs::path& folder)
{
    const UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dirFd) {
        return 0;
    }
    return removeStaleTemporaryFiles(dirFd.get());
}

} // namespace corvane
