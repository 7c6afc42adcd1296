#pragma once

// A watch on the interface thread for tests that check it never waits: how long its event loop
// went without turning.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

// The longest time the interface thread's event loop did not turn, from a 5 ms timer.
struct LoopStall {
    LoopStall()
    {
        clock.start();
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { tick(); });
        timer.start(5);
    }
    void tick()
    {
        const qint64 now = clock.elapsed();
        longestMs = std::max(longestMs, now - lastMs);
        lastMs = now;
    }
    // Starts a new measurement (the time before it is not counted).
    void reset()
    {
        lastMs = clock.elapsed();
        longestMs = 0;
    }
    QTimer timer;
    QElapsedTimer clock;
    qint64 lastMs = 0;
    qint64 longestMs = 0;
};
