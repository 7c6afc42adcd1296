// The live session over a network that fails as a teacher's does: the window reaches the
// stand-in service through a proxy that can swallow what goes either way or cut the
// connection, and publishes to a real RTMP server. What counts is where the service's room
// ends: the window and the service must agree once the network is back.

#include "LiveSessionTestKit.h"
#include "Kit/AlertQueue.h"
#include "Live/Session/ZebCourseLiveStatusObject.h"
#include "Live/ZebWBLivePauseView.h"
#include "RtmpServer.h"
#include "WebSocketProxy.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include <memory>

#include <gtest/gtest.h>

namespace {

const QString kOther = QStringLiteral("10002");

class LiveSessionOverANetwork : public LiveSessionTest
{
protected:
    void SetUp() override
    {
        LiveSessionTest::SetUp();
        if (HasFatalFailure())
            return;
        QString error;
        ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
        // From here on the window reaches the service through the proxy.
        proxy = std::make_unique<WebSocketProxy>(service.url());
        ASSERT_TRUE(proxy->listen()) << qPrintable(proxy->errorString());
        ZNWebSocketMgr::standard().close();
        ASSERT_TRUE(WebSocketTestKit::connectToUrl(ZNWebSocketMgr::standard(), proxy->url()));
        // The status sender's window runs on the test's clock, as the session does.
        ZebCourseLiveStatusObject::shared().setClock([this] { return qint64(clock * 1000); });

        // The service's room: the last live command it took, and whose it was.
        service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
            const int command = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt();
            if (command == 1 && holdStarts) {
                heldStarts << r;
                return std::optional<FakeCourseService::Answer>();
            }
            take(command, me);
            return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
        });
    }

    void TearDown() override
    {
        if (proxy)
            proxy->pass();
        LiveSessionTest::TearDown();
        ZebCourseLiveStatusObject::shared().setClock({});
    }

    QJsonObject courseInfo() const override
    {
        QJsonObject info = LiveSessionTest::courseInfo();
        info.insert(QStringLiteral("liveCommand"), roomCommand);
        if (roomCommand == 2)
            info.insert(QStringLiteral("livePauseRemainingTime"), 1800);
        return info;
    }

    // The service takes the live command `command` of the teacher `who`.
    void take(int command, const QString &who)
    {
        roomCommand = command;
        roomOwner = who;
        publishing = command == 1 && who == me;
        serviceLiveStatus = command == 1 ? 1 : 0;
    }

    // The room as the service has it, and every live command it received, for failure messages.
    std::string room() const
    {
        QStringList received;
        for (const auto &r : service.requests(QStringLiteral("Course.Play.Live")))
            received << QString::number(r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt());
        return QStringLiteral("room: last command %1 of %2; live commands received: %3; window publishes: %4")
            .arg(roomCommand)
            .arg(roomOwner, received.join(QLatin1Char(' ')),
                 windowPublishes() ? QStringLiteral("yes") : QStringLiteral("no"))
            .toStdString();
    }

    bool windowPublishes() const
    {
        return session && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start;
    }

    // Presses the live button and runs the countdown to its end on the test's clock.
    void startLive()
    {
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start; }))
            << qPrintable(allLogText().right(3000));
        clock += 3.5;
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));
        ASSERT_EQ(roomCommand, 1);
    }

    // The item `title` of the live menu as the live button opens it now, or null.
    QAction *menuItem(const QString &title)
    {
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        for (QAction *action : session->menu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Whether the proxy holds a live command `command` on its way to the service.
    bool liveCommandHeld(int command) const
    {
        for (const QString &text : proxy->heldTowardsService()) {
            const QJsonObject request = QJsonDocument::fromJson(text.toUtf8()).object();
            if (request.value(QStringLiteral("c")).toString() == QLatin1String("Course.Play.Live")
                && request.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == command)
                return true;
        }
        return false;
    }

    RtmpServer rtmp;
    std::unique_ptr<WebSocketProxy> proxy;
    int roomCommand = 0; // 0 none, 1 start, 2 pause, 3 stop
    QString roomOwner;
    bool holdStarts = false; // the service leaves starts unanswered and untaken, in heldStarts
    QList<FakeCourseService::Request> heldStarts;
};

// The teacher pauses or stops while the network has gone quiet: the command is swallowed, its
// request runs out of time, and 15 s later (longer than the status sender's 10 s window) the
// connection drops and comes back. The service ends as the teacher asked.
TEST_F(LiveSessionOverANetwork, APauseOrStopLostToAnOutageReachesTheServiceAfterIt)
{
    struct Case {
        const char *name;
        QString item;
        int command;
        QString stream;
    };
    const QList<Case> cases{
        {"stop", QStringLiteral("停止直播"), 3, QStringLiteral("s9051")},
        {"pause", QStringLiteral("暂停直播"), 2, QStringLiteral("s9052")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        take(0, QString());
        service.clearRecords();
        open(rtmp.publishUrl(c.stream));
        ASSERT_NO_FATAL_FAILURE(startLive());
        // Requests run out of time quickly; the sender's window is measured on the test's clock.
        ZNWebSocketMgr::Timings timings = ZNWebSocketMgr::standard().timings();
        timings.requestTimeoutMs = 300;
        ZNWebSocketMgr::standard().setTimings(timings);

        proxy->swallow();
        QAction *item = menuItem(c.item);
        ASSERT_TRUE(item);
        item->trigger();
        ASSERT_TRUE(TestEnv::waitFor([&] { return liveCommandHeld(c.command); }));
        const auto command = ZebCourseLiveStatusObject::shared().list().value(QString::number(kRoom));
        ASSERT_TRUE(command);
        clock += 15;
        // The sender is done with the command: its request ran out of time after the window.
        ASSERT_TRUE(TestEnv::waitFor([&] { return ZebCourseLiveStatusObject::shared().list().value(QString::number(kRoom)) != command; }));
        proxy->cut();
        ASSERT_TRUE(TestEnv::waitFor([] { return !ZNWebSocketMgr::standard().isOpen(); }));
        proxy->pass();
        ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));

        EXPECT_TRUE(TestEnv::waitFor([&] { return roomCommand == c.command; }, 10000)) << room();
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_EQ(roomCommand, c.command) << room();
        EXPECT_FALSE(windowPublishes());
        closeSession();
        ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
    }
}

