#pragma once

#include <QElapsedTimer>

#include <functional>
#include <mutex>

// Keeps at most one frame per gap, measured on a monotonic clock so that a change of the
// wall clock neither floods nor starves the consumer. A frame exactly one gap after the
// last kept one is kept unless `keepAtGap` is false. The clock can be replaced
// (milliseconds, any origin) for tests.
class FrameThinner
{
public:
    using Clock = std::function<double()>;

    explicit FrameThinner(double gapMs, bool keepAtGap = true) : m_gapMs(gapMs), m_keepAtGap(keepAtGap)
    {
        m_timer.start();
    }

    void setGapMs(double gapMs)
    {
        std::lock_guard lock(m_mutex);
        m_gapMs = gapMs;
    }
    double gapMs() const
    {
        std::lock_guard lock(m_mutex);
        return m_gapMs;
    }
    void setClock(Clock clock)
    {
        std::lock_guard lock(m_mutex);
        m_clock = std::move(clock);
    }

    // True when a frame arriving now is kept; a kept frame becomes the last kept one.
    bool admit()
    {
        std::lock_guard lock(m_mutex);
        const double now = m_clock ? m_clock() : m_timer.nsecsElapsed() / 1e6;
        if (m_hasLast && (m_keepAtGap ? now - m_lastMs < m_gapMs : now - m_lastMs <= m_gapMs))
            return false;
        m_hasLast = true;
        m_lastMs = now;
        return true;
    }

private:
    mutable std::mutex m_mutex;
    double m_gapMs;
    bool m_keepAtGap;
    double m_lastMs = 0.0;
    bool m_hasLast = false;
    Clock m_clock;
    QElapsedTimer m_timer;
};
