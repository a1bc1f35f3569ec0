#include "folder/folder_crypt.h"

#include <gtest/gtest.h>

#include "common/gbk.h"
#include "support/test_files.h"

// Files written by an earlier build: every build must still read them, byte for byte.

namespace corvane {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(CORVANE_TEST_DATA_DIR) / "golden";

TEST(FolderGolden, StandardAndFastFilesOfAnEarlierBuildDecrypt)
{
    const ByteSet password = *utf8ToGbk("金鱼folder7");
    const ByteSet plain = test::readBytes(kGolden / "folder_plain.txt");
    ASSERT_FALSE(plain.empty());
    const test::TempFolder folder;
    // Fast mode works in place: decrypt copies, never the committed files.
    fs::copy_file(kGolden / "folder_standard.bin", folder / "standard");
    fs::copy_file(kGolden / "folder_fast.bin", folder / "fast");

    PasswordKeys keys = PasswordKeys::forFolderFiles(password);
    EXPECT_EQ(decryptFileStandard(folder / "standard", folder / "standard-plain", keys),
              FileOutcome::Done);
    EXPECT_EQ(test::readBytes(folder / "standard-plain"), plain);
    EXPECT_EQ(decryptFileFast(folder / "fast", keys), FileOutcome::Done);
    EXPECT_EQ(test::readBytes(folder / "fast"), plain);
}

} // namespace
} // namespace corvane
