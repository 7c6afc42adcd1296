#include "WebSocketProxy.h"
#include "WebSocketTestKit.h"
#include "Log/ZNFileLog.h"
#include "Common/ZNNotificationNames.h"

#include <QFile>
#include <QJsonArray>
#include <QTimer>

#include <functional>

#include <gtest/gtest.h>

// These tests read the file log, which the library writes to through the message handler.
static testing::Environment *const kLogRouting =
    testing::AddGlobalTestEnvironment(new WebSocketTestKit::FileLogRouting);

using namespace WebSocketTestKit;
using Security = FakeCourseService::Security;

namespace {

const QStringList kConnectionNotifications{ZNNotificationDidOpen, ZNNotificationDidFailWithError,
                                           ZNNotificationDidAutoReconnectFailed, ZNNotificationDidCloseWithCode,
                                           ZNNotificationReachabilityStatusChange};

class WebSocketOpen : public ::testing::TestWithParam<Security>
{
};

} // namespace

// The connection counts as open only once the first "PING" is answered with "PONG", is
// announced once, and then keeps sending "PING" on the heartbeat; answered, the heartbeat
// keeps that one connection for as long as it runs.
TEST_P(WebSocketOpen, OpensOnFirstPongOnlyAndKeepsTheHeartbeat)
{
    FakeCourseService service(GetParam());
    ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
    service.setAnswerPings(false);
    NotificationRecorder seen(kConnectionNotifications);
    ZNWebSocketMgr mgr;
    // While the test holds the first "PONG" back, the heartbeat is long, so that the waiting
    // connection is not dropped as silent; the connection opens with a short one.
    startConnecting(mgr, service);
    ZNWebSocketMgr::Timings t = fastTimings();
    t.heartbeatMs = 100;

    ASSERT_TRUE(TestEnv::waitFor([&] { return service.pingCount() == 1; }));
    EXPECT_FALSE(mgr.isOpen());
    EXPECT_FALSE(mgr.isClosed());
    // Each text the manager rejects leaves a line in the log; both lines mean both texts
    // have been handled.
    const auto rejected = [] {
        ZNFileLog::standard().synchronizeFile();
        QFile f(ZNFileLog::standard().logFilePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll().count("websocket parse json error!") : qsizetype(-1);
    };
    const qsizetype rejectedBefore = rejected();
    service.sendText(QStringLiteral("\"PONG\"")); // quoted: neither JSON object nor heartbeat answer
    service.sendText(QStringLiteral("PONG "));
    ASSERT_TRUE(TestEnv::waitFor([&] { return rejected() == rejectedBefore + 2; }));
    EXPECT_FALSE(mgr.isOpen());
    EXPECT_EQ(seen.count(ZNNotificationDidOpen), 0);
    EXPECT_EQ(service.pingCount(), 1) << "no heartbeat before the connection is open";

    mgr.setTimings(t);
    service.setAnswerPings(true);
    service.sendText(QStringLiteral("PONG"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
    service.sendText(QStringLiteral("PONG"));
    // Many times the two heartbeats a silent connection is given.
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.pingCount() >= 8; })) << "heartbeat";
    EXPECT_EQ(seen.count(ZNNotificationDidOpen), 1);
    EXPECT_EQ(seen.count(ZNNotificationDidCloseWithCode), 0);
    EXPECT_EQ(mgr.retryTimes(), 0u);
    EXPECT_EQ(service.connectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketOpen, ::testing::Values(Security::Plain, Security::Tls));

TEST(WebSocketConnection, UntrustedCertificateNeverOpens)
{
    FakeCourseService service(Security::Tls);
    ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
    NotificationRecorder seen(kConnectionNotifications);
    ZNWebSocketMgr mgr;
    mgr.setTimings(fastTimings());
    mgr.setApiServerUrl(service.url()); // no test CA: the system's CAs do not know it
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationDidFailWithError) == 1; }));
    EXPECT_FALSE(mgr.isOpen());
    EXPECT_EQ(service.pingCount(), 0);
    mgr.close();
}

