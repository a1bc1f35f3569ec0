#include "cipher/block_cipher_aesni.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CORVANE_HAVE_AES_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>
#endif

#include <cstdlib>

namespace corvane::aes_instructions {

#ifdef CORVANE_HAVE_AES_INSTRUCTIONS

namespace {

// Only the functions below carry the target attribute: the rest of the program stays free of
// AES and SSE4 instructions and runs on any processor, which a whole file compiled with -maes
// would not guarantee (inline functions of headers would be compiled for it too).
#define CORVANE_AES_TARGET __attribute__((target("aes,sse4.1")))

// Blocks in flight at once. ECB blocks are independent, and an AES round has a latency of
// several cycles but the processor can start one or two per cycle: eight interleaved blocks
// keep the unit busy, fewer leave it waiting.
constexpr std::size_t kLanes = 8;

CORVANE_AES_TARGET inline __m128i roundKey(const std::uint32_t* keys, int round)
{
    // The schedule's words are little-endian, as x86 stores them: their bytes are the round
    // key in FIPS-197 byte order.
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys + 4 * round));
}

// (Plain functions rather than lambdas: a lambda does not inherit the target attribute.)
template <bool Encrypt> CORVANE_AES_TARGET inline __m128i aesRound(__m128i state, __m128i key)
{
    return Encrypt ? _mm_aesenc_si128(state, key) : _mm_aesdec_si128(state, key);
}

template <bool Encrypt> CORVANE_AES_TARGET inline __m128i aesLastRound(__m128i state, __m128i key)
{
    return Encrypt ? _mm_aesenclast_si128(state, key) : _mm_aesdeclast_si128(state, key);
}

template <bool Encrypt>
CORVANE_AES_TARGET inline void transformBlocks(const std::uint32_t* keys, int rounds, Byte* data,
                                               std::size_t blocks)
{
    auto* p = reinterpret_cast<__m128i*>(data);
    const __m128i first = roundKey(keys, 0);
    const __m128i last = roundKey(keys, rounds);
    std::size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes) {
        __m128i s[kLanes];
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) {
            s[j] = _mm_xor_si128(_mm_loadu_si128(p + i + j), first);
        }
        for (int r = 1; r < rounds; ++r) {
            const __m128i key = roundKey(keys, r);
#pragma GCC unroll 8
            for (std::size_t j = 0; j < kLanes; ++j) {
                s[j] = aesRound<Encrypt>(s[j], key);
            }
        }
#pragma GCC unroll 8
        for (std::size_t j = 0; j < kLanes; ++j) {
            _mm_storeu_si128(p + i + j, aesLastRound<Encrypt>(s[j], last));
        }
    }
    for (; i < blocks; ++i) {
        __m128i s = _mm_xor_si128(_mm_loadu_si128(p + i), first);
        for (int r = 1; r < rounds; ++r) {
            s = aesRound<Encrypt>(s, roundKey(keys, r));
        }
        _mm_storeu_si128(p + i, aesLastRound<Encrypt>(s, last));
    }
}

// Processors with VAES and AVX-512 run four blocks per instruction in each 512-bit register.
// Four registers keep sixteen blocks in flight, and every round key stays in a register of its
// own (there are 32), so the loop loads only data.
#define CORVANE_WIDE_AES_TARGET __attribute__((target("aes,sse4.1,avx512f,vaes")))

constexpr std::size_t kWideRegisters = 4;
constexpr std::size_t kWideBlocks = 4 * kWideRegisters;
constexpr int kMostRounds = 14;

template <bool Encrypt> CORVANE_WIDE_AES_TARGET inline __m512i wideRound(__m512i state, __m512i key)
{
    return Encrypt ? _mm512_aesenc_epi128(state, key) : _mm512_aesdec_epi128(state, key);
}

template <bool Encrypt>
CORVANE_WIDE_AES_TARGET inline __m512i wideLastRound(__m512i state, __m512i key)
{
    return Encrypt ? _mm512_aesenclast_epi128(state, key) : _mm512_aesdeclast_epi128(state, key);
}

