#pragma once

// What the benchmarks that watch the interface thread share: the largest pause between two turns
// of its event loop, and ways to let that loop run as the application's does.

#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

#include <unistd.h>

// The largest pause between two turns of the event loop, beyond the timer's own 10 ms.
class GapMeter
{
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_largestNs = std::max(m_largestNs, now - m_lastNs - 10'000'000);
            m_lastNs = now;
        });
    }
    void start()
    {
        m_clock.start();
        m_lastNs = 0;
        m_largestNs = 0;
        m_timer.start(10);
    }
    double largestMs() const { return m_largestNs / 1e6; }
    // The largest gap since the last call (or the start), and a fresh count from now.
    double takeLargestMs()
    {
        const double largest = largestMs();
        m_overallNs = std::max(m_overallNs, m_largestNs);
        m_largestNs = 0;
        return largest;
    }
    double overallMs() const { return std::max(m_overallNs, m_largestNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_largestNs = 0;
    qint64 m_overallNs = 0;
};

// The interface thread waits in its event loop, as the application's does, instead of spinning
// through processEvents(): a spinning loop would take a processor from the workers and the
// servers whose effect on the loop is measured.
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (looked at every 5 ms) or `timeoutMs` have passed.
inline bool runUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Milliseconds `call` took on this thread.
inline double timed(const std::function<void()> &call)
{
    QElapsedTimer clock;
    clock.start();
    call();
    return clock.nsecsElapsed() / 1e6;
}

// How long the calling thread has run on a processor, and waited runnable for one, in
// milliseconds (from /proc; -1 where it cannot be read). On a busy machine, a gap the thread
// spent waiting for a processor is the machine's, not the code's.
struct ThreadSchedule {
    double runningMs = -1;
    double waitingMs = -1;

    static ThreadSchedule now()
    {
        ThreadSchedule s;
        QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(::gettid()));
        if (!stat.open(QIODevice::ReadOnly))
            return s;
        const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
        if (fields.size() >= 2) {
            s.runningMs = fields[0].toLongLong() / 1e6;
            s.waitingMs = fields[1].toLongLong() / 1e6;
        }
        return s;
    }
    ThreadSchedule since(const ThreadSchedule &earlier) const
    {
        return {runningMs - earlier.runningMs, waitingMs - earlier.waitingMs};
    }
};
