#include "WebSocketTestKit.h"
#include "Common/ZNNotificationNames.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace WebSocketTestKit;
using Answer = FakeCourseService::Answer;

namespace {

// What happened, in order: the connection's own notifications and the ends of the requests.
struct Events {
    QStringList list;
    QObject owner;

    Events()
    {
        for (const QString &name : QStringList{ZNNotificationDidOpen, ZNNotificationDidCloseWithCode}) {
            NotificationCenter::defaultCenter().addObserver(&owner, name, [this, name](const QVariantMap &) {
                list.append(name == ZNNotificationDidOpen ? QStringLiteral("opened") : QStringLiteral("closed"));
            });
        }
    }
    ~Events() { NotificationCenter::defaultCenter().removeObserver(&owner); }
    int count(const QString &event) const { return int(list.count(event)); }
};

// How one request ended, and how often.
struct Outcome {
    int completed = 0;
    int failed = 0; // through the time-out block
    bool success = false;
};

ZNRequestItem makeItem(const QString &command, const std::shared_ptr<Outcome> &outcome, Events *events = nullptr,
                       const QString &name = QString())
{
    return ZNRequestItem::initWithCommand(
        command, QVariantMap(),
        [outcome, events, name](const ZNRequestItem &, bool success, const QVariantMap &) {
            ++outcome->completed;
            outcome->success = success;
            if (events)
                events->list.append(name + QStringLiteral(" answered"));
        },
        [outcome, events, name](const ZNRequestItem &) {
            ++outcome->failed;
            if (events)
                events->list.append(name + QStringLiteral(" failed"));
        });
}

// A request answered on `mgr`'s current connection: every message the service sent before it
// has been handled.
bool roundTrip(ZNWebSocketMgr &mgr)
{
    auto marker = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("Test.Marker"), marker));
    return TestEnv::waitFor([&] { return marker->completed + marker->failed > 0; }) && marker->completed == 1;
}

const QString kHeld = QStringLiteral("Room.Get.Held");

} // namespace

// A request sent on a connection that then ends fails when it ends, before the connection is
// open again, instead of waiting for a time-out that could only come after the reopening: the
// time-out here is far longer than the test. It ends once: an answer to it that still arrives
// is only logged, and the reopened connection answers new requests.
TEST(WebSocketClose, ARequestOnAConnectionThatEndsFailsAtTheEndOnce)
{
    struct Case {
        const char *name;
        std::function<void(FakeCourseService &, ZNWebSocketMgr &)> end;
        std::function<void(FakeCourseService &, ZNWebSocketMgr &)> reopen; // none: reopens by itself
        bool announced; // the end is announced as a closed connection
    };
    const Case cases[] = {
        {"dropped by the service", [](FakeCourseService &s, ZNWebSocketMgr &) { s.dropConnections(); }, {}, true},
        {"closed by the service",
         [](FakeCourseService &s, ZNWebSocketMgr &) { s.closeConnections(QWebSocketProtocol::CloseCodeGoingAway); },
         {}, true},
        {"found dead by the heartbeat", [](FakeCourseService &s, ZNWebSocketMgr &) { s.setAnswerPings(false); },
         [](FakeCourseService &s, ZNWebSocketMgr &) { s.setAnswerPings(true); }, true},
        {"closed by the client", [](FakeCourseService &, ZNWebSocketMgr &m) { m.close(); },
         [](FakeCourseService &, ZNWebSocketMgr &m) { m.reconnect(); }, false},
        {"reopened by the client", [](FakeCourseService &, ZNWebSocketMgr &m) { m.reconnect(); }, {}, false},
    };
    // Each case on its own, so that one that fails leaves the others to run.
    const auto run = [](const Case &c) {
        SCOPED_TRACE(c.name);
        FakeCourseService service;
        ASSERT_TRUE(service.listen());
        service.setAnswer(kHeld, Answer{0, QJsonObject(), QString(), 0, true, false, {}});
        ZNWebSocketMgr mgr;
        ZNWebSocketMgr::Timings t = fastTimings();
        t.heartbeatMs = 50;
        t.requestTimeoutMs = 600000; // never within the test
        ASSERT_TRUE(connectTo(mgr, service, t));
        Events events;
        auto held = std::make_shared<Outcome>();
        const ZNRequestItem item = makeItem(kHeld, held, &events, QStringLiteral("held"));
        mgr.sendRequestItem(item);
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kHeld) == 1; }));
        ASSERT_EQ(mgr.pendingRequestCount(), 1);

        c.end(service, mgr);
        ASSERT_TRUE(TestEnv::waitFor([&] { return held->failed == 1; })) << qPrintable(events.list.join(u' '));
        EXPECT_EQ(mgr.pendingRequestCount(), 0);
        if (c.reopen)
            c.reopen(service, mgr);
        ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen() && events.count(QStringLiteral("opened")) == 1; }))
            << qPrintable(events.list.join(u' '));
        const QStringList expected = c.announced
            ? QStringList{QStringLiteral("closed"), QStringLiteral("held failed"), QStringLiteral("opened")}
            : QStringList{QStringLiteral("held failed"), QStringLiteral("opened")};
        EXPECT_EQ(events.list, expected);

        // The service answers the old request after all, on the new connection.
        service.sendText(QStringLiteral("{\"C\":\"%1\",\"s\":\"%2\",\"v\":{\"ret\":0,\"data\":{}}}")
                             .arg(kHeld)
                             .arg(item.timestamp()));
        ASSERT_TRUE(roundTrip(mgr));
        EXPECT_EQ(held->completed, 0);
        EXPECT_EQ(held->failed, 1);
        mgr.close();
    };
    for (const Case &c : cases)
        run(c);
}

