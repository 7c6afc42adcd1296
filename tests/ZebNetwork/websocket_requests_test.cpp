#include "WebSocketTestKit.h"
#include "Log/ZNFileLog.h"
#include "Common/ZNNotificationNames.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

// These tests read the file log, which the library writes to through the message handler.
static testing::Environment *const kLogRouting =
    testing::AddGlobalTestEnvironment(new WebSocketTestKit::FileLogRouting);

using namespace WebSocketTestKit;
using Answer = FakeCourseService::Answer;

namespace {

const QStringList kPushNotifications{ZNNotificationPushZebMessage, ZNNotificationLogoutByOtherUser,
                                     ZNNotificationSystemUploadLog};

// Outcome of one request: how often each callable ran, and with what.
struct Outcome {
    int completed = 0;
    int timedOut = 0;
    bool success = false;
    QVariantMap message;
    qint64 identifier = 0;
    QThread *thread = nullptr;
};

ZNRequestItem makeItem(const QString &command, const std::shared_ptr<Outcome> &outcome,
                       const QVariantMap &parameters = {})
{
    return ZNRequestItem::initWithCommand(
        command, parameters,
        [outcome](const ZNRequestItem &item, bool success, const QVariantMap &message) {
            ++outcome->completed;
            outcome->success = success;
            outcome->message = message;
            outcome->identifier = item.timestamp();
            outcome->thread = QThread::currentThread();
        },
        [outcome](const ZNRequestItem &item) {
            ++outcome->timedOut;
            outcome->identifier = item.timestamp();
        });
}

QString allLogText()
{
    ZNFileLog::standard().synchronizeFile();
    QString text;
    const QString dir = ZNFileLog::standard().logDirPath();
    for (const QString &name : QDir(dir).entryList(QDir::Files)) {
        QFile f(dir + QLatin1Char('/') + name);
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

class WebSocketRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(connectTo(mgr, service));
    }

    FakeCourseService service;
    ZNWebSocketMgr mgr;
};

} // namespace

TEST_F(WebSocketRequests, AnswersMatchByIdentifierAsTextOrNumber)
{
    struct Case {
        bool identifierAsNumber;
        qint64 ret;
    };
    // 2^32 is a failure code like any other: it must not be cut down to 0 on the way.
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{false, 7}, Case{true, 2}, Case{false, 4294967296},
                         Case{true, -4294967296}}) {
        SCOPED_TRACE(QStringLiteral("number=%1 ret=%2").arg(c.identifierAsNumber).arg(c.ret).toStdString());
        Answer a;
        a.ret = c.ret;
        a.err = c.ret ? QStringLiteral("refused") : QString();
        a.data = QJsonArray{1, 2};
        a.identifierAsNumber = c.identifierAsNumber;
        service.setAnswer(QStringLiteral("Course.Get.Row"), a);
        auto outcome = std::make_shared<Outcome>();
        const ZNRequestItem item = makeItem(QStringLiteral("Course.Get.Row"), outcome);
        mgr.sendRequestItem(item);
        ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->completed == 1; }));
        EXPECT_EQ(service.requests().last().text, item.jsonString());
        EXPECT_EQ(outcome->identifier, item.timestamp());
        EXPECT_EQ(outcome->success, c.ret == 0);
        const QVariantMap v = outcome->message.value(QStringLiteral("v")).toMap();
        EXPECT_EQ(v.value(QStringLiteral("ret")).toLongLong(), c.ret);
        EXPECT_EQ(v.value(QStringLiteral("data")).toList().size(), 2);
        EXPECT_EQ(outcome->message.value(QStringLiteral("C")).toString(), QStringLiteral("Course.Get.Row"));
        EXPECT_EQ(outcome->timedOut, 0);
    }
    EXPECT_EQ(mgr.pendingRequestCount(), 0);
}

