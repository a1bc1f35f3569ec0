#include "common/byte_stream.h"

#include <cerrno>
#include <new>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace corvane {

StreamResult StreamSink::patch(std::uint64_t /*offset*/, ByteView /*bytes*/)
{
    return streamFailed(StreamStatus::WriteFailed, EINVAL);
}

StreamResult MemorySink::patch(std::uint64_t offset, ByteView bytes)
{
    if (offset > m_bytes.size() || bytes.size() > m_bytes.size() - offset) {
        return streamFailed(StreamStatus::WriteFailed, EINVAL);
    }
    std::copy(bytes.begin(), bytes.end(), m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
}

StreamResult MemorySink::write(ByteView bytes)
{
    if (bytes.size() > m_limit - m_bytes.size()) {
        return streamFailed(StreamStatus::TooLarge);
    }
    try {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        return streamFailed(StreamStatus::NoMemory);
    }
    return {};
}

StreamResult CountingSink::write(ByteView bytes)
{
    const StreamResult result = m_next.write(bytes);
    if (result.ok()) {
        m_count += bytes.size();
        if (m_progress) {
            m_progress(m_count);
        }
    }
    return result;
}

StreamResult DescriptorSink::write(ByteView bytes)
{
    // writeAll stops at the first failure; what went out before it is counted.
    ByteView left = bytes;
    while (!left.empty()) {
        const ByteView piece = left.first(std::min<std::size_t>(left.size(), 1U << 20U));
        if (const int error = writeAll(m_fd, piece); error != 0) {
            return streamFailed(StreamStatus::WriteFailed, error);
        }
        m_written += piece.size();
        left = left.subspan(piece.size());
    }
    return {};
}

StreamResult pumpDescriptor(int fd, StreamSink& sink)
{
    ByteSet buffer(kStreamPieceSize);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd, POLLIN, 0};
            (void)::poll(&wait, 1, -1);
            continue;
        }
        if (got < 0) {
            return streamFailed(StreamStatus::ReadFailed, errno);
        }
        if (got == 0) {
            return sink.finish();
        }
        if (const StreamResult result =
                sink.write(ByteView(buffer).first(static_cast<std::size_t>(got)));
            !result.ok()) {
            return result;
        }
    }
}

StreamResult pumpBytes(ByteView bytes, StreamSink& sink)
{
    while (!bytes.empty()) {
        const ByteView piece = bytes.first(std::min(bytes.size(), kStreamPieceSize));
        if (const StreamResult result = sink.write(piece); !result.ok()) {
            return result;
        }
        bytes = bytes.subspan(piece.size());
    }
    return sink.finish();
}

int writeAll(int fd, ByteView bytes)
{
    while (!bytes.empty()) {
        const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd, POLLOUT, 0};
            (void)::poll(&wait, 1, -1);
            continue;
        }
        if (wrote < 0) {
            return errno;
        }
        if (wrote == 0) {
            return EIO;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(wrote));
    }
    return 0;
}

} // namespace corvane
