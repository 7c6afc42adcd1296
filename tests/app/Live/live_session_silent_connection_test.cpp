// The connection to the service goes silent while the teacher is live: the network keeps it
// open and passes nothing, for longer than two heartbeats (90 s against the 30-s heartbeat;
// here the heartbeat is short, so it takes a moment). The teacher stops the live meanwhile.
// The connection manager notices the silence by itself, drops the connection and, once the
// network answers again, opens a new one, over which the stop reaches the service.

#include "LiveSessionNetworkTestKit.h"

#include <gtest/gtest.h>

namespace {

TEST_F(LiveSessionOverANetwork, AStopGivenWhileTheConnectionIsSilentReachesTheServiceOverANewOne)
{
    ZNWebSocketMgr &mgr = ZNWebSocketMgr::standard();
    ZNWebSocketMgr::Timings timings = WebSocketTestKit::fastTimings();
    timings.heartbeatMs = 500;
    timings.requestTimeoutMs = 300;
    mgr.close();
    ASSERT_TRUE(WebSocketTestKit::connectToUrl(mgr, proxy->url(), timings));
    open(rtmp.publishUrl(QStringLiteral("s9057")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    const int connectionBefore = service.connectionCount();

    proxy->swallow();
    QAction *stop = menuItem(QStringLiteral("停止直播"));
    ASSERT_TRUE(stop);
    stop->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return liveCommandHeld(3); }));
    clock += 90;
    // Nothing closes the connection but the manager's own heartbeat.
    ASSERT_TRUE(TestEnv::waitFor([&] { return !mgr.isOpen(); })) << "the silent connection was never dropped";
    proxy->pass();

    EXPECT_TRUE(TestEnv::waitFor([&] { return roomCommand == 3; }, 10000)) << room();
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(roomCommand, 3) << room();
    EXPECT_FALSE(windowPublishes());
    QList<int> stopConnections;
    for (const auto &r : service.requests(QStringLiteral("Course.Play.Live"))) {
        if (r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == 3)
            stopConnections << r.connection;
    }
    ASSERT_FALSE(stopConnections.isEmpty()) << room();
    EXPECT_GT(stopConnections.last(), connectionBefore) << "the stop did not come over a new connection";
}

} // namespace
