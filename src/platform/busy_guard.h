#pragma once

#include <new>
#include <utility>

#include <QString>

namespace corvane {

// Handlers run to their end on the window's thread. While one runs, the window still paints
// (pauses and keepPainting() process events other than user input); this flag makes sure that
// nothing delivered meanwhile (a drop, a queued signal) starts a second handler.
class BusyFlag
{
public:
    bool isBusy() const { return m_busy; }

private:
    friend class BusyGuard;
    bool m_busy = false;
};

// Marks the window busy for the life of the guard. A handler begins with
//
//     const BusyGuard guard(m_context.busy);
//     if (!guard)
//         return; // another handler is running
//
class BusyGuard
{
public:
    explicit BusyGuard(BusyFlag& flag)
        : m_flag(flag)
        , m_acquired(!flag.m_busy)
    {
        m_flag.m_busy = true;
    }
    ~BusyGuard()
    {
        if (m_acquired)
            m_flag.m_busy = false;
    }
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

// What the user is told when that happens.
inline const QString kOutOfMemoryText =
    QStringLiteral("内存不足，操作没有完成，没有写入任何文件。");

// Paints what the handler changed (status text, progress) before long work begins, without
// taking clicks or keys.
void keepPainting();

} // namespace corvane
