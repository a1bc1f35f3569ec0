#pragma once

#include <filesystem>
#include <vector>

namespace corvane {

enum class ListingStatus {
    Ok,
    NotAFolder, // missing, or not a directory
    Unreadable, // a directory that cannot be opened or read to its end
};

// The files a folder run treats, taken once before the run so that files the run writes
// (or that appear meanwhile) are not treated twice.
struct FolderListing
{
    ListingStatus status = ListingStatus::NotAFolder;
    // Names (not paths) of the regular files directly in the folder, hidden ones included,
    // sorted by their bytes so that every run meets them in the same order. Sub-folders,
    // symlinks, FIFOs, devices, sockets and our own temporary files are left out: a run never
    // follows a link out of the folder, never blocks on a FIFO and never treats its own
    // half-written output.
    std::vector<std::filesystem::path> names;
};

// Clear our stale temporary files first (removeStaleTemporaryFiles of common/temporary_files).
FolderListing listFolderFiles(const std::filesystem::path& folder);
// The same for a folder already opened (openFolder of common/file_read): a run lists, and then
// reads, the one folder it opened, whatever its path names meanwhile.
FolderListing listFolderFiles(int folderFd);

} // namespace corvane
