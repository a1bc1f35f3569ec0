/*
 * Tests the default password kept in a file inside a folder. defaultPasswordFile names the file,
 * and saveDefaultPassword checks the old password, the new one and its confirmation before
 * writing. readDefaultPassword and loadDefaultPassword read the password back. The cases cover
 * first use with no file, the stored encoding and its 0600 mode, and files whose owner, mode or
 * type make reading report Untrusted or saving report Unreadable. They also cover refusals that
 * must leave the file's bytes unchanged, and a golden file from an earlier build that must still
 * load.
 */
#include "batch/default_password.h"

#include <algorithm>
#include <cctype>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/gbk.h"
#include "format/text_codecs.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::readBytes;
using test::writeBytes;

class DefaultPassword : public ::testing::Test
{
protected:
    // Passes the three texts through toSecretBytes so that tests can give plain literals for the
    // old, new and confirmation passwords.
    DefaultPasswordSave save(std::string_view old, std::string_view fresh, std::string_view confirm)
    {
        return saveDefaultPassword(m_file, toSecretBytes(old), toSecretBytes(fresh),
                                   toSecretBytes(confirm));
    }

    test::TempFolder m_folder;
    // m_file is declared after m_folder, so the folder exists before its path is taken, and each
    // test starts with no file.
    const fs::path m_file = defaultPasswordFile(m_folder.path());
};

TEST_F(DefaultPassword, FirstUseAcceptsAnEmptyOldPasswordAndStoresTheNewOneEncoded)
{
    EXPECT_EQ(m_file, m_folder.path() / "DA.qpwdx");
    EXPECT_EQ(loadDefaultPassword(m_file), SecretBytes{});

    const SecretBytes chinese = *utf8ToGbk("默认pw");
    ASSERT_EQ(saveDefaultPassword(m_file, SecretBytes{}, chinese, chinese),
              DefaultPasswordSave::Saved);
    const ByteSet stored = readBytes(m_file);
    // Each stored byte becomes two alphanumeric characters, so the six GBK bytes of this password
    // give twelve file bytes.
    EXPECT_EQ(stored.size(), 2 * chinese.size());
    EXPECT_TRUE(std::all_of(stored.begin(), stored.end(), [](Byte b) { return std::isalnum(b); }));
    EXPECT_EQ(loadDefaultPassword(m_file), chinese);
    // Only the permission bits are compared, and only owner read and owner write may be set.
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // The old password must now be given, byte for byte.
    EXPECT_EQ(saveDefaultPassword(m_file, chinese, toSecretBytes("next"), toSecretBytes("next")),
              DefaultPasswordSave::Saved);
    EXPECT_EQ(loadDefaultPassword(m_file), toSecretBytes("next"));

    // Deleting the file resets the default password to empty.
    fs::remove(m_file);
    EXPECT_EQ(loadDefaultPassword(m_file), SecretBytes{});
}

