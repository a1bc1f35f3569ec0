// The file tab's whole operation without the window, from file to file: read the chosen file,
// build the image, write it where the save dialog would (and back), on a 100 MiB file. Beside
// it, in the same run, `age` encrypting and decrypting the same file for an X25519 recipient,
// as a reference point. Peak memory is this process's for our runs, the child's for age.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_support.h"
#include "cipher/block_cipher.h"
#include "common/file_io.h"
#include "filecrypt/file_image.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDataSize = 100 * kMiB;
const ByteView kPassword = asBytes("file tab password");
// A ceiling for the reads only: an image is a little larger than its file.
constexpr std::uint64_t kReadCap = 102 * kMiB;

// Files of the run, in a folder of the current directory (a real disk, not a tmpfs), made once.
struct Workspace
{
    fs::path folder = fs::current_path() / "file_tab_bench.work";
    fs::path plain = folder / "plain.bin";
    fs::path image = folder / "plain.cvn";
    fs::path back = folder / "back.bin";
    fs::path ageKey = folder / "key.txt";
    fs::path ageImage = folder / "plain.age";
    std::string recipient;

    Workspace()
    {
        fs::create_directories(folder);
        const ByteSet data = makeData(kDataSize);
        const ByteView parts[] = {data};
        writeFileAtomically(plain, parts);
    }
    ~Workspace() { fs::remove_all(folder); }
};

Workspace& workspace()
{
    static Workspace instance;
    return instance;
}

void encryptFile(const fs::path& from, const fs::path& to, BlockCipher& cipher)
{
    FileContent content = readWholeFile(from, kReadCap);
    const ByteSet image = fileEncryptImage(std::move(content.bytes), kPassword, cipher);
    const ByteView parts[] = {image};
    writeFileAtomically(to, parts);
}

bool decryptFile(const fs::path& from, const fs::path& to, BlockCipher& cipher)
{
    FileContent content = readWholeFile(from, kReadCap);
    const DecryptedImage plain = fileDecryptImage(std::move(content.bytes), kPassword, cipher);
    if (plain.status != ImageStatus::Decrypted)
        return false;
    const ByteView parts[] = {plain.content};
    return writeFileAtomically(to, parts).status == WriteStatus::Ok;
}

void fileTabEncrypt(benchmark::State& state)
{
    Workspace& work = workspace();
    BlockCipher cipher;
    resetPeakResident();
    for (auto _ : state)
        state.SetIterationTime(secondsOf([&] { encryptFile(work.plain, work.image, cipher); }));
    reportThroughput(state, kDataSize);
}

void fileTabDecrypt(benchmark::State& state)
{
    Workspace& work = workspace();
    BlockCipher cipher;
    encryptFile(work.plain, work.image, cipher);
    resetPeakResident();
    for (auto _ : state) {
        bool ok = false;
        state.SetIterationTime(secondsOf([&] { ok = decryptFile(work.image, work.back, cipher); }));
        if (!ok || fs::file_size(work.back) != kDataSize)
            state.SkipWithError("the image did not decrypt");
    }
    reportThroughput(state, kDataSize);
}

// Runs a program to its end; its peak resident memory in bytes, or nothing when it failed.
std::optional<std::size_t> run(const std::vector<std::string>& command)
{
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execvp(arguments[0], arguments.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

bool prepareAge(Workspace& work)
{
    if (!work.recipient.empty())
        return true;
    fs::remove(work.ageKey);
    if (!run({"age-keygen", "-o", work.ageKey.string()}))
        return false;
    std::ifstream key(work.ageKey);
    for (std::string line; std::getline(key, line);) {
        const std::string prefix = "# public key: ";
        if (line.rfind(prefix, 0) == 0)
            work.recipient = line.substr(prefix.size());
    }
    return !work.recipient.empty();
}

void reportChildPeak(benchmark::State& state, std::size_t peak)
{
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(kDataSize) *
                                                    static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = static_cast<double>(peak) / kMiB;
}

void ageEncrypt(benchmark::State& state)
{
    Workspace& work = workspace();
    if (!prepareAge(work)) {
        state.SkipWithError("age is not installed (scripts/setup installs it)");
        return;
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        std::optional<std::size_t> childPeak;
        state.SetIterationTime(secondsOf([&] {
            childPeak = run(
                {"age", "-r", work.recipient, "-o", work.ageImage.string(), work.plain.string()});
        }));
        if (!childPeak) {
            state.SkipWithError("age failed");
            return;
        }
        peak = std::max(peak, *childPeak);
        fs::remove(work.ageImage);
    }
    reportChildPeak(state, peak);
}

void ageDecrypt(benchmark::State& state)
{
    Workspace& work = workspace();
    if (!prepareAge(work) ||
        !run({"age", "-r", work.recipient, "-o", work.ageImage.string(), work.plain.string()})) {
        state.SkipWithError("age is not installed (scripts/setup installs it)");
        return;
    }
    std::size_t peak = 0;
    for (auto _ : state) {
        std::optional<std::size_t> childPeak;
        state.SetIterationTime(secondsOf([&] {
            childPeak = run({"age", "-d", "-i", work.ageKey.string(), "-o", work.back.string(),
                             work.ageImage.string()});
        }));
        if (!childPeak) {
            state.SkipWithError("age failed");
            return;
        }
        peak = std::max(peak, *childPeak);
    }
    reportChildPeak(state, peak);
}

BENCHMARK(fileTabEncrypt)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(fileTabDecrypt)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(ageEncrypt)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();
BENCHMARK(ageDecrypt)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
