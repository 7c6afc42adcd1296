// The live session publishing to a real RTMP server (nginx with its RTMP module): the start,
// pauses, resumes and stops, outages of the server and what the service hears of them.

#include "LiveSessionTestKit.h"
#include "Kit/AlertQueue.h"
#include "Media/MediaAuthorization.h"
#include "RtmpServer.h"
#include "Media/ToneAudioDeviceProvider.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Shell/ZebAppleCommentManager.h"
#include "Live/ZebCourseLiveObject.h"
#include "Live/ZebCourseUserListItem.h"
#include "Live/ZebCourseUserListViewController.h"
#include "Live/Session/ZebCourseLiveStatusObject.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Live/ZebLiveStatPanel.h"
#include "Kit/ZebLoadingView.h"
#include "Kit/ZebNotificationInfo.h"
#include "Kit/ZebNotificationView.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebToastView.h"
#include "Shell/ZebVCObjectManager.h"
#include "Live/ZebWBLivePauseView.h"

#include <QAbstractButton>
#include <QTest>
#include <QPushButton>
#include "Kit/Buttons/ZebActionButton.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class LiveSession : public LiveSessionTest
{
protected:
    QString countdownText() const { return screen->pauseView()->countDownLabel()->text(); }

    // Presses the live button and runs the countdown to its end on the fake clock.
    void startLive()
    {
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveControlStatus() == ZebCourseLiveControlStatus::connecting; }));
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start; }))
            << qPrintable(allLogText().right(3000));
        clock += 3.5;
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));
    }

    QAction *menuItem(const QString &title)
    {
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        if (session->menu()->isVisible()) {
            QWidget *button = screen->videoControlButton1();
            EXPECT_GE(session->menu()->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y())
                << "the live menu opens under its button";
        }
        for (QAction *action : session->menu()->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Whether the server has let go of the last publication of `name`: the connection that
    // published it is gone. Until then a new publication of the name is refused as one that
    // is already there, which a teacher never meets (a pause lasts more than milliseconds).
    bool publicationGone(const QString &name) const
    {
        static const QRegularExpression published(QStringLiteral(R"(\*(\d+) publish: name='([^']*)')"));
        const QString log = rtmp.errorLog();
        QString connection;
        qsizetype after = -1;
        for (auto it = published.globalMatch(log); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            if (m.captured(2) == name) {
                connection = m.captured(1);
                after = m.capturedEnd();
            }
        }
        return after >= 0 && log.indexOf(QStringLiteral("*%1 disconnect,").arg(connection), after) >= 0;
    }

    // A push of `type` to the room, as the service sends it.
    void roomPush(int type, const QJsonObject &data)
    {
        service.push(QStringLiteral("Rooms.Push.Message"),
                     QJsonArray{QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}}});
    }

    // Teacher `uID`'s live command, as the room hears it.
    void pushCommandOf(const QString &uID, int command)
    {
        roomPush(30, {{QStringLiteral("roomID"), kRoom}, {QStringLiteral("command"), command}, {QStringLiteral("uID"), uID}});
    }

    RtmpServer rtmp;
};

// The service holds the room's live as the commands left it: live after a start, not live
// after a pause or a stop.
class LiveSessionWithRoom : public LiveSession
{
protected:
    void SetUp() override
    {
        LiveSession::SetUp();
        service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
            const int command = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt();
            publishing = command == 1;
            serviceLiveStatus = command == 1 ? 1 : 0;
            return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
        });
    }
};

