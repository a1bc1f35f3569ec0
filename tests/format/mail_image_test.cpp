#include "format/mail_image.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cipher/block_cipher.h"
#include "common/file_read.h"
#include "format/encrypted_frame.h"

namespace corvane {
namespace {

ByteSet bytesOfLength(std::size_t size)
{
    ByteSet bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<Byte>(i * 7 + 1);
    return bytes;
}

class MailImage : public ::testing::Test
{
protected:
    BlockCipher m_cipher;
};

TEST_F(MailImage, ContentComesBackByteForByte)
{
    const ByteSet password = toByteSet("mail-\xCB\xBD\xD4\xBF");
    for (const std::size_t size : {0U, 11U, 16U, 33U}) {
        const ByteSet content = bytesOfLength(size);
        const ByteSet image = mailEncryptImage(content, password, m_cipher);
        EXPECT_EQ(image.size(), mailImageSize(size, password.size())) << size;
        EXPECT_TRUE(isEncryptedImage(image));
        EXPECT_TRUE(passwordMatches(image, password));
        const DecryptedImage decrypted = mailDecryptImage(image, password, m_cipher);
        ASSERT_EQ(decrypted.status, FrameStatus::Opened) << size;
        EXPECT_EQ(decrypted.content, content) << size;
    }
}

TEST_F(MailImage, FileTabAndMailImagesAreEachReadWholeByTheOtherTab)
{
    const ByteSet password = toByteSet("abcde");
    const ByteSet content = bytesOfLength(21);
    const DecryptedImage fileOnMailTab =
        mailDecryptImage(fileEncryptImage(content, password, m_cipher), password, m_cipher);
    ASSERT_EQ(fileOnMailTab.status, FrameStatus::Opened);
    EXPECT_EQ(fileOnMailTab.content, content);
    const DecryptedImage mailOnFileTab =
        fileDecryptImage(mailEncryptImage(content, password, m_cipher), password, m_cipher);
    ASSERT_EQ(mailOnFileTab.status, FrameStatus::Opened);
    EXPECT_EQ(mailOnFileTab.content, content);
}

TEST_F(MailImage, RefusalsYieldNoContent)
{
    const ByteSet password = toByteSet("abcde");
    const ByteSet image = mailEncryptImage(bytesOfLength(40), password, m_cipher);

    EXPECT_EQ(mailDecryptImage(bytesOfLength(200), password, m_cipher).status,
              FrameStatus::NotEncrypted);
    EXPECT_EQ(mailDecryptImage(image, toByteSet("abcdf"), m_cipher).status,
              FrameStatus::WrongPassword);
    ByteSet damaged = image;
    damaged.at(damaged.size() - 20) ^= 0x01;
    const DecryptedImage result = mailDecryptImage(damaged, password, m_cipher);
    EXPECT_EQ(result.status, FrameStatus::Damaged);
    EXPECT_TRUE(result.content.empty());
}

// Mail files written by an earlier build (envelopes of version 1) and by this one (version 2),
// with their password: every build must read them.
TEST_F(MailImage, GoldenFilesStillDecrypt)
{
    const std::string folder = CORVANE_TEST_DATA_DIR "/golden/";
    const FileContent plain = readWholeFile(folder + "mail_image.plain", 1 << 20);
    ASSERT_EQ(plain.status, ReadStatus::Ok);
    for (const char* name : {"mail_image.bin", "mail_image_v2.bin"}) {
        SCOPED_TRACE(name);
        const FileContent image = readWholeFile(folder + name, kLargestFrameAImage);
        ASSERT_EQ(image.status, ReadStatus::Ok);
        // Password of the golden files: "金鱼mail5" in GBK.
        const ByteSet password = toByteSet("\xBD\xF0\xD3\xE3mail5");
        const DecryptedImage decrypted = mailDecryptImage(image.bytes, password, m_cipher);
        ASSERT_EQ(decrypted.status, FrameStatus::Opened);
        EXPECT_EQ(decrypted.content, plain.bytes);
    }
}

} // namespace
} // namespace corvane
