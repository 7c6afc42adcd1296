#pragma once

#include "TestEnv.h"

#include <QTimer>

// Counts the turns of the interface thread's event loop (a 10 ms timer), to show that nothing
// holds that thread.
struct LoopTurns {
    LoopTurns()
    {
        QObject::connect(&timer, &QTimer::timeout, &timer, [this] { ++count; });
        timer.start(10);
    }
    // True when the loop keeps turning for a while from now.
    bool keepTurning()
    {
        const int before = count;
        return TestEnv::waitFor([&] { return count >= before + 5; }, 5000);
    }
    QTimer timer;
    int count = 0;
};
