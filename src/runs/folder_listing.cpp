#include "runs/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "common/file_read.h"
#include "common/temporary_files.h"
#include "common/unique_fd.h"

namespace corvane {

namespace fs = std::filesystem;

FolderListing listFolderFiles(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return {};
    }
    const UniqueFd folderFd = openFolder(folder);
    if (!folderFd) {
        return {ListingStatus::Unreadable, {}};
    }
    return listFolderFiles(folderFd.get());
}

FolderListing listFolderFiles(int folderFd)
{
    FolderListing listing{ListingStatus::Unreadable, {}};
    // readdir moves the position of the descriptor it reads: it gets one of its own.
    UniqueFd listFd = duplicateFolder(folderFd);
    if (!listFd) {
        return listing;
    }
    // Read from the start, whatever an earlier listing of the same open folder left.
    (void)::lseek(listFd.get(), 0, SEEK_SET);
    DIR* const dir = ::fdopendir(listFd.get());
    if (dir == nullptr) {
        return listing;
    }
    (void)listFd.release(); // closedir closes it
    ::rewinddir(dir);
    bool complete = true;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            complete = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || isOwnTemporaryFileName(name) ||
            isEarlierTemporaryFileName(name)) {
            continue;
        }
        // The entry's own type: a symlink counts as a symlink, never as what it names.
        struct stat info = {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            listing.names.emplace_back(std::string(name));
        }
    }
    ::closedir(dir);
    if (!complete) {
        listing.names.clear();
        return listing;
    }
    listing.status = ListingStatus::Ok;
    std::sort(listing.names.begin(), listing.names.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return listing;
}

} // namespace corvane
