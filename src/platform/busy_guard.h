#pragma once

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

// Paints what the handler changed (status text, progress) before long work begins, without
// taking clicks or keys.
void keepPainting();

} // namespace corvane