// The host opens the live menu during an outage (继续直播 and 停止直播), the live comes back by
// itself meanwhile, and the host then chooses 继续直播 from the menu made before: the live that
// runs again is left as it is, and nothing reads the room to start it once more.
TEST_F(LiveSessionWithRoom, AContinueFromAMenuMadeBeforeTheLiveCameBackDoesNothing)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9041")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    rtmp.stop();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isReconnecting() && commands(2) == 1; }));
    QAction *resume = menuItem(QStringLiteral("继续直播"));
    ASSERT_TRUE(resume);
    ASSERT_TRUE(session->menu()->isVisible());

    ASSERT_TRUE(rtmp.restart(&error)) << qPrintable(error);
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return session->liveStatus() == CourseLiveStatusCommand::start
               && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start && commands(1) == 2;
    }, 20000));
    // The menu made for the paused live went when the live came back.
    EXPECT_FALSE(session->menu()->isVisible());
    const int reads = service.requestCount(QStringLiteral("Course.Get.Info"));
    resume->trigger();
    // Every answer the choice could have asked for has come.
    ASSERT_TRUE(flushed());
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), reads);
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::start);
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::connected);
    EXPECT_EQ(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);
    EXPECT_EQ(commands(1), 2);
    EXPECT_EQ(commands(3), 0);
    EXPECT_FALSE(toastShown(QStringLiteral("直播失败：该课程可能正在被人直播，请联系管理员。")));
}

// A course opened paused is resumed from the menu, and a teacher list comes while the resume
// waits for the service to take its start: the resume goes on and publishes.
TEST_F(LiveSession, ATeacherListDuringAResumeKeepsIt)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    auto c = makeCourse(QStringLiteral("暂停的课"), rtmp.publishUrl(QStringLiteral("s9042")));
    c->liveCommand = quint64(CourseLiveStatusCommand::pause);
    c->livePauseRemainingTime = 1800;
    openCourse(c);
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->isVisible() && screen->pauseView()->isPauseMode(); }));
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::pause);
    // The service holds the start's answer until the test lets it go.
    service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
        publishing = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == 1;
        return std::optional<FakeCourseService::Answer>();
    });
    QAction *resume = menuItem(QStringLiteral("继续直播"));
    ASSERT_TRUE(resume);
    resume->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) == 1; }));
    // A teacher list comes while the resume waits for the service's answer.
    const int lists = service.requestCount(QStringLiteral("Multiplayer.Course.Teachers"));
    session->teacherCtrl()->refreshTeachers(false, 0);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Multiplayer.Course.Teachers")) > lists; }));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::connecting);
    service.answer(service.requests(QStringLiteral("Course.Play.Live")).first(), FakeCourseService::Answer());
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return session->liveStatus() == CourseLiveStatusCommand::start
               && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start;
    }, 20000)) << "phase " << LiveSessionCore::phaseName(session->coreState().phase);
    EXPECT_FALSE(screen->pauseView()->isVisible());
    EXPECT_EQ(commands(2), 0);
    EXPECT_EQ(commands(1), 1);
}

// A start the service refuses, and another teacher's pause of the room heard before the start's
// stop has run its later step: the window ends on the pause, its card shown, and the step that
// takes the countdown away leaves the card.
TEST_F(LiveSession, APauseHeardWhileAFailedStartStopsKeepsItsCard)
{
    const QString other = QStringLiteral("10002");
    teachers = {teacher(kMe, 5), teacher(other, 6)};
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9044")));
    service.setHandler(QStringLiteral("Course.Play.Live"), [](const FakeCourseService::Request &) {
        return std::optional<FakeCourseService::Answer>();
    });
    session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) == 1; }));
    FakeCourseService::Answer refused;
    refused.ret = 1;
    refused.err = QStringLiteral("refused");
    service.answer(service.requests(QStringLiteral("Course.Play.Live")).first(), refused);
    ASSERT_TRUE(TestEnv::waitFor([&] { return LiveSessionCore::stopPending(session->coreState().phase); }))
        << LiveSessionCore::phaseName(session->coreState().phase);
    pushCommandOf(other, 2);
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->coreState().phase == LiveSessionCore::Phase::paused; }))
        << LiveSessionCore::phaseName(session->coreState().phase);
    ASSERT_TRUE(flushed());
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::pause);
    EXPECT_TRUE(screen->pauseView()->isVisible());
    EXPECT_TRUE(screen->pauseView()->isPauseMode());
    EXPECT_NE(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);
}