// The result code as the service writes it, byte for byte: only 0 (as a number or an
// integer text) or an absent code is a success; a code that cannot be read as a 64-bit
// integer fails its request, and the log names the command without the answer's data.
TEST_F(WebSocketRequests, ResultCodesThatCannotBeReadFailTheirRequest)
{
    struct Case {
        const char *v; // the answer's "v" as sent; nullptr leaves "v" out
        bool success;
    };
    const Case cases[] = {
        {R"({"ret":0,"data":{"k":"data-71c3"}})", true},
        {R"({"ret":1,"data":{"k":"data-71c3"}})", false},
        {R"({"ret":-1,"data":{"k":"data-71c3"}})", false},
        {R"({"ret":4294967296,"data":{"k":"data-71c3"}})", false},
        {R"({"ret":9223372036854775808,"data":{"k":"data-71c3"}})", false},
        {R"({"ret":18446744073709551616,"data":{"k":"data-71c3"}})", false},
        {R"({"ret":1e300,"data":{"k":"data-71c3"}})", false},
        {R"({"ret":"0","data":{"k":"data-71c3"}})", true},
        {R"({"ret":"abc","data":{"k":"data-71c3"}})", false},
        {R"({"ret":null,"data":{"k":"data-71c3"}})", false},
        {R"({"ret":0.5,"data":{"k":"data-71c3"}})", false},
        {R"({"ret":true,"data":{"k":"data-71c3"}})", false},
        {R"({"data":{"k":"data-71c3"}})", true},
        {nullptr, true},
        {R"("data-71c3")", false},
    };
    const QString command = QStringLiteral("Course.Get.Code");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.v ? c.v : "no v");
        service.setHandler(command, [&](const FakeCourseService::Request &request) -> std::optional<Answer> {
            QString text = QStringLiteral("{\"C\":\"%1\",\"s\":\"%2\"").arg(command, request.identifier);
            if (c.v)
                text += QStringLiteral(",\"v\":") + QString::fromUtf8(c.v);
            service.sendText(text + QLatin1Char('}'));
            return std::nullopt;
        });
        auto outcome = std::make_shared<Outcome>();
        mgr.sendRequestItem(makeItem(command, outcome));
        ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->completed == 1; }));
        EXPECT_EQ(outcome->success, c.success);
        EXPECT_EQ(outcome->timedOut, 0);
        const QString log = allLogText();
        const QString logged = QStringLiteral("请求异常 %1 s=%2").arg(command).arg(outcome->identifier);
        EXPECT_EQ(log.contains(logged), !c.success);
        EXPECT_FALSE(log.contains(QStringLiteral("data-71c3")));
    }
    EXPECT_EQ(mgr.pendingRequestCount(), 0);
    EXPECT_TRUE(mgr.isOpen());
}

// A request without answer ends by its time-out once; the late answer is only logged, and
// no request text ever reaches the log.
TEST_F(WebSocketRequests, TimeOutOnceLateAnswerOnlyLoggedAndNoRequestTextInTheLog)
{
    ZNWebSocketMgr::Timings t = fastTimings();
    t.requestTimeoutMs = 80;
    mgr.setTimings(t);
    Answer late;
    late.delayMs = 400;
    service.setAnswer(QStringLiteral("Slow.Command"), late);
    auto outcome = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("Slow.Command"), outcome,
                                 {{QStringLiteral("password"), QStringLiteral("pw-4e1d-secret")}}));
    ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->timedOut == 1; }));
    EXPECT_EQ(mgr.pendingRequestCount(), 0);
    // The late answer arrives, and is only logged.
    ASSERT_TRUE(TestEnv::waitFor([] { return allLogText().contains(QStringLiteral("### WebSocket Timeout ### Slow.Command")); }));
    EXPECT_EQ(outcome->completed, 0);
    EXPECT_EQ(outcome->timedOut, 1);
    const QString log = allLogText();
    EXPECT_TRUE(log.contains(QStringLiteral("### WebSocket Timeout ### Slow.Command")));
    EXPECT_TRUE(log.contains(QStringLiteral("TIMEOUT %1 Slow.Command").arg(outcome->identifier)));
    EXPECT_FALSE(log.contains(QStringLiteral("pw-4e1d-secret")));
    EXPECT_TRUE(mgr.isOpen());
}

