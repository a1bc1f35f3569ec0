/*
 * Lists the names of the regular files directly inside a folder, skipping symlinks and this
 * program's temporary files, sorted by their native form. An unreadable folder gives no names at
 * all.
 */
#include "folder/folder_listing.h"

#include <algorithm>
#include <system_error>

#include "common/file_io.h"

namespace corvane {

namespace fs = std::filesystem;

FolderListing listFolderFiles(const fs::path& folder)
{
    FolderListing listing;
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return listing;
    }
    // Set before iterating, so any error return reports Unreadable; a path that is not a folder
    // returns the default status.
    listing.status = ListingStatus::Unreadable;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        // The entry's own type: a symlink counts as a symlink, never as what it names.
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        fs::path name = it->path().filename();
        const std::string text = name.string();
        if (!statusError && fs::is_regular_file(status) && !isOwnTemporaryFileName(text) &&
            !isEarlierTemporaryFileName(text)) {
            listing.names.push_back(std::move(name));
        }
    }
    if (error) {
        // A partial listing is dropped rather than returned.
        listing.names.clear();
        return listing;
    }
    listing.status = ListingStatus::Ok;
    // Sorted so the files are treated in the same order however the system returns them.
    std::sort(listing.names.begin(), listing.names.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return listing;
}

} // namespace corvane
