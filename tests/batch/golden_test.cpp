#include <gtest/gtest.h>

#include "batch/batch_crypt.h"
#include "batch/batch_test_support.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// tests/data/golden/batch.bin is a batch file written by an earlier build, with the password
// "golden-batch"; batch_plain.txt is the file it was made from. A change that breaks this
// breaks users' files.
TEST(BatchGolden, FileOfAnEarlierBuildStillDecrypts)
{
    const fs::path golden = fs::path(CORVANE_TEST_DATA_DIR) / "golden";
    test::TempFolder out;
    PasswordKeys keys = PasswordKeys::forFolderFiles(asBytes("golden-batch"));
    EXPECT_EQ(decryptBatchFile(golden / "batch.bin", out.path() / "plain", keys, {}),
              FileOutcome::Done);
    EXPECT_EQ(test::readBytes(out.path() / "plain"), test::readBytes(golden / "batch_plain.txt"));
}

} // namespace
} // namespace corvane
