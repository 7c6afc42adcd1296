// Billing reports over the real connection to the fake service: one request at a time, the
// re-sends after time-outs, and what a reopened connection is told.
#include "../../../ZebNetwork/WebSocketTestKit.h"
#include "Replays/Player/ZebBillingRequestManager.h"

#include <gtest/gtest.h>

using Answer = FakeCourseService::Answer;

namespace {

const QString kStart = QStringLiteral("Course.Billing.Start");
const QString kStop = QStringLiteral("Course.Billing.Stop");

class Billing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen()) << qPrintable(service.errorString());
        ZNWebSocketMgr::standard().close();
        // The real request time-out: an answer that a busy machine delivers late must not
        // count as a time-out and be sent again. Tests of the time-outs shorten it.
        ASSERT_TRUE(WebSocketTestKit::connectTo(ZNWebSocketMgr::standard(), service));
        service.clearRecords();
    }
    void TearDown() override
    {
        ZNWebSocketMgr::standard().close();
        ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
    }

    // The billing commands the service received, as "Start 7" / "Stop 9".
    QStringList billing() const
    {
        QStringList out;
        for (const auto &r : service.requests()) {
            if (r.command != kStart && r.command != kStop)
                continue;
            const QJsonObject v = r.envelope.value(QStringLiteral("v")).toObject();
            EXPECT_EQ(v.value(QStringLiteral("type")).toString(), QStringLiteral("vod"));
            out << QStringLiteral("%1 %2")
                       .arg(r.command == kStart ? QStringLiteral("Start") : QStringLiteral("Stop"))
                       .arg(v.value(QStringLiteral("roomID")).toVariant().toString());
        }
        return out;
    }

    // Requests sent from now on time out after `ms`.
    static void timeOutAfter(int ms)
    {
        ZNWebSocketMgr::Timings timings = WebSocketTestKit::fastTimings();
        timings.requestTimeoutMs = ms;
        ZNWebSocketMgr::standard().setTimings(timings);
    }
    // Short, where no answer comes.
    static constexpr int kSilentTimeoutMs = 300;
    // Where one request goes unanswered among answered ones: one time-out to wait for, yet
    // time enough for a busy machine to deliver the answers that do come.
    static constexpr int kMixedTimeoutMs = 3000;

    static Answer silent()
    {
        Answer a;
        a.noAnswer = true;
        return a;
    }

    FakeCourseService service;
};

TEST_F(Billing, StopWaitsForItsStartAndATimedOutStartGoesFirst)
{
    // The start is withheld once (it times out and is sent again), then answered.
    timeOutAfter(kMixedTimeoutMs);
    service.setAnswers(kStart, {silent(), Answer()});
    ZebBillingRequestManager manager;
    manager.addRequest(7, ZebBillingType::vod, true, StartBillingReason::rateChange);
    manager.addRequest(7, ZebBillingType::vod, false, StartBillingReason::rateChange);
    EXPECT_EQ(manager.lastBilling(), nullptr); // the stop ends the viewing at once
    EXPECT_EQ(manager.requestQueue().size(), 2);

    ASSERT_TRUE(TestEnv::waitFor([&] { return manager.requestQueue().isEmpty() && !manager.isRequesting(); }));
    EXPECT_EQ(billing(), (QStringList{QStringLiteral("Start 7"), QStringLiteral("Start 7"), QStringLiteral("Stop 7")}));

    // A stop for another room leaves the start in force.
    service.clearRecords();
    manager.addRequest(7, ZebBillingType::vod, true, StartBillingReason::rateChange);
    manager.addRequest(9, ZebBillingType::vod, false, StartBillingReason::windowClose);
    ASSERT_TRUE(TestEnv::waitFor([&] { return manager.requestQueue().isEmpty() && !manager.isRequesting(); }));
    EXPECT_EQ(billing(), (QStringList{QStringLiteral("Start 7"), QStringLiteral("Stop 9")}));
    ASSERT_TRUE(manager.lastBilling());
    EXPECT_EQ(manager.lastBilling()->roomID, 7);
}