// An expired session parks the request; a successful session refresh sends the very same
// text again, a refused one sends nothing, and parked requests end by time-out when asked
// to or when no session refresh comes in time.
TEST_F(WebSocketRequests, ExpiredSessionParksUntilSessionRefresh)
{
    Answer expired;
    expired.ret = 1001;
    service.setAnswers(QStringLiteral("Course.Get.Info"), {expired, Answer()});
    auto info = std::make_shared<Outcome>();
    const ZNRequestItem item = makeItem(QStringLiteral("Course.Get.Info"), info);
    mgr.sendRequestItem(item);
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.parkedRequestCount() == 1; }));
    EXPECT_EQ(info->completed + info->timedOut, 0);

    auto session = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("User.Post.Session"), session));
    ASSERT_TRUE(TestEnv::waitFor([&] { return info->completed == 1; }));
    EXPECT_TRUE(info->success);
    EXPECT_EQ(session->completed, 1);
    const auto sent = service.requests(QStringLiteral("Course.Get.Info"));
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].text, sent[0].text);
    EXPECT_EQ(sent[1].identifier, QString::number(item.timestamp()));
    EXPECT_EQ(mgr.parkedRequestCount(), 0);

    // Refused refresh: the session's own completion fails, nothing is re-sent.
    service.setAnswer(QStringLiteral("Course.Get.Info"), expired);
    Answer refused;
    refused.ret = 1000;
    service.setAnswer(QStringLiteral("User.Post.Session"), refused);
    auto parked = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("Course.Get.Info"), parked));
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.parkedRequestCount() == 1; }));
    auto refusedSession = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("User.Post.Session"), refusedSession));
    ASSERT_TRUE(TestEnv::waitFor([&] { return refusedSession->completed == 1; }));
    EXPECT_FALSE(refusedSession->success);
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 3);
    EXPECT_EQ(mgr.parkedRequestCount(), 1);

    mgr.endParkedRequests();
    EXPECT_EQ(parked->timedOut, 0) << "ended queued, not inside the call";
    ASSERT_TRUE(TestEnv::waitFor([&] { return parked->timedOut == 1; }));
    EXPECT_EQ(parked->completed, 0);
    EXPECT_EQ(mgr.parkedRequestCount(), 0);

    // No session refresh ever comes: the parked request ends by its time-out, once, and a
    // later refresh sends nothing again.
    ZNWebSocketMgr::Timings t = fastTimings();
    t.parkedRequestTimeoutMs = 150;
    mgr.setTimings(t);
    auto forgotten = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("Course.Get.Info"), forgotten));
    ASSERT_TRUE(TestEnv::waitFor([&] { return forgotten->timedOut == 1; }));
    EXPECT_EQ(forgotten->completed, 0);
    EXPECT_EQ(mgr.parkedRequestCount(), 0);
    EXPECT_TRUE(allLogText().contains(
        QStringLiteral("TIMEOUT (no session) %1 Course.Get.Info").arg(forgotten->identifier)));
    service.setAnswer(QStringLiteral("User.Post.Session"), Answer());
    auto lateSession = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("User.Post.Session"), lateSession));
    ASSERT_TRUE(TestEnv::waitFor([&] { return lateSession->completed == 1; }));
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 4);
    EXPECT_EQ(forgotten->timedOut + forgotten->completed, 1);
}

TEST_F(WebSocketRequests, PushesArePostedWholeAndOtherDeviceLoginIsDropped)
{
    NotificationRecorder seen(kPushNotifications);
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("Rooms.Push.Message"), ZNNotificationPushZebMessage},
        {QStringLiteral("User.OtherDevice.Logout"), ZNNotificationLogoutByOtherUser},
        {QStringLiteral("System.Upload.Log"), ZNNotificationSystemUploadLog},
    };
    for (const auto &[kind, name] : cases) {
        SCOPED_TRACE(kind.toStdString());
        const QJsonArray data{QJsonObject{{QStringLiteral("type"), 5}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("id"), 9}}}}};
        service.push(kind, data);
        ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(name) == 1; }));
        const QVariantMap message = seen.last(name);
        EXPECT_EQ(message.value(QStringLiteral("C")).toString(), kind);
        EXPECT_EQ(QJsonValue::fromVariant(message.value(QStringLiteral("v")).toMap().value(QStringLiteral("data"))), QJsonValue(data));
    }
    service.push(QStringLiteral("User.OtherDevice.Login"), QJsonObject());
    service.push(QStringLiteral("Rooms.Push.Message"), QJsonArray()); // a marker after it
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationPushZebMessage) == 2; }));
    EXPECT_EQ(seen.names().size(), 4);
}

