/*
 * Checks the temporary files a save writes beside its target. A crash just before the rename
 * leaves the old file and one temporary. A later sweep removes only aged, unlocked, singly linked
 * regular files whose names match the current pattern exactly. inChild runs the save in a forked
 * process, so an exit inside the hook does not end the test. ageFile backdates entries so they
 * pass the age check.
 */
#include "common/temporary_files.h"
#include "common/test_seams.h"

#include <string>
#include <vector>

#include <sys/file.h>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace corvane {
namespace {

using TemporaryFiles = FileTest;

TEST_F(TemporaryFiles, CrashBeforeRenameLeavesTheOldFileAndATemporaryTheNextSaveClears)
{
    putFile(at("f"), "old");
    const int exitCode = inChild([&] {
        // The hook fires after the new content is written and before the rename, so exiting here
        // leaves both the old file and its temporary on disk.
        setBeforeRenameHookForTesting([] { ::_exit(42); });
        save(at("f"), {"new"});
        return 0;
    });
    ASSERT_EQ(exitCode, 42);
    EXPECT_EQ(contentOf(at("f")), "old");
    const std::vector<std::string> names = namesIn(m_dir);
    ASSERT_EQ(names.size(), 2U);
    // With exactly two names in the folder, whichever one is not f must be the temporary.
    const std::string temporary = names[0] == "f" ? names[1] : names[0];
    ASSERT_TRUE(isOwnTemporaryFileName(temporary)) << temporary;

    // Any save into the folder clears it, once it has been left alone for a while.
    ageFile(at(temporary));
    // Saving a different file in the same folder is enough to sweep the aged temporary.
    ASSERT_EQ(save(at("other"), {"x"}).status, WriteStatus::Ok);
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::string>{"f", "other"}));
}

TEST_F(TemporaryFiles, CleanUpRemovesOnlyWhatIsOursBeyondDoubt)
{
    const std::string own = ".corvane-tmp-ABCDEFGHIJabcdefghij";
    const auto ownName = [&](char last) {
        return own.substr(0, own.size() - 1) + last;
    };
    putFile(at(own), "stale");              // removed
    putFile(at(ownName('0')), "fresh");     // being written: too young
    putFile(at(ownName('1')), "locked");    // a writer still holds it
    putFile(at(ownName('2')), "two links"); // also known by another name
    fs::create_hard_link(at(ownName('2')), at("hard link"));
    fs::create_directory(at(ownName('3'))); // a folder
    putFile(at("target of link"), "kept");
    fs::create_symlink("target of link", at(ownName('4')));              // a symlink
    putFile(at(".cvtmp-ABCDEFabcdef"), "earlier shape: maybe a user's"); // left alone
    putFile(at(".corvane-tmp-short"), "not our shape");
    for (const std::string& name :
         {own, ownName('1'), ownName('2'), ownName('4'), std::string(".cvtmp-ABCDEFabcdef"),
          std::string(".corvane-tmp-short")}) {
        ageFile(at(name));
    }
    // An exclusive flock stands in for a writer still at work on the file, and a read-only
    // descriptor is enough to take it.
    const UniqueFd writer(::open(at(ownName('1')).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
    const std::vector<std::string> before = namesIn(m_dir);

    // Only the plain, aged, unlocked file passes every check, so one removal is counted. Every
    // other entry stays, the hard link included.
    EXPECT_EQ(removeStaleTemporaryFiles(m_dir), 1U);

    std::vector<std::string> expected = before;
    expected.erase(std::find(expected.begin(), expected.end(), own));
    EXPECT_EQ(namesIn(m_dir), expected);
    EXPECT_EQ(contentOf(at("target of link")), "kept");
}

TEST(TemporaryFileName, RecognisesOnlyItsOwnPattern)
{
    EXPECT_TRUE(isOwnTemporaryFileName(".corvane-tmp-ABCDEFGHIJabcdefgh09"));
    // Rejected in order: an empty name, the bare prefix, a suffix one character short, one
    // character long, a dash inside the suffix, no leading dot, the earlier pattern, and an
    // unrelated name.
    for (const char* name :
         {"", ".corvane-tmp-", ".corvane-tmp-ABCDEFGHIJabcdefgh0",
          ".corvane-tmp-ABCDEFGHIJabcdefgh09x", ".corvane-tmp-ABCDEFGHIJ-bcdefgh09",
          "corvane-tmp-ABCDEFGHIJabcdefgh09x", ".cvtmp-ABCDEFabcd09", "file.txt"}) {
        EXPECT_FALSE(isOwnTemporaryFileName(name)) << name;
    }
    EXPECT_TRUE(isEarlierTemporaryFileName(".cvtmp-ABCDEFabcd09"));
    EXPECT_FALSE(isEarlierTemporaryFileName(".cvtmp-notes"));
}

} // namespace
} // namespace corvane
