#include "Live/Session/LiveClock.h"
#include "Kit/HoursMinutesSeconds.h"

#include <QList>
#include <QPair>

#include <gtest/gtest.h>

namespace {

enum class Act { read, start, pause, stop, service };

// One step of a live as the clock sees it, at a time in seconds, and what the clock shows then.
struct Step {
    double at;
    Act act;
    const char *shown;
    double serviceSeconds = 0; // what the service counts, for Act::service
};

void apply(LiveClock &clock, const Step &step)
{
    switch (step.act) {
    case Act::read:
        break;
    case Act::start:
        clock.start(step.at);
        break;
    case Act::pause:
        clock.pause(step.at);
        break;
    case Act::stop:
        clock.reset();
        break;
    case Act::service:
        clock.atLeast(step.serviceSeconds, step.at);
        break;
    }
}

TEST(LiveClock, ShownTimesThroughALive)
{
    struct Case {
        const char *name;
        double lived; // when the window opened
        QList<Step> steps;
    };
    const QList<Case> cases{
        {"start, pause, resume, stop",
         0,
         {{0, Act::start, "00:00:00"},
          {75, Act::read, "00:01:15"},
          {75, Act::pause, "00:01:15"},
          {140, Act::read, "00:01:15"},  // a pause does not count
          {140, Act::start, "00:01:15"}, // a resume goes on from there
          {142, Act::read, "00:01:17"},
          {150, Act::stop, "00:00:00"}}},
        {"connecting does not count: the run begins when publishing does",
         0,
         {{0, Act::read, "00:00:00"}, {10, Act::start, "00:00:00"}, {13, Act::read, "00:00:03"}}},
        {"a window opened on a course already lived",
         3725,
         {{0, Act::read, "01:02:05"}, {0, Act::start, "01:02:05"}, {5, Act::read, "01:02:10"}}},
        {"a start while running goes on",
         0,
         {{0, Act::start, "00:00:00"}, {20, Act::start, "00:00:20"}, {25, Act::read, "00:00:25"}}},
        {"the service's count moves the clock on, never back",
         0,
         {{0, Act::start, "00:00:00"},
          {10, Act::service, "00:00:10", 4},
          {10, Act::service, "00:00:30", 30},
          {12, Act::read, "00:00:32"},
          {12, Act::pause, "00:00:32"},
          {20, Act::service, "25:00:00", 90000}}},
        {"the system clock set back shows no negative run",
         0,
         {{100, Act::start, "00:00:00"}, {90, Act::read, "00:00:00"}, {101, Act::read, "00:00:01"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LiveClock clock;
        clock.lived = c.lived;
        double previous = -1;
        for (const Step &step : c.steps) {
            apply(clock, step);
            const double shown = clock.elapsed(step.at);
            EXPECT_EQ(hoursMinutesSeconds(shown), QString::fromLatin1(step.shown)) << "at " << step.at;
            if (step.act != Act::stop) {
                EXPECT_GE(shown, previous) << "never a step back, at " << step.at;
            }
            previous = step.act == Act::stop ? -1 : shown;
        }
    }
}

TEST(LiveClock, WaitsBetweenAttemptsToPublishAgain)
{
    // Doubling from the first wait, capped.
    const QList<QPair<int, int>> cases{{0, 1000}, {1, 2000}, {2, 4000}, {3, 4000}, {50, 4000}, {100000, 4000}};
    for (const auto &c : cases)
        EXPECT_EQ(reconnectDelayMs(c.first, 1000, 4000), c.second) << "attempt " << c.first;
    EXPECT_EQ(reconnectDelayMs(0, 0, 4000), 1); // never a busy loop
}

} // namespace