// Input the service should never send changes nothing: the connection stays open and the
// next request is answered.
TEST_F(WebSocketRequests, BadInputFromTheServiceChangesNothing)
{
    ZNWebSocketMgr::Timings t = fastTimings();
    t.requestTimeoutMs = 600000; // the held request must outlive the slow 1 MB frame
    mgr.setTimings(t);
    NotificationRecorder seen(kPushNotifications + QStringList{ZNNotificationDidOpen, ZNNotificationDidCloseWithCode});
    auto pending = std::make_shared<Outcome>();
    service.setAnswer(QStringLiteral("Held"), Answer{0, QJsonObject(), QString(), 0, true, false, {}});
    mgr.sendRequestItem(makeItem(QStringLiteral("Held"), pending));
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Held")) == 1; }));

    service.sendBinary(QByteArray("{\"C\":\"Rooms.Push.Message\"}"));
    for (const QString &text : {QStringLiteral("{not json"), QStringLiteral("\"PONG\""), QStringLiteral("[1,2,3]"),
                                QStringLiteral("42"), QStringLiteral("{\"C\":\"Other\",\"s\":\"123\",\"v\":{\"ret\":0}}"),
                                QStringLiteral("{\"C\":\"Other\",\"s\":{},\"v\":[]}"),
                                QStringLiteral("{\"C\":\"Held\",\"v\":{\"ret\":0}}"),
                                QString(1024 * 1024, QLatin1Char('x'))})
        service.sendText(text);

    auto next = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("Course.Get.Row"), next));
    ASSERT_TRUE(TestEnv::waitFor([&] { return next->completed == 1; }, 60000));
    EXPECT_TRUE(next->success);
    EXPECT_TRUE(seen.names().isEmpty()) << qPrintable(seen.names().join(QLatin1Char(' ')));
    EXPECT_EQ(pending->completed + pending->timedOut, 0);
    EXPECT_EQ(mgr.pendingRequestCount(), 1);
    EXPECT_TRUE(mgr.isOpen());
    EXPECT_EQ(service.connectionCount(), 1);
}

// A request sent while the connection is still being set up ends through its time-out after
// the send call returns, and leaves that connection alone; on a closed connection it also
// reopens it.
TEST(WebSocketRequestsNotOpen, EndedByTimeOutAfterTheCallAndSetUpIsLeftAlone)
{
    FakeCourseService service;
    ASSERT_TRUE(service.listen());
    service.setAnswerPings(false);
    ZNWebSocketMgr mgr;
    startConnecting(mgr, service);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.pingCount() == 1; }));

    auto outcome = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("Course.Get.Row"), outcome));
    EXPECT_EQ(outcome->timedOut, 0) << "the time-out must not run inside the send call";
    ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->timedOut == 1; }));
    service.sendText(QStringLiteral("PONG"));
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen(); }));
    EXPECT_EQ(service.connectionCount(), 1);
    EXPECT_EQ(service.requests().size(), 0);

    service.setAnswerPings(true);
    mgr.close();
    auto closed = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("Course.Get.Row"), closed));
    ASSERT_TRUE(TestEnv::waitFor([&] { return closed->timedOut == 1 && mgr.isOpen(); }));
    EXPECT_EQ(service.connectionCount(), 2);
}

TEST_F(WebSocketRequests, SendingFromAWorkerThreadAnswersOnTheManagersThread)
{
    auto outcome = std::make_shared<Outcome>();
    std::unique_ptr<QThread> worker(QThread::create([&] { mgr.sendRequestItem(makeItem(QStringLiteral("Course.Get.Row"), outcome)); }));
    worker->start();
    worker->wait();
    ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->completed == 1; }));
    EXPECT_EQ(outcome->thread, mgr.thread());
}

// Sign-in cannot wait for a session refresh: its refusal with an expired-session code reaches
// the caller at once, for every command sent to sign in.
TEST_F(WebSocketRequests, SignInRefusedWithAnExpiredSessionCodeIsNotParked)
{
    for (const QString &command : {QStringLiteral("User.Post.Login"), QStringLiteral("User.Post.Passport"),
                                  QStringLiteral("User.Post.Register"), QStringLiteral("User.Post.Pauth"),
                                  QStringLiteral("User.Get.Wxpclogin"), QStringLiteral("User.Post.Session")}) {
        SCOPED_TRACE(command.toStdString());
        Answer expired;
        expired.ret = 1001;
        expired.err = QStringLiteral("会话已过期");
        service.setAnswer(command, expired);
        auto outcome = std::make_shared<Outcome>();
        mgr.sendRequestItem(makeItem(command, outcome));
        ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->completed == 1; }));
        EXPECT_FALSE(outcome->success);
        EXPECT_EQ(outcome->message.value("v").toMap().value("err").toString(), QStringLiteral("会话已过期"));
        EXPECT_EQ(mgr.parkedRequestCount(), 0);
    }
}