// Failures retry at once (when started by a plain reconnect), then after the first, second
// and looping delays; a reachable network report after a loss reopens.
TEST(WebSocketConnection, ReconnectScheduleNotificationsAndNetworkLoss)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    service.setRefuseConnections(true);
    NotificationRecorder seen(kConnectionNotifications);
    ZNWebSocketMgr mgr;
    mgr.setTimings(fastTimings());
    mgr.setApiServerUrl(service.url());

    // The first report opens through an automatic reconnect, which already counts one retry.
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWWAN);
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationDidAutoReconnectFailed) >= 3; })) << qPrintable(seen.names().join(QLatin1Char(' ')));
    mgr.stopAutoReconnect();
    const QStringList expected{ZNNotificationReachabilityStatusChange,
                               ZNNotificationDidAutoReconnectFailed, // failure of the very first connection
                               ZNNotificationDidFailWithError,       // failure at retry 1, then 5 s
                               ZNNotificationDidAutoReconnectFailed, // 15 s retry failed: every loop retry announces
                               ZNNotificationDidAutoReconnectFailed};
    EXPECT_EQ(seen.names().mid(0, expected.size()), expected);
    EXPECT_EQ(seen.last(ZNNotificationDidFailWithError).value(ZNNotificationKey_Msg).toString().isEmpty(), false);

    service.setRefuseConnections(false);
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
    EXPECT_EQ(mgr.retryTimes(), 0u);

    // Losing the network closes at once and stops retrying; reachable again reopens.
    seen.clear();
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusNotReachable);
    EXPECT_TRUE(mgr.isClosed());
    EXPECT_FALSE(mgr.isNetworkEnable());
    EXPECT_EQ(seen.names(), QStringList({ZNNotificationReachabilityStatusChange, ZNNotificationDidAutoReconnectFailed}));
    EXPECT_EQ(seen.last(ZNNotificationReachabilityStatusChange).value(WNNetworkNotificationKey_Status).toInt(), 0);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.clientCount() == 0; }));
    TestEnv::waitPast(100); // the retry timers would have fired
    EXPECT_EQ(service.connectionCount(), 1);
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusUnknown);
    EXPECT_FALSE(mgr.isNetworkEnable());
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
    EXPECT_EQ(service.connectionCount(), 2);
}

// A peer that closes (with or without a reason) or drops the connection is reconnected at once.
TEST(WebSocketConnection, PeerCloseAndDropReconnect)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    ZNWebSocketMgr mgr;
    ASSERT_TRUE(connectTo(mgr, service));
    NotificationRecorder seen(kConnectionNotifications);

    service.closeConnections(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("maintenance"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationDidOpen) == 1; }));
    const QVariantMap withReason = seen.last(ZNNotificationDidCloseWithCode);
    EXPECT_EQ(withReason.value(QStringLiteral("code")).toInt(), 1001);
    EXPECT_EQ(withReason.value(QStringLiteral("reason")).toString(), QStringLiteral("maintenance"));
    EXPECT_TRUE(withReason.value(QStringLiteral("wasClean")).toBool());

    service.closeConnections(QWebSocketProtocol::CloseCodeNormal);
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationDidOpen) == 2; }));
    EXPECT_EQ(seen.last(ZNNotificationDidCloseWithCode).keys(), QStringList({QStringLiteral("code")}));

    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationDidOpen) == 3; }));
    EXPECT_EQ(service.connectionCount(), 4);
    EXPECT_TRUE(mgr.isOpen());
}

// A failure that meets the reconnect guard still leaves a reconnect for the end of the guard
// window (run with the real 1.5 s guard).
TEST(WebSocketConnection, FailureInsideTheReconnectGuardStillReconnects)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    service.setRefuseConnections(true);
    ZNWebSocketMgr mgr;
    ZNWebSocketMgr::Timings t = fastTimings();
    t.reconnectGuardMs = 1500;
    mgr.setTimings(t);
    mgr.setApiServerUrl(service.url());
    mgr.reconnect(); // a plain reconnect: retryTimes stays 0
    mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi); // still connecting: left alone
    // The failure retries at once, which the guard refuses.
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isClosed() && mgr.retryTimes() == 1; }));
    service.setRefuseConnections(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
    EXPECT_EQ(service.connectionCount(), 1);
}