// Another teacher pauses the room's live while this window publishes it: the window shows the
// pause and publishes nothing more, and tells the service nothing of its own.
TEST_F(LiveSession, AnotherTeachersPauseStopsThisWindowsPublisher)
{
    const QString other = QStringLiteral("10002");
    teachers = {teacher(kMe, 5), teacher(other, 6)};
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9043")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    const int pauses = commands(2);
    pushCommandOf(other, 2);
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::pause; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return publicationGone(QStringLiteral("s9043")); })) << qPrintable(rtmp.errorLog().right(2000));
    EXPECT_NE(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);
    EXPECT_TRUE(screen->pauseView()->isVisible());
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::pause);
    ASSERT_TRUE(flushed());
    EXPECT_EQ(commands(2), pauses);
}

TEST_F(LiveSession, StartCountsDownPublishesAndTheServerRecordsTheStream)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9001")));

    session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->isVisible(); }));
    EXPECT_EQ(countdownText(), QStringLiteral("3"));
    EXPECT_FALSE(screen->pauseView()->isPauseMode());
    EXPECT_EQ(screen->videoControlButton()->text(), QStringLiteral("正在连接"));

    // The service is asked for the course, then for the start.
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) == 1; }));
    const auto requests = service.requests();
    qsizetype info = -1, play = -1;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        if (requests[i].command == QLatin1String("Course.Get.Info") && info < 0)
            info = i;
        if (requests[i].command == QLatin1String("Course.Play.Live") && play < 0)
            play = i;
    }
    EXPECT_TRUE(info >= 0 && info < play);

    // The publisher connects long before the countdown ends; the live waits for it.
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start; }))
        << qPrintable(allLogText().right(3000));
    clock += 1.5;
    ASSERT_TRUE(TestEnv::waitFor([&] { return countdownText() == QStringLiteral("2"); }));
    clock += 1.0;
    ASSERT_TRUE(TestEnv::waitFor([&] { return countdownText() == QStringLiteral("1"); }));
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::none);
    clock += 1.0;
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::connected);
    EXPECT_FALSE(screen->pauseView()->isVisible());
    EXPECT_TRUE(ZebAppleCommentManager::shared().didStopLive);
    EXPECT_EQ(screen->networkStatusLabel()->text(), QStringLiteral("网络：优"));

    // Published time keeps the display awake.
    ASSERT_TRUE(TestEnv::waitFor([&] { return inhibitor->held; }));

    // A few seconds of stream, then stop from the menu.
    TestEnv::waitFor([] { return false; }, 2500);
    QAction *stop = menuItem(QStringLiteral("停止直播"));
    ASSERT_TRUE(stop);
    stop->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(3) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); })); // prices off: the window closes
    EXPECT_FALSE(inhibitor->held);

    ProbeResult result;
    ASSERT_TRUE(TestEnv::waitFor([&] {
        result = probe(rtmp.recordedFile(QStringLiteral("s9001")));
        return result.ok && !result.video.isEmpty() && !result.audio.isEmpty();
    })) << qPrintable(result.error);
    EXPECT_EQ(result.video.value(QStringLiteral("codec_name")).toString(), QStringLiteral("h264"));
    EXPECT_EQ(result.audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("aac"));
}

