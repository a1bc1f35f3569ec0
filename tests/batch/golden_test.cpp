#include <gtest/gtest.h>

#include "batch/batch_crypt.h"
#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// tests/data/golden/batch.bin (envelopes of version 01) and batch_v2.bin (version 02) are batch
// files written by earlier builds, with the password "golden-batch"; batch_plain.txt is the
// file they were made from. A change that breaks this breaks users' files.
TEST(BatchGolden, FilesOfEarlierBuildsStillDecrypt)
{
    const fs::path golden = fs::path(CORVANE_TEST_DATA_DIR) / "golden";
    const ByteView password = asBytes("golden-batch");
    PasswordKeys keys = PasswordKeys::forFolderFiles(password);
    for (const auto& [file, version] : {std::pair{"batch.bin", 1}, std::pair{"batch_v2.bin", 2}}) {
        SCOPED_TRACE(file);
        // The outer envelope, under the payload transform behind the frame.
        const ByteSet bytes = test::readBytes(golden / file);
        ASSERT_GT(bytes.size(), 157 + password.size());
        ByteSet payload(bytes.begin() + static_cast<std::ptrdiff_t>(157 + password.size()),
                        bytes.end());
        fastTransform(payload, asBytes(FOLDER_DATA_KEY));
        const auto header = readEnvelopeHeader(payload);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->version, version);
        EXPECT_TRUE(header->nested);

        test::TempFolder out;
        EXPECT_EQ(decryptBatchFile(golden / file, out.path() / "plain", keys, {}),
                  FileOutcome::Done);
        EXPECT_EQ(test::readBytes(out.path() / "plain"),
                  test::readBytes(golden / "batch_plain.txt"));
    }
}

} // namespace
} // namespace corvane
