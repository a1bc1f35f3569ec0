#pragma once

#include <cstddef>
#include <vector>

#include "common/byte_set.h"
#include "common/byte_stream.h"

namespace corvane {

// Passes a stream on unchanged (to next, when there is one; else it keeps nothing) and notes
// which of a few byte strings occur in it, wherever they stand, across the pieces too: the
// question "is this marker anywhere in the file" asked of a file that is never held whole.
// The needles are views: what they show must outlive the sink.
class SearchingSink final : public StreamSink
{
public:
    explicit SearchingSink(std::vector<ByteView> needles, StreamSink* next = nullptr);
    StreamResult write(ByteView bytes) override;
    StreamResult finish() override;

    // Whether the needle given at that place occurred in what was written so far.
    bool found(std::size_t needle) const { return m_found[needle]; }

private:
    std::vector<ByteView> m_needles;
    std::vector<bool> m_found;
    std::size_t m_overlap = 0; // one byte fewer than the longest needle
    ByteSet m_tail;            // the last m_overlap bytes seen, for a needle across two pieces
    ByteSet m_joined;
    StreamSink* m_next;
};

} // namespace corvane
