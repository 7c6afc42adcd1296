/*
 * Registers thread pools in a mutex-guarded set so that one call can stop them together. A pool
 * joins in its constructor and leaves in its destructor; stopAll raises the flag, drops queued
 * tasks, then waits, holding the mutex throughout so that no pool can leave the set meanwhile.
 */
#include "Board/DrawingPool.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> g_stopped{false};

// Made once and never destroyed: an exit handler may stop the pools after the program's
// other statics are gone.
struct PoolSet {
    std::mutex mutex;
    std::vector<DrawingPool *> pools;
};

PoolSet &poolSet()
{
    static PoolSet *const set = new PoolSet;
    return *set;
}

} // namespace

DrawingPool::DrawingPool()
{
    PoolSet &set = poolSet();
    std::lock_guard lock(set.mutex);
    set.pools.push_back(this);
}

DrawingPool::~DrawingPool()
{
    waitForDone();
    PoolSet &set = poolSet();
    std::lock_guard lock(set.mutex);
    set.pools.erase(std::find(set.pools.begin(), set.pools.end(), this));
}

bool DrawingPool::stopped() { return g_stopped.load(std::memory_order_relaxed); }

bool DrawingPool::stopAll(std::chrono::milliseconds bound)
{
    using Clock = std::chrono::steady_clock;
    g_stopped = true;
    const Clock::time_point deadline = Clock::now() + bound;
    PoolSet &set = poolSet();
    std::lock_guard lock(set.mutex);
    for (DrawingPool *pool : set.pools)
        pool->clear();
    bool done = true;
    for (DrawingPool *pool : set.pools) {
        // The pools share one deadline: with a bound of 200 ms, a first wait of 150 leaves 50 for
        // the next. The clamp to 0 matters, as a negative time would wait without limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The wait stands first so that it runs even after an earlier pool timed out.
        done = pool->waitForDone(int(std::max<qint64>(0, left.count()))) && done;
    }
    return done;
}
