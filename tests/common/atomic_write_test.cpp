/*
 * Checks the atomic writers against real files in the fixture's folder m_dir: writeFileAtomically
 * (mostly through the fixture's save helper), FileGroupWriter and AtomicFileSink. Each test sets
 * up targets with putFile, chmod, chown or symlinks, then writes and reads back the content and
 * mode. Most tests end by comparing namesIn with the expected names, which is how a leftover
 * temporary file would show. A test that needs root skips without it, and the file size limit is
 * set only in a child process.
 */
#include "common/atomic_write.h"
#include "common/file_write.h"
#include "common/group_writer.h"
#include "common/temporary_files.h"
#include "common/test_seams.h"

#include <csignal>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace corvane {
namespace {

using AtomicWrite = FileTest;

TEST_F(AtomicWrite, NewFileHasThePartsInOrderAndTheCreationMode)
{
    // Under umask 027, plain is expected as 0640 and private, which asks for 0600, keeps 0600.
    const mode_t oldMask = ::umask(027);
    EXPECT_EQ(save(at("plain"), {"ab", "", "cd", "\xA3\xAC"}).status, WriteStatus::Ok);
    EXPECT_EQ(save(at("private"), {"x"}, SymlinkPolicy::Refuse, std::nullopt, 0600).status,
              WriteStatus::Ok);
    ::umask(oldMask);

    EXPECT_EQ(contentOf(at("plain")), "abcd\xA3\xAC");
    EXPECT_EQ(modeOf(at("plain")), 0640U);
    EXPECT_EQ(modeOf(at("private")), 0600U);
    // Only the two targets remain, so no temporary file is left in the folder.
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"plain", "private"}));
}

// The mode of a written file, by both writers: an output made from another file is never more
// readable than that file, a file of secrets is always as asked, and the umask narrows only
// new files.
TEST_F(AtomicWrite, ModeFollowsTheRuleInBothWriters)
{
    // A new file gets the source mode less umask 027 (0666 → 0640, 0750 → 0750). A replaced file
    // under NoWiderThanSource gets existing & source with no umask (0604 & 0660 = 0600, 04777 &
    // 0640 = 0640, 02750 & 02700 = 02700). KeepExisting keeps 0644, and Always gives the source's
    // 0600.
    const struct
    {
        const char* name;
        std::optional<mode_t> existing; // the target's mode before the write; none: a new file
        unsigned source;                // newFileMode
        ModeRule rule;
        mode_t expected;
    } cases[] = {
        {"new, private source", std::nullopt, 0600, ModeRule::NoWiderThanSource, 0600},
        {"new, open source less umask", std::nullopt, 0666, ModeRule::NoWiderThanSource, 0640},
        {"new, executable source", std::nullopt, 0750, ModeRule::NoWiderThanSource, 0750},
        {"replaced, wider than source", 0644, 0600, ModeRule::NoWiderThanSource, 0600},
        {"replaced, narrower than source", 0640, 0666, ModeRule::NoWiderThanSource, 0640},
        {"replaced, bits of each", 0604, 0660, ModeRule::NoWiderThanSource, 0600},
        {"replaced, special bits the source lacks go", 04777, 0640, ModeRule::NoWiderThanSource,
         0640},
        {"replaced, sticky and set-group-ID go", 03750, 0700, ModeRule::NoWiderThanSource, 0700},
        {"replaced, special bit of both stays", 02750, 02700, ModeRule::NoWiderThanSource, 02700},
        {"replaced, kept", 0644, 0600, ModeRule::KeepExisting, 0644},
        {"replaced, secret", 0644, 0600, ModeRule::Always, 0600},
    };
    const mode_t oldMask = ::umask(027);
    for (const auto& c : cases) {
        // Every case runs through both writers, so stage and commit must apply the same rule as
        // writeFileAtomically.
        for (const bool grouped : {false, true}) {
            const fs::path target = at("target");
            std::error_code ignored;
            // Removing any earlier target makes the new-file cases really new; the error from a
            // missing file is ignored.
            fs::remove(target, ignored);
            if (c.existing) {
                putFile(target, "old");
                ASSERT_EQ(::chmod(target.c_str(), *c.existing), 0);
            }
            const std::array<ByteView, 1> parts{asBytes(std::string_view("new"))};
            WriteResult written;
            if (grouped) {
                FileGroupWriter writer(m_dir);
                ASSERT_EQ(
                    writer.stage("target", parts, std::nullopt, std::nullopt, c.source, c.rule)
                        .status,
                    WriteStatus::Ok);
                // commit gives a result per staged file, and only one was staged here.
                written = writer.commit().front();
            } else {
                written = writeFileAtomically(target, parts,
                                              {.symlinks = SymlinkPolicy::Refuse,
                                               .newFileMode = c.source,
                                               .modeRule = c.rule});
            }
            EXPECT_EQ(written.status, WriteStatus::Ok) << c.name;
            EXPECT_EQ(contentOf(target), "new") << c.name;
            EXPECT_EQ(modeOf(target), c.expected) << c.name << (grouped ? " (group)" : "");
        }
    }
    ::umask(oldMask);
}