TEST_F(LiveSession, PauseResumeAndStop)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9002")));
    ASSERT_NO_FATAL_FAILURE(startLive());

    QAction *pause = menuItem(QStringLiteral("暂停直播"));
    ASSERT_TRUE(pause);
    pause->trigger();
    EXPECT_EQ(commands(2), 0); // the pause is told after the stop's delay
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(2) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::pause; }));
    EXPECT_TRUE(screen->pauseView()->isVisible());
    EXPECT_TRUE(screen->pauseView()->isPauseMode());
    EXPECT_EQ(screen->pauseView()->pauseLabel()->text(), QStringLiteral("直播暂停中..."));
    EXPECT_EQ(screen->pauseView()->timeLabel()->text(), QStringLiteral("01:00:00"));
    clock += 61;
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->timeLabel()->text() == QStringLiteral("00:58:59"); }));
    EXPECT_EQ(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::stop);
    ASSERT_TRUE(TestEnv::waitFor([&] { return publicationGone(QStringLiteral("s9002")); })) << qPrintable(rtmp.errorLog());

    // Continue: no countdown after a plain pause, publishing again.
    EXPECT_EQ(menuItem(QStringLiteral("暂停直播")), nullptr);
    QAction *resume = menuItem(QStringLiteral("继续直播")); // each opening rebuilds the menu
    ASSERT_TRUE(resume);
    resume->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) == 2; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));
    EXPECT_EQ(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);
    TestEnv::waitFor([] { return false; }, 1500);

    // Stop with prices shown: the statistics sheet opens, the window closes after it.
    applyPriceRule(QStringLiteral("999.0"));
    QAction *stop = menuItem(QStringLiteral("停止直播"));
    ASSERT_TRUE(stop);
    stop->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(3) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->statPanel() && session->statPanel()->isVisible(); }));
    EXPECT_FALSE(session->isRemoved());
    session->statPanel()->confirmButton->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); }));

    // Both publications went into the one recording, one after the other, each beginning with
    // a key frame (the next is seconds away).
    ProbeResult result;
    const auto keyFrames = [&] {
        return std::count_if(result.packets.begin(), result.packets.end(),
                             [](const ProbedPacket &p) { return p.type == QLatin1String("video") && p.key; });
    };
    ASSERT_TRUE(TestEnv::waitFor([&] {
        result = probe(rtmp.recordedFile(QStringLiteral("s9002")));
        return result.ok && keyFrames() >= 2 && result.lastPts(QStringLiteral("video")) > 1500;
    })) << qPrintable(result.error) << keyFrames() << " key frames, the picture ends at "
        << result.lastPts(QStringLiteral("video")) << " ms";
}

TEST_F(LiveSession, ALiveComesBackByItselfWhenTheServerDoes)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9003")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    auto shown = [&] { return screen->videoDurationLabel()->text(); };
    auto bannerShown = [&] {
        for (ZebLoadingView *banner : screen->findChildren<ZebLoadingView *>()) {
            if (banner->isVisible())
                return true;
        }
        return false;
    };
    clock += 10;
    ASSERT_TRUE(TestEnv::waitFor([&] { return shown() == QStringLiteral("00:00:10"); })) << qPrintable(shown());

    // The server drops the publisher, or goes away and comes back after a while. The waits
    // between attempts are a 25th of the real ones here, and so are the outages: the same
    // number of failed attempts as outages of 0, 1, 5 and 30 s with the real waits.
    struct Outage {
        const char *name;
        int downMs; // -1: only the publisher is dropped
    };
    const QList<Outage> outages{{"publisher dropped", -1}, {"server down 1 s", 40}, {"server down 5 s", 200},
                                {"server down 30 s", 1200}};
    int lived = 10;
    for (const Outage &o : outages) {
        SCOPED_TRACE(o.name);
        const int pauses = commands(2);
        const int starts = commands(1);
        if (o.downMs < 0) {
            ASSERT_GE(rtmp.dropPublisher(QStringLiteral("s9003")), 1);
        } else {
            rtmp.stop();
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->isReconnecting(); }));
        EXPECT_TRUE(bannerShown());
        EXPECT_FALSE(screen->pauseView()->isVisible());
        // Time away from the server is no live time.
        clock += 7;
        if (o.downMs >= 0) {
            // The outage's pause comes after the stop's delay, while the server is still away;
            // then the server stays away for the rest of the outage.
            ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::pause; }));
            EXPECT_TRUE(session->isReconnecting());
            TestEnv::waitFor([] { return false; }, o.downMs);
            ASSERT_TRUE(rtmp.restart(&error)) << qPrintable(error);
        }
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return session->liveStatus() == CourseLiveStatusCommand::start
                && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start;
        }, 20000));
        EXPECT_FALSE(session->isReconnecting());
        EXPECT_EQ(shown(), ZebCourseLiveObject::durationText(lived));
        clock += 3;
        lived += 3;
        ASSERT_TRUE(TestEnv::waitFor([&] { return shown() == ZebCourseLiveObject::durationText(lived); })) << qPrintable(shown());
        // The service heard of the outage once: one pause, one start.
        ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) == starts + 1; }));
        TestEnv::waitFor([] { return false; }, 300);
        EXPECT_EQ(commands(2), pauses + 1);
        EXPECT_EQ(commands(1), starts + 1);
        EXPECT_FALSE(bannerShown());
        EXPECT_TRUE(ZebAppleCommentManager::shared().didStopLive);
    }
}

