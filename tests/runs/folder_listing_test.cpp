/*
 * Tests listFolderFiles, which returns only the regular files directly inside a folder, sorted by
 * name. Files held as temporary names by the atomic writer are left out, and so are subfolders and
 * their contents, symlinks to files or folders, dangling links and FIFOs. Hidden names are kept. A
 * path that is missing or is a regular file reports NotAFolder. The writer's temporary name is
 * learned by hooking the moment before its rename.
 */
#include "runs/folder_listing.h"

#include <sys/stat.h>

#include <array>

#include <gtest/gtest.h>

#include "common/atomic_write.h"
#include "common/temporary_files.h"
#include "common/test_seams.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

// The name our safe writer gives its temporary file, caught between writing and renaming.
std::string ownTemporaryName(const fs::path& folder)
{
    // The hook runs after the temporary file is written and before it is renamed, so the folder
    // scan catches its name.
    std::string name;
    setBeforeRenameHookForTesting([&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (isOwnTemporaryFileName(entry.path().filename().string())) {
                name = entry.path().filename().string();
            }
        }
    });
    const std::array<ByteView, 1> parts{asBytes("x")};
    writeFileAtomically(folder / "probe", parts);
    // Clears the hook before the captured name and folder go out of scope, so later writes do not
    // run it.
    setBeforeRenameHookForTesting({});
    fs::remove(folder / "probe");
    return name;
}

TEST(FolderListing, ListsRegularFilesDirectlyInTheFolderSortedByName)
{
    const TempFolder folder;
    const std::string temporary = ownTemporaryName(folder.path());
    // An empty name would mean the hook saw no temporary file, and the exclusion test below would
    // prove nothing.
    ASSERT_FALSE(temporary.empty());
    for (const char* name : {"b.txt", "a.txt", ".hidden", "Z", "\xC3\xA9t\xC3\xA9"}) {
        test::writeBytes(folder / name, asBytes(name));
    }
    test::writeBytes(folder / temporary, asBytes("half-written"));
    fs::create_directory(folder / "sub");
    test::writeBytes(folder / "sub" / "inner.txt", asBytes("inner"));
    fs::create_symlink(folder / "a.txt", folder / "link-to-file");
    fs::create_directory_symlink(folder / "sub", folder / "link-to-folder");
    fs::create_symlink(folder / "missing", folder / "dangling");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    const FolderListing listing = listFolderFiles(folder.path());

    ASSERT_EQ(listing.status, ListingStatus::Ok);
    // Sorted by bytes: '.' before uppercase, uppercase before lowercase, and the name with high
    // bytes last. Every non-regular entry and the temporary file are absent.
    const std::vector<fs::path> expected{".hidden", "Z", "a.txt", "b.txt", "\xC3\xA9t\xC3\xA9"};
    EXPECT_EQ(listing.names, expected);
}

TEST(FolderListing, ReportsAFolderThatIsMissingOrAFile)
{
    const TempFolder folder;
    test::writeBytes(folder / "file", asBytes("x"));

    EXPECT_EQ(listFolderFiles(folder / "missing").status, ListingStatus::NotAFolder);
    EXPECT_EQ(listFolderFiles(folder / "file").status, ListingStatus::NotAFolder);
}

} // namespace
} // namespace corvane