// The time-out of a request that failed when its connection ended passes later without ending
// it again.
TEST(WebSocketClose, TheTimeOutOfARequestThatFailedAtTheEndPassesWithoutEndingItAgain)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    service.setAnswer(kHeld, Answer{0, QJsonObject(), QString(), 0, true, false, {}});
    ZNWebSocketMgr mgr;
    ZNWebSocketMgr::Timings t = fastTimings();
    t.requestTimeoutMs = 500;
    ASSERT_TRUE(connectTo(mgr, service, t));
    Events events;
    auto held = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(kHeld, held, &events, QStringLiteral("held")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kHeld) == 1; }));
    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([&] { return held->failed == 1 && mgr.isOpen(); }));
    EXPECT_LT(events.list.indexOf(QStringLiteral("held failed")), events.list.indexOf(QStringLiteral("opened")))
        << qPrintable(events.list.join(u' '));

    // A request sent later with the same time-out ends by it: the earlier deadline has passed.
    auto later = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(kHeld, later));
    ASSERT_TRUE(TestEnv::waitFor([&] { return later->failed == 1; }));
    EXPECT_EQ(held->failed, 1);
    EXPECT_EQ(held->completed, 0);
    EXPECT_EQ(mgr.pendingRequestCount(), 0);
}

// A request parked until the session is refreshed was not sent on the connection that ended:
// it keeps waiting, and goes out on the reopened connection once the session is refreshed there.
TEST(WebSocketClose, AParkedRequestWaitsForTheSessionAcrossTheEnd)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    Answer expired;
    expired.ret = 1001;
    const QString command = QStringLiteral("Course.Get.Info");
    service.setAnswers(command, {expired, Answer()});
    ZNWebSocketMgr mgr;
    ZNWebSocketMgr::Timings t = fastTimings();
    t.requestTimeoutMs = 600000;
    t.parkedRequestTimeoutMs = 600000;
    ASSERT_TRUE(connectTo(mgr, service, t));
    auto parked = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(command, parked));
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.parkedRequestCount() == 1; }));

    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen() && service.connectionCount() == 2; }));
    ASSERT_TRUE(roundTrip(mgr));
    EXPECT_EQ(parked->completed + parked->failed, 0);
    EXPECT_EQ(mgr.parkedRequestCount(), 1);

    auto session = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("User.Post.Session"), session));
    ASSERT_TRUE(TestEnv::waitFor([&] { return parked->completed == 1; }));
    EXPECT_TRUE(parked->success);
    EXPECT_EQ(parked->failed, 0);
    const auto sent = service.requests(command);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].connection, 2);
}

// An answer the connection delivered just before it ended still counts, although a large one is
// still being read when the end is seen: the request is answered, not failed.
TEST(WebSocketClose, AnAnswerDeliveredBeforeTheEndStillCounts)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    const QString command = QStringLiteral("Room.Get.List");
    const QString text(1024 * 1024, QLatin1Char('x')); // read on a worker
    service.setHandler(command, [&](const FakeCourseService::Request &request) -> std::optional<Answer> {
        service.sendText(QStringLiteral("{\"C\":\"%1\",\"s\":\"%2\",\"v\":{\"ret\":0,\"data\":{\"text\":\"%3\"}}}")
                             .arg(command, request.identifier, text));
        service.closeConnections();
        return std::nullopt;
    });
    ZNWebSocketMgr mgr;
    ZNWebSocketMgr::Timings t = fastTimings();
    t.requestTimeoutMs = 600000;
    ASSERT_TRUE(connectTo(mgr, service, t));
    auto outcome = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(command, outcome));
    ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->completed + outcome->failed > 0; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen() && service.connectionCount() == 2; }));
    ASSERT_TRUE(roundTrip(mgr));
    EXPECT_EQ(outcome->completed, 1);
    EXPECT_TRUE(outcome->success);
    EXPECT_EQ(outcome->failed, 0);
}
