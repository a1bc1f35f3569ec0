// Folder runs as the folder tab makes them: standard mode over 1000 files of 64 KiB and over
// one 100 MiB file, and fast mode on one file. `scripts/bench compare` runs them beside
// `cp -r` + `sync` and `cp` + `sync` + `mv` of the same files, whole processes each.
//
// Standard runs use a fresh password each time, so every run pays for its password hashes as a
// user's first run does (counter hashes_per_run; it must not grow with the number of files).
// Decryption reads files encrypted by another process, so no key is cached from encrypting.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "folder/folder_crypt.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

std::string freshPassword()
{
    static int counter = 0;
    return "bench password " + std::to_string(++counter);
}

RunResult runStandard(FolderDirection direction, const fs::path& in, const fs::path& out,
                      const std::string& password)
{
    return runFolderJob(FolderJob{direction, FolderMode::Standard, in, out, asBytes(password)});
}

// Encrypts in a child process: its salt and keys stay unknown to this process.
void encryptElsewhere(const fs::path& in, const fs::path& out, const std::string& password)
{
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(runStandard(FolderDirection::Encrypt, in, out, password).tally.skipped() == 0 ? 0
                                                                                              : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

void standardEncrypt(benchmark::State& state)
{
    const auto files = static_cast<std::size_t>(state.range(0));
    const std::size_t size = static_cast<std::size_t>(state.range(1)) * 1024;
    const TempFolder in, out;
    makeFiles(in.path(), files, size);
    std::uint64_t hashes = 0;
    resetPeakResident();
    for (auto _ : state) {
        const std::string password = freshPassword();
        RunResult result;
        state.SetIterationTime(secondsOf([&] {
            result = runStandard(FolderDirection::Encrypt, in.path(), out.path(), password);
        }));
        hashes += result.passwordHashes;
        if (result.tally.done() != files) {
            state.SkipWithError("a file was skipped");
        }
    }
    reportThroughput(state, files * size);
    state.counters["hashes_per_run"] = static_cast<double>(hashes) / state.iterations();
}

void standardDecrypt(benchmark::State& state)
{
    const auto files = static_cast<std::size_t>(state.range(0));
    const std::size_t size = static_cast<std::size_t>(state.range(1)) * 1024;
    const TempFolder in, encrypted, out;
    makeFiles(in.path(), files, size);
    std::uint64_t hashes = 0;
    resetPeakResident();
    for (auto _ : state) {
        const std::string password = freshPassword();
        encryptElsewhere(in.path(), encrypted.path(), password);
        RunResult result;
        state.SetIterationTime(secondsOf([&] {
            result = runStandard(FolderDirection::Decrypt, encrypted.path(), out.path(), password);
        }));
        hashes += result.passwordHashes;
        if (result.tally.done() != files) {
            state.SkipWithError("a file was skipped");
        }
    }
    reportThroughput(state, files * size);
    state.counters["hashes_per_run"] = static_cast<double>(hashes) / state.iterations();
}

// Fast mode rewrites the whole file (header and head, then the rest copied by the kernel),
// with the password's keys already derived, as for every file of a run but the first.
const ByteView kFastPassword = asBytes("fast bench password");

// Times one direction of fast mode; the other direction, untimed, restores the file for the
// next iteration.
void fastRoundTrip(benchmark::State& state, bool timeDecryption)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0)) * kMiB;
    const TempFolder folder;
    makeFiles(folder.path(), 1, size);
    const fs::path file = folder.path() / "file0";
    PasswordKeys keys = PasswordKeys::forFolderFiles(kFastPassword);
    const auto encrypt = [&file, &keys] {
        return encryptFileFast(file, keys);
    };
    const auto decrypt = [&file, &keys] {
        return decryptFileFast(file, keys);
    };
    encrypt(); // derives the password's keys outside the timed part
    if (!timeDecryption) {
        decrypt();
    }
    resetPeakResident();
    for (auto _ : state) {
        FileOutcome outcome = FileOutcome::Unreadable;
        state.SetIterationTime(
            secondsOf([&] { outcome = timeDecryption ? decrypt() : encrypt(); }));
        if (outcome != FileOutcome::Done ||
            (timeDecryption ? encrypt() : decrypt()) != FileOutcome::Done) {
            state.SkipWithError("the file did not round-trip");
        }
    }
    reportThroughput(state, size);
}

void fastEncrypt(benchmark::State& state)
{
    fastRoundTrip(state, false);
}

void fastDecrypt(benchmark::State& state)
{
    fastRoundTrip(state, true);
}

void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(standardEncrypt)
    ->Apply(configure)
    ->ArgNames({"files", "KiB"})
    ->Args({1000, 64})
    ->Args({1, 100 * 1024});
BENCHMARK(standardDecrypt)
    ->Apply(configure)
    ->ArgNames({"files", "KiB"})
    ->Args({1000, 64})
    ->Args({1, 100 * 1024});
BENCHMARK(fastEncrypt)->Apply(configure)->ArgName("MiB")->Arg(10)->Arg(100)->Arg(400);
BENCHMARK(fastDecrypt)->Apply(configure)->ArgName("MiB")->Arg(10)->Arg(100)->Arg(400);

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