// An answer that cannot be read (a NaN token, cut-off JSON) ends its own request as a failure
// at once instead of leaving it to its time-out; other requests are not touched.
TEST_F(WebSocketRequests, AnUnreadableAnswerFailsItsRequestAtOnce)
{
    ZNWebSocketMgr::Timings t = fastTimings();
    t.requestTimeoutMs = 600000; // a time-out would never come within the test
    mgr.setTimings(t);
    auto other = std::make_shared<Outcome>();
    service.setAnswer(QStringLiteral("Held"), Answer{0, QJsonObject(), QString(), 0, true, false, {}});
    mgr.sendRequestItem(makeItem(QStringLiteral("Held"), other));
    const QStringList bodies{QStringLiteral("{\"C\":\"%1\",\"s\":\"%2\",\"v\":{\"ret\":0,\"data\":{\"price\":NaN}}}"),
                             QStringLiteral("{\"v\":{\"ret\":0,\"data\":[Infinity]},\"s\":%2,\"C\":\"%1\"}"),
                             QStringLiteral("{\"C\":\"%1\",\"s\":\"%2\",\"v\":{\"ret\":0,\"data\":[1,2")};
    for (const QString &body : bodies) {
        SCOPED_TRACE(body.toStdString());
        auto outcome = std::make_shared<Outcome>();
        const QString command = QStringLiteral("Course.Get.List");
        service.setHandler(command, [&](const FakeCourseService::Request &request) -> std::optional<Answer> {
            service.sendText(body.arg(command, request.identifier));
            return std::nullopt;
        });
        mgr.sendRequestItem(makeItem(command, outcome));
        ASSERT_TRUE(TestEnv::waitFor([&] { return outcome->completed == 1; }));
        EXPECT_FALSE(outcome->success);
        EXPECT_EQ(outcome->timedOut, 0);
    }
    EXPECT_EQ(other->completed + other->timedOut, 0);
    EXPECT_TRUE(mgr.isOpen());
}

// A message over the size limit closes the connection, which then reopens by itself; the
// next request is answered. Large messages under the limit are read (off the interface
// thread) and keep their order with the messages after them.
TEST_F(WebSocketRequests, AnOversizedMessageReopensTheConnectionAndLargeOnesKeepTheirOrder)
{
    NotificationRecorder seen({ZNNotificationPushZebMessage, ZNNotificationDidCloseWithCode});
    // Large but allowed: a push with a 2 MB text, then a small push right behind it.
    const QString big(2 * 1024 * 1024, QLatin1Char('b'));
    service.push(QStringLiteral("Rooms.Push.Message"), QJsonArray{QJsonObject{{QStringLiteral("text"), big}}});
    service.push(QStringLiteral("Rooms.Push.Message"), QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("small")}}});
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationPushZebMessage) == 2; }, 30000));
    const QVariantMap last = seen.last(ZNNotificationPushZebMessage);
    EXPECT_EQ(last.value("v").toMap().value("data").toList().value(0).toMap().value("text").toString(),
              QStringLiteral("small"))
        << "the small push came after the large one";
    EXPECT_EQ(service.connectionCount(), 1);

    // Over the limit: the connection closes and opens again.
    service.sendText(QStringLiteral("{\"C\":\"Rooms.Push.Message\",\"v\":{\"data\":\"%1\"}}")
                         .arg(QString(10 * 1024 * 1024, QLatin1Char('x'))));
    ASSERT_TRUE(TestEnv::waitFor([&] { return seen.count(ZNNotificationDidCloseWithCode) == 1; }, 30000));
    EXPECT_EQ(seen.count(ZNNotificationPushZebMessage), 2);
    ASSERT_TRUE(TestEnv::waitFor([&] { return mgr.isOpen() && service.connectionCount() == 2; }, 30000));
    auto next = std::make_shared<Outcome>();
    mgr.sendRequestItem(makeItem(QStringLiteral("Course.Get.Row"), next));
    ASSERT_TRUE(TestEnv::waitFor([&] { return next->completed == 1; }));
    EXPECT_TRUE(next->success);
    EXPECT_TRUE(allLogText().contains(QStringLiteral("a message larger than")));
}