// `close` keeps the retry timers: one armed before still reconnects.
TEST(WebSocketConnection, ArmedRetryStillFiresAfterClose)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    service.setRefuseConnections(true);
    NotificationRecorder seen(kConnectionNotifications);
    ZNWebSocketMgr mgr;
    ZNWebSocketMgr::Timings t = fastTimings();
    t.firstRetryMs = 300;
    startConnecting(mgr, service, t);
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationDidFailWithError) == 1; }));
    mgr.close();
    service.setRefuseConnections(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
}

// A connection that stops answering the heartbeat is dropped by the manager itself and opened
// again once the network answers, whether it went quiet after it opened (dropped as a closed
// connection) or while it was set up (failed, with the usual retries). Only a "PONG" is an
// answer: pushes that keep coming do not keep a connection whose heartbeats go unanswered.
TEST(WebSocketHeartbeat, ASilentConnectionIsDroppedAndOpenedAgainOnceTheNetworkAnswers)
{
    // How each shows that the manager gave the silent connection up by itself.
    using Dropped = std::function<bool(const NotificationRecorder &seen, const FakeCourseService &service)>;
    const Dropped closed = [](const NotificationRecorder &seen, const FakeCourseService &) {
        return seen.count(ZNNotificationDidCloseWithCode) >= 1;
    };
    const Dropped triedAgain = [](const NotificationRecorder &, const FakeCourseService &service) {
        return service.connectionCount() >= 2;
    };
    const Dropped firstFailed = [](const NotificationRecorder &seen, const FakeCourseService &) {
        return seen.count(ZNNotificationDidAutoReconnectFailed) >= 1;
    };
    struct Case {
        const char *name;
        bool network;   // the proxy swallows both ways; else the service stops answering "PING"
        bool openFirst; // goes silent once open; else before it opens
        Dropped dropped;
    };
    const Case cases[] = {
        {"the service stops answering the heartbeat, still pushing", false, true, closed},
        {"the network swallows an open connection", true, true, closed},
        {"the service never answers the first PING", false, false, triedAgain},
        {"the network swallows the handshake", true, false, firstFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeCourseService service;
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        WebSocketProxy proxy(service.url());
        ASSERT_TRUE(proxy.listen()) << qPrintable(proxy.errorString());
        NotificationRecorder seen(kConnectionNotifications);
        ZNWebSocketMgr mgr;
        ZNWebSocketMgr::Timings t = fastTimings();
        t.heartbeatMs = 50;
        mgr.setTimings(t);
        mgr.setApiServerUrl(c.network ? proxy.url() : service.url());
        if (c.openFirst) {
            mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
            ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
            seen.clear();
        }
        if (c.network)
            proxy.swallow();
        else
            service.setAnswerPings(false);
        QTimer pushes;
        QObject::connect(&pushes, &QTimer::timeout, &service,
                         [&] { service.push(QStringLiteral("Rooms.Push.Message"), QJsonArray()); });
        pushes.start(10);
        if (!c.openFirst)
            mgr.networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);

        ASSERT_TRUE(TestEnv::waitFor([&] { return c.dropped(seen, service); })) << qPrintable(seen.names().join(QLatin1Char(' ')));
        if (c.openFirst) {
            EXPECT_EQ(seen.last(ZNNotificationDidCloseWithCode).value(QStringLiteral("code")).toInt(),
                      int(QWebSocketProtocol::CloseCodeAbnormalDisconnection));
        }
        EXPECT_FALSE(mgr.isOpen());
        EXPECT_EQ(seen.count(ZNNotificationDidOpen), 0);

        if (c.network)
            proxy.pass();
        else
            service.setAnswerPings(true);
        ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
        EXPECT_EQ(seen.count(ZNNotificationDidOpen), 1) << qPrintable(seen.names().join(QLatin1Char(' ')));
        EXPECT_EQ(mgr.retryTimes(), 0u);
        mgr.close();
    }
}
