#pragma once

#include <QString>

#include <algorithm>
#include <cmath>

// The live clock of a course: the live time lived before the current run plus the current
// run, in seconds. It runs only while the live is published; a pause adds the run to what
// was lived, so a resume goes on from there and the clock never goes back.
struct LiveClock {
    double lived = 0;       // seconds lived before the current run
    bool isRunning = false; // a run is under way
    double since = 0;       // when the current run began (seconds since 1970)

    bool running() const { return isRunning; }
    double elapsed(double now) const { return lived + (isRunning ? std::max(0.0, now - since) : 0.0); }
    // A run begins; a clock already running goes on.
    void start(double now)
    {
        if (isRunning)
            return;
        isRunning = true;
        since = now;
    }
    void pause(double now)
    {
        lived = elapsed(now);
        isRunning = false;
        since = 0;
    }
    void reset()
    {
        lived = 0;
        isRunning = false;
        since = 0;
    }
    // The service's count of the live time: the clock shows at least that much, and is never
    // set back by it.
    void atLeast(double seconds, double now)
    {
        const double shown = elapsed(now);
        if (seconds > shown)
            lived += seconds - shown;
    }
    friend bool operator==(const LiveClock &, const LiveClock &) = default;
};

// The wait before the next attempt to publish again after the server went away: doubling
// from `firstMs`, never more than `capMs`.
inline int reconnectDelayMs(int attempt, int firstMs, int capMs)
{
    long long delay = std::max(1, firstMs);
    for (int i = 0; i < attempt && delay < capMs; ++i)
        delay *= 2;
    return int(std::min<long long>(delay, capMs));
}
