#include "folder/folder_crypt.h"

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "common/temporary_files.h"
#include "common/test_seams.h"
#include "folder_runs.h"
#include "support/run_callbacks.h"
#include "support/shared_keys.h"
#include "support/test_files.h"

// A run killed at any moment leaves every file either as it was or completely processed, and
// the next run clears what the killed one left behind.

namespace corvane {
namespace {

namespace fs = std::filesystem;
using test::TempFolder;

const ByteSet kPassword = toByteSet("crash-test pass");

// Runs body in a forked child and returns its wait status. The child never returns into the
// test framework.
int runInChild(const std::function<void()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

std::size_t ownTemporaryFiles(const fs::path& folder)
{
    std::size_t count = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        count += isOwnTemporaryFileName(entry.path().filename().string()) ? 1 : 0;
    }
    return count;
}

// Standard-mode runs here work in place, fast-mode runs always do.
using Scenario = test::FolderRunKind;
const auto& kScenarios = test::kEveryFolderRun;

// A folder of plain files and the same files in the state a scenario starts from.
class CrashFolder
{
public:
    CrashFolder(const Scenario& scenario, std::size_t files, std::size_t size)
        : m_scenario(scenario)
    {
        for (std::size_t i = 0; i < files; ++i) {
            const fs::path name = "f" + std::to_string(100 + i);
            m_plain[name] = test::patternBytes(size + i, static_cast<unsigned>(i));
            test::writeBytes(m_folder / name, m_plain[name]);
        }
        if (scenario.direction == FolderDirection::Decrypt) {
            const RunResult encrypted = runFolderJob(job(FolderDirection::Encrypt));
            EXPECT_EQ(encrypted.tally.done(), files);
        }
        for (const auto& [name, bytes] : m_plain) {
            m_before[name] = test::readBytes(m_folder / name);
        }
    }

    FolderJob job(FolderDirection direction) const
    {
        FolderJob job{direction,       m_scenario.mode, m_folder.path(),
                      m_folder.path(), kPassword,       m_groupFiles};
        job.keys = &keys(); // hashed once, in the test process, for every run and child
        return job;
    }
    // Outputs are committed in groups of this many files.
    void setGroupFiles(std::size_t files) { m_groupFiles = files; }
    FolderJob job() const { return job(m_scenario.direction); }
    const fs::path& path() const { return m_folder.path(); }
    std::size_t size() const { return m_plain.size(); }

    // Every file is as before or completely processed; returns how many were processed.
    std::size_t processedFiles() const
    {
        const TempFolder scratch;
        std::size_t processed = 0;
        for (const auto& [name, plain] : m_plain) {
            SCOPED_TRACE(name.string());
            const ByteSet now = test::readBytes(m_folder / name);
            if (now == m_before.at(name)) {
                continue;
            }
            ++processed;
            if (m_scenario.direction == FolderDirection::Decrypt) {
                EXPECT_EQ(now, plain);
                continue;
            }
            // Encrypted completely: it decrypts to the plain file.
            test::writeBytes(scratch / name, now);
            const FileOutcome outcome =
                m_scenario.mode == FolderMode::Standard
                    ? decryptFileStandard(scratch / name, scratch / name, keys())
                    : decryptFileFast(scratch / name, keys());
            EXPECT_EQ(outcome, FileOutcome::Done);
            EXPECT_EQ(test::readBytes(scratch / name), plain);
        }
        return processed;
    }

private:
    static PasswordKeys& keys() { return test::sharedKeys(kPassword); }

    Scenario m_scenario;
    std::size_t m_groupFiles = kDefaultCommitGroupFiles;
    TempFolder m_folder;
    std::map<fs::path, ByteSet> m_plain;
    std::map<fs::path, ByteSet> m_before;
};

// The next run comes a while after the crash: what the killed run left has aged.
void ageTemporaryFiles(const fs::path& folder)
{
    const timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (isOwnTemporaryFileName(entry.path().filename().string())) {
            ASSERT_EQ(::utimensat(AT_FDCWD, entry.path().c_str(), anHourAgo, 0), 0);
        }
    }
}

void expectTheNextRunFinishes(const CrashFolder& folder)
{
    ageTemporaryFiles(folder.path());
    const RunResult rerun = runFolderJob(folder.job());
    EXPECT_EQ(rerun.fileCount, folder.size()) << "a temporary file is never listed";
    EXPECT_EQ(ownTemporaryFiles(folder.path()), 0U);
    EXPECT_EQ(folder.processedFiles(), folder.size());
}

TEST(FolderCrash, KilledBetweenWritingAndRenamingAFile)
{
    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.what);
        const CrashFolder folder(scenario, 6, 3000);