// After the live came back by itself, the teacher pauses, resumes and stops it from the menu,
// and the on-stage panel has the teacher on the stage throughout. The teacher list that the
// return asks for is answered before the service has the start again: it must not take the
// teacher off the stage.
TEST_F(LiveSession, AfterAnOutageThePauseResumeAndStopReachTheService)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9007")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    // The service answers live commands after the teacher list asked for meanwhile.
    service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
        publishing = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == 1;
        FakeCourseService::Answer later;
        later.delayMs = 300;
        return std::optional(later);
    });
    session->showTeacherPanel();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->teacherCtrlVC() && session->teacherCtrlVC()->isVisible(); }));
    auto ownRow = [&]() -> QString {
        if (!session->teacherCtrlVC())
            return QStringLiteral("(no panel)");
        for (ZebCourseUserListItem *item : session->teacherCtrlVC()->items()) {
            if (item->teacher() && item->teacher()->uID == kMe.toLongLong())
                return item->statusLabel()->text();
        }
        return QStringLiteral("(no row)");
    };
    ASSERT_TRUE(TestEnv::waitFor([&] { return ownRow() == QStringLiteral("已上台"); })) << qPrintable(ownRow());

    // The server goes away for three seconds and the live comes back by itself.
    rtmp.stop();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isReconnecting() && commands(2) == 1; }));
    TestEnv::waitFor([] { return false; }, 3000);
    ASSERT_TRUE(rtmp.restart(&error)) << qPrintable(error);
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return session->liveStatus() == CourseLiveStatusCommand::start
            && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start;
    }, 20000));
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) == 2 && publishing; }));
    // Every teacher list asked for meanwhile has come.
    TestEnv::waitFor([] { return false; }, 800);
    EXPECT_EQ(stageOf(kMe), ZebPlayerTeacherActStatus::living);
    ASSERT_TRUE(TestEnv::waitFor([&] { return ownRow() == QStringLiteral("已上台"); })) << qPrintable(ownRow());

    // 暂停直播: the pause reaches the service, which records the live as no longer started.
    QAction *pause = menuItem(QStringLiteral("暂停直播"));
    ASSERT_TRUE(pause);
    pause->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(2) == 2; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !publishing && session->liveStatus() == CourseLiveStatusCommand::pause; }));
    EXPECT_TRUE(screen->pauseView()->isVisible());
    // The pause's last step shows the stage as it left it in the open panel.
    ASSERT_TRUE(TestEnv::waitFor([&] { return ownRow().isEmpty(); })) << qPrintable(ownRow()); // no longer on the stage
    ASSERT_TRUE(TestEnv::waitFor([&] { return publicationGone(QStringLiteral("s9007")); })) << qPrintable(rtmp.errorLog());

    // 继续直播 publishes again and tells the service.
    QAction *resume = menuItem(QStringLiteral("继续直播"));
    ASSERT_TRUE(resume);
    resume->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) == 3 && publishing; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return ownRow() == QStringLiteral("已上台"); })) << qPrintable(ownRow());

    // 停止直播 ends it.
    QAction *stop = menuItem(QStringLiteral("停止直播"));
    ASSERT_TRUE(stop);
    stop->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(3) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); }));
    // The stop's late answer comes while this service still runs.
    ASSERT_TRUE(TestEnv::waitFor([] { return ZebCourseLiveStatusObject::shared().list().isEmpty(); }));
}

