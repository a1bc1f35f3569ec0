#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <utility>

#include <benchmark/benchmark.h>

#include "common/byte_set.h"
#include "common/file_read.h"

namespace corvane {
class BlockCipher;
class PasswordKeys;
} // namespace corvane

namespace corvane::bench {

inline constexpr std::size_t kMiB = 1024 * 1024;

// Deterministic pseudo-random bytes (not a secret, just not compressible or all zero).
ByteSet makeData(std::size_t size);

// makeData with spare capacity, as a file read hands content over (kInPlaceSlack) or as
// callers of the block cipher give it room for padding.
ByteSet makeContent(std::size_t size, std::size_t spare = kInPlaceSlack);

// Writes `count` files file0, file1, ... of `size` bytes into folder (created when missing),
// in pieces of at most 4 MiB so that a large file never sits in memory whole. Every file
// differs from the others in its first bytes.
void makeFiles(const std::filesystem::path& folder, std::size_t count, std::size_t size);

// Writes `size` pseudo-random bytes that never repeat a stretch into file, in pieces of 4 MiB,
// for work on files larger than memory should hold.
void makeRandomFile(const std::filesystem::path& file, std::uint64_t size);

// The file tab's operations without the window, from file to file: the input read in pieces
// into the image held in memory, then written where the save dialog would say (and back).
// Decryption uses keys given with their hashes done, when given. True when the output is there.
bool fileTabEncrypt(const std::filesystem::path& from, const std::filesystem::path& to,
                    ByteView password, BlockCipher& cipher);
bool fileTabDecrypt(const std::filesystem::path& from, const std::filesystem::path& to,
                    ByteView password, BlockCipher& cipher, PasswordKeys* keys = nullptr);

// Peak resident set size of this process so far, in bytes (VmHWM).
std::size_t peakResidentBytes();

// Resets the peak so that the next measurement covers only what follows (Linux clear_refs).
void resetPeakResident();

// Wall-clock seconds of one run of work, for benchmarks that time part of an iteration.
template <class Work> double secondsOf(Work&& work)
{
    const auto start = std::chrono::steady_clock::now();
    std::forward<Work>(work)();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A folder of its own under the temporary directory, removed with all it holds.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Adds throughput in MB/s (counter "MB/s") and the peak RSS in MiB to a benchmark's report.
void reportThroughput(benchmark::State& state, std::size_t bytesPerIteration);

// The settings of a benchmark that times whole operations itself: manual time in
// milliseconds, five repetitions, their aggregates only.
void timedOperation(benchmark::internal::Benchmark* benchmark);

} // namespace corvane::bench