        const int status = runInChild([&] {
            int renames = 0;
            setBeforeRenameHookForTesting([&] {
                if (++renames == 3) {
                    ::raise(SIGKILL);
                }
            });
            runFolderJob(folder.job());
        });

        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill landed";
        EXPECT_EQ(folder.processedFiles(), 2U);
        EXPECT_EQ(ownTemporaryFiles(folder.path()), 1U);
        expectTheNextRunFinishes(folder);
    }
}

TEST(FolderCrash, KilledInsideACommitGroup)
{
    // Groups of four: the kill lands before the first rename of the second group, between two
    // of its renames, or at its last; the files of the first group are in place already.
    for (const Scenario& scenario : kScenarios) {
        for (const int killAtRename : {5, 6, 8}) {
            SCOPED_TRACE(std::string(scenario.what) + ", kill at rename " +
                         std::to_string(killAtRename));
            CrashFolder folder(scenario, 10, 3000);
            folder.setGroupFiles(4);

            const int status = runInChild([&] {
                int renames = 0;
                setBeforeRenameHookForTesting([&] {
                    if (++renames == killAtRename) {
                        ::raise(SIGKILL);
                    }
                });
                runFolderJob(folder.job());
            });

            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill landed";
            EXPECT_EQ(folder.processedFiles(), static_cast<std::size_t>(killAtRename - 1));
            EXPECT_EQ(ownTemporaryFiles(folder.path()), 1U) << "only the one being renamed";
            expectTheNextRunFinishes(folder);
        }
    }
}

TEST(FolderCrash, KilledAtARandomMoment)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    constexpr std::size_t kFiles = 40;

    for (const Scenario& scenario : kScenarios) {
        SCOPED_TRACE(scenario.what);
        CrashFolder folder(scenario, kFiles, 200000);
        folder.setGroupFiles(3); // small groups, so that the kill lands mid-run
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);

        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipe[0]);
            test::RunCallbacks observer;
            observer.onFinished = [&](std::size_t, const fs::path&, FileOutcome) {
                const char done = 'd';
                (void)!::write(pipe[1], &done, 1);
            };
            runFolderJob(folder.job(), observer);
            ::_exit(0);
        }
        ::close(pipe[1]);
        // Let a few files finish, measure how long one takes (after the first, which also pays
        // for the password hashes), then kill within about one more: well before the run's
        // end, at no particular step.
        const std::size_t waitFor = std::uniform_int_distribution<std::size_t>(2, 9)(random);
        char done = 0;
        ASSERT_EQ(::read(pipe[0], &done, 1), 1);
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 1; i < waitFor; ++i) {
            ASSERT_EQ(::read(pipe[0], &done, 1), 1);
        }
        const auto perFile = (std::chrono::steady_clock::now() - start) / (waitFor - 1);
        std::this_thread::sleep_for(perFile * std::uniform_real_distribution<>(0.0, 1.5)(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        std::size_t finished = waitFor;
        while (::read(pipe[0], &done, 1) == 1) {
            ++finished;
        }
        ::close(pipe[0]);

        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the kill landed";
        EXPECT_LT(finished, kFiles) << "mid-run";
        const std::size_t processed = folder.processedFiles();
        EXPECT_GE(processed, finished);
        EXPECT_LE(processed, finished + 1);
        expectTheNextRunFinishes(folder);
    }
}

TEST(FolderCrash, AWriteThatFailsLeavesTheFileAsItWas)
{
    // The file size limit makes every write of more than 16 KiB fail (the signal it would
    // raise is ignored), as a full disk would.
    for (const Scenario& scenario : {kScenarios[0], kScenarios[2]}) {
        SCOPED_TRACE(scenario.what);
        const CrashFolder folder(scenario, 2, 64 * 1024);

        const int status = runInChild([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{16 * 1024, 16 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            const RunResult result = runFolderJob(folder.job());
            // Counted as a want of room, which the summary names.
            ::_exit(result.tally.count(FileOutcome::NoSpace) == 2 ? 0 : 1);
        });

        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "both writes failed";
        EXPECT_EQ(folder.processedFiles(), 0U);
        EXPECT_EQ(ownTemporaryFiles(folder.path()), 0U);
    }
}

} // namespace
} // namespace corvane
