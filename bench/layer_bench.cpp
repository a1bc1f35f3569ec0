// The data-encryption layer and the file-tab image over 100 MiB, in place as the file
// operations run them. The password hash is left out of the throughput figures (the keys are
// derived first) and measured on its own; libsodium's one-shot
// XChaCha20-Poly1305 over the same buffer is the reference for the layer.
#include <array>
#include <string>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include "bench_support.h"
#include "cipher/block_cipher.h"
#include "cipher/data_encryption.h"
#include "common/file_read.h"
#include "format/encrypted_frame.h"
#include "format/file_image.h"

namespace corvane::bench {
namespace {

constexpr std::size_t kDataSize = 100 * kMiB;
const ByteView kPassword = asBytes("a password of the usual kind");

// Keys whose hashes are done: what the timed loops use.
EnvelopeKeys derivedEnvelopeKeys()
{
    EnvelopeKeys keys(kPassword);
    (void)keys.deriveForWriting();
    return keys;
}

PasswordKeys derivedFileKeys()
{
    PasswordKeys keys = frameAEncryptionKeys(kPassword);
    benchmark::DoNotOptimize(keys.checkBlock());
    return keys;
}

void encryptData(benchmark::State& state)
{
    EnvelopeKeys keys = derivedEnvelopeKeys();
    ByteSet data = makeContent(kDataSize);
    resetPeakResident();
    for (auto _ : state) {
        EncryptData(data, keys);
        state.PauseTiming();
        if (DecryptData(data, keys).status != StreamStatus::Ok) {
            state.SkipWithError("the envelope did not open");
        }
        state.ResumeTiming();
    }
    reportThroughput(state, kDataSize);
}

void decryptData(benchmark::State& state)
{
    EnvelopeKeys keys = derivedEnvelopeKeys();
    ByteSet data = makeContent(kDataSize);
    resetPeakResident();
    for (auto _ : state) {
        state.PauseTiming();
        EncryptData(data, keys);
        state.ResumeTiming();
        if (DecryptData(data, keys).status != StreamStatus::Ok) {
            state.SkipWithError("the envelope did not open");
        }
    }
    reportThroughput(state, kDataSize);
}

// The reference: libsodium's one-shot AEAD at the buffer's own address, with no header to
// insert and no key to find. Decryption is timed on what an untimed encryption made.
void rawXChaCha20Poly1305(benchmark::State& state, bool timeDecryption)
{
    ByteSet data = makeContent(kDataSize);
    std::array<Byte, 32> key{};
    std::array<Byte, 24> nonce{};
    std::array<Byte, 16> tag{};
    const auto seal = [&] {
        crypto_aead_xchacha20poly1305_ietf_encrypt_detached(data.data(), tag.data(), nullptr,
                                                            data.data(), data.size(), nullptr, 0,
                                                            nullptr, nonce.data(), key.data());
    };
    resetPeakResident();
    for (auto _ : state) {
        if (!timeDecryption) {
            seal();
            benchmark::DoNotOptimize(tag.data());
            continue;
        }
        state.PauseTiming();
        seal();
        state.ResumeTiming();
        if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(data.data(), nullptr, data.data(),
                                                                data.size(), tag.data(), nullptr, 0,
                                                                nonce.data(), key.data()) != 0) {
            state.SkipWithError("the reference did not open");
        }
    }
    reportThroughput(state, kDataSize);
}

void rawXChaCha20Poly1305Encrypt(benchmark::State& state)
{
    rawXChaCha20Poly1305(state, false);
}

void rawXChaCha20Poly1305Decrypt(benchmark::State& state)
{
    rawXChaCha20Poly1305(state, true);
}

// A copy of the content with the spare room readWholeFile gives a buffer, so that the image is
// built in place as in the programs.
ByteSet asReadFromAFile(const ByteSet& source)
{
    ByteSet content;
    content.reserve(source.size() + kInPlaceSlack);
    content.assign(source.begin(), source.end());
    return content;
}

void fileEncrypt(benchmark::State& state)
{
    PasswordKeys keys = derivedFileKeys();
    BlockCipher cipher;
    const ByteSet source = makeData(kDataSize);
    ByteSet image; // released outside the timed part
    for (auto _ : state) {
        state.PauseTiming();
        image = ByteSet();
        ByteSet content = asReadFromAFile(source);
        state.ResumeTiming();
        image = encryptFrameAImage(std::move(content), keys, cipher, 1);
        benchmark::DoNotOptimize(image.data());
    }
    reportThroughput(state, kDataSize);
}

void fileDecrypt(benchmark::State& state)
{
    PasswordKeys keys = derivedFileKeys();
    BlockCipher cipher;
    const ByteSet source = makeData(kDataSize);
    DecryptedImage decrypted; // released outside the timed part
    for (auto _ : state) {
        state.PauseTiming();
        decrypted = DecryptedImage();
        ByteSet content = asReadFromAFile(source);
        ByteSet image = encryptFrameAImage(std::move(content), keys, cipher, 1);
        state.ResumeTiming();
        decrypted = decryptFrameAImage(std::move(image), keys, cipher);
        if (decrypted.status != FrameStatus::Opened) {
            state.SkipWithError("the image did not decrypt");
        }
    }
    reportThroughput(state, kDataSize);
}

// Peak memory of the whole encryption of a 100 MiB file read with the usual slack, as a
// multiple of the content: "peak_x_content" (the process's own few MiB included).
void fileEncryptPeakMemory(benchmark::State& state)
{
    PasswordKeys keys = derivedFileKeys();
    BlockCipher cipher;
    double ratio = 0;
    for (auto _ : state) {
        ByteSet content = makeContent(kDataSize);
        resetPeakResident();
        const ByteSet image = encryptFrameAImage(std::move(content), keys, cipher, 1);
        benchmark::DoNotOptimize(image.data());
        ratio = static_cast<double>(peakResidentBytes()) / static_cast<double>(kDataSize);
    }
    state.counters["peak_x_content"] = ratio;
}

// One Argon2id13 hash with the parameters every writer uses (3 passes, 64 MiB).
void passwordHash(benchmark::State& state)
{
    const std::array<Byte, 16> salt{};
    std::array<Byte, 32> key{};
    for (auto _ : state) {
        if (!hashPassword(key, kPassword, salt, kArgonPasses, kArgonMemoryKiB)) {
            state.SkipWithError("no memory for the hash");
        }
        benchmark::DoNotOptimize(key.data());
    }
}

// A check block the first time a password is seen (one hash) and from its keys after.
void checkBlockFirst(benchmark::State& state)
{
    static std::uint64_t serial = 0; // a new password on every call, across repetitions
    for (auto _ : state) {
        const std::string password = "password " + std::to_string(serial++);
        benchmark::DoNotOptimize(checkBlock(asBytes(password)));
    }
}

void checkBlockFromKeys(benchmark::State& state)
{
    PasswordKeys keys = PasswordKeys::forFolderFiles(kPassword);
    benchmark::DoNotOptimize(keys.checkBlock());
    for (auto _ : state) {
        benchmark::DoNotOptimize(keys.checkBlock());
    }
}

BENCHMARK(encryptData)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(decryptData)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(rawXChaCha20Poly1305Encrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(rawXChaCha20Poly1305Decrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(fileEncrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(fileDecrypt)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(fileEncryptPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(passwordHash)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(checkBlockFirst)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(checkBlockFromKeys)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace corvane::bench

BENCHMARK_MAIN();
