#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "common/unique_fd.h"

namespace corvane {

// True for the names of our own temporary files, which listings skip and clean-up may remove.
// The names of an earlier version (".cvtmp-" and 12 letters or digits) are not ours beyond
// doubt: listings skip them, clean-up leaves them.
bool isOwnTemporaryFileName(std::string_view fileName);
bool isEarlierTemporaryFileName(std::string_view fileName);

// Removes the named temporary files of writes still under way in this process, for a handler of
// a fatal signal (SIGINT, SIGTERM, SIGHUP) just before the process ends. Async-signal-safe.
void removeLiveTemporaryFiles() noexcept;

// How long a temporary file must have been left untouched before clean-up may remove it.
inline constexpr int kStaleTemporarySeconds = 10;

// Deletes the temporary files that an interrupted write left directly in a folder: only
// regular files with our name, owned by this user, with one link, unchanged for
// kStaleTemporarySeconds and not locked by a writer that is still at work. Returns how many
// were removed.
std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder);
std::size_t removeStaleTemporaryFiles(int folderFd);

// The temporary file a write fills in the target's folder. Until commit() its name, if it has
// one, is removed again when the object goes, so a failed write leaves nothing behind. It is
// locked while it lives, so that clean-up in another process never removes it.
class TemporaryFile
{
public:
    explicit TemporaryFile(int dirFd);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return m_fd.get(); }
    const std::string& name() const { return m_name; }

    // Opens the file: unnamed where the file system supports it, so that a crash while
    // writing leaves nothing, else under an exclusive new name. 0 or an errno.
    int create();

    // Links an unnamed file into the folder under a temporary name: rename() needs a name,
    // and linkat() cannot replace an existing target. 0 or an errno.
    int giveName();

    // The file has been renamed into place: its name is no longer ours to remove.
    void commit();

private:
    void lock();
    // Tries fresh temporary names until place(name) makes the file under one (true), or fails
    // for another reason than a name already taken (false, errno). 0 or an errno.
    int placeUnderFreshName(const std::function<bool(const std::string& name)>& place);

    int m_dirFd;
    UniqueFd m_fd;
    std::string m_name;
    int m_slot = -1; // in the list of live temporary files
    bool m_committed = false;
};

} // namespace corvane