// A file another user could have written is not used, and a save leaves it alone; our own saves
// make the file 0600 again whatever it was.
TEST_F(DefaultPassword, AFileOthersCanWriteIsNotTrusted)
{
    ASSERT_EQ(save("", "stored", "stored"), DefaultPasswordSave::Saved);
    const ByteSet before = readBytes(m_file);
    const struct
    {
        const char* name;
        mode_t mode;
        uid_t owner;
        DefaultPasswordRead expected;
        bool readableByOthers;
    } cases[] = {
        {"private", 0600, ::geteuid(), DefaultPasswordRead::Ok, false},
        // Used, as on a USB stick whose file system shows every file so, but told.
        {"readable by all", 0644, ::geteuid(), DefaultPasswordRead::Ok, true},
        {"readable by the group", 0640, ::geteuid(), DefaultPasswordRead::Ok, true},
        {"writable by the group", 0620, ::geteuid(), DefaultPasswordRead::Untrusted, false},
        {"writable by all", 0606, ::geteuid(), DefaultPasswordRead::Untrusted, false},
        {"another user's", 0600, ::geteuid() + 1234, DefaultPasswordRead::Untrusted, false},
    };
    for (const auto& c : cases) {
        // Passing -1 as the group keeps the group. Giving the file to our own uid succeeds for its
        // owner, so a failure matters only in the case where the file goes to another user.
        const bool chowned = ::chown(m_file.c_str(), c.owner, static_cast<gid_t>(-1)) == 0;
        if (!chowned && c.owner != ::geteuid()) {
            continue; // only root can give a file away
        }
        ASSERT_EQ(::chmod(m_file.c_str(), c.mode), 0) << c.name;
        // Readable-by-others is reported apart from the status, so group- or world-readable files
        // are still used but flagged. Any group or other write bit, or a foreign owner, gives
        // Untrusted with readableByOthers false.
        const StoredDefaultPassword stored = readDefaultPassword(m_file);
        EXPECT_EQ(stored.status, c.expected) << c.name;
        EXPECT_EQ(stored.readableByOthers, c.readableByOthers) << c.name;
        if (c.expected == DefaultPasswordRead::Ok) {
            EXPECT_EQ(stored.password, toSecretBytes("stored")) << c.name;
            continue;
        }
        EXPECT_TRUE(stored.password.empty()) << c.name;
        // Such a file loads as nullopt rather than as an empty password, and a save refuses with
        // Unreadable without touching the bytes.
        EXPECT_EQ(loadDefaultPassword(m_file), std::nullopt) << c.name;
        EXPECT_EQ(save("stored", "new", "new"), DefaultPasswordSave::Unreadable) << c.name;
        EXPECT_EQ(readBytes(m_file), before) << c.name;
        // The file is given back before the next case, because the next chmod and read assume we
        // own it.
        ASSERT_EQ(::chown(m_file.c_str(), ::geteuid(), static_cast<gid_t>(-1)), 0);
    }

    // A save rewrites a group-readable file and sets its mode back to 0600.
    ASSERT_EQ(::chmod(m_file.c_str(), 0644), 0);
    ASSERT_EQ(save("stored", "new", "new"), DefaultPasswordSave::Saved);
    EXPECT_EQ(fs::status(m_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DefaultPassword, RefusalsLeaveTheFileAsItWas)
{
    ASSERT_EQ(save("", "first", "first"), DefaultPasswordSave::Saved);
    const ByteSet before = readBytes(m_file);

    struct Case
    {
        const char* what;
        // The fields are optional so that a case can stand for a password that GBK cannot hold,
        // passed as nullopt.
        std::optional<SecretBytes> old, fresh, confirm;
        DefaultPasswordSave expected;
    };
    // The checks run in order: old password, empty new password, GBK, then confirmation. The first
    // case has an empty new password and a differing confirmation, yet it reports only
    // WrongOldPassword.
    const Case cases[] = {
        // A wrong old password is refused before anything else is looked at.
        {"wrong old", toSecretBytes("First"), SecretBytes{}, toSecretBytes("x"),
         DefaultPasswordSave::WrongOldPassword},
        {"old that GBK cannot hold", std::nullopt, toSecretBytes("a"), toSecretBytes("a"),
         DefaultPasswordSave::WrongOldPassword},
        {"empty new", toSecretBytes("first"), SecretBytes{}, SecretBytes{},
         DefaultPasswordSave::EmptyNewPassword},
        {"new that GBK cannot hold", toSecretBytes("first"), std::nullopt, std::nullopt,
         DefaultPasswordSave::UnrepresentableNew},
        {"confirmation differs", toSecretBytes("first"), toSecretBytes("abc"), toSecretBytes("abd"),
         DefaultPasswordSave::ConfirmationDiffers},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saveDefaultPassword(m_file, c.old, c.fresh, c.confirm), c.expected) << c.what;
        EXPECT_EQ(readBytes(m_file), before) << c.what;
    }
}

TEST_F(DefaultPassword, AFileThatCannotBeReadOrWrittenIsReportedNotTakenAsEmpty)
{
    // A directory of that name cannot be read: not "no default password".
    fs::create_directory(m_file);
    // The path exists but is a directory, so loading gives nullopt, unlike the empty password that
    // a missing file gives.
    EXPECT_EQ(loadDefaultPassword(m_file), std::nullopt);
    EXPECT_EQ(save("", "new", "new"), DefaultPasswordSave::Unreadable);
    fs::remove(m_file);

    // A symlink is neither read nor written through: whoever can point it elsewhere would
    // choose the password.
    const fs::path real = m_folder.path() / "real";
    writeBytes(real, pairEncode(toByteSet("stored")));
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    // The link points at a 0600 file holding a validly encoded password, so the link alone causes
    // the refusals below.
    fs::create_symlink(real, m_file);
    EXPECT_EQ(readDefaultPassword(m_file).status, DefaultPasswordRead::Untrusted);
    EXPECT_EQ(loadDefaultPassword(m_file), std::nullopt);
    EXPECT_EQ(save("stored", "new", "new"), DefaultPasswordSave::Unreadable);
    // The target keeps its content and the link stays a link, so the refused save wrote through
    // neither.
    EXPECT_EQ(loadDefaultPassword(real), toSecretBytes("stored"));
    EXPECT_TRUE(fs::is_symlink(m_file));
}

// A change to the encoding or to the file checks that breaks this test would stop existing default
// password files from loading.
TEST(DefaultPasswordGolden, FileOfAnEarlierBuildStillReads)
{
    // tests/data/golden/DA.qpwdx holds the default password "金库Key-2024".
    const fs::path golden = fs::path(CORVANE_TEST_DATA_DIR) / "golden" / "DA.qpwdx";
    EXPECT_EQ(loadDefaultPassword(golden), utf8ToGbk("金库Key-2024"));
}

} // namespace
} // namespace corvane
