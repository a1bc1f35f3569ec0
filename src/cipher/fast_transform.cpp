/*
 * Implements the keyed byte transform. The constructor mixes the key into a permutation of 0..255,
 * and apply() draws keystream bytes from it and XORs them onto data in place. apply() keeps the
 * two indices between calls, so successive pieces continue one stream. fastTransform() builds a
 * fresh object for each call, and FastTransformSink passes copies of its input through one object
 * to the next stage.
 */
#include "cipher/fast_transform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include <sodium.h>

namespace corvane {

namespace {

// One keystream byte. The indices are Byte values, so their arithmetic wraps modulo 256.
inline Byte nextByte(std::array<std::uint32_t, 256>& s, Byte& i, Byte& j)
{
    // Advances i, adds S[i] to j, swaps the two entries and returns S[S[i]+S[j]]; the Byte casts
    // wrap every index, so j=250 plus x=10 gives 4.
    ++i;
    const std::uint32_t x = s[i];
    j = static_cast<Byte>(j + x);
    const std::uint32_t y = s[j];
    s[i] = y;
    s[j] = x;
    return static_cast<Byte>(s[static_cast<Byte>(x + y)]);
}

// The largest piece the stage transforms at once.
constexpr std::size_t kTransformPiece = 64 * 1024;

} // namespace

FastTransform::FastTransform(ByteView key)
    : m_keyed(!key.empty())
{
    if (!m_keyed) {
        return;
    }
    // Key scheduling reads K[x mod k] for x < 256: only the first 256 key bytes count.
    for (std::size_t x = 0; x < m_state.size(); ++x) {
        m_state[x] = static_cast<std::uint32_t>(x);
    }
    Byte j = 0;
    std::size_t k = 0;
    for (std::size_t x = 0; x < m_state.size(); ++x) {
        // k cycles through the key, so a 3-byte key is read as bytes 0,1,2,0,1,2 and so on.
        j = static_cast<Byte>(j + m_state[x] + key[k]);
        std::swap(m_state[x], m_state[j]);
        if (++k == key.size()) {
            k = 0;
        }
    }
}

FastTransform::~FastTransform()
{
    sodium_memzero(m_state.data(), sizeof m_state);
    sodium_memzero(&m_i, sizeof m_i);
    sodium_memzero(&m_j, sizeof m_j);
}

void FastTransform::apply(std::span<Byte> data)
{
    if (!m_keyed) {
        return;
    }
    auto& s = m_state;
    // Works on local copies and stores them back at the end, so the next apply() resumes the
    // stream.
    Byte i = m_i;
    Byte j = m_j;
    // Eight keystream bytes per step, XORed onto the data a word at a time.
    Byte* p = data.data();
    Byte* const end = p + data.size();
    for (; end - p >= 8; p += 8) {
        std::uint64_t stream = 0;
#pragma GCC unroll 8
        for (int n = 0; n < 8; ++n) {
            // Places the n-th keystream byte on the n-th data byte after memcpy, whatever the byte
            // order.
            const int shift = std::endian::native == std::endian::little ? 8 * n : 56 - 8 * n;
            stream |= std::uint64_t{nextByte(s, i, j)} << shift;
        }
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        word ^= stream;
        std::memcpy(p, &word, sizeof word);
    }
    // The tail under 8 bytes goes one byte at a time; 13 bytes take one word and then 5 bytes.
    for (; p != end; ++p) {
        *p ^= nextByte(s, i, j);
    }
    m_i = i;
    m_j = j;
}

void fastTransform(std::span<Byte> data, ByteView key)
{
    if (key.empty() || data.empty()) {
        return;
    }
    FastTransform(key).apply(data);
}

FastTransformSink::FastTransformSink(ByteView key, StreamSink& next)
    : m_transform(key)
    , m_next(next)
{
}

StreamResult FastTransformSink::write(ByteView bytes)
{
    // The buffer is allocated on the first non-empty write and then kept; on failure nothing is
    // passed on.
    if (m_buffer.empty() && !bytes.empty()) {
        try {
            m_buffer.resize(kTransformPiece);
        } catch (const std::bad_alloc&) {
            return streamFailed(StreamStatus::NoMemory);
        }
    }
    while (!bytes.empty()) {
        // The input is copied so the caller's bytes stay untouched; 150,000 bytes go on as 65,536,
        // 65,536 and 18,928.
        const std::size_t size = std::min(bytes.size(), m_buffer.size());
        const std::span<Byte> piece(m_buffer.data(), size);
        std::copy_n(bytes.begin(), size, piece.begin());
        m_transform.apply(piece);
        if (const StreamResult result = m_next.write(piece); !result.ok()) {
            return result;
        }
        bytes = bytes.subspan(size);
    }
    return {};
}

} // namespace corvane
