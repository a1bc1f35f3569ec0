/*
 * Helpers shared by the benchmarks: repeatable pseudo-random content, test files written in
 * pieces, Linux peak-memory readings and their reset, throughput counters, and a temporary folder
 * removed on destruction. The file-tab helpers run the frame-A encrypt and decrypt operations from
 * file to file, giving each an output chooser that always names the requested target. They report
 * success only as an outcome of Done.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "common/outcome.h"
#include "common/secret_bytes.h"
#include "operations/file_operations.h"

namespace corvane::bench {

ByteSet makeContent(std::size_t size, std::size_t spare)
{
    ByteSet data;
    data.reserve(size + spare); // first: growing it later would copy the whole buffer
    data.resize(size);
    // Xorshift with a fixed seed, so the same size always yields the same bytes; each byte is the
    // low 8 bits of the state.
    std::uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = static_cast<Byte>(x);
    }
    return data;
}

ByteSet makeData(std::size_t size)
{
    return makeContent(size, 0);
}

void makeFiles(const std::filesystem::path& folder, std::size_t count, std::size_t size)
{
    std::filesystem::create_directories(folder);
    // One piece of at most 4 MiB is built once and reused by every file after its mark.
    const ByteSet piece = makeData(std::min(size, 4 * kMiB));
    for (std::size_t i = 0; i < count; ++i) {
        std::ofstream out(folder / ("file" + std::to_string(i)), std::ios::binary);
        // The file's index opens each file so files differ; for a size under sizeof i the mark is
        // cut short, and a size of 0 leaves an empty file.
        const std::size_t mark = std::min(size, sizeof i);
        out.write(reinterpret_cast<const char*>(&i), static_cast<std::streamsize>(mark));
        // E.g. size 64 KiB: the piece is 64 KiB, so one write of 65536 minus the mark finishes the
        // file.
        for (std::size_t left = size - mark; left > 0;) {
            const std::size_t n = std::min(left, piece.size());
            out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
            left -= n;
        }
    }
}

void makeRandomFile(const std::filesystem::path& file, std::uint64_t size)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    ByteSet piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, 4 * kMiB)));
    // A new seed, and the piece is refilled for every chunk, so no chunk repeats the one before.
    std::uint64_t x = 0x2545F4914F6CDD1DULL;
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, piece.size()));
        for (std::size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            // The state's upper half supplies the byte here, unlike makeContent.
            piece[i] = static_cast<Byte>(x >> 32);
        }
        out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

std::size_t peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at 0 tests the prefix; stoul skips the spaces and stops at " kB", so kB times 1024
        // gives bytes. Returns 0 when no such line is read.
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stoul(line.substr(6)) * 1024;
        }
    }
    return 0;
}

void resetPeakResident()
{
    // Writing 5 resets the high-water mark; the temporary stream flushes on destruction and a
    // failed write is ignored.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void reportThroughput(benchmark::State& state, std::size_t bytesPerIteration)
{
    // kIsRate divides by the elapsed time, so bytes per iteration times iterations over 1e6
    // becomes MB/s.
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytesPerIteration) *
                                                    static_cast<double>(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = static_cast<double>(peakResidentBytes()) / kMiB;
}

void timedOperation(benchmark::internal::Benchmark* benchmark)
{
    benchmark->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly();
}

TempFolder::TempFolder()
{
    std::string pattern = std::filesystem::temp_directory_path() / "corvane-bench-XXXXXX";
    // mkdtemp rewrites the XXXXXX in the string itself, which is why pattern becomes the path.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort(); // nowhere to measure
    }
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps the destructor from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

namespace {

OperationOutput savedTo(const std::filesystem::path& target)
{
    OperationOutput output;
    output.choose = [target] {
        return std::optional<std::filesystem::path>(target);
    };
    return output;
}

} // namespace

bool fileTabEncrypt(const std::filesystem::path& from, const std::filesystem::path& to,
                    ByteView password, BlockCipher& cipher)
{
    OperationInput input;
    input.path = from;
    input.largestContent = kLargestFrameAContent;
    // Only Outcome::Done counts as success; any other outcome returns false.
    return encryptFrameAFile(std::move(input), savedTo(to), password, 1, cipher).outcome ==
           Outcome::Done;
}

bool fileTabDecrypt(const std::filesystem::path& from, const std::filesystem::path& to,
                    ByteView password, BlockCipher& cipher, PasswordKeys* keys)
{
    OperationInput input;
    input.path = from;
    OperationHooks hooks;
    // Each time the operation asks, it receives a fresh SecretBytes copy of the password.
    hooks.password = [password] {
        return std::optional<SecretBytes>(toSecretBytes(password));
    };
    hooks.keys = keys;
    return decryptFrameAFile(std::move(input), savedTo(to), cipher, hooks).outcome == Outcome::Done;
}

} // namespace corvane::bench
