#include "runs/created_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace corvane {

namespace fs = std::filesystem;

bool CreatedFolders::create(const fs::path& folder)
{
    // The missing levels, from the folder up to the first that exists.
    std::vector<fs::path> missing;
    struct stat info = {};
    fs::path level = folder.lexically_normal();
    if (!level.has_filename() && level.has_relative_path()) {
        level = level.parent_path(); // "a/b/" names "a/b"
    }
    for (;;) {
        if (::stat(level.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
            break;
        }
        if (errno != ENOENT) {
            return false;
        }
        missing.push_back(level);
        fs::path parent = level.parent_path();
        if (parent.empty() || parent == level) {
            break; // the current folder, or the root: there
        }
        level = std::move(parent);
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (::mkdir(level->c_str(), 0777) != 0) {
            if (errno == EEXIST && ::stat(level->c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                continue; // made meanwhile by someone else: theirs, not ours
            }
            const int error = errno;
            removeIfEmpty();
            errno = error;
            return false;
        }
        if (::lstat(level->c_str(), &info) == 0) {
            m_made.push_back({*level, static_cast<std::uint64_t>(info.st_dev),
                              static_cast<std::uint64_t>(info.st_ino)});
        }
    }
    return true;
}

void CreatedFolders::removeIfEmpty()
{
    for (auto made = m_made.rbegin(); made != m_made.rend(); ++made) {
        struct stat info = {};
        if (::lstat(made->path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            static_cast<std::uint64_t>(info.st_dev) != made->device ||
            static_cast<std::uint64_t>(info.st_ino) != made->inode ||
            ::rmdir(made->path.c_str()) != 0) {
            break; // not ours any more, or not empty: it and its parents stay
        }
    }
    m_made.clear();
}

} // namespace corvane
