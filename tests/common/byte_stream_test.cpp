#include "common/byte_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "support/side_threads.h"

namespace corvane {
namespace {

// Records what reaches it; fails with `failure` at the write numbered failAt (from 1), and may
// be slow, so that a queue fills in front of it.
class RecordingSink final : public StreamSink
{
public:
    StreamResult write(ByteView bytes) override
    {
        if (++writes == failAt)
            return failure;
        if (slow)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        writtenOnCaller = std::this_thread::get_id() == m_caller;
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return {};
    }
    StreamResult finish() override
    {
        ++finishes;
        return {};
    }
    bool canPatch() const override { return true; }
    StreamResult patch(std::uint64_t offset, ByteView bytes) override
    {
        patchedWhenHolding = bytes_.size();
        std::copy(bytes.begin(), bytes.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
        return {};
    }

    ByteSet bytes_;
    int writes = 0;
    int failAt = -1;
    StreamResult failure;
    bool slow = false;
    std::atomic<int> finishes = 0;
    std::size_t patchedWhenHolding = 0;
    bool writtenOnCaller = false; // the last write

private:
    const std::thread::id m_caller = std::this_thread::get_id();
};

ByteSet pattern(std::size_t size, int seed)
{
    ByteSet bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<Byte>(i * 7 + static_cast<std::size_t>(seed));
    return bytes;
}

// The stages behind a BesideSink get every byte in order, once, and finish once; a patch comes
// after everything written before it. Without a thread to be had they do so on the caller's
// thread.
TEST(BesideSink, PassesEveryByteOnInOrderAndPatchesAfterWhatCameBefore)
{
    for (const bool threads : {true, false}) {
        SCOPED_TRACE(threads);
        const test::SideThreadLimit limit(threads ? std::nullopt : std::optional<std::size_t>(0));
        RecordingSink sink;
        sink.slow = true;
        ByteSet expected;
        {
            BesideSink beside(sink, 2);
            for (int piece = 0; piece < 40; ++piece) {
                const ByteSet bytes = pattern(static_cast<std::size_t>(1 + piece * 997), piece);
                expected.insert(expected.end(), bytes.begin(), bytes.end());
                ASSERT_TRUE(beside.write(bytes).ok());
            }
            ASSERT_TRUE(beside.patch(0, asBytes("front")).ok());
            EXPECT_EQ(sink.patchedWhenHolding, expected.size());
            std::copy_n(asBytes("front").begin(), 5, expected.begin());
            ASSERT_TRUE(beside.finish().ok());
        }
        EXPECT_EQ(sink.bytes_, expected);
        EXPECT_EQ(sink.finishes, 1);
        EXPECT_EQ(sink.writtenOnCaller, !threads);
    }
}

// A failure behind (a full disk, a memory shortage) comes back to the caller by a later write or
// by finish; nothing after it is written and the stages behind do not finish.
TEST(BesideSink, AFailureBehindComesBackAndStopsTheStream)
{
    for (const StreamResult failure :
         {streamFailed(StreamStatus::WriteFailed, 28), streamFailed(StreamStatus::NoMemory)}) {
        SCOPED_TRACE(static_cast<int>(failure.status));
        RecordingSink sink;
        sink.failAt = 3;
        sink.failure = failure;
        BesideSink beside(sink, 1);
        StreamResult result;
        for (int piece = 0; piece < 50 && result.ok(); ++piece)
            result = beside.write(pattern(100, piece));
        if (result.ok())
            result = beside.finish();
        EXPECT_EQ(result.status, failure.status);
        EXPECT_EQ(result.error, failure.error);
        EXPECT_EQ(sink.bytes_.size(), 200U);
        EXPECT_EQ(sink.finishes, 0);
    }
}

// A stream given up halfway (a failure in front, an interrupted operation) drops what is
// queued: the stages behind are neither finished nor written to after it goes.
TEST(BesideSink, GoingUnfinishedDropsTheQueue)
{
    RecordingSink sink;
    sink.slow = true;
    {
        BesideSink beside(sink, 4);
        for (int piece = 0; piece < 4; ++piece)
            ASSERT_TRUE(beside.write(pattern(10, piece)).ok());
    }
    EXPECT_LE(sink.bytes_.size(), 40U);
    EXPECT_EQ(sink.finishes, 0);
}

} // namespace
} // namespace corvane
