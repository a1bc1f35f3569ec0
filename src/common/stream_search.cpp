#include "common/stream_search.h"

#include <algorithm>

namespace corvane {

SearchingSink::SearchingSink(std::vector<ByteView> needles, StreamSink* next)
    : m_needles(std::move(needles))
    , m_found(m_needles.size(), false)
    , m_next(next)
{
    for (const ByteView needle : m_needles) {
        m_overlap = std::max(m_overlap, needle.empty() ? 0 : needle.size() - 1);
    }
    m_tail.reserve(m_overlap);
    m_joined.reserve(2 * m_overlap);
}

StreamResult SearchingSink::write(ByteView bytes)
{
    if (std::find(m_found.begin(), m_found.end(), false) != m_found.end()) {
        // A needle across the last piece and this one lies within the tail and the first
        // bytes of this piece; one wholly inside this piece is found in the piece itself.
        m_joined.assign(m_tail.begin(), m_tail.end());
        const ByteView head = bytes.first(std::min(bytes.size(), m_overlap));
        m_joined.insert(m_joined.end(), head.begin(), head.end());
        for (std::size_t n = 0; n < m_needles.size(); ++n) {
            m_found[n] = m_found[n] || containsBytes(m_joined, m_needles[n]) ||
                         containsBytes(bytes, m_needles[n]);
        }
        // The last m_overlap bytes of everything seen, however short the pieces.
        if (bytes.size() >= m_overlap) {
            m_tail.assign(bytes.end() - static_cast<std::ptrdiff_t>(m_overlap), bytes.end());
        } else {
            m_tail.insert(m_tail.end(), bytes.begin(), bytes.end());
            m_tail.erase(m_tail.begin(), m_tail.end() - static_cast<std::ptrdiff_t>(
                                                            std::min(m_tail.size(), m_overlap)));
        }
    }
    return m_next ? m_next->write(bytes) : StreamResult{};
}

StreamResult SearchingSink::finish()
{
    return m_next ? m_next->finish() : StreamResult{};
}

} // namespace corvane
