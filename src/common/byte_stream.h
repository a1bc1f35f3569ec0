#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <sys/types.h>

#include "common/byte_set.h"
#include "common/writeback.h"

namespace corvane {

// Every operation works through its input in pieces: a source pushes bytes into a chain of
// stages (the block cipher, envelopes, the payload transform), each a StreamSink that passes
// what it made to the next, and the last one writes a file, standard output or memory. Memory
// then depends on the pieces in flight, never on the size of a file.

// Why a stream stopped. The first failure ends it: a stage that fails passes nothing further.
enum class StreamStatus {
    Ok,
    NotEnvelope,    // a layer's header is not ours, or asks more than any writer spends
    NotAuthentic,   // a message did not authenticate, or the body is cut, reordered or extended
    TooManyLayers,  // more nested layers than any writer of that frame makes
    LengthMismatch, // the stored content length does not fit the block-cipher output
    WrongPassword,  // the stored check block is not the password's
    ReadFailed,     // the source could not be read (error: errno)
    WriteFailed,    // the sink could not be written (error: errno)
    NoMemory,       // a key's hash or a buffer could not have its memory
    TooLarge,       // more bytes than the sink takes
    Stopped,        // a stage stopped the stream on purpose; the caller knows why
};

struct StreamResult
{
    StreamStatus status = StreamStatus::Ok;
    int error = 0; // errno for ReadFailed and WriteFailed

    bool ok() const { return status == StreamStatus::Ok; }
};

inline StreamResult streamFailed(StreamStatus status, int error = 0)
{
    return {status, error};
}

// One stage of a stream. write() takes the next bytes in order; finish() says that no more
// come, lets the stage check what only the end can show and finishes the stages behind it.
// After a failure the stream is abandoned: neither is called again.
class StreamSink
{
public:
    virtual ~StreamSink() = default;
    [[nodiscard]] virtual StreamResult write(ByteView bytes) = 0;
    [[nodiscard]] virtual StreamResult finish() = 0;
    // Sinks that hold what they were given until finish() (a file made visible at the end,
    // memory) can overwrite bytes written before: a frame whose check block is still being
    // hashed goes out first and is completed before the end.
    virtual bool canPatch() const { return false; }
    [[nodiscard]] virtual StreamResult patch(std::uint64_t offset, ByteView bytes);
};

// The size of the pieces sources read and pass on.
inline constexpr std::size_t kStreamPieceSize = 256 * 1024;

// Collects the stream in memory, up to a limit (more is TooLarge).
class MemorySink final : public StreamSink
{
public:
    explicit MemorySink(ByteSet& bytes, std::uint64_t limit = UINT64_MAX)
        : m_bytes(bytes)
        , m_limit(limit)
    {
    }
    StreamResult write(ByteView bytes) override;
    StreamResult finish() override { return {}; }
    bool canPatch() const override { return true; }
    StreamResult patch(std::uint64_t offset, ByteView bytes) override;

private:
    ByteSet& m_bytes;
    std::uint64_t m_limit;
};

// Passes on what it is given and counts it: how far a stream has come.
class CountingSink final : public StreamSink
{
public:
    using Progress = std::function<void(std::uint64_t bytesDone)>;
    CountingSink(StreamSink& next, Progress progress = {})
        : m_next(next)
        , m_progress(std::move(progress))
    {
    }
    StreamResult write(ByteView bytes) override;
    StreamResult finish() override { return m_next.finish(); }
    std::uint64_t count() const { return m_count; }

private:
    StreamSink& m_next;
    Progress m_progress;
    std::uint64_t m_count = 0;
};

// A pipe holds 64 KiB unless asked for more: each piece would then cross it in several reads
// and wake-ups of both processes. A pipe behind a descriptor that streams is asked to hold this
// much (Linux lets any process ask for up to 1 MiB); elsewhere nothing changes.
inline constexpr std::size_t kWidePipeSize = 1024 * 1024;
void widenPipe(int fd);

// Writes the stream to a descriptor as it comes (standard output), counting what went out.
class DescriptorSink final : public StreamSink
{
public:
    explicit DescriptorSink(int fd)
        : m_fd(fd)
        , m_writeback(WritebackPacer::forDescriptor(fd))
    {
        widenPipe(fd);
    }
    StreamResult write(ByteView bytes) override;
    StreamResult finish() override { return {}; }
    std::uint64_t written() const { return m_written; }

private:
    int m_fd;
    WritebackPacer m_writeback; // a regular file behind the descriptor is flushed as it grows
    std::uint64_t m_written = 0;
};

// Takes everything and keeps nothing.
class DiscardSink final : public StreamSink
{
public:
    StreamResult write(ByteView /*bytes*/) override { return {}; }
    StreamResult finish() override { return {}; }
};

// Runs the stages behind it on a thread of its own: write() hands a copy of the bytes over and
// returns (waiting only while a few pieces are still queued), so the caller's stages and the
// ones behind work side by side on two cores; the order of the bytes is kept. A failure behind
// is returned by the next write() or by finish(), which waits until everything queued has been
// written and the stages behind have finished. patch() waits for the queue first. Without a
// thread to be had, the stages behind run on the caller's thread. An exception thrown behind is
// rethrown on the caller's thread. The object must finish or go
// before the stages behind it; when it goes unfinished, what is queued is dropped.
class BesideSink final : public StreamSink
{
public:
    explicit BesideSink(StreamSink& next, std::size_t depth = 4);
    ~BesideSink() override;
    BesideSink(const BesideSink&) = delete;
    BesideSink& operator=(const BesideSink&) = delete;

    StreamResult write(ByteView bytes) override;
    StreamResult finish() override;
    bool canPatch() const override;
    StreamResult patch(std::uint64_t offset, ByteView bytes) override;
    // Waits until everything queued has been written, without finishing the stages behind: a
    // stream that fails in front still hands on what it had passed before; the failure behind,
    // if any.
    StreamResult drain();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// One read into `into`: an interrupted read is retried and a descriptor opened non-blocking
// that has no data yet is waited for. What read returns otherwise (-1 with errno, 0 at the end).
ssize_t readSome(int fd, std::span<Byte> into);

// Reads the descriptor from where it stands to its end into the sink, in pieces of
// kStreamPieceSize, and finishes the sink. Retries interrupted and short reads; a descriptor
// opened non-blocking that has no data yet is waited for.
StreamResult pumpDescriptor(int fd, StreamSink& sink);
// Passes the bytes into the sink in pieces, so that the stages report progress as they go, and
// finishes it.
StreamResult pumpBytes(ByteView bytes, StreamSink& sink);

// Writes every byte to the descriptor, retrying interrupted and short writes: 0 or an errno.
int writeAll(int fd, ByteView bytes);

} // namespace corvane
