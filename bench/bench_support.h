#pragma once

#include <cstddef>

#include <benchmark/benchmark.h>

#include "common/byte_set.h"

namespace corvane::bench {

inline constexpr std::size_t kMiB = 1024 * 1024;

// Deterministic pseudo-random bytes (not a secret, just not compressible or all zero).
ByteSet makeData(std::size_t size);

// Peak resident set size of this process so far, in bytes (VmHWM).
std::size_t peakResidentBytes();

// Resets the peak so that the next measurement covers only what follows (Linux clear_refs).
void resetPeakResident();

// Adds throughput in MB/s (counter "MB/s") and the peak RSS in MiB to a benchmark's report.
void reportThroughput(benchmark::State& state, std::size_t bytesPerIteration);

} // namespace corvane::bench
