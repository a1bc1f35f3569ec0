#include "folder/folder_listing.h"

#include <algorithm>
#include <system_error>

#include "common/file_io.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Calls visit(entry, status) for every entry directly in the folder, where status is the
// entry's own type (a symlink is reported as a symlink, never as what it names).
template <typename Visit> ListingStatus forEachEntry(const fs::path& folder, Visit&& visit)
{
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return ListingStatus::NotAFolder;
    }
    fs::directory_iterator it(folder, error);
    if (error) {
        return ListingStatus::Unreadable;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return ListingStatus::Unreadable;
        }
        std::error_code statusError;
        const fs::file_status status = it->symlink_status(statusError);
        if (!statusError) {
            visit(*it, status);
        }
    }
    return error ? ListingStatus::Unreadable : ListingStatus::Ok;
}

bool isOwnTemporary(const fs::path& name)
{
    return isOwnTemporaryFileName(name.string());
}

} // namespace

FolderListing listFolderFiles(const fs::path& folder)
{
    FolderListing listing;
    listing.status =
        forEachEntry(folder, [&](const fs::directory_entry& entry, const fs::file_status& status) {
            fs::path name = entry.path().filename();
            if (fs::is_regular_file(status) && !isOwnTemporary(name)) {
                listing.names.push_back(std::move(name));
            }
        });
    if (listing.status != ListingStatus::Ok) {
        listing.names.clear();
        return listing;
    }
    std::sort(listing.names.begin(), listing.names.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return listing;
}

std::size_t removeStaleTemporaryFiles(const fs::path& folder)
{
    std::vector<fs::path> stale;
    forEachEntry(folder, [&](const fs::directory_entry& entry, const fs::file_status& status) {
        if (fs::is_regular_file(status) && isOwnTemporary(entry.path().filename())) {
            stale.push_back(entry.path());
        }
    });
    std::size_t removed = 0;
    for (const fs::path& path : stale) {
        std::error_code error;
        if (fs::remove(path, error)) {
            ++removed;
        }
    }
    return removed;
}

} // namespace corvane