// An outage that does not end: its pause allowance counts while the session publishes again
// by itself, and when it is used up the live ends as after any pause that lasted, the attempts
// with it.
TEST_F(LiveSession, AnOutageEndsTheLiveWhenThePauseAllowanceRunsOut)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9008")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    rtmp.stop();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isReconnecting() && commands(2) == 1; }));
    EXPECT_FALSE(screen->pauseView()->isVisible());
    clock += 1800;
    TestEnv::waitFor([] { return false; }, 200);
    EXPECT_TRUE(session->isReconnecting());
    EXPECT_EQ(commands(3), 0);
    clock += 1802;
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(3) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::stop; }));
    EXPECT_FALSE(session->isReconnecting());
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::stoped);
    // No attempt publishes any more once the server is back.
    ASSERT_TRUE(rtmp.restart(&error)) << qPrintable(error);
    TestEnv::waitFor([] { return false; }, 600);
    EXPECT_NE(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);
    EXPECT_EQ(commands(1), 1);
    // Without the statistics sheet (no prices) the teacher is told why all the same.
    ASSERT_TRUE(TestEnv::waitFor([] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("暂停时间已用完，直播已结束。"));
    AlertQueue::shared().currentAlert()->buttons().first()->click();
    EXPECT_FALSE(session->statPanel());
}

TEST_F(LiveSession, TheTeacherStopsALiveWhoseServerIsAway)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9006")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    rtmp.stop();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isReconnecting() && commands(2) == 1; }));
    TestEnv::waitFor([] { return false; }, 500); // several attempts fail meanwhile
    EXPECT_EQ(commands(2), 1);
    EXPECT_EQ(commands(1), 1);

    // The close guard's "停止直播" ends the live, and with it the attempts.
    window->close();
    ASSERT_TRUE(TestEnv::waitFor([] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }));
    AlertQueue::shared().currentAlert()->buttons().first()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(3) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); }));
    EXPECT_FALSE(session->isReconnecting());
    ASSERT_TRUE(rtmp.restart(&error)) << qPrintable(error);
    TestEnv::waitFor([] { return false; }, 500);
    EXPECT_EQ(commands(1), 1);
    EXPECT_NE(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);
}

TEST_F(LiveSession, PushesAboutTheStreamBeforeAResumeAreIgnored)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9007")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    roomPush(10, {{QStringLiteral("roomID"), kRoom}, {QStringLiteral("sequence"), QStringLiteral("s1")}});
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->coreState().hasStream; }));

    // Paused and resumed: stream s1 is over.
    menuItem(QStringLiteral("暂停直播"))->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::pause; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return publicationGone(QStringLiteral("s9007")); })) << qPrintable(rtmp.errorLog());
    menuItem(QStringLiteral("继续直播"))->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return session->liveStatus() == CourseLiveStatusCommand::start
            && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start;
    }));
    const int pauses = commands(2);

    struct Case {
        const char *name;
        int type;
        QJsonObject data;
    };
    const QList<Case> cases{
        {"the service pauses stream s1", 30,
         {{QStringLiteral("roomID"), kRoom}, {QStringLiteral("command"), 2}, {QStringLiteral("uID"), QStringLiteral("0")},
          {QStringLiteral("sequence"), QStringLiteral("s1")}}},
        {"the service ends this teacher's stage for stream s1", 70,
         {{QStringLiteral("roomID"), kRoom}, {QStringLiteral("act"), 4}, {QStringLiteral("from"), QStringLiteral("0")},
          {QStringLiteral("to"), kMe}, {QStringLiteral("reason"), QStringLiteral("stream disconnect")},
          {QStringLiteral("sequence"), QStringLiteral("s1")}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        roomPush(c.type, c.data);
        TestEnv::waitFor([] { return false; }, 300); // longer than a stop's delay
        EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::start);
        EXPECT_EQ(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);
        EXPECT_EQ(commands(2), pauses);
        EXPECT_FALSE(screen->pauseView()->isVisible());
    }
}

