/*
 * Runs, on SIGINT, SIGTERM, SIGHUP or SIGQUIT, the optional callback, then removes the live
 * temporary files, then restores the default action and raises the signal again so the process
 * dies of it. The callback reaches the handler through an atomic that is stored before any handler
 * is installed.
 */
#include "common/exit_signals.h"

#include <atomic>
#include <csignal>

#include "common/temporary_files.h"

namespace corvane {
namespace {

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<void (*)()> g_beforeExit{nullptr};

void onFatalSignal(int signal)
{
    if (void (*const beforeExit)() = g_beforeExit.load())
        beforeExit();
    removeLiveTemporaryFiles();
    // Dies of the same signal, so the parent learns why.
    struct sigaction fallback
    {
    };
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Inside its handler the signal is blocked, so raise would only leave it pending until the
    // handler returned; unblocking it lets the default action end the process right here.
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
}

} // namespace

void removeTemporaryFilesOnFatalSignals(void (*beforeExit)())
{
    g_beforeExit.store(beforeExit);
    for (const int signal : kFatalSignals) {
        struct sigaction previous
        {
        };
        // A signal whose current action cannot be read is left alone too.
        if (::sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction handler
        {
        };
        handler.sa_handler = onFatalSignal;
        sigfillset(&handler.sa_mask); // one handler at a time
        ::sigaction(signal, &handler, nullptr);
    }
}

} // namespace corvane
