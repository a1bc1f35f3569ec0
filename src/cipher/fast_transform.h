#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/byte_set.h"
#include "common/byte_stream.h"

namespace corvane {

// The RC4 stream transform, in place: applying it twice with the same key restores the data.
// Only the first 256 key bytes count. The state is local to the call (and wiped after it), so
// calls never interfere. An empty key leaves the data unchanged.
void fastTransform(std::span<Byte> data, ByteView key);

// The same transform over data that comes in pieces: the state carries on from one apply() to
// the next, so any split of the data gives the bytes one fastTransform() over the whole gives.
// The state is wiped when the object goes.
class FastTransform final
{
public:
    explicit FastTransform(ByteView key);
    ~FastTransform();
    FastTransform(const FastTransform&) = delete;
    FastTransform& operator=(const FastTransform&) = delete;

    void apply(std::span<Byte> data);

private:
    // Each byte value sits in a 32-bit cell: with byte cells, neighbouring entries share a
    // word, and the processor then holds back the loads of S[i+1], S[i+2], ... behind the
    // stores to S[i]; 32-bit cells measured 1.6 times as fast on x86-64.
    std::array<std::uint32_t, 256> m_state{};
    Byte m_i = 0;
    Byte m_j = 0;
    bool m_keyed = false; // an empty key leaves the data unchanged
};

// The transform as a stage of a stream: what is written to it goes on transformed.
class FastTransformSink final : public StreamSink
{
public:
    FastTransformSink(ByteView key, StreamSink& next);
    StreamResult write(ByteView bytes) override;
    StreamResult finish() override { return m_next.finish(); }

private:
    FastTransform m_transform;
    StreamSink& m_next;
    std::vector<Byte> m_buffer; // one piece at a time
};

} // namespace corvane