// Transforms whole groups of kWideBlocks blocks and returns how many blocks it did; the rest is
// left to transformBlocks. Clears every vector register it used before returning.
template <bool Encrypt>
CORVANE_WIDE_AES_TARGET std::size_t transformWide(const std::uint32_t* keys, int rounds, Byte* data,
                                                  std::size_t blocks)
{
    const std::size_t whole = blocks - blocks % kWideBlocks;
    if (whole == 0 || rounds > kMostRounds) {
        return 0;
    }
    __m512i k[kMostRounds + 1];
    for (int r = 0; r <= rounds; ++r) {
        // The round key four times over (GCC 12's broadcast intrinsic trips its own warnings).
        std::uint32_t repeated[16];
        for (std::size_t i = 0; i < 16; ++i) {
            repeated[i] = keys[4 * r + i % 4];
        }
        k[r] = _mm512_loadu_si512(repeated);
        volatile std::uint32_t* const clear = repeated;
        for (std::size_t i = 0; i < 16; ++i) {
            clear[i] = 0;
        }
    }
    for (std::size_t i = 0; i < whole; i += kWideBlocks) {
        Byte* const at = data + 16 * i;
        __m512i s[kWideRegisters];
#pragma GCC unroll 4
        for (std::size_t j = 0; j < kWideRegisters; ++j) {
            s[j] = _mm512_xor_si512(_mm512_loadu_si512(at + 64 * j), k[0]);
        }
        for (int r = 1; r < rounds; ++r) {
#pragma GCC unroll 4
            for (std::size_t j = 0; j < kWideRegisters; ++j) {
                s[j] = wideRound<Encrypt>(s[j], k[r]);
            }
        }
#pragma GCC unroll 4
        for (std::size_t j = 0; j < kWideRegisters; ++j) {
            _mm512_storeu_si512(at + 64 * j, wideLastRound<Encrypt>(s[j], k[rounds]));
        }
    }
    // The round keys sat in registers 0-31: all of them are cleared, the upper half of the
    // register file too (which vzeroall leaves alone).
    asm volatile("vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
                 "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
                 "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
                 "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
                 "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
                 "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
                 "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
                 "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31\n\t"
                 "vzeroall"
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                   "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15", "xmm16", "xmm17", "xmm18",
                   "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24", "xmm25", "xmm26", "xmm27",
                   "xmm28", "xmm29", "xmm30", "xmm31");
    // The copies of the round keys on the stack, if the compiler made any, go too.
    volatile Byte* const spill = reinterpret_cast<volatile Byte*>(k);
    for (std::size_t i = 0; i < sizeof k; ++i) {
        spill[i] = 0;
    }
    return whole;
}

// The rounds held the round keys in vector registers, which nothing else may overwrite for a
// long time: they are cleared before returning. (All of them are caller-saved, so the clobbers
// cost no saving.)
CORVANE_AES_TARGET inline void clearVectorRegisters()
{
#if defined(__x86_64__)
    asm volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
                 "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
                 "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
                 "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
                 "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
                 "pxor %%xmm15, %%xmm15"
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
                   "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
#else
    asm volatile("pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
                 "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
                 "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7"
                 :
                 :
                 : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
#endif
}

// Whether CPUID reports the AES instructions and the SSE levels their code needs.
bool cpuidReportsAes()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
        return false;
    }
    return (c & bit_AES) != 0 && (c & bit_SSE4_1) != 0 && (d & bit_SSE2) != 0;
}

// VAES with AVX-512, and an operating system that saves the 512-bit registers on a switch.
bool cpuidReportsWideAes()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0) {
        return false;
    }
    unsigned xcr0Low = 0, xcr0High = 0;
    asm volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr unsigned kZmmState = 0xe6; // SSE, AVX, opmask and both halves of the ZMM state
    if ((xcr0Low & kZmmState) != kZmmState || __get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) {
        return false;
    }
    return (b & bit_AVX512F) != 0 && (c & bit_VAES) != 0;
}

bool wideAvailable()
{
    static const bool present = cpuidReportsAes() && cpuidReportsWideAes();
    return present;
}

} // namespace

bool available()
{
    static const bool present = cpuidReportsAes();
    return present;
}

CORVANE_AES_TARGET void encryptBlocks(const std::uint32_t* encKeys, int rounds, Byte* data,
                                      std::size_t blocks)
{
    const std::size_t done =
        wideAvailable() ? transformWide<true>(encKeys, rounds, data, blocks) : 0;
    transformBlocks<true>(encKeys, rounds, data + 16 * done, blocks - done);
    clearVectorRegisters();
}

CORVANE_AES_TARGET void decryptBlocks(const std::uint32_t* decKeys, int rounds, Byte* data,
                                      std::size_t blocks)
{
    const std::size_t done =
        wideAvailable() ? transformWide<false>(decKeys, rounds, data, blocks) : 0;
    transformBlocks<false>(decKeys, rounds, data + 16 * done, blocks - done);
    clearVectorRegisters();
}

#else

bool available()
{
    return false;
}

// Never reached: BlockCipher selects this engine only when available() is true.
void encryptBlocks(const std::uint32_t*, int, Byte*, std::size_t)
{
    std::abort();
}

void decryptBlocks(const std::uint32_t*, int, Byte*, std::size_t)
{
    std::abort();
}

#endif

} // namespace corvane::aes_instructions
