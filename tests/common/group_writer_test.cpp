/*
 * For each way a file can change between staging and commit, the test stages new content for f and
 * g against the versions read. A before-rename hook makes the change to f once during commit.
 * Commit must report the case's status for f, still write g, leave f's changed content in place,
 * and leave none of its own temporary files in the folder.
 */
#include "common/file_read.h"
#include "common/group_writer.h"
#include "common/temporary_files.h"
#include "common/test_seams.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file_test_support.h"

namespace corvane {
namespace {

using GroupWriter = FileTest;

// A file rewritten in place is replaced only while it is exactly the version read: whatever
// happened to it between staging and commit stays, and the rest of the group is committed.
TEST_F(GroupWriter, GroupReplacesOnlyAFileStillAsRead)
{
    const struct
    {
        const char* name;
        std::function<void(const fs::path&)> change;
        WriteStatus expected;
    } cases[] = {
        {"untouched", [](const fs::path&) {}, WriteStatus::Ok},
        {"appended to",
         [](const fs::path& f) { std::ofstream(f, std::ios::binary | std::ios::app) << "!"; },
         WriteStatus::TargetChanged},
        {"rewritten at the same size", [](const fs::path& f) { putFile(f, "edit"); },
         WriteStatus::TargetChanged},
        {"mode changed", [](const fs::path& f) { ::chmod(f.c_str(), 0600); },
         WriteStatus::TargetChanged},
        {"saved over by rename",
         [](const fs::path& f) {
             // A new file renamed over f replaces it with another file of the same four-byte size,
             // so only its identity changes.
             putFile(f.string() + ".new", "edit");
             fs::rename(f.string() + ".new", f);
         },
         WriteStatus::TargetChanged},
        {"removed", [](const fs::path& f) { fs::remove(f); }, WriteStatus::TargetChanged},
        {"a symlink now",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_symlink("g", f);
         },
         WriteStatus::TargetNotRegular},
    };
    for (const auto& c : cases) {
        putFile(at("f"), "text");
        putFile(at("g"), "other");
        // A fixed starting mode makes the "mode changed" case a real change to 0600.
        ASSERT_EQ(::chmod(at("f").c_str(), 0644), 0);
        const OpenedFile f = openRegularFile(at("f"));
        const OpenedFile g = openRegularFile(at("g"));
        FileGroupWriter writer(m_dir);
        const std::array<ByteView, 1> newF{asBytes(std::string_view("new f"))};
        const std::array<ByteView, 1> newG{asBytes(std::string_view("new g"))};
        ASSERT_EQ(writer.stage("f", newF, std::nullopt, f.version).status, WriteStatus::Ok);
        ASSERT_EQ(writer.stage("g", newG, std::nullopt, g.version).status, WriteStatus::Ok);
        std::string before;
        // The hook may run before each rename of the commit; the flag limits the change to its
        // first call, and before records what f then holds, or empty when f is no longer a regular
        // file.
        setBeforeRenameHookForTesting([&, changed = false]() mutable {
            if (!changed) {
                changed = true;
                c.change(at("f"));
                before = fs::is_regular_file(fs::symlink_status(at("f"))) ? contentOf(at("f"))
                                                                          : std::string();
            }
        });

        const std::vector<WriteResult> results = writer.commit();
        setBeforeRenameHookForTesting({});

        ASSERT_EQ(results.size(), 2U);
        EXPECT_EQ(results[0].status, c.expected) << c.name;
        EXPECT_EQ(results[1].status, WriteStatus::Ok) << c.name;
        EXPECT_EQ(contentOf(at("g")), "new g") << c.name;
        if (c.expected == WriteStatus::Ok) {
            EXPECT_EQ(contentOf(at("f")), "new f");
        } else if (fs::is_regular_file(fs::symlink_status(at("f")))) {
            EXPECT_EQ(contentOf(at("f")), before) << c.name << ": the change stays";
        }
        for (const std::string& name : namesIn(m_dir)) {
            EXPECT_FALSE(isOwnTemporaryFileName(name)) << c.name;
        }
        // Removing f lets the next case start from a new regular file; otherwise putFile would
        // write through a leftover symlink into g.
        std::error_code ignored;
        fs::remove(at("f"), ignored);
    }
}

} // namespace
} // namespace corvane
