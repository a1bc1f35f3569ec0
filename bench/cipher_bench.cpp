// Throughput of the block cipher's buffer operations and of the stream transform over 100 MiB,
// transformed in place as the file operations do.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "cipher/block_cipher.h"
#include "cipher/fast_transform.h"

namespace corvane::bench {
namespace {

constexpr std::size_t kDataSize = 100 * kMiB;

// Spare room for the padding, as the callers give it.
ByteSet makeBuffer()
{
    return makeContent(kDataSize, 16);
}

void encryptBuffer(benchmark::State& state)
{
    BlockCipher cipher;
    ByteSet data = makeBuffer();
    resetPeakResident();
    for (auto _ : state) {
        cipher.encryptBuffer(data, asBytes("a password of the usual kind"));
        benchmark::DoNotOptimize(data.data());
    }
    reportThroughput(state, kDataSize);
}

void decryptBuffer(benchmark::State& state)
{
    BlockCipher cipher;
    ByteSet data = makeBuffer();
    resetPeakResident();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            cipher.decryptBuffer(data, asBytes("a password of the usual kind")));
    }
    reportThroughput(state, kDataSize);
}

void fastTransformBuffer(benchmark::State& state)
{
    ByteSet data = makeBuffer();
    resetPeakResident();
    for (auto _ : state) {
        fastTransform(data, asBytes("a fixed payload key"));
        benchmark::DoNotOptimize(data.data());
    }
    reportThroughput(state, kDataSize);
}

BENCHMARK(encryptBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(decryptBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(fastTransformBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
