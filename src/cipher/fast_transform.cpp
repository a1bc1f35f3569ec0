#include "cipher/fast_transform.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include <sodium.h>

namespace corvane {

namespace {

// The RC4 state: a permutation of the byte values and the two indices. Bytes rather than wider
// cells keep the whole state in a few cache lines and the index arithmetic modulo 256 free.
struct Rc4State
{
    std::array<Byte, 256> s;
    Byte i = 0;
    Byte j = 0;

    explicit Rc4State(ByteView key)
    {
        for (std::size_t x = 0; x < s.size(); ++x) {
            s[x] = static_cast<Byte>(x);
        }
        // Key scheduling reads K[i mod k] for i < 256: only the first 256 key bytes count.
        Byte jj = 0;
        std::size_t k = 0;
        for (std::size_t x = 0; x < s.size(); ++x) {
            jj = static_cast<Byte>(jj + s[x] + key[k]);
            std::swap(s[x], s[jj]);
            if (++k == key.size()) {
                k = 0;
            }
        }
    }

    ~Rc4State() { sodium_memzero(s.data(), s.size()); }

    Rc4State(const Rc4State&) = delete;
    Rc4State& operator=(const Rc4State&) = delete;

    Byte next()
    {
        ++i;
        const Byte x = s[i];
        j = static_cast<Byte>(j + x);
        const Byte y = s[j];
        s[i] = y;
        s[j] = x;
        return s[static_cast<Byte>(x + y)];
    }
};

} // namespace

void fastTransform(std::span<Byte> data, ByteView key)
{
    if (key.empty() || data.empty()) {
        return;
    }
    Rc4State state(key);

    // Eight keystream bytes per step, XORed onto the data a word at a time.
    Byte* p = data.data();
    Byte* const end = p + data.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t stream = 0;
        for (int n = 0; n < 8; ++n) {
            const int shift = std::endian::native == std::endian::little ? 8 * n : 56 - 8 * n;
            stream |= static_cast<std::uint64_t>(state.next()) << shift;
        }
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        word ^= stream;
        std::memcpy(p, &word, sizeof word);
    }
    for (; p != end; ++p) {
        *p ^= state.next();
    }
}

} // namespace corvane
