#include "common/side_work.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/exit_signals.h"
#include "support/side_threads.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::SideThreadLimit;

// A gate that work waits at until the test opens it.
class Gate
{
public:
    void open() { m_opened.set_value(); }
    void wait() const { m_wait.wait(); }

private:
    std::promise<void> m_opened;
    std::shared_future<void> m_wait = m_opened.get_future().share();
};

// What the work gave or threw reaches whoever asks for the result, on a thread of its own or,
// without one, on the caller's thread before startBeside returns.
TEST(SideTask, WhatTheWorkGivesOrThrowsReachesTheCaller)
{
    enum class Gives { Value, Error, NoMemory };
    for (const bool threads : {true, false}) {
        for (const Gives gives : {Gives::Value, Gives::Error, Gives::NoMemory}) {
            SCOPED_TRACE(testing::Message()
                         << "threads " << threads << ", case " << static_cast<int>(gives));
            const SideThreadLimit limit(threads ? std::nullopt : std::optional<std::size_t>(0));
            std::thread::id ranOn;
            const SideResult<int> result = startBeside([&ranOn, gives] {
                ranOn = std::this_thread::get_id();
                if (gives == Gives::Error) {
                    throw std::runtime_error("damaged");
                }
                if (gives == Gives::NoMemory) {
                    throw std::bad_alloc();
                }
                return 7;
            });
            if (!threads) {
                EXPECT_TRUE(result.ready()) << "ran before startBeside returned";
            }
            switch (gives) {
            case Gives::Value:
                EXPECT_EQ(result.get(), 7);
                break;
            case Gives::Error:
                EXPECT_THROW((void)result.get(), std::runtime_error);
                break;
            case Gives::NoMemory:
                EXPECT_THROW((void)result.get(), std::bad_alloc);
                EXPECT_THROW((void)result.get(), std::bad_alloc) << "asked again";
                break;
            }
            EXPECT_EQ(ranOn == std::this_thread::get_id(), !threads);
        }
    }
}

// Work started one after another, the later ones finishing first: each result is that of its
// own work, whoever waits for it and however many wait.
TEST(SideTask, ResultsComeBackInTheOrderTheWorkWasStarted)
{
    std::vector<SideResult<int>> results;
    for (int i = 0; i < 6; ++i) {
        results.push_back(startBeside([i] {
            std::this_thread::sleep_for((6 - i) * 3ms);
            return i;
        }));
    }
    std::vector<int> seen(4 * results.size());
    std::vector<std::thread> waiters;
    for (std::size_t w = 0; w < 4; ++w) {
        waiters.emplace_back([&, w] {
            for (std::size_t i = 0; i < results.size(); ++i) {
                seen[w * results.size() + i] = results[i].get();
            }
        });
    }
    for (std::thread& waiter : waiters) {
        waiter.join();
    }
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], static_cast<int>(i % results.size()));
    }
}

// Without a thread, a caller that has something better to do learns so before the work ran; a
// task given up unstarted releases whoever waits for it instead of leaving them waiting.
TEST(SideTask, WithoutAThreadTheCallerDecidesAndNoWaiterIsLeftWaiting)
{
    const SideThreadLimit limit(0);
    int runs = 0;
    SideTask<int> task([&runs] { return ++runs; });
    EXPECT_FALSE(task.tryStartBeside());
    EXPECT_EQ(runs, 0);
    task.runHere();
    EXPECT_EQ(task.result().get(), 1);

    std::optional<SideTask<int>> dropped(std::in_place, [] { return 0; });
    const SideResult<int> result = dropped->result();
    std::future<void> waiter = std::async(std::launch::async, [&result] {
        try {
            (void)result.get();
            ADD_FAILURE() << "a result without work";
        } catch (const std::future_error& error) {
            EXPECT_EQ(error.code(), std::future_errc::broken_promise);
        }
    });
    std::this_thread::sleep_for(5ms);
    dropped.reset();
    EXPECT_EQ(waiter.wait_for(10s), std::future_status::ready);
}

// Work whose starter goes (keys given up while their hash runs) finishes on its own, and lets
// go of what it captured before anyone can see that it ended.
TEST(SideTask, LooseWorkFinishesOnItsOwnAndLetsGoOfWhatItHeld)
{
    auto gate = std::make_shared<Gate>();
    auto held = std::make_shared<int>(0);
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> finishedSeen = finished->get_future();
    const std::weak_ptr<int> heldSeen = held;
    std::optional<SideResult<void>> result = startBeside([gate, held, finished] {
        gate->wait();
        ++*held;
        finished->set_value();
    });
    held.reset();
    result.reset(); // the starter goes: nobody waits
    gate->open();
    ASSERT_EQ(finishedSeen.wait_for(10s), std::future_status::ready);

    // Once its end is seen, what it captured is gone (an open folder closed), however slowly
    // it goes.
    struct SlowToGo
    {
        std::atomic<bool>& gone;
        ~SlowToGo()
        {
            std::this_thread::sleep_for(20ms);
            gone = true;
        }
    };
    std::atomic<bool> gone = false;
    auto slow = std::make_shared<SlowToGo>(gone);
    startBeside([slow = std::move(slow)] { (void)slow; }).wait();
    EXPECT_TRUE(gone);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!heldSeen.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms); // the loose work's end was not waited for
    }
    EXPECT_TRUE(heldSeen.expired());
}

