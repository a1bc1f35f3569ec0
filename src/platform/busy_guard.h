#pragma once

#include <new>
#include <utility>

#include <QString>

namespace corvane {

// Handlers run to their end on the window's thread. While one runs, the window still paints
// (pauses and keepPainting() process events), and every mouse, key, wheel and drop input to
// the programs' own windows is consumed and discarded: it is never held back and replayed
// once the run is over. Dialogs and message boxes that the run itself opens (modal windows and
// their pop-ups) still take input. The flag also makes sure that nothing else delivered
// meanwhile (a queued signal) starts a second handler.
class BusyFlag
{
public:
    bool isBusy() const { return m_busy; }

private:
    friend class BusyGuard;
    bool m_busy = false;
};

// Marks the window busy for the life of the guard and discards user input meanwhile (one
// mechanism for every window of both programs). Handlers do not hold one themselves: they run
// through runHandler() below, which holds it for them.
//
// When the guard ends, input that arrived during the run and is still queued is taken and
// discarded before the window takes input again.
class BusyGuard
{
public:
    explicit BusyGuard(BusyFlag& flag);
    ~BusyGuard();
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

    explicit operator bool() const { return m_acquired; }

private:
    BusyFlag& m_flag;
    const bool m_acquired;
};

// Runs a handler's work. A memory shortage inside it (std::bad_alloc: a large file's buffers
// or the 64 MiB of a password hash) ends the work instead of the program; nothing has been
// written then, as results are written last, through a temporary file. False when it ran out.
template <class Work> [[nodiscard]] bool runUnlessMemoryRunsOut(Work&& work)
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A handler's whole run: nothing while another handler runs, else the work behind a BusyGuard.
// Every handler of both programs' windows starts this way:
//
//     void FolderTab::chooseInputFolder()
//     {
//         runHandler(m_context.busy, [this] { ... });
//     }
template <class Work> void runHandler(BusyFlag& busy, Work&& work)
{
    const BusyGuard guard(busy);
    if (guard)
        std::forward<Work>(work)();
}

// The same for work that holds large buffers or a password hash: `shortage` is called when
// memory runs out (see above) instead of the program ending.
template <class Work, class Shortage>
void runHandler(BusyFlag& busy, Work&& work, Shortage&& shortage)
{
    const BusyGuard guard(busy);
    if (guard && !runUnlessMemoryRunsOut(std::forward<Work>(work)))
        std::forward<Shortage>(shortage)();
}

// What the user is told when that happens.
inline const QString kOutOfMemoryText =
    QStringLiteral("内存不足，操作没有完成，没有写入任何文件。");

// Paints what the handler changed (status text, progress) before long work begins; input
// that arrives meanwhile is discarded by the guard.
void keepPainting();

} // namespace corvane
