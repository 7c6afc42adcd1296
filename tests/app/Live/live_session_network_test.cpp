// The live session over a network that fails as a teacher's does: the window reaches the
// stand-in service through a proxy that can swallow what goes either way or cut the
// connection, and publishes to a real RTMP server. What counts is where the service's room
// ends: the window and the service must agree once the network is back.

#include "LiveSessionNetworkTestKit.h"
#include "Kit/AlertQueue.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include <memory>

#include <gtest/gtest.h>

namespace {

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
        ASSERT_NO_FATAL_FAILURE(loseToAnOutage(c.item, c.command));

        EXPECT_TRUE(TestEnv::waitFor([&] { return roomCommand == c.command; }, 10000)) << room();
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_EQ(roomCommand, c.command) << room();
        EXPECT_FALSE(windowPublishes());
        closeSession();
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

// The host has a course open with no live in the room, and the connection to the service goes
// down. Meanwhile the room comes to run this teacher's own live (a client of theirs elsewhere
// that went without stopping it), with nothing publishing it; the pushes that told it are lost
// with the connection. Once the connection is back, the window reads the room and learns from
// the teacher list that the live is its own: the live is paused at the service and offered
// back, as after a crash.
TEST_F(LiveSessionOverANetwork, OwnLiveStartedWhileTheConnectionWasDownIsPausedAndOfferedBack)
{
    open(rtmp.publishUrl(QStringLiteral("s9056")));
    ASSERT_TRUE(delayedStepsRan());
    ASSERT_EQ(roomCommand, 0) << room();
    ASSERT_FALSE(windowPublishes());

    proxy->cut();
    ASSERT_TRUE(TestEnv::waitFor([] { return !ZNWebSocketMgr::standard().isOpen(); }));
    // The room runs this teacher's live; the teacher list has this teacher on the stage.
    take(1, me);
    ASSERT_TRUE(delayedStepsRan());
    proxy->pass();
    ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));

    EXPECT_TRUE(TestEnv::waitFor([&] { return roomCommand == 2; }, 10000)) << room();
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(roomCommand, 2) << room();
    EXPECT_FALSE(windowPublishes());
    EXPECT_TRUE(menuItem(QStringLiteral("继续直播")));
    EXPECT_TRUE(menuItem(QStringLiteral("停止直播")));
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
