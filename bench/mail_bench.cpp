// The mail tab's whole operations on 100 MiB: mailEncryptImage and mailDecryptImage, each
// working in the buffer it is given. Each iteration times one direction and undoes it
// untimed with the other, so only one copy of the file is alive, as in the window.
#include <utility>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "cipher/block_cipher.h"
#include "format/mail_image.h"

namespace corvane::bench {
namespace {

constexpr std::size_t kDataSize = 100 * kMiB;
const ByteView kPassword = asBytes("private password");

void mailEncrypt(benchmark::State& state)
{
    BlockCipher cipher;
    ByteSet content = makeContent(kDataSize);
    resetPeakResident();
    for (auto _ : state) {
        ByteSet image;
        state.SetIterationTime(
            secondsOf([&] { image = mailEncryptImage(std::move(content), kPassword, cipher); }));
        content = mailDecryptImage(std::move(image), kPassword, cipher).content;
        if (content.size() != kDataSize)
            state.SkipWithError("the image did not decrypt");
    }
    reportThroughput(state, kDataSize);
}

void mailDecrypt(benchmark::State& state)
{
    BlockCipher cipher;
    ByteSet image = mailEncryptImage(makeContent(kDataSize), kPassword, cipher);
    resetPeakResident();
    for (auto _ : state) {
        DecryptedImage plain;
        state.SetIterationTime(
            secondsOf([&] { plain = mailDecryptImage(std::move(image), kPassword, cipher); }));
        if (plain.status != FrameStatus::Opened)
            state.SkipWithError("the image did not decrypt");
        image = mailEncryptImage(std::move(plain.content), kPassword, cipher);
    }
    reportThroughput(state, kDataSize);
}

BENCHMARK(mailEncrypt)->Apply(timedOperation);
BENCHMARK(mailDecrypt)->Apply(timedOperation);

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
