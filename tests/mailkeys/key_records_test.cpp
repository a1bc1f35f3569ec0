/*
 * Tests for the key record helpers: how the encoded and plain record texts are laid out, how typed
 * PINs become numbers, how a record file is joined back into one line, and how record files are
 * written. The KeyRecordFiles fixture gives each file test an empty folder of its own and removes
 * it afterwards. The file tests check three things: saves leave the file with mode 0600, a symlink
 * at a record's name is refused untouched, and a write that fails leaves the existing file as it
 * was.
 */
#include "common/file_read.h"
#include "common/write_result.h"
#include "mailkeys/key_records.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "common/gbk.h"
#include "format/text_codecs.h"

namespace corvane {
namespace {

// Compares and prints bytes as text, so a mismatch shows readable GBK output.
std::string str(ByteView bytes)
{
    return std::string(asText(bytes));
}

// utf8ToGbk returns an optional; .value() throws on text it cannot convert, which fails the test
// rather than comparing empty bytes.
std::string gbk(std::string_view utf8)
{
    return str(utf8ToGbk(utf8).value());
}

class KeyRecordFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name keep concurrent runs and different tests from sharing a
        // folder.
        m_folder = std::filesystem::temp_directory_path() /
                   ("key_records_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left at the same name by an earlier run, so each test starts empty.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    // Reads in binary mode so CR LF pairs reach the comparison unchanged; a missing file gives an
    // empty string.
    std::string contents(const std::filesystem::path& path) const
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::filesystem::path m_folder;
};

TEST(KeyRecords, EncodedRecordLineDecodesWithItsPinToTheRecordText)
{
    const std::string password = gbk("私钥 pw");
    const std::string key = "8K2NwpO3";
    const SecretBytes record = encodedRecordText(asBytes(password), asBytes(key));
    EXPECT_EQ(str(record), gbk("我的密文公钥\r\n\r\n\r\n私钥：\r\n") + password +
                               gbk("\r\n\r\n\r\n公钥：\r\n") + key);

    // A PIN typed with leading zeros locks like the number.
    const SecretBytes file = encodedRecordFile(record, pinValue("0042")).value();
    // Guards the next line, which reads the last two bytes and would go before begin() on a
    // shorter file.
    ASSERT_GE(file.size(), 2U);
    EXPECT_EQ(str(ByteSet(file.end() - 2, file.end())), "\r\n");
    const ByteSet line = joinRecordLines(file);
    EXPECT_TRUE(isShiftEncodedText(line));
    // The PIN typed as "0042" decodes with 42; the next line shows that 43 gives different text,
    // so the PIN really decides.
    EXPECT_EQ(str(shiftDecode(line, 42, 1).value()), str(record));
    EXPECT_NE(str(shiftDecode(line, 43, 1).value()), str(record));
}

TEST(KeyRecords, PlainRecordText)
{
    EXPECT_EQ(str(plainRecordText(asBytes("abcde"), asBytes("KEY"))),
              gbk("\r\n私钥：\r\nabcde\r\n对应公钥：\r\nKEY\r\n"));
}

// Per the rows, an empty PIN is 0, leading zeros drop, and reading stops at the first non-digit
// ("12a" gives 12).
TEST(KeyRecords, PinValues)
{
    const std::pair<std::string_view, std::int32_t> rows[] = {
        {"", 0}, {"0000", 0}, {"0042", 42}, {"4826", 4826}, {"9999", 9999}, {"12a", 12}};
    for (const auto& [text, value] : rows)
        EXPECT_EQ(pinValue(text), value) << text;
    EXPECT_GT(pinValue("99999999999999999999"), 9999); // saturates, refused by the codec
    // A PIN of 0, as "" or "0000" give, is refused like one past 9999, so neither can lock a
    // record.
    EXPECT_FALSE(encodedRecordFile(asBytes("R"), 0));
    EXPECT_FALSE(encodedRecordFile(asBytes("R"), pinValue("99999999999")));
}

// Per the rows, one final line break and then the last line's trailing spaces are dropped, spaces
// before earlier breaks stay, and lone LF or CR become CR LF: "c\r\n\r\n" ends as "c\r\n".
TEST(KeyRecords, JoinRecordLines)
{
    const std::pair<std::string_view, std::string_view> rows[] = {
        {"", ""},
        {"\r\n", ""},
        {" 1 2 10\r\n", " 1 2 10"},
        {" 1 2 10   \r\n", " 1 2 10"},
        {"a \r\nb ", "a \r\nb"},
        {"a\nb\rc\r\n\r\n", "a\r\nb\r\nc\r\n"},
    };
    for (const auto& [file, joined] : rows)
        EXPECT_EQ(str(joinRecordLines(asBytes(file))), joined) << file;
}

TEST_F(KeyRecordFiles, FirstSaveCreatesPrivateFilesAndAppendsKeepWhatWasThere)
{
    const auto encoded = m_folder / std::filesystem::path(ENCODED_RECORD_FILE_NAME);
    EXPECT_EQ(readRecordFile(encoded).status, ReadStatus::Missing);
    EXPECT_FALSE(holdsEncodedRecord(readRecordFile(encoded)));
    ASSERT_EQ(writeEncodedRecord(encoded, asBytes(" 1 2 10\r\n")).status, WriteStatus::Ok);
    EXPECT_EQ(contents(encoded), " 1 2 10\r\n");
    EXPECT_TRUE(holdsEncodedRecord(readRecordFile(encoded)));

    const auto plain = m_folder / std::filesystem::path(PLAIN_RECORD_FILE_NAME);
    const SecretBytes first = plainRecordText(asBytes("abcde"), asBytes("K1"));
    const SecretBytes second = plainRecordText({}, asBytes("K2"));
    // The file does not exist yet, so the existing bytes are empty and the file holds only the
    // first record.
    ASSERT_EQ(appendPlainRecord(plain, {}, first).status, WriteStatus::Ok);
    const FileContent existing = readRecordFile(plain);
    ASSERT_EQ(existing.status, ReadStatus::Ok);
    // The second save gets what the first left, and the file ends as first followed by second.
    ASSERT_EQ(appendPlainRecord(plain, existing.bytes, second).status, WriteStatus::Ok);
    EXPECT_EQ(contents(plain), str(first) + str(second));

    // Masking with 0777 checks only permission bits: both records must be owner-only.
    for (const auto& path : {encoded, plain}) {
        struct stat info
        {
        };
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600U) << path;
    }
}

// Both records hold private passwords: a readable old file is made private by the next save,
// and a symlink planted at a record's name receives nothing.
TEST_F(KeyRecordFiles, SavesArePrivateAndNeverFollowASymlink)
{
    namespace fs = std::filesystem;
    // lstat reports on the path itself, never on a symlink's target.
    const auto modeOf = [](const fs::path& path) {
        struct stat info
        {
        };
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    using Save = WriteResult (*)(const fs::path&, ByteView);
    // The plain save is wrapped with empty existing bytes to fit the Save signature; a captureless
    // lambda converts to the function pointer.
    const std::pair<std::u8string_view, Save> records[] = {
        {ENCODED_RECORD_FILE_NAME, writeEncodedRecord},
        {PLAIN_RECORD_FILE_NAME,
         [](const fs::path& path, ByteView bytes) {
             return appendPlainRecord(path, {}, bytes);
         }},
    };
    for (const auto& [name, save] : records) {
        const fs::path path = m_folder / fs::path(name);
        SCOPED_TRACE(path.string());
        // An old readable file lets the test see both that the save replaces it and that it
        // tightens the mode to 0600.
        std::ofstream(path, std::ios::binary) << "old";
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        ASSERT_EQ(save(path, asBytes("secret")).status, WriteStatus::Ok);
        EXPECT_EQ(contents(path), "secret");
        EXPECT_EQ(modeOf(path), 0600U);

        const fs::path planted = m_folder / "planted";
        std::ofstream(planted, std::ios::binary) << "theirs";
        ASSERT_EQ(::chmod(planted.c_str(), 0644), 0);
        fs::remove(path);
        // A link to a readable file of someone else's is planted at the record name; the save must
        // refuse with TargetNotRegular and leave the target's bytes, its 0644 mode and the link
        // itself in place.
        fs::create_symlink(planted, path);
        EXPECT_EQ(save(path, asBytes("secret")).status, WriteStatus::TargetNotRegular);
        EXPECT_EQ(contents(planted), "theirs");
        EXPECT_EQ(modeOf(planted), 0644U);
        EXPECT_TRUE(fs::is_symlink(path));
        fs::remove(path);
        fs::remove(planted);
    }
}

// A file holding only CR LF already counts as a record, so holdsEncodedRecord looks at more than
// non-empty content.
TEST_F(KeyRecordFiles, EmptyLineCountsAsARecordAndAFailedWriteChangesNothing)
{
    const auto encoded = m_folder / std::filesystem::path(ENCODED_RECORD_FILE_NAME);
    std::ofstream(encoded, std::ios::binary) << "\r\n";
    EXPECT_TRUE(holdsEncodedRecord(readRecordFile(encoded)));

    // A record path below a regular file cannot be created.
    const auto blocked = encoded / "inner.txt";
    // Neither save can create a file below a regular file, and the record already there keeps its
    // bytes.
    EXPECT_NE(writeEncodedRecord(blocked, asBytes("x")).status, WriteStatus::Ok);
    EXPECT_NE(appendPlainRecord(blocked, {}, asBytes("x")).status, WriteStatus::Ok);
    EXPECT_EQ(contents(encoded), "\r\n");
}

} // namespace
} // namespace corvane
