// The file tab's whole operation without the window, from file to file: read the chosen file,
// build the image, write it where the save dialog would (and back), on a 100 MiB file, in this
// process. `scripts/bench compare` runs it as whole processes beside `age` on the same file.
#include <filesystem>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "cipher/block_cipher.h"
#include "common/atomic_write.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDataSize = 100 * kMiB;
const ByteView kPassword = asBytes("file tab password");

// Files of the run, in a folder of the current directory (a real disk, not a tmpfs), made once.
struct Workspace
{
    fs::path folder = fs::current_path() / "file_tab_bench.work";
    fs::path plain = folder / "plain.bin";
    fs::path image = folder / "plain.cvn";
    fs::path back = folder / "back.bin";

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

void fileTabEncryptBench(benchmark::State& state)
{
    Workspace& work = workspace();
    BlockCipher cipher;
    resetPeakResident();
    for (auto _ : state)
        state.SetIterationTime(
            secondsOf([&] { (void)fileTabEncrypt(work.plain, work.image, kPassword, cipher); }));
    reportThroughput(state, kDataSize);
}

void fileTabDecryptBench(benchmark::State& state)
{
    Workspace& work = workspace();
    BlockCipher cipher;
    (void)fileTabEncrypt(work.plain, work.image, kPassword, cipher);
    resetPeakResident();
    for (auto _ : state) {
        bool ok = false;
        state.SetIterationTime(
            secondsOf([&] { ok = fileTabDecrypt(work.image, work.back, kPassword, cipher); }));
        if (!ok || fs::file_size(work.back) != kDataSize)
            state.SkipWithError("the image did not decrypt");
    }
    reportThroughput(state, kDataSize);
}

BENCHMARK(fileTabEncryptBench)->Name("fileTabEncrypt")->Apply(timedOperation);
BENCHMARK(fileTabDecryptBench)->Name("fileTabDecrypt")->Apply(timedOperation);

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
