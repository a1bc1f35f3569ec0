#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <variant>

#include "runs/run_outcome.h"

namespace corvane {

// The order of a run whose files are worked on side by side: the run's own thread takes the
// files in the listing's order and lets each one stage its output (`grant`) only once it has
// taken in every file before it. Workers wait here for their file's turn; cancel() releases
// every waiter, so that a run that stops early never leaves a worker waiting.
class RunTurns
{
public:
    // File `index` may stage its output: every file before it is taken in.
    void grant(std::size_t index);
    // Waits until file `index` may stage its output; false when the run was cancelled.
    bool waitForTurn(std::size_t index);
    void cancel();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_turn = 0;
    bool m_granted = false;
    bool m_cancelled = false;
};

// What one file's work left for the run's thread: the progress it reported (handed on as it
// comes) and, once it is done, its outcome or what it threw.
class FileSlot
{
public:
    void progress(int position);
    // Bytes done in the long step; a report not yet handed on is replaced by the next.
    void bytes(const StepBytes& bytes);
    void finish(FileOutcome outcome, std::exception_ptr error = nullptr);

    // Hands each progress position to report, and the bytes done to reportBytes, in the order
    // they came, on the calling thread, until the work is done; then its outcome (Done: its
    // output is staged). Rethrows what it threw. The slot is then empty and may serve the next
    // file, so that a run keeps slots only for the files in flight.
    FileOutcome await(const FileProgress& report, const StepBytesProgress& reportBytes = {});

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::variant<int, StepBytes>> m_events;
    FileOutcome m_outcome = FileOutcome::Done;
    std::exception_ptr m_error;
    bool m_done = false;
};

// How many workers (SideWorkers, common/side_work.h) a run of `count` files gets: one per core,
// at most four, none for a single file (its layers already use every core).
std::size_t runWorkersFor(std::size_t count);

} // namespace corvane
