// The board's drawing pools stopped as one set, as a sudden exit stops them before it saves.
// A program of its own: the stop holds for the rest of the process.
#include "Board/DrawingPool.h"
#include "TestEnv.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

// A task under way is waited for, and one that has not begun never runs.
TEST(DrawingPool, AStopWaitsForWhatRunsAndDropsWhatHasNotBegun)
{
    DrawingPool running;
    running.setMaxThreadCount(1);
    std::atomic<bool> started{false}, finished{false}, queuedRan{false};
    running.start([&] {
        started = true;
        while (!DrawingPool::stopped())
            QThread::yieldCurrentThread();
        // A tile left off still takes a moment to return.
        QThread::msleep(100);
        finished = true;
    });
    running.start([&] { queuedRan = true; });
    ASSERT_TRUE(TestEnv::waitFor([&] { return started.load(); }));

    EXPECT_TRUE(DrawingPool::stopAll(std::chrono::seconds(60)));
    EXPECT_TRUE(finished);
    running.waitForDone();
    EXPECT_FALSE(queuedRan);
}