TEST_F(LiveSession, AStartAcceptedLateGetsFiveMoreSeconds)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9004")));
    // The service takes the start but holds its answer (a handler wins over a scripted answer,
    // so the handler itself answers nothing).
    service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
        publishing = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == 1;
        return std::optional<FakeCourseService::Answer>();
    });
    session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Play.Live")) == 1; }));
    clock += 9; // more than 8 s since the press
    // A countdown tick has seen the 9 s with nothing published and ended the countdown: the
    // start is still connecting, and nothing publishes before the service answers.
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->viewState().card == LiveViewState::Card::none; }));
    EXPECT_FALSE(screen->pauseView()->isVisible());
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::connecting);
    EXPECT_EQ(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::stop);
    service.answer(service.requests(QStringLiteral("Course.Play.Live")).first(), FakeCourseService::Answer());
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start; }));
    // Counted from 5 s before the answer: already past the countdown's 3 s.
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::start; }));
}

TEST_F(LiveSession, PauseDecidedWhileTheConnectionIsClosedIsSentOnReopen)
{
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    open(rtmp.publishUrl(QStringLiteral("s9005")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    service.setRefuseConnections(true);
    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([] { return !ZNWebSocketMgr::standard().isOpen(); }));
    menuItem(QStringLiteral("暂停直播"))->trigger();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::pause; }));
    EXPECT_EQ(session->needSendLiveStatus(), CourseLiveStatusCommand::pause);
    EXPECT_EQ(screen->pauseView()->timeLabel()->text(), QStringLiteral("01:00:00"));
    EXPECT_EQ(commands(2), 0);
    service.setRefuseConnections(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(2) == 1; }));
    // The reopened connection enters the room again before the pending pause goes out.
    EXPECT_EQ(service.requestCount(QStringLiteral("Live.Room.Post.Enter")), 2);

    // The pause allowance runs out: the host's client stops the live.
    clock += 3602;
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(3) == 1; }));
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::stop);
}

TEST_F(LiveSession, CloseGuard)
{
    struct Case {
        const char *name;
        QJsonArray teachers;
        CourseLiveStatusCommand status;
        bool publishing;
        bool closes;
    };
    const QList<Case> cases{
        {"host, nothing live", {teacher(kMe, 5)}, CourseLiveStatusCommand::none, false, true},
        {"host, paused", {teacher(kMe, 5)}, CourseLiveStatusCommand::pause, false, false},
        {"publisher live, teacher list empty", {}, CourseLiveStatusCommand::start, true, false},
        {"not in the list", {teacher(QStringLiteral("2"), 5)}, CourseLiveStatusCommand::start, false, true},
        // On the stage and publishing: a list that put this teacher on the stage without a
        // publisher here would be mended at once (the teacher asked to resume), so the case publishes.
        {"co-teacher on stage", {teacher(QStringLiteral("2"), 7), teacher(kMe, 6, 2)}, CourseLiveStatusCommand::start, true, false},
    };
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        teachers = c.teachers;
        if (c.teachers.isEmpty())
            teachers = {teacher(kMe, 5)};
        open(rtmp.publishUrl(QStringLiteral("close")));
        if (c.publishing) {
            if (c.teachers.isEmpty()) {
                ASSERT_NO_FATAL_FAILURE(startLive());
                session->teacherCtrl()->setTeachers({});
            } else {
                // A co-teacher goes on the stage by publishing at once, as after accepting an invitation.
                session->prepareStartLive(false);
                ASSERT_TRUE(TestEnv::waitFor([&] { return session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::start; }));
                session->setLiveStatus(c.status);
            }
        } else {
            session->setLiveStatus(c.status);
        }
        window->close();
        TestEnv::waitFor([] { return false; }, 50);
        EXPECT_EQ(!window->isVisible(), c.closes);
        EXPECT_EQ(session->isRemoved(), c.closes);
        if (!c.closes) {
            ASSERT_TRUE(TestEnv::waitFor([] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }));
            EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("关闭窗口失败"));
            AlertQueue::shared().currentAlert()->buttons().last()->click(); // 取消
            TestEnv::waitFor([] { return false; }, 50);
            EXPECT_TRUE(window->isVisible());
            session->removeFromMemory();
        }
        // After the teardown nothing of the session runs on.
        EXPECT_EQ(session->countDownTimer(), nullptr);
        EXPECT_EQ(session->liveControlTimer(), nullptr);
        EXPECT_EQ(session->liveCountTimer(), nullptr);
        EXPECT_FALSE(inhibitor->held);
        EXPECT_FALSE(ZebVCObjectManager::shared().contains(session.get()));
        closeSession();
    }
}

