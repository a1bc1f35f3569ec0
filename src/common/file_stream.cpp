/*
 * Streams an opened file into a sink, piece by piece with pread, until end of file, a read error,
 * a sink failure or a byte past the cap.
 */
#include "common/file_stream.h"

#include <cerrno>
#include <new>
#include <vector>

#include <unistd.h>

namespace corvane {

StreamResult pumpOpenedFile(const OpenedFile& file, std::uint64_t maxBytes, StreamSink& sink)
{
    if (file.status != ReadStatus::Ok) {
        return streamFailed(StreamStatus::ReadFailed, EBADF);
    }
    std::vector<Byte> buffer;
    try {
        buffer.resize(kStreamPieceSize);
    } catch (const std::bad_alloc&) {
        return streamFailed(StreamStatus::NoMemory);
    }
    std::uint64_t offset = 0;
    for (;;) {
        const ssize_t got =
            ::pread(file.fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        // An interrupted read is retried at the same offset.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return streamFailed(StreamStatus::ReadFailed, errno);
        }
        if (got == 0) {
            return sink.finish();
        }
        const auto size = static_cast<std::uint64_t>(got);
        // Written as maxBytes - offset because offset never passes maxBytes, so nothing overflows;
        // with a cap of 10 and 8 read, a 3-byte piece fails.
        if (size > maxBytes - offset) {
            return streamFailed(StreamStatus::TooLarge); // it grew since it was opened
        }
        offset += size;
        if (const StreamResult result = sink.write(ByteView(buffer).first(size)); !result.ok()) {
            return result;
        }
    }
}

} // namespace corvane
