#pragma once

#include <QString>

#include <functional>

namespace testing {
class TestEventListener;
}

// Test-process set-up shared by every test program.
namespace TestEnv {

// Points ORVALIS_DATA_DIR, ORVALIS_DOWNLOAD_DIR and HOME-derived settings at a temporary
// folder of this process, before the application object exists.
void prepareProcess();

// A listener that gives every test a fresh, empty data root and download folder.
testing::TestEventListener *freshFoldersListener();

QString dataDir();
QString downloadDir();

// Folder where tests keep artifacts worth looking at (screenshots); created on demand.
QString artifactsDir();

// Whether this run must have every capability a test could otherwise skip without: scripts/test.sh
// provides them all and says so with ORVALIS_TEST_REQUIRE_ALL=1.
bool requireAllCapabilities();

// Runs the event loop until `done` is true or `timeoutMs` passes; returns `done()`.
// The default deadline is generous: it only matters when the awaited thing never comes, and
// a slow, loaded machine must not turn a late event into a failure.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 20000);

// Runs the event loop until a timer of `ms` started now has fired, then delivers what was
// posted meanwhile, some levels deep. Every timer of `ms` or less started before (a delay or
// a time-out of the code under test) has fired by then, however late a busy machine ran it,
// and so has every queued call made before: a test that shows that something did not happen
// waits with this for the timer or queued call that would have caused it, where waiting a
// fixed time could return before either was ever run. waitPast(0) is the next turns of the
// event loop.
void waitPast(int ms);

} // namespace TestEnv

// The only way a test skips: when `present` is false, the test is skipped, naming the missing
// capability, or fails where the run requires every capability. The capabilities are those of
// the desktop session: a D-Bus session bus, a Secret Service on it, a free notification
// service name on it.
#define ORVALIS_SKIP_UNLESS(present, capability)                                                   \
    do {                                                                                           \
        if (!(present)) {                                                                          \
            if (TestEnv::requireAllCapabilities())                                                 \
                FAIL() << "missing capability: " << (capability);                                  \
            else                                                                                   \
                GTEST_SKIP() << "skipped, missing capability: " << (capability)                    \
                             << " (scripts/test.sh provides it)";                                  \
        }                                                                                          \
    } while (false)