// During an outage, while an attempt to publish again waits on a server that hangs, another
// teacher's word about the room's live arrives: a stop, or a start of their own. The attempt
// stops with it, and once the server answers again nothing more is published from this window
// and nothing more is told to the service.
TEST_F(LiveSession, AnotherTeachersWordDuringAnOutageEndsItsPublishing)
{
    const QString other = QStringLiteral("10002");
    struct Case {
        const char *name;
        int command;
        QString stream;
        CourseLiveStatusCommand status;
    };
    const QList<Case> cases{
        {"another teacher stops the live", 3, QStringLiteral("s9031"), CourseLiveStatusCommand::stop},
        {"another teacher starts their own", 1, QStringLiteral("s9032"), CourseLiveStatusCommand::start},
        {"another teacher pauses the live", 2, QStringLiteral("s9033"), CourseLiveStatusCommand::pause},
    };
    QString error;
    ASSERT_TRUE(rtmp.start(&error)) << qPrintable(error);
    static const QRegularExpression published(QStringLiteral(R"(publish: name='([^']*)')"));
    auto publications = [&](const QString &name) {
        int n = 0;
        for (auto it = published.globalMatch(rtmp.errorLog()); it.hasNext();)
            n += it.next().captured(1) == name;
        return n;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        teachers = {teacher(kMe, 5), teacher(other, 6)};
        open(rtmp.publishUrl(c.stream));
        ASSERT_NO_FATAL_FAILURE(startLive());
        const int starts = commands(1);
        const int pauses = commands(2);
        const int stops = commands(3);

        // The server drops the publisher and then hangs: the outage's attempt waits on it.
        ASSERT_EQ(rtmp.dropPublisher(c.stream), 1);
        ASSERT_TRUE(rtmp.freeze());
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return session->isReconnecting() && commands(2) == pauses + 1
                   && session->rtmpPusher()->state() == ZebRtmpPusher::PublishState::connect;
        }));

        pushCommandOf(other, c.command);
        // (A pause leaves the status as the outage had it: the outage's end says the push came.)
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == c.status && !session->isReconnecting(); }));

        // The server answers again: the attempt that waited on it is gone.
        ASSERT_TRUE(rtmp.thaw());
        TestEnv::waitFor([] { return false; }, 1000);
        EXPECT_NE(session->rtmpPusher()->state(), ZebRtmpPusher::PublishState::start);
        EXPECT_EQ(rtmp.dropPublisher(c.stream), 0) << qPrintable(rtmp.errorLog().right(2000));
        EXPECT_EQ(publications(c.stream), 1) << qPrintable(rtmp.errorLog().right(2000));
        EXPECT_EQ(session->liveStatus(), c.status);
        EXPECT_NE(screen->videoControlButton()->text(), QStringLiteral("直播中"));
        EXPECT_EQ(commands(1), starts);
        EXPECT_EQ(commands(2), pauses + 1);
        EXPECT_EQ(commands(3), stops);
        closeSession();
    }
}

} // namespace
