#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace corvane {

// Work beside the caller: the one way the core runs anything on another thread. A password
// hash runs while the caller reads, a stream's later stages run on a second core, a run works
// on several files at once. Every such thread is started here, so that each user gets the same
// answers to the same questions:
// - What the work gave, a value or what it threw (a memory shortage included), comes back to
//   whoever waits for it, on their thread, as if the work had run there.
// - When no thread can be had, the work runs on the caller's thread instead (or, where the user
//   knows better, it learns so and does without).
// - The threads are never joined: a thread owns what its work captured and lets go of it before
//   anyone learns that the work has ended. Work may thus outlive whoever started it (a check
//   block's hash whose keys were given up finishes on its own); such work must own what it uses
//   (captured by value or shared), since nobody waits for it. At process exit it is stopped
//   wherever it stands, and it touches nothing that exit takes down: the mechanism keeps no
//   state of its own that exit destroys.
// - Work that uses its starter's objects must be waited for before they go: the starters here
//   (BesideSink, SideWorkers) wait in their destructors.

template <class T> class SideTask;

namespace side_detail {

// What every result holds: whether its work has ended, and what it threw.
class Ending
{
public:
    void end(std::exception_ptr error) noexcept;
    bool ended() const;
    // Waits for the end; what the work threw, or nothing.
    std::exception_ptr wait() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_ended;
    bool m_done = false;
    std::exception_ptr m_error;
};

template <class T> struct Outcome : Ending
{
    std::optional<T> value; // set before end(), read only after it
};

template <> struct Outcome<void> : Ending
{
};

// Starts body on a thread of its own; false when no thread can be had (std::system_error).
bool startThread(std::function<void()> body);

// Runs work, keeps what it gave, lets go of the work and its captures, then ends the outcome.
template <class T> void runInto(Outcome<T>& outcome, std::function<T()> work) noexcept
{
    std::exception_ptr error;
    try {
        if constexpr (std::is_void_v<T>) {
            work();
        } else {
            outcome.value.emplace(work());
        }
    } catch (...) {
        error = std::current_exception();
    }
    try {
        work = nullptr; // a capture's destructor that throws is of no concern to the waiters
    } catch (...) {
    }
    outcome.end(error);
}

} // namespace side_detail

// The result to come of work started beside the caller (SideTask). Copies share it: any
// number of threads may wait for it and read it. Letting every copy go never waits.
template <class T> class SideResult
{
public:
    SideResult() = default;

    // Whether this is the result of some work (a default one is of none).
    bool valid() const { return m_outcome != nullptr; }
    // Whether the work has ended, without waiting.
    bool ready() const { return m_outcome && m_outcome->ended(); }
    void wait() const { (void)m_outcome->wait(); }
    // Waits for the work, then gives its value or rethrows what it threw.
    decltype(auto) get() const
    {
        if (const std::exception_ptr error = m_outcome->wait()) {
            std::rethrow_exception(error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::as_const(*m_outcome->value); // const T&
        }
    }

private:
    friend class SideTask<T>;
    std::shared_ptr<side_detail::Outcome<T>> m_outcome;
};

// Work to run once, beside the caller or here. Its result can be handed out before it runs, so
// that others wait for it instead of starting the same work again. A task that goes without
// having run ends its result with std::future_error (broken_promise): no waiter is left waiting.
template <class T> class SideTask
{
public:
    explicit SideTask(std::function<T()> work)
        : m_work(std::move(work))
    {
        m_result.m_outcome = std::make_shared<side_detail::Outcome<T>>();
    }
    ~SideTask()
    {
        if (m_result.m_outcome && !m_started) {
            m_result.m_outcome->end(
                std::make_exception_ptr(std::future_error(std::future_errc::broken_promise)));
        }
    }
    SideTask(SideTask&& other) noexcept
        : m_work(std::move(other.m_work))
        , m_result(std::exchange(other.m_result, {}))
        , m_started(other.m_started)
    {
    }
    SideTask& operator=(SideTask&&) = delete;
    SideTask(const SideTask&) = delete;
    SideTask& operator=(const SideTask&) = delete;

    SideResult<T> result() const { return m_result; }

    // Starts the work on a thread of its own; false when no thread can be had: the work has
    // not run, and the caller may run it here or give it up.
    [[nodiscard]] bool tryStartBeside()
    {
        // Shared with the thread only while it starts: a thread that cannot be had leaves the
        // work with us.
        auto work = std::make_shared<std::function<T()>>(std::move(m_work));
        bool started = false;
        try {
            started = side_detail::startThread([outcome = m_result.m_outcome, work] {
                side_detail::runInto<T>(*outcome, std::move(*work));
            });
        } catch (...) {
            m_work = std::move(*work); // no memory for a thread: the caller hears of it
            throw;
        }
        if (!started) {
            m_work = std::move(*work);
            return false;
        }
        m_started = true;
        return true;
    }
    // On a thread of its own, or here (before this returns) when no thread can be had.
    void startBeside()
    {
        if (!tryStartBeside()) {
            runHere();
        }
    }
    // Runs the work on the calling thread; its result ends before this returns.
    void runHere()
    {
        m_started = true;
        side_detail::runInto<T>(*m_result.m_outcome, std::move(m_work));
    }

private:
    std::function<T()> m_work;
    SideResult<T> m_result;
    bool m_started = false;
};

// Starts work beside the caller (here when no thread can be had) and returns its result.
template <class Work> auto startBeside(Work work)
{
    using T = std::invoke_result_t<Work&>;
    SideTask<T> task(std::function<T()>(std::move(work)));
    SideResult<T> result = task.result();
    task.startBeside();
    return result;
}

// Several threads that run work(index) for index 0, 1, ... count - 1, started in that order,
// never beyond what the caller has allowed: a run lets its workers go a few files ahead of the
// one it waits for. work reports its own outcome (a run hands it to the file's place), so
// nothing may escape it: an exception that does ends the program, as one escaping any thread
// would, rather than leave the caller waiting for a file that never ends.
// Without a thread to be had there are no workers (or fewer): with none, allow() runs the
// newly allowed indices itself, in order, on the caller's thread. cancel() starts no further
// index and releases every worker waiting for one; work under way runs to its end, and the
// destructor (which cancels) waits for it. A worker waiting inside work (for its file's turn)
// must be released by the caller first.
class SideWorkers
{
public:
    SideWorkers(std::size_t count, std::size_t workers, std::function<void(std::size_t)> work);
    ~SideWorkers();
    SideWorkers(const SideWorkers&) = delete;
    SideWorkers& operator=(const SideWorkers&) = delete;

    std::size_t workers() const { return m_workers.size(); }
    // Indices below end may be started.
    void allow(std::size_t end);
    void cancel();

private:
    void serve();
    void stop();

    const std::size_t m_count;
    const std::function<void(std::size_t)> m_work;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_next = 0;
    std::size_t m_allowed = 0;
    bool m_cancelled = false;
    std::vector<SideResult<void>> m_workers;
};

} // namespace corvane