TEST_F(AtomicWrite, ReplacementKeepsModeAndOwnerAndHasExactContent)
{
    // The old content is longer than the new one, so an exact match shows that no trailing old
    // bytes survive the replacement.
    putFile(at("f"), "an old content that is longer than the new one");
    ASSERT_EQ(::chmod(at("f").c_str(), 0640), 0);
    // Only root can give the file another owner and group, so the ownership check runs only then.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(at("f").c_str(), 1234, 5678), 0);
    }

    ASSERT_EQ(save(at("f"), {"new"}).status, WriteStatus::Ok);

    EXPECT_EQ(contentOf(at("f")), "new");
    EXPECT_EQ(modeOf(at("f")), 0640U);
    if (root) {
        struct stat info = {};
        ASSERT_EQ(::stat(at("f").c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 1234U);
        EXPECT_EQ(info.st_gid, 5678U);
    }
    EXPECT_EQ(namesIn(m_dir), std::vector<std::string>{"f"});
}

TEST_F(AtomicWrite, SymlinkTargetIsWrittenThroughAChain)
{
    // link2 points to link1, which points to real/file, so the write must follow two links and
    // replace the regular file while both links stay links.
    fs::create_directory(at("real"));
    putFile(at("real/file"), "old");
    ASSERT_EQ(::chmod(at("real/file").c_str(), 0604), 0);
    fs::create_symlink("real/file", at("link1"));
    fs::create_symlink("link1", at("link2"));

    ASSERT_EQ(save(at("link2"), {"new"}).status, WriteStatus::Ok);

    EXPECT_TRUE(fs::is_symlink(at("link2")));
    EXPECT_TRUE(fs::is_symlink(at("link1")));
    EXPECT_EQ(contentOf(at("real/file")), "new");
    EXPECT_EQ(modeOf(at("real/file")), 0604U);
    // Only file remains in real, so no temporary was left beside the real file.
    EXPECT_EQ(namesIn(at("real")), std::vector<std::string>{"file"});
}

TEST_F(AtomicWrite, DanglingSymlinkIsWrittenThroughToTheFileItNames)
{
    // The link names a file that does not exist yet; the write creates named and keeps link as a
    // link.
    fs::create_symlink("named", at("link"));
    ASSERT_EQ(save(at("link"), {"new"}).status, WriteStatus::Ok);
    EXPECT_TRUE(fs::is_symlink(at("link")));
    EXPECT_EQ(contentOf(at("named")), "new");
}

TEST_F(AtomicWrite, RefusedOrIrregularTargetsAreLeftAlone)
{
    putFile(at("file"), "old");
    fs::create_symlink("file", at("link"));
    fs::create_directory(at("dir"));
    fs::create_symlink("dir", at("dirlink"));
    ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
    // The link points to itself, so resolving it never reaches a file.
    fs::create_symlink("link3", at("link3")); // a loop

    // Refuse turns a link into TargetNotRegular. With WriteThrough, a folder, a link to a folder
    // and a FIFO are also TargetNotRegular, while a link loop, a path through a regular file
    // (file/inside) and a missing folder are Failed.
    const struct
    {
        const char* name;
        SymlinkPolicy policy;
        WriteStatus status;
    } cases[] = {
        {"link", SymlinkPolicy::Refuse, WriteStatus::TargetNotRegular},
        {"dir", SymlinkPolicy::WriteThrough, WriteStatus::TargetNotRegular},
        {"dirlink", SymlinkPolicy::WriteThrough, WriteStatus::TargetNotRegular},
        {"fifo", SymlinkPolicy::WriteThrough, WriteStatus::TargetNotRegular},
        {"link3", SymlinkPolicy::WriteThrough, WriteStatus::Failed},
        {"file/inside", SymlinkPolicy::WriteThrough, WriteStatus::Failed},
        {"nodir/file", SymlinkPolicy::WriteThrough, WriteStatus::Failed},
    };
    const std::vector<std::string> before = namesIn(m_dir);
    for (const auto& c : cases) {
        const WriteResult result = save(at(c.name), {"new"}, c.policy);
        EXPECT_EQ(result.status, c.status) << c.name;
        // An errno value is expected exactly on Failed, not on the TargetNotRegular refusals.
        EXPECT_EQ(result.error != 0, c.status == WriteStatus::Failed) << c.name;
    }
    EXPECT_EQ(contentOf(at("file")), "old");
    EXPECT_TRUE(fs::is_empty(at("dir")));
    // The folder keeps the same names, so no case created a target or a temporary.
    EXPECT_EQ(namesIn(m_dir), before);
}

