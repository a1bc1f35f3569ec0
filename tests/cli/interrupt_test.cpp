// A fatal signal in the middle of a write leaves no temporary file behind, also where the file
// system has no unnamed temporary files (simulated by a preloaded library).

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_runner.h"
#include "common/temporary_files.h"
#include "support/test_files.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::ProgramCall;
using test::TempFolder;

// Walks the whole folder recursively and keeps each path whose file name isOwnTemporaryFileName
// accepts, so a leftover temporary in a subfolder such as out is found too.
std::vector<fs::path> temporaryFilesUnder(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (isOwnTemporaryFileName(entry.path().filename().string()))
            found.push_back(entry.path());
    }
    return found;
}

TEST(CliInterrupt, FatalSignalsRemoveTheTemporaryFileOfAWriteUnderWay)
{
    struct Case
    {
        const char* name;
        int signal;
        std::vector<std::string> args;
        const char* target; // must not exist afterwards
    };
    // Each case ends a different command with a different fatal signal; the folder case names
    // out/a.bin because its output is a file inside the out folder.
    const Case cases[] = {
        {"EncryptInterrupted", SIGINT, {"encrypt", "plain.bin", "-o", "plain.cvd"}, "plain.cvd"},
        {"DecryptTerminated", SIGTERM, {"decrypt", "sealed.cvd", "-o", "back.bin"}, "back.bin"},
        {"FolderRunHungUp", SIGHUP, {"folder", "encrypt", "in", "-o", "out"}, "out/a.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TempFolder folder;
        test::writeBytes(folder / "plain.bin", test::patternBytes(3 << 20, 7));
        fs::create_directories(folder / "in");
        fs::create_directories(folder / "out");
        test::writeBytes(folder / "in" / "a.bin", test::patternBytes(5000, 8));
        // An uninterrupted encrypt first makes sealed.cvd, the input of the decrypt case;
        // asserting success here keeps a setup failure from passing for an interrupted run.
        const test::ProgramRun sealed = test::runProgram(
            folder.path(),
            {.args = {"--password-fd", "3", "encrypt", "plain.bin", "-o", "sealed.cvd"},
             .password = "pw-123\n"});
        ASSERT_EQ(sealed.code, 0) << sealed.err;

        ProgramCall call{.args = c.args, .password = "pw-123\n"};
        call.args.insert(call.args.begin(), {"--password-fd", "3"});
        // The shim makes O_TMPFILE opens fail, so the program has to use a named temporary, and
        // with the variable set it stops itself right after creating one.
        call.environment = {std::string("LD_PRELOAD=") + CORVANE_CLI_SHIM,
                            "CORVANE_SHIM_STOP_AT_TEMPORARY=1"};
        int stops = 0;
        // This runs while the child is stopped: exactly one temporary must exist at that moment,
        // before the case's signal is sent.
        call.stopped = [&](pid_t child) {
            ++stops;
            EXPECT_EQ(temporaryFilesUnder(folder.path()).size(), 1U);
            ::kill(child, c.signal);
        };
        const test::ProgramRun run = test::runProgram(folder.path(), call);
        EXPECT_EQ(stops, 1);
        // The expected code is 128 plus the signal number: 130 for SIGINT, 143 for SIGTERM and 129
        // for SIGHUP.
        EXPECT_EQ(run.code, 128 + c.signal) << run.err;
        EXPECT_EQ(temporaryFilesUnder(folder.path()), std::vector<fs::path>{});
        EXPECT_FALSE(fs::exists(folder / c.target));
    }
}

} // namespace
} // namespace corvane
