// The file tab's whole operation without the window, from file to file: read the chosen file,
// build the image, write it where the save dialog would (and back), on a 100 MiB file, in this
// process. `scripts/bench compare` runs it as whole processes beside `age` on the same file.
#include <filesystem>
#include <optional>
#include <utility>

#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "cipher/block_cipher.h"
#include "common/atomic_write.h"
#include "format/file_image.h"
#include "operations/file_operations.h"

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

// The operations the tab runs: the input read in pieces into the image held in memory, then
// written where the save dialog says (and back).
OperationOutput savedTo(const fs::path& target)
{
    OperationOutput output;
    output.choose = [target] {
        return std::optional<fs::path>(target);
    };
    return output;
}

void encryptFile(const fs::path& from, const fs::path& to, BlockCipher& cipher)
{
    OperationInput input;
    input.path = from;
    input.largestContent = kLargestFrameAContent;
    (void)encryptFrameAFile(std::move(input), savedTo(to), kPassword, 1, cipher);
}

bool decryptFile(const fs::path& from, const fs::path& to, BlockCipher& cipher)
{
    OperationInput input;
    input.path = from;
    OperationHooks hooks;
    hooks.password = [] {
        return std::optional<SecretBytes>(toSecretBytes(kPassword));
    };
    return decryptFrameAFile(std::move(input), savedTo(to), cipher, hooks).outcome == Outcome::Done;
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

BENCHMARK(fileTabEncrypt)->Apply(timedOperation);
BENCHMARK(fileTabDecrypt)->Apply(timedOperation);

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