// The program ended while it published (a crash), and the teacher opens the course again: the
// service still runs this teacher's live with nobody publishing. The live is paused at the
// service and offered back; closing asks; 继续直播 publishes again.
TEST_F(LiveSessionOverANetwork, ALiveLeftRunningByACrashIsPausedAndOfferedBack)
{
    take(1, me);
    auto c = makeCourse(QStringLiteral("崩溃后的课"), rtmp.publishUrl(QStringLiteral("s9053")));
    c->liveStatus = 1;
    c->liveCommand = quint64(CourseLiveStatusCommand::start);
    openCourse(c);

    ASSERT_TRUE(TestEnv::waitFor([&] { return roomCommand == 2; }, 10000)) << room();
    EXPECT_FALSE(windowPublishes());
    EXPECT_TRUE(menuItem(QStringLiteral("继续直播")));
    EXPECT_TRUE(menuItem(QStringLiteral("停止直播")));

    window->close();
    ASSERT_TRUE(TestEnv::waitFor([] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }));
    AlertQueue::shared().currentAlert()->buttons().last()->click(); // 取消
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(roomCommand, 2) << room();

    QAction *resume = menuItem(QStringLiteral("继续直播"));
    ASSERT_TRUE(resume);
    resume->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return windowPublishes() && roomCommand == 1; })) << room();
    EXPECT_EQ(roomOwner, me);
}

// The teacher resumes a paused live; the service takes another teacher's stop or pause, and
// pushes it, before it takes this start and answers it. The service must not be left running
// this teacher's live with nothing published: after a stop the room ends stopped; after a
// pause it ends paused, or live with this window publishing.
TEST_F(LiveSessionOverANetwork, AnotherTeachersWordBetweenAResumedStartAndItsAnswer)
{
    struct Case {
        const char *name;
        int command;
        bool publishingAllowed;
        QString stream;
    };
    const QList<Case> cases{
        {"another teacher stops", 3, false, QStringLiteral("s9054")},
        {"another teacher pauses", 2, true, QStringLiteral("s9055")},
    };
    teachers = {teacher(kMe, 5), teacher(kOther, 6)};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        take(2, me);
        heldStarts.clear();
        service.clearRecords();
        auto course = makeCourse(QStringLiteral("暂停的课"), rtmp.publishUrl(c.stream));
        course->liveCommand = quint64(CourseLiveStatusCommand::pause);
        course->livePauseRemainingTime = 1800;
        openCourse(course);
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->isVisible() && screen->pauseView()->isPauseMode(); }));

        holdStarts = true;
        QAction *resume = menuItem(QStringLiteral("继续直播"));
        ASSERT_TRUE(resume);
        resume->trigger();
        ASSERT_TRUE(TestEnv::waitFor([&] { return heldStarts.size() == 1; }));

        take(c.command, kOther);
        service.push(QStringLiteral("Rooms.Push.Message"),
                     QJsonArray{QJsonObject{{QStringLiteral("type"), 30},
                                            {QStringLiteral("data"), QJsonObject{{QStringLiteral("roomID"), kRoom},
                                                                                 {QStringLiteral("command"), c.command},
                                                                                 {QStringLiteral("uID"), kOther}}}}});
        // The window has the push before the start's answer.
        ASSERT_TRUE(flushed());
        holdStarts = false;
        take(1, me);
        service.answer(heldStarts.first(), FakeCourseService::Answer());

        auto settled = [&] { return roomCommand == c.command || (c.publishingAllowed && roomCommand == 1 && windowPublishes()); };
        EXPECT_TRUE(TestEnv::waitFor(settled, 10000)) << room();
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_TRUE(settled()) << room();
        if (roomCommand != 1) {
            EXPECT_FALSE(windowPublishes());
        }
        closeSession();
    }
}

} // namespace