// Runs body in a child process; its wait status, or nullopt when it did not end within 10
// seconds (it is then killed).
std::optional<int> statusOfChild(const std::function<void()>& body)
{
    std::fflush(nullptr); // the child's exit must not repeat what the parent buffered
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(99); // body should have ended the process
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(2ms);
    }
    return status;
}

// A process ends as it means to whatever its side work is doing: an exit does not wait for
// loose work, and a fatal signal (with the temporary files' handler installed) ends it while
// workers and the caller wait for work that never ends.
TEST(SideWork, TheProcessEndsWhateverItsSideWorkIsDoing)
{
    const std::optional<int> exited = statusOfChild([] {
        auto counter = std::make_shared<std::atomic<long>>(0);
        (void)startBeside([counter] {
            for (int i = 0; i < 30000; ++i) {
                ++*counter;
                std::this_thread::sleep_for(1ms);
            }
        });
        std::this_thread::sleep_for(10ms);
        std::exit(0); // static destructors run while the work goes on
    });
    ASSERT_TRUE(exited.has_value()) << "exit waited for loose work";
    EXPECT_TRUE(WIFEXITED(*exited) && WEXITSTATUS(*exited) == 0) << *exited;

    const std::optional<int> signalled = statusOfChild([] {
        removeTemporaryFilesOnFatalSignals();
        auto never = std::make_shared<Gate>();
        SideWorkers workers(4, 2, [never](std::size_t) { never->wait(); });
        workers.allow(1); // one worker in its work, the other waiting for an index
        (void)startBeside([] {
            std::this_thread::sleep_for(20ms);
            ::kill(::getpid(), SIGTERM);
        });
        startBeside([never] { never->wait(); }).wait();
    });
    ASSERT_TRUE(signalled.has_value()) << "hung after SIGTERM";
    EXPECT_TRUE(WIFSIGNALED(*signalled) && WTERMSIG(*signalled) == SIGTERM) << *signalled;
}

// A run's workers take files 0, 1, 2, ... in order, each once, and never one the run has not
// allowed, with as many threads as can be had; with none, allow() does the work on the caller's
// thread.
TEST(SideWorkers, StartIndicesInOrderNeverBeyondWhatWasAllowed)
{
    struct Case
    {
        std::optional<std::size_t> threads;
        std::size_t workers;
    };
    for (const Case c : {Case{std::nullopt, 3}, Case{1, 1}, Case{0, 0}}) {
        SCOPED_TRACE(c.workers);
        const SideThreadLimit limit(c.threads);
        constexpr std::size_t kCount = 40;
        std::mutex mutex;
        std::condition_variable doneChanged;
        std::vector<std::size_t> started;
        std::vector<bool> done(kCount);
        std::atomic<std::size_t> allowed = 0;
        std::atomic<bool> onCaller = false;
        std::atomic<bool> onWorker = false;
        const std::thread::id caller = std::this_thread::get_id();
        {
            SideWorkers workers(kCount, 3, [&](std::size_t index) {
                (std::this_thread::get_id() == caller ? onCaller : onWorker) = true;
                EXPECT_LT(index, allowed.load());
                {
                    const std::lock_guard lock(mutex);
                    started.push_back(index);
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100 * (index % 3)));
                const std::lock_guard lock(mutex);
                done[index] = true;
                doneChanged.notify_all();
            });
            ASSERT_EQ(workers.workers(), c.workers);
            const std::size_t ahead = workers.workers();
            // As a run does: file i is awaited once the files up to i + ahead may start.
            for (std::size_t i = 0; i < kCount; ++i) {
                allowed = std::max(allowed.load(), std::min(kCount, i + 1 + ahead));
                workers.allow(i + 1 + ahead);
                std::unique_lock lock(mutex);
                doneChanged.wait(lock, [&] { return done[i]; });
            }
        }
        std::vector<std::size_t> expected(kCount);
        for (std::size_t i = 0; i < kCount; ++i) {
            expected[i] = i;
        }
        if (c.workers <= 1) {
            EXPECT_EQ(started, expected);
        } else {
            // Taken in order, but a worker may be overtaken between taking its index and
            // beginning its work: each once, then.
            std::sort(started.begin(), started.end());
            EXPECT_EQ(started, expected);
        }
        EXPECT_EQ(onCaller, c.workers == 0);
        EXPECT_EQ(onWorker, c.workers > 0);
    }
}

// Cancelling starts no further index and releases the workers waiting for one; work under way
// runs to its end, and the destructor waits for it.
TEST(SideWorkers, CancelStartsNothingMoreAndReleasesEveryWaiter)
{
    Gate gate;
    std::mutex mutex;
    std::vector<std::size_t> started;
    std::atomic<int> ended = 0;
    std::future<void> opener;
    {
        SideWorkers workers(10, 3, [&](std::size_t index) {
            {
                const std::lock_guard lock(mutex);
                started.push_back(index);
            }
            gate.wait();
            ++ended;
        });
        ASSERT_EQ(workers.workers(), 3U);
        workers.allow(2); // two in their work, one waiting for an index
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        const auto bothStarted = [&] {
            const std::lock_guard lock(mutex);
            return started.size() == 2;
        };
        while (!bothStarted() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        workers.cancel();
        workers.allow(10);
        opener = std::async(std::launch::async, [&gate] {
            std::this_thread::sleep_for(20ms);
            gate.open();
        });
    }
    EXPECT_EQ(ended, 2) << "the destructor waited for the work under way";
    std::sort(started.begin(), started.end());
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1}));
}

} // namespace
} // namespace corvane
