// Whole batch runs of the batch tool's core: many small files and one file at the size limit,
// encrypted from the plain-files folder and decrypted back, as the window runs them (without
// its pause of 100 ms after each file, which is the window's and not the work's).

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "batch/batch_crypt.h"
#include "bench_support.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// A program folder with its two sub-folders, removed afterwards.
class ProgramFolder
{
public:
    ProgramFolder()
        : m_folders(batchFolders(m_root.path()))
    {
        ensureBatchFolders(m_folders);
    }

    const BatchFolders& folders() const { return m_folders; }

    // fileCount plain files of fileSize bytes each.
    void fill(std::size_t fileCount, std::size_t fileSize) const
    {
        makeFiles(m_folders.plain, fileCount, fileSize);
    }

private:
    const TempFolder m_root;
    BatchFolders m_folders;
};

// Reports MB/s of plain bytes, the peak resident memory during the runs, and the password
// hashes per run. Encryption takes a new password in every run, so each run pays for its own
// key and check block, as a user's first run does; the figure shows that a run hashes once
// per password, never once per file. Decryption reads files this process wrote, whose key is
// already derived: its figure is the work without the one hash.
void runBatch(benchmark::State& state, bool decrypt)
{
    const auto fileCount = static_cast<std::size_t>(state.range(0));
    const auto fileSize = static_cast<std::size_t>(state.range(1));
    const ProgramFolder program;
    program.fill(fileCount, fileSize);
    RunObserver observer; // hears nothing
    static unsigned runNumber = 0;
    ByteSet password = toByteSet("bench-batch-pw");
    if (decrypt) {
        encryptBatch(program.folders(), password, observer);
    }
    resetPeakResident();
    std::uint64_t hashes = 0;
    for (auto _ : state) {
        if (!decrypt) {
            password = toByteSet("bench-batch-pw-" + std::to_string(++runNumber));
        }
        const RunResult summary = decrypt ? decryptBatch(program.folders(), password, observer)
                                          : encryptBatch(program.folders(), password, observer);
        hashes += summary.passwordHashes;
        if (summary.tally.done() != fileCount) {
            state.SkipWithError("a file was skipped");
            break;
        }
    }
    reportThroughput(state, fileCount * fileSize);
    state.counters["hashes_per_run"] =
        static_cast<double>(hashes) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

void BM_BatchEncrypt(benchmark::State& state)
{
    runBatch(state, false);
}
void BM_BatchDecrypt(benchmark::State& state)
{
    runBatch(state, true);
}

// 1000 files of 64 KiB, and one file of 200 MiB (the largest the tool encrypts).
BENCHMARK(BM_BatchEncrypt)
    ->Args({1000, 64 * 1024})
    ->Args({1, 200 * kMiB})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BatchDecrypt)
    ->Args({1000, 64 * 1024})
    ->Args({1, 200 * kMiB})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
