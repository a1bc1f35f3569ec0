#include "folder/folder_crypt.h"

#include <gtest/gtest.h>

#include "cipher/data_encryption.h"
#include "cipher/fast_transform.h"
#include "common/gbk.h"
#include "support/test_files.h"

// Files written by an earlier build: every build must still read them, byte for byte.

namespace corvane {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(CORVANE_TEST_DATA_DIR) / "golden";

// The version byte of the envelope a folder file carries: behind the frame under the payload
// transform (standard), or behind the frame and the length field (fast).
int envelopeVersion(ByteView file, std::size_t passwordBytes, FolderMode mode)
{
    const std::size_t payloadAt = 157 + passwordBytes;
    if (mode == FolderMode::Fast) {
        const auto header = readEnvelopeHeader(file.subspan(payloadAt + kFastLengthFieldSize));
        return header ? header->version : 0;
    }
    ByteSet payload(file.begin() + static_cast<std::ptrdiff_t>(payloadAt), file.end());
    fastTransform(payload, asBytes(FOLDER_DATA_KEY));
    const auto header = readEnvelopeHeader(payload);
    return header ? header->version : 0;
}

TEST(FolderGolden, StandardAndFastFilesOfEarlierBuildsDecrypt)
{
    const SecretBytes password = *utf8ToGbk("金鱼folder7");
    const ByteSet plain = test::readBytes(kGolden / "folder_plain.txt");
    ASSERT_FALSE(plain.empty());
    PasswordKeys keys = PasswordKeys::forFolderFiles(password);
    const struct
    {
        const char* file;
        FolderMode mode;
        int version;
    } goldens[] = {
        {"folder_standard.bin", FolderMode::Standard, 1},
        {"folder_fast.bin", FolderMode::Fast, 1},
        {"folder_standard_v2.bin", FolderMode::Standard, 2},
        {"folder_fast_v2.bin", FolderMode::Fast, 2},
    };
    for (const auto& golden : goldens) {
        SCOPED_TRACE(golden.file);
        const ByteSet bytes = test::readBytes(kGolden / golden.file);
        EXPECT_EQ(envelopeVersion(bytes, password.size(), golden.mode), golden.version);
        // Fast mode works in place: decrypt copies, never the committed files.
        const test::TempFolder folder;
        fs::copy_file(kGolden / golden.file, folder / "encrypted");
        if (golden.mode == FolderMode::Standard) {
            EXPECT_EQ(decryptFileStandard(folder / "encrypted", folder / "plain", keys),
                      FileOutcome::Done);
            EXPECT_EQ(test::readBytes(folder / "plain"), plain);
        } else {
            EXPECT_EQ(decryptFileFast(folder / "encrypted", keys), FileOutcome::Done);
            EXPECT_EQ(test::readBytes(folder / "encrypted"), plain);
        }
    }
}

} // namespace
} // namespace corvane