// A link in a sticky, world-writable folder (like /tmp) is followed only where the kernel's
// rule for such folders would follow it: when the caller or the folder's owner owns the link.
// Another user's link there to a file of ours must not get that file replaced.
TEST_F(AtomicWrite, LinkPlantedByAnotherUserInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a link and a folder to another user needs root";
    }
    // Any user ID other than root's serves as the other user; self is root, since the test runs
    // only as root.
    constexpr uid_t kOther = 65534;
    const uid_t self = ::geteuid();
    const struct
    {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link in a shared folder", 01777, self, kOther, false},
        {"own link in a shared folder", 01777, self, self, true},
        {"the folder owner's link", 01777, kOther, kOther, true},
        {"not sticky", 0777, self, kOther, true},
        {"sticky, not world-writable", 01775, self, kOther, true},
    };
    for (const auto& c : cases) {
        const fs::path folder = at("shared");
        const fs::path victim = at("victim");
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        putFile(victim, "root's own");
        fs::create_directory(folder);
        ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        const fs::path link = folder / "out.txt";
        // The link sits in the folder and points to victim, which lies outside it.
        fs::create_symlink(victim, link);
        // lchown gives an owner to the link itself, not to victim.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);

        // save and AtomicFileSink::open must reach the same verdict on the same link.
        const WriteResult saved = save(link, {"new"});
        AtomicFileSink sink(link, {});
        const WriteResult opened = sink.open();

        const WriteStatus expected = c.followed ? WriteStatus::Ok : WriteStatus::UntrustedLink;
        EXPECT_EQ(saved.status, expected) << c.name;
        EXPECT_EQ(opened.status, expected) << c.name;
        EXPECT_EQ(contentOf(victim), c.followed ? "new" : "root's own") << c.name;
        // Whether it was followed or not, the link itself is never replaced.
        EXPECT_TRUE(fs::is_symlink(link)) << c.name;
    }
}

TEST_F(AtomicWrite, FileSizeLimitMakesTheWriteFailAndLeavesNothing)
{
    // At 64 KiB, big is sixteen times the 4096-byte limit set in the child.
    const std::string big(64 * 1024, 'x');
    const std::string large(9 * 1024 * 1024, 'y'); // written the direct way where it can be
    putFile(at("source"), big);
    // The tail case copies big from this descriptor, starting at offset 0, after the part head.
    const UniqueFd source = openForTail(at("source"));
    const struct
    {
        const char* name;
        std::string_view part;
        std::optional<FileTail> tail;
    } cases[] = {
        {"parts", big, std::nullopt},
        {"large parts", large, std::nullopt},
        {"tail", "head", FileTail{source.get(), 0}},
    };
    for (const auto& c : cases) {
        putFile(at("target"), "old");
        // The limit and the ignored signal apply only in the child, whose exit code 0 means the
        // write failed with EFBIG.
        const int exitCode = inChild([&] {
            // As after a full disk: the write fails with EFBIG instead of killing the program.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const WriteResult result = save(at("target"), {c.part}, SymlinkPolicy::Refuse, c.tail);
            return result.status == WriteStatus::Failed && result.error == EFBIG ? 0 : 1;
        });
        EXPECT_EQ(exitCode, 0) << c.name;
        EXPECT_EQ(contentOf(at("target")), "old") << c.name;
        // The target keeps its old content and the folder holds only the two files, so the partly
        // written temporary was removed.
        EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"source", "target"})) << c.name;
    }
}

TEST_F(AtomicWrite, BeforeRenameTheTemporaryFileIsCompleteAndTheTargetOld)
{
    putFile(at("f"), "old");
    bool called = false;
    // The hook runs just before the rename, so its checks see the folder after the temporary is
    // written and before f is replaced.
    setBeforeRenameHookForTesting([&] {
        called = true;
        const std::vector<std::string> names = namesIn(m_dir);
        ASSERT_EQ(names.size(), 2U);
        // With exactly two names, whichever one is not f is the temporary.
        const std::string& temporary = names[0] == "f" ? names[1] : names[0];
        EXPECT_TRUE(isOwnTemporaryFileName(temporary)) << temporary;
        EXPECT_EQ(contentOf(at(temporary)), "new content");
        EXPECT_EQ(contentOf(at("f")), "old");
    });

    ASSERT_EQ(save(at("f"), {"new ", "content"}).status, WriteStatus::Ok);

    EXPECT_TRUE(called);
    EXPECT_EQ(contentOf(at("f")), "new content");
    EXPECT_EQ(namesIn(m_dir), std::vector<std::string>{"f"});
}

} // namespace
} // namespace corvane