TEST_F(Billing, ReopenedConnectionIsToldTheStartInForceAgain)
{
    ZebBillingRequestManager manager;
    manager.addRequest(7, ZebBillingType::vod, true, StartBillingReason::rateChange);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kStart) == 1 && !manager.isRequesting(); }));

    // The connection drops and reopens: the start for room 7 is sent again.
    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kStart) == 2 && !manager.isRequesting(); }));
    EXPECT_GE(service.connectionCount(), 2);
    EXPECT_EQ(service.requests(kStart).last().connection, service.connectionCount());
    // The same request, with its reason as it was (not a new report).
    ASSERT_TRUE(manager.lastBilling());
    EXPECT_EQ(manager.lastBilling()->reason, StartBillingReason::rateChange);
    EXPECT_EQ(manager.lastBilling()->retryCount, 0);
    EXPECT_TRUE(manager.requestQueue().isEmpty());
}

TEST_F(Billing, StopFailingFourTimesLeavesTheSharedConnectionOpenAndIsKept)
{
    timeOutAfter(kSilentTimeoutMs);
    service.setAnswer(kStop, silent());
    ZebBillingRequestManager manager;
    const int connectionsBefore = service.connectionCount();
    manager.addRequest(7, ZebBillingType::vod, false, StartBillingReason::windowClose);

    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kStop) == 4 && !manager.isRequesting(); }));
    TestEnv::waitPast(4 * kSilentTimeoutMs); // a fifth try would have gone out by then
    // The connection others share is untouched, and the stop waits first in the queue.
    EXPECT_EQ(service.connectionCount(), connectionsBefore);
    EXPECT_TRUE(ZNWebSocketMgr::standard().isOpen());
    EXPECT_EQ(service.requestCount(kStop), 4);
    ASSERT_EQ(manager.requestQueue().size(), 1);
    EXPECT_FALSE(manager.requestQueue().first()->isStart);

    // The next report sends it again ahead of itself; now the service has it.
    timeOutAfter(WebSocketTestKit::fastTimings().requestTimeoutMs);
    service.setAnswer(kStop, Answer());
    manager.addRequest(8, ZebBillingType::vod, true, StartBillingReason::rateChange);
    ASSERT_TRUE(TestEnv::waitFor([&] { return manager.requestQueue().isEmpty() && !manager.isRequesting(); }));
    EXPECT_EQ(billing().mid(4), (QStringList{QStringLiteral("Stop 7"), QStringLiteral("Start 8")}));
    EXPECT_EQ(service.connectionCount(), connectionsBefore);
}

TEST_F(Billing, ReportsMadeOfflineAreSentAfterTheReconnect)
{
    ZebBillingRequestManager manager;
    manager.addRequest(7, ZebBillingType::vod, true, StartBillingReason::rateChange);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kStart) == 1 && !manager.isRequesting(); }));

    // Offline: the viewing of room 7 ends and one of room 9 begins.
    service.setRefuseConnections(true);
    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([] { return !ZNWebSocketMgr::standard().isOpen(); }));
    manager.addRequest(7, ZebBillingType::vod, false, StartBillingReason::windowClose);
    manager.addRequest(9, ZebBillingType::vod, true, StartBillingReason::rateChange);
    // Offline the reports wait: the refused reconnects meanwhile drop neither.
    TestEnv::waitPast(3 * WebSocketTestKit::fastTimings().loopRetryMs);
    EXPECT_EQ(manager.requestQueue().size(), 2);

    service.setRefuseConnections(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return manager.requestQueue().isEmpty() && !manager.isRequesting(); }));
    EXPECT_EQ(billing(), (QStringList{QStringLiteral("Start 7"), QStringLiteral("Stop 7"), QStringLiteral("Start 9")}));
    EXPECT_EQ(service.requests(kStop).last().connection, service.connectionCount());
}

TEST_F(Billing, StartThatAlwaysTimesOutKeepsBeingSent)
{
    timeOutAfter(kSilentTimeoutMs);
    service.setAnswer(kStart, silent());
    ZebBillingRequestManager manager;
    manager.addRequest(7, ZebBillingType::vod, true, StartBillingReason::rateChange);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kStart) >= 6; }));
    EXPECT_EQ(service.requestCount(kStop), 0);
    EXPECT_EQ(manager.requestQueue().size(), 1);
    EXPECT_EQ(manager.requestQueue().first()->retryCount, 3);
    EXPECT_EQ(manager.requestQueue().first()->reason, StartBillingReason::retry);
}

} // namespace
