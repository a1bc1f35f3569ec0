#include "common/program_search.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

void makeProgram(const fs::path& path, bool executable)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), executable ? 0755 : 0644);
}

TEST(ProgramSearch, PrefersTheCopyBesideThenThePathAndSkipsWhatCannotRun)
{
    const test::TempFolder folder;
    const fs::path beside = folder / "portable";
    const fs::path first = folder / "path1";
    const fs::path second = folder / "path2";
    makeProgram(first / "tool", false); // not executable: passed over
    makeProgram(second / "tool", true);
    fs::create_directories(beside / "tool"); // a folder of that name is no program either
    const std::string path = "relative/bin::" + first.string() + ":" + second.string();

    EXPECT_EQ(locateProgram("tool", beside, path), second / "tool");
    fs::remove(beside / "tool");
    makeProgram(beside / "tool", true);
    EXPECT_EQ(locateProgram("tool", beside, path), beside / "tool");
    EXPECT_EQ(locateProgram("no-such-tool-here", beside, path), std::nullopt);
    // Only the folders given are searched: none of the machine's.
    EXPECT_EQ(locateProgram("env", folder / "nothing", ""), std::nullopt);
}

} // namespace
} // namespace corvane
