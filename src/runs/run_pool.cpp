/*
 * Coordinates a run's worker threads with the run's own thread. RunTurns blocks each worker until
 * the run grants its file's index or cancels the run. FileSlot queues a worker's progress events
 * and final outcome under one mutex; the run thread's await drains them in arrival order, then
 * resets the slot for the next file. runWorkersFor sizes the worker pool.
 */
#include "runs/run_pool.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace corvane {

void RunTurns::grant(std::size_t index)
{
    {
        // The turn and flag change under the lock before the notify, so a waiter checking its
        // predicate cannot miss the grant.
        const std::lock_guard lock(m_mutex);
        m_turn = index;
        m_granted = true;
    }
    m_changed.notify_all();
}

bool RunTurns::waitForTurn(std::size_t index)
{
    std::unique_lock lock(m_mutex);
    // Cancellation wins over a matching grant: a cancelled run returns false even for the granted
    // index.
    m_changed.wait(lock, [&] { return m_cancelled || (m_granted && m_turn == index); });
    return !m_cancelled;
}

void FileSlot::progress(int position)
{
    {
        const std::lock_guard lock(m_mutex);
        m_events.emplace_back(position);
    }
    m_changed.notify_all();
}

void FileSlot::bytes(const StepBytes& bytes)
{
    {
        const std::lock_guard lock(m_mutex);
        // Back-to-back byte reports collapse into one: a queue of [5, bytes A] plus bytes B
        // becomes [5, bytes B], while a position between them keeps both.
        if (!m_events.empty() && std::holds_alternative<StepBytes>(m_events.back())) {
            m_events.back() = bytes;
        } else {
            m_events.emplace_back(bytes);
        }
    }
    m_changed.notify_all();
}

void FileSlot::finish(FileOutcome outcome, std::exception_ptr error)
{
    {
        const std::lock_guard lock(m_mutex);
        m_outcome = outcome;
        m_error = std::move(error);
        m_done = true;
    }
    m_changed.notify_all();
}

FileOutcome FileSlot::await(const FileProgress& report, const StepBytesProgress& reportBytes)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_done || !m_events.empty(); });
        while (!m_events.empty()) {
            const std::variant<int, StepBytes> event = m_events.front();
            m_events.pop_front();
            // The lock is dropped while reporting, so a worker keeps queueing events without
            // waiting on the run thread's callbacks.
            lock.unlock();
            if (const int* position = std::get_if<int>(&event)) {
                reportProgress(report, *position);
            } else if (reportBytes) {
                reportBytes(std::get<StepBytes>(event));
            }
            lock.lock();
        }
        if (m_done && m_events.empty()) {
            break;
        }
    }
    // Empty again, for the next file that comes to this slot.
    const FileOutcome outcome = std::exchange(m_outcome, FileOutcome::Done);
    const std::exception_ptr error = std::exchange(m_error, nullptr);
    m_done = false;
    lock.unlock();
    if (error) {
        std::rethrow_exception(error);
    }
    return outcome;
}

void RunTurns::cancel()
{
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

std::size_t runWorkersFor(std::size_t count)
{
    if (count < 2) {
        return 0;
    }
    // hardware_concurrency may return 0, so at least one core is counted; 8 cores and 3 files give
    // min(8, 4, 3) = 3 workers.
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    return std::min<std::size_t>({cores, 4, count});
}

} // namespace corvane
