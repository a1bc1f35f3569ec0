/*
 * Checks that inspectImage recognises the committed golden file of each writer: its kind, its
 * layer count, a check block as long as the password's GBK bytes, its content size and its Argon2
 * passes. It also checks that inspectedPasswordMatches accepts the right password and refuses a
 * wrong one. A second test shows that foreign text is called NotOurs, while golden files cut short
 * inside their frame are called Damaged.
 */
#include "format/file_kinds.h"

#include <gtest/gtest.h>

#include "common/gbk.h"
#include "format/encrypted_frame.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(CORVANE_TEST_DATA_DIR) / "golden";

// The committed file of every writer is recognised, with the layers, password length and
// content size it was written with, and its password is told from a wrong one.
TEST(ImageInspection, TellsEveryWritersFileApart)
{
    struct Case
    {
        const char* file;
        ImageKind kind;
        int layers;
        const char* password;
        // Whole 16-byte blocks for the file tab and mail images (37 bytes give 48), and the plain
        // file's exact size for the folder and batch images.
        std::uint64_t plainBytes;
    };
    const auto plain = [](const char* name) {
        // The size of the companion plaintext golden file that the image was written from.
        return test::readBytes(kGolden / name).size();
    };
    const Case cases[] = {
        {"file_tab.cvd", ImageKind::FileTab, 1, "金钥123", 48}, // 37 bytes in whole blocks
        {"mail_image.bin", ImageKind::Mail, 2, "金鱼mail5",
         (plain("mail_image.plain") + 15) / 16 * 16},
        {"folder_standard.bin", ImageKind::FolderStandard, 1, "金鱼folder7",
         plain("folder_plain.txt")},
        {"folder_fast.bin", ImageKind::FolderFast, 1, "金鱼folder7", plain("folder_plain.txt")},
        {"batch.bin", ImageKind::Batch, 2, "golden-batch", plain("batch_plain.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ByteSet bytes = test::readBytes(kGolden / c.file);
        const ImageInspection found = inspectImage(bytes, bytes.size());
        EXPECT_EQ(found.kind, c.kind);
        EXPECT_EQ(found.layers, c.layers);
        // The check block follows the GBK bytes, not the UTF-8 ones: "金钥123" is 2+2+3 = 7 bytes.
        const SecretBytes password = *utf8ToGbk(c.password);
        EXPECT_EQ(found.checkBlockBytes, password.size());
        EXPECT_EQ(found.plainBytes, c.plainBytes);
        // Every golden file here was written at 3 passes.
        EXPECT_EQ(found.argonPasses, 3U);
        PasswordKeys keys = PasswordKeys::forFolderFiles(password);
        EXPECT_TRUE(inspectedPasswordMatches(bytes, found.kind, keys));
        PasswordKeys wrong = PasswordKeys::forFolderFiles(asBytes("wrong-password"));
        EXPECT_FALSE(inspectedPasswordMatches(bytes, found.kind, wrong));
    }
}

TEST(ImageInspection, ForeignAndCutFilesAreNotTakenForOurs)
{
    EXPECT_EQ(inspectImage(asBytes("just text"), 9).kind, ImageKind::NotOurs);
    for (const char* name : {"file_tab.cvd", "folder_standard.bin", "folder_fast.bin"}) {
        SCOPED_TRACE(name);
        const ByteSet bytes = test::readBytes(kGolden / name);
        // The frame alone, cut before the first envelope's header ends.
        const ByteView cut = ByteView(bytes).first(170);
        // The marker still stands whole in these bytes, so the cut is told apart from bytes that
        // are not ours.
        EXPECT_EQ(inspectImage(cut, cut.size()).kind, ImageKind::Damaged);
    }
}

} // namespace
} // namespace corvane
