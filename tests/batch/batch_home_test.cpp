#include "batch/batch_home.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(BatchHome, BesideAWritableProgramElseInTheHome)
{
    const test::TempFolder folder;
    const fs::path home = folder / "home";
    struct Case
    {
        fs::path program;
        fs::path expected;
        bool perUser;
    };
    const Case cases[] = {
        {folder / "portable", folder / "portable", false},
        // Installed: never beside the program, even for root, who could write there.
        {"/usr/bin", home / "vanfold", true},
        {"/usr/local/bin", home / "vanfold", true},
        // A program folder that cannot be written (here: a path through a file).
        {folder / "file" / "bin", home / "vanfold", true},
    };
    fs::create_directories(folder / "portable");
    test::writeBytes(folder / "file", asBytes("x"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.string());
        const BatchHome found = batchHome(c.program, home);
        EXPECT_EQ(found.folder, c.expected);
        EXPECT_EQ(found.perUser, c.perUser);
    }
}

} // namespace
} // namespace corvane
