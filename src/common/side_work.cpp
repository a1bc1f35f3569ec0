#include "common/side_work.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>

#include "common/test_seams.h"

namespace corvane {
namespace {

// How many more threads may start before starting one fails as on a system out of threads;
// negative: no limit (always, in the programs). Trivially destroyed: a thread still running at
// exit may read it.
std::atomic<std::int64_t> g_threadsLeft{-1};

void takeThreadForTesting()
{
    std::int64_t left = g_threadsLeft.load();
    while (left >= 0) {
        if (left == 0) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "no thread left (test)");
        }
        if (g_threadsLeft.compare_exchange_weak(left, left - 1)) {
            return;
        }
    }
}

} // namespace

void limitSideThreadsForTesting(std::optional<std::size_t> allowed)
{
    g_threadsLeft.store(allowed ? static_cast<std::int64_t>(*allowed) : -1);
}

namespace side_detail {

void Ending::end(std::exception_ptr error) noexcept
{
    {
        const std::lock_guard lock(m_mutex);
        m_error = std::move(error);
        m_done = true;
    }
    m_ended.notify_all();
}

bool Ending::ended() const
{
    const std::lock_guard lock(m_mutex);
    return m_done;
}

std::exception_ptr Ending::wait() const
{
    std::unique_lock lock(m_mutex);
    m_ended.wait(lock, [this] { return m_done; });
    return m_error;
}

bool startThread(std::function<void()> body)
{
    try {
        takeThreadForTesting();
        // Never joined: the body owns what it uses, and whoever needs its work done waits for
        // the result that the body ends.
        std::thread(std::move(body)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

} // namespace side_detail

SideWorkers::SideWorkers(std::size_t count, std::size_t workers,
                         std::function<void(std::size_t)> work)
    : m_count(count)
    , m_work(std::move(work))
{
    try {
        m_workers.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            SideTask<void> worker([this] { serve(); });
            if (!worker.tryStartBeside()) {
                break; // fewer workers, or none: allow() does the rest itself
            }
            m_workers.push_back(worker.result());
        }
    } catch (...) {
        stop(); // no memory for the next one: those started must not outlive this
        throw;
    }
}

SideWorkers::~SideWorkers()
{
    stop();
}

void SideWorkers::stop()
{
    cancel();
    for (const SideResult<void>& worker : m_workers) {
        worker.wait();
    }
}

void SideWorkers::allow(std::size_t end)
{
    {
        const std::lock_guard lock(m_mutex);
        m_allowed = std::max(m_allowed, std::min(end, m_count));
    }
    if (!m_workers.empty()) {
        m_changed.notify_all();
        return;
    }
    // No worker: the caller's thread does what it allowed.
    for (;;) {
        std::size_t index = 0;
        {
            const std::lock_guard lock(m_mutex);
            if (m_cancelled || m_next >= m_allowed) {
                return;
            }
            index = m_next++;
        }
        m_work(index);
    }
}

void SideWorkers::cancel()
{
    {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
}

void SideWorkers::serve()
{
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_cancelled || m_next < m_allowed; });
            if (m_cancelled) {
                return;
            }
            index = m_next++;
        }
        // Nothing may escape the work (see the class): noexcept makes an escape end the program
        // here rather than end this worker quietly with its index never done.
        [this, index]() noexcept {
            m_work(index);
        }();
    }
}

} // namespace corvane
