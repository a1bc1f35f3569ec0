#include "common/byte_stream.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/side_work.h"

namespace corvane {

void widenPipe(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) &&
        ::fcntl(fd, F_GETPIPE_SZ) < static_cast<int>(kWidePipeSize)) {
        (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kWidePipeSize)); // a hint: may be refused
    }
}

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
        m_writeback.wrote(piece.size());
        left = left.subspan(piece.size());
    }
    return {};
}

struct BesideSink::State
{
    explicit State(StreamSink& next, std::size_t depth)
        : next(next)
        , depth(depth)
    {
    }
    ~State()
    {
        for (ByteSet& left : queue)
            wipe(left);
        for (ByteSet& left : spare)
            wipe(left);
    }

    // The worker: writes what comes, in order, until the end is queued or a write fails.
    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            workQueued.wait(lock, [this] { return !queue.empty() || ending || dropping; });
            if (dropping)
                return;
            if (queue.empty()) {
                // Everything written: the stages behind finish here too.
                lock.unlock();
                const StreamResult finished = guarded([this] { return next.finish(); });
                lock.lock();
                result = finished;
                done = true;
                roomMade.notify_all();
                return;
            }
            ByteSet piece = std::move(queue.front());
            queue.pop_front();
            busy = true;
            if (queue.size() + 1 == depth)
                roomMade.notify_all(); // the caller may be waiting for room
            lock.unlock();
            const StreamResult written = guarded([this, &piece] { return next.write(piece); });
            lock.lock();
            busy = false;
            // Kept for the next piece: allocating and freeing a piece each time costs the
            // kernel's work of growing and trimming the heap. Wiped at the end.
            piece.clear();
            spare.push_back(std::move(piece));
            if (!written.ok()) {
                result = written;
                done = true;
                for (ByteSet& left : queue)
                    wipe(left);
                queue.clear();
                roomMade.notify_all();
                return;
            }
            if (queue.empty())
                roomMade.notify_all(); // for drain()
        }
    }

    // A stage behind that throws (a hash without memory) ends the stream; the caller's thread
    // rethrows it, as if the stage had run there.
    template <class Work> StreamResult guarded(const Work& work)
    {
        try {
            return work();
        } catch (...) {
            thrown = std::current_exception();
            return streamFailed(StreamStatus::NoMemory);
        }
    }

    // The worker's result, for the caller: a failure, or what a stage behind threw.
    StreamResult outcome() const
    {
        if (thrown)
            std::rethrow_exception(thrown);
        return result;
    }

    // Waits until nothing is queued or being written; the worker's failure, if any.
    StreamResult drain(std::unique_lock<std::mutex>& lock)
    {
        roomMade.wait(lock, [this] { return done || (queue.empty() && !busy); });
        return done ? outcome() : StreamResult{};
    }

    StreamSink& next;
    const std::size_t depth;
    std::mutex mutex;
    std::condition_variable workQueued; // the worker waits here
    std::condition_variable roomMade;   // the caller waits here, for room, a drain or the end
    std::deque<ByteSet> queue;
    std::vector<ByteSet> spare; // written pieces, their memory kept for the next ones
    bool busy = false;
    bool ending = false;
    bool dropping = false;
    bool done = false; // the worker ended: result says how
    StreamResult result;
    std::exception_ptr thrown;
    SideResult<void> worker; // valid while the stages behind run on a thread of their own
};

BesideSink::BesideSink(StreamSink& next, std::size_t depth)
    : m_state(std::make_unique<State>(next, std::max<std::size_t>(depth, 1)))
{
    SideTask<void> worker([state = m_state.get()] { state->run(); });
    if (worker.tryStartBeside()) {
        m_state->worker = worker.result();
    }
    // Else no thread: the stages behind run here.
}

BesideSink::~BesideSink()
{
    State& s = *m_state;
    if (s.worker.valid()) {
        {
            const std::lock_guard lock(s.mutex);
            s.dropping = true;
        }
        s.workQueued.notify_all();
        s.worker.wait(); // it uses the state
    }
}

StreamResult BesideSink::write(ByteView bytes)
{
    State& s = *m_state;
    if (!s.worker.valid())
        return s.next.write(bytes);
    ByteSet piece;
    {
        const std::lock_guard lock(s.mutex);
        if (!s.spare.empty()) {
            piece = std::move(s.spare.back());
            s.spare.pop_back();
        }
    }
    try {
        piece.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc&) {
        return streamFailed(StreamStatus::NoMemory);
    }
    std::unique_lock lock(s.mutex);
    s.roomMade.wait(lock, [&s] { return s.done || s.queue.size() < s.depth; });
    if (s.done) {
        wipe(piece);
        return s.outcome();
    }
    s.queue.push_back(std::move(piece));
    if (s.queue.size() == 1)
        s.workQueued.notify_one(); // the worker waits only when there was nothing
    return {};
}

StreamResult BesideSink::finish()
{
    State& s = *m_state;
    if (!s.worker.valid())
        return s.next.finish();
    {
        std::unique_lock lock(s.mutex);
        s.ending = true;
        s.workQueued.notify_one();
        s.roomMade.wait(lock, [&s] { return s.done; });
    }
    s.worker.wait();
    s.worker = {}; // ended: whatever comes now goes straight behind
    return s.outcome();
}

bool BesideSink::canPatch() const
{
    return m_state->next.canPatch();
}

StreamResult BesideSink::drain()
{
    State& s = *m_state;
    if (!s.worker.valid())
        return {};
    std::unique_lock lock(s.mutex);
    return s.drain(lock);
}

StreamResult BesideSink::patch(std::uint64_t offset, ByteView bytes)
{
    State& s = *m_state;
    if (s.worker.valid()) {
        std::unique_lock lock(s.mutex);
        if (const StreamResult failed = s.drain(lock); !failed.ok())
            return failed;
    }
    return s.next.patch(offset, bytes);
}

ssize_t readSome(int fd, std::span<Byte> into)
{
    for (;;) {
        const ssize_t got = ::read(fd, into.data(), into.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd wait{fd, POLLIN, 0};
            (void)::poll(&wait, 1, -1);
            continue;
        }
        return got;
    }
}

StreamResult pumpDescriptor(int fd, StreamSink& sink)
{
    widenPipe(fd);
    ByteSet buffer(kStreamPieceSize);
    for (;;) {
        const ssize_t got = readSome(fd, buffer);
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
