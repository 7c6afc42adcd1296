/*
 * Checks how ZebWbVectorManager turns time into identifiers and a course clock reading, and how it
 * shifts points between two coordinate systems. Each clock test installs a FakeClock through
 * setClock, then moves the stored seconds by hand, so expected values are exact and no test
 * sleeps. The course creation time has to be set before identifiers can be compared, because they
 * count from it.
 */
#include "Manager/ZebWbVectorManager.h"
#include "Vector/ZebWbVecPoint.h"

#include <QSet>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct FakeClock {
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(1'000'000.0);
    ZebWbVectorManager::Clock fn() const
    {
        // Captures the shared pointer by value: the manager is declared before the FakeClock and
        // so outlives it, yet its clock still reads valid memory.
        auto n = now;
        return [n] { return n->load(); };
    }
};

} // namespace

TEST(CourseClock, IdentifiersCountCentisecondsSinceTheCourseWasCreated)
{
    ZebWbVectorManager m;
    FakeClock clock;
    m.setClock(clock.fn());
    EXPECT_TRUE(m.genID().startsWith(u'_')) << "no user yet";

    m.setUserID(u"1024"_s);
    m.setCourseCreateTs(1'000'000.0 - 1000, 0, 0);
    EXPECT_EQ(m.genID(), u"1024_100000"_s);
    clock.now->store(1'000'000.0 + 1.234);
    EXPECT_EQ(m.genID(), u"1024_100123"_s);

    m.setCourseCreateTs(1'000'000.0 + 50, 0, 0); // created "later than now"
    // 1000001.234 - 1000050 is -48.766 s, and the fraction of -4876.6 is cut off toward zero.
    EXPECT_EQ(m.genID(), u"1024_-4876"_s);
}

TEST(CourseClock, IdentifiersNeverRepeatWithinARun)
{
    ZebWbVectorManager m;
    FakeClock clock;
    m.setClock(clock.fn());
    m.setUserID(u"7"_s);
    m.setCourseCreateTs(1'000'000.0 - 10, 0, 0);
    // A click right after a stroke, within the same hundredth of a second.
    EXPECT_EQ(m.genID(), u"7_1000"_s);
    EXPECT_EQ(m.genID(), u"7_1001"_s);
    EXPECT_EQ(m.genID(), u"7_1002"_s);
    clock.now->store(1'000'000.0 + 1);
    EXPECT_EQ(m.genID(), u"7_1100"_s) << "the clock takes over again once it has moved on";
    clock.now->store(1'000'000.0); // the wall clock stepped back
    // The time alone would give 1000 again, so the count goes on from the last identifier, 1100.
    EXPECT_EQ(m.genID(), u"7_1101"_s);
    m.setCourseCreateTs(1'000'000.0 - 5, 0, 0); // another course starts its own count
    EXPECT_EQ(m.genID(), u"7_500"_s);

    // Many threads at one frozen moment still get distinct identifiers.
    QSet<QString> seen;
    std::mutex seenMutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                // Called outside the lock, so the threads really compete inside genID; the mutex
                // guards only the set.
                const QString id = m.genID();
                std::lock_guard lock(seenMutex);
                seen.insert(id);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(seen.size(), 2000);
}

TEST(CourseClock, StandsStillWhenStoppedAndRunsWithTheWallClock)
{
    ZebWbVectorManager m;
    FakeClock clock;
    m.setClock(clock.fn());
    EXPECT_EQ(m.genTs(), 0);

    // The reading is the second argument minus the third: 1090 - 1000 = 90.
    m.setCourseCreateTs(0, 1000 + 90, 1000);
    clock.now->store(5000);
    EXPECT_EQ(m.genTs(), 90) << "a stopped clock keeps its reading";

    clock.now->store(1000);
    m.setIsRunning(true);
    clock.now->store(1005);
    // 90 plus the 5 seconds run since 1000.
    EXPECT_EQ(m.genTs(), 95);
    clock.now->store(1005.25);
    EXPECT_EQ(m.genTs(), 95.25);

    m.setIsRunning(false);
    m.setCourseCreateTs(0, 1005.25 + 95.25, 1005.25);
    clock.now->store(9999);
    EXPECT_EQ(m.genTs(), 95.25);
    m.clear();
    EXPECT_EQ(m.genTs(), 0);
}

TEST(CourseClock, CoordinateShifts)
{
    ZebWbVecPoint p(u"cursor"_s);
    p.x = -0.5;
    p.y = 0.25;
    ZebWbVectorManager::coordinateSystemTransFromPC(p);
    EXPECT_EQ(p.x, 0);
    // Both axes move by 0.5, in place.
    EXPECT_EQ(p.y, 0.75);
    ZebWbVectorManager::coordinateSystemTransToPC(p);
    EXPECT_EQ(p.x, -0.5);
    EXPECT_EQ(p.y, 0.25);
}
