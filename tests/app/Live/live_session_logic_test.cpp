// The live session's decisions that publish nothing: starts refused, failed or never taken
// by the service, a recorded course's window, the microphone refused, the keep-awake renewal,
// and the session driven only through what it is handed. No RTMP server runs.

#include "LiveSessionTestKit.h"
#include "Kit/AlertQueue.h"
#include "Media/MediaAuthorization.h"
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
};

// The session driven only through what it is handed: the teacher list, the course's reading,
// the status sender, the clock and the delays are the test's, and no service runs at all.
class LiveSessionHandedIn : public ::testing::Test
{
protected:
    struct Sent {
        CourseLiveStatusCommand command;
        QString room;
        ZebCourseLiveObject::StatusCompletion completion;
    };

    void SetUp() override
    {
        ZNWebSocketMgr::standard().close();
        auto user = std::make_shared<ZebUserInfoModel>();
        user->uID = kMe;
        ZNUserInfoMgr::getInstance().setUserInfo(user);
        resetShowPriceForTesting();
        MediaAuthorization::standard().setStatus(MediaAuthorization::MediaType::audio, MediaAuthorization::Status::authorized);
    }

    void TearDown() override
    {
        closeWindow();
        ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
    }

    void closeWindow()
    {
        std::weak_ptr<ZebCourseLiveObject> gone = session;
        closeLiveWindow(session, window);
        sent.clear();
        due.clear();
        reads = 0;
        // The registry lets the session go on a later turn of the event loop.
        EXPECT_TRUE(TestEnv::waitFor([&] { return gone.expired(); }));
    }

    void open(CourseLiveStatusCommand status, double pauseRemaining = 0)
    {
        course = std::make_shared<ZebCourseModel>();
        course->roomID = kRoom;
        course->liveType = 1;
        course->liveCommand = quint64(status);
        course->livePauseRemainingTime = pauseRemaining;
        window = new ZebCoursePublishWindow;
        screen = new ZebCoursePublishViewController;
        window->setCentralWidget(screen);
        window->resize(1280, 800);
        ZebCourseLiveObject::Dependencies deps;
        deps.now = [this] { return clock; };
        deps.sendStatus = [this](CourseLiveStatusCommand command, const QString &room, bool, double,
                                 ZebCourseLiveObject::StatusCompletion completion) {
            sent.append({command, room, std::move(completion)});
        };
        deps.connectionOpen = [] { return true; };
        deps.networkEnabled = [] { return true; };
        deps.timer = [this](int, QObject *context, std::function<void()> work) {
            QPointer<QObject> alive(context);
            due.append([alive, work] {
                if (alive)
                    work();
            });
        };
        deps.readCourse = [this](const ZebCourseModelPtr &, std::function<void(const ZebCourseModelPtr &)> done) {
            ++reads;
            auto answer = std::make_shared<ZebCourseModel>(*course);
            answer->liveStatus = serviceStatus;
            done(answer);
        };
        deps.teacherControl = [](const ZebCourseModelPtr &c) {
            auto control = std::make_unique<ZebPlayerTeacherControl>(c);
            auto me = std::make_shared<ZebPlayerTeacher>();
            me->uID = kMe.toLongLong();
            me->role = ZebPlayerTeacherRole::host;
            me->online = true;
            control->setTeachers({me});
            return control;
        };
        deps.timings.clockTickMs = 10;
        deps.timings.countdownTickMs = 10;
        deps.audioDevices = std::make_shared<ToneAudioDeviceProvider>();
        deps.inhibitor = std::make_unique<RecordingInhibitor>(std::make_shared<InhibitorLog>());
        session = ZebCourseLiveObject::create(screen, course, std::move(deps));
        window->show();
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->isViewLoaded() && window->isVisible(); }));
    }

    // Runs the delays handed out so far, as their time comes.
    void runDue()
    {
        const auto work = std::exchange(due, {});
        for (const auto &w : work)
            w();
    }

    // A paused course whose pause allowance runs out: its stop goes to the sender, unanswered.
    void stopWhenThePauseRunsOut()
    {
        ASSERT_NO_FATAL_FAILURE(open(CourseLiveStatusCommand::pause, 30));
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->timeLabel()->text() == QStringLiteral("00:00:30"); }));
        clock += 31;
        ASSERT_TRUE(TestEnv::waitFor([&] { return !due.isEmpty(); }));
        runDue();
        ASSERT_TRUE(TestEnv::waitFor([&] { return sent.size() == 1; }));
    }

    QList<CourseLiveStatusCommand> commands() const
    {
        QList<CourseLiveStatusCommand> list;
        for (const Sent &s : sent)
            list.append(s.command);
        return list;
    }

    bool toastShown(const QString &text) const
    {
        for (ZebToastView *toast : window->findChildren<ZebToastView *>()) {
            if (toast->textLabel() && toast->textLabel()->text() == text)
                return true;
        }
        return false;
    }

    void pressLiveButton()
    {
        QAbstractButton *button = screen->videoControlButton();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }

    double clock = 1765000000;
    quint64 serviceStatus = 0; // the course as the service has it: 0 free, 1 live, others neither
    int reads = 0;
    QList<Sent> sent;
    QList<std::function<void()>> due;
    ZebCourseModelPtr course;
    QPointer<ZebCoursePublishWindow> window;
    QPointer<ZebCoursePublishViewController> screen;
    std::shared_ptr<ZebCourseLiveObject> session;
};

// A teacher control that reads its stage records as it goes, into a log that outlives it.
class StageReadingControl : public ZebPlayerTeacherControl
{
public:
    StageReadingControl(const ZebCourseModelPtr &course, std::shared_ptr<QList<ZebPlayerTeacherActStatus>> log)
        : ZebPlayerTeacherControl(course)
        , m_log(std::move(log))
    {
    }
    ~StageReadingControl() override
    {
        for (const auto &teacher : teachers())
            m_log->append(actStatus(teacher));
    }

private:
    std::shared_ptr<QList<ZebPlayerTeacherActStatus>> m_log;
};

TEST(LiveClock, DurationText)
{
    const QList<QPair<double, QString>> cases{{0, QStringLiteral("00:00:00")},        {59.9, QStringLiteral("00:00:59")},
                                              {3725, QStringLiteral("01:02:05")},     {360000, QStringLiteral("100:00:00")},
                                              {-12, QStringLiteral("00:00:00")},      {3600.999, QStringLiteral("01:00:00")}};
    for (const auto &c : cases)
        EXPECT_EQ(ZebCourseLiveObject::durationText(c.first), c.second) << c.first;
}

TEST_F(LiveSession, AStartRefusedForAFinishedTestCourseEndsWithTheButtonBack)
{
    open();
    course->test = true;
    // The service finishes the test course; its row comes back without data, so the window stays.
    service.setHandler(QStringLiteral("Course.Get.Row"), [](const FakeCourseService::Request &) {
        FakeCourseService::Answer a;
        a.data = QJsonArray();
        return std::optional<FakeCourseService::Answer>(a);
    });
    service.push(QStringLiteral("Rooms.Push.Message"),
                 QJsonArray{QJsonObject{{QStringLiteral("type"), 35}, {QStringLiteral("data"), QJsonObject{{QStringLiteral("roomID"), kRoom}}}}});
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Row")) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::stop; }));
    ASSERT_FALSE(session->isRemoved());

    // A new start is refused as the test time is used up.
    service.setHandler(QStringLiteral("Course.Play.Live"), [](const FakeCourseService::Request &) {
        FakeCourseService::Answer a;
        a.ret = 3;
        return std::optional<FakeCourseService::Answer>(a);
    });
    session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastShown(QStringLiteral("测试直播已达到限长15分钟，系统自动结束了直播")); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveControlStatus() == ZebCourseLiveControlStatus::stoped; }));
    EXPECT_EQ(screen->videoControlButton()->text(), QStringLiteral("未直播"));
    EXPECT_FALSE(screen->pauseView()->isVisible());
}

TEST_F(LiveSession, StartDecisions)
{
    struct Case {
        const char *name;
        QJsonArray teachers;
        bool networkUp;
        QString toast;
        bool starts;
    };
    const QList<Case> cases{
        {"not in the teacher list", {teacher(QStringLiteral("2"), 5)}, true, QString(), false},
        {"co-teacher without invitation", {teacher(QStringLiteral("2"), 7), teacher(kMe, 6)}, true,
         QStringLiteral("该课程需要主持人邀请你上台才能启动直播。"), false},
        {"no network", {teacher(kMe, 5)}, false, QStringLiteral("网络异常，请检查网络。"), false},
        {"invited co-teacher", {teacher(QStringLiteral("2"), 7), teacher(kMe, 6, 1)}, true, QString(), true},
        {"host", {teacher(kMe, 5)}, true, QString(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        teachers = c.teachers;
        open();
        // What the last case and this opening sent (a read of the room among it) has reached the
        // service before it is counted.
        ASSERT_TRUE(delayedStepsRan());
        const int asked = service.requestCount(QStringLiteral("Course.Get.Info"));
        ZNWebSocketMgr::standard().networkStatusDidChange(c.networkUp ? ZNWebSocketMgr::StatusReachableViaWiFi
                                                                      : ZNWebSocketMgr::StatusNotReachable);
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        if (!c.toast.isEmpty()) {
            EXPECT_TRUE(TestEnv::waitFor([&] { return toastShown(c.toast); }));
        }
        if (c.starts) {
            // A start without a publishing address fails: the button is usable again.
            EXPECT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Info")) > asked; }));
            EXPECT_TRUE(TestEnv::waitFor([&] { return session->liveControlStatus() == ZebCourseLiveControlStatus::pause; }));
        } else {
            ASSERT_TRUE(delayedStepsRan());
            EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), asked);
            EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::stoped);
        }
        closeSession();
        ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
        ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));
    }
}

// A start that the service never took published nothing: it fails visibly and leaves the
// window as it was before it, with the button usable, no pause card, no allowance counting,
// no offer to resume, nothing told to the service, and a window that closes when asked.
TEST_F(LiveSession, AStartTheServiceNeverTookLeavesTheWindowAsBefore)
{
    struct Case {
        const char *name;
        int serviceLiveStatus; // -1: the course cannot be read
        QString toast;
        // The button afterwards: as before the start, or the room's live that the start found.
        ZebCourseLiveControlStatus button;
    };
    const QList<Case> cases{
        {"the course cannot be read", -1, QStringLiteral("获取课程状态错误，请检查网络是否正常。"), ZebCourseLiveControlStatus::stoped},
        {"the course is live elsewhere", 1, QStringLiteral("直播失败：该课程可能正在被人直播，请联系管理员。"),
         ZebCourseLiveControlStatus::connected},
        {"neither free nor live, three times", 2, QStringLiteral("启动直播失败。"), ZebCourseLiveControlStatus::stoped},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serviceLiveStatus = c.serviceLiveStatus;
        service.setHandler(QStringLiteral("Course.Get.Info"), [this](const FakeCourseService::Request &) {
            FakeCourseService::Answer answer = LiveTestKit::answer(courseInfo());
            if (serviceLiveStatus < 0)
                answer.ret = 1;
            return std::optional(answer);
        });
        open();
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        ASSERT_TRUE(TestEnv::waitFor([&] { return toastShown(c.toast); }));
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveControlStatus() == c.button; }));
        ASSERT_TRUE(delayedStepsRan()); // the stop's delay and the teacher list's reload
        EXPECT_EQ(session->liveControlStatus(), c.button);
        EXPECT_NE(session->liveStatus(), CourseLiveStatusCommand::pause);
        EXPECT_FALSE(screen->pauseView()->isVisible());
        EXPECT_EQ(session->liveControlTimer(), nullptr); // no allowance counts
        EXPECT_TRUE(screen->nitificationViews().isEmpty());
        clock += 3700;
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_EQ(service.requestCount(QStringLiteral("Course.Play.Live")), 0);
        window->close();
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); }));
        EXPECT_FALSE(AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible());
        closeSession();
    }
}

// A recorded course is drawn in this window to be recorded; it has no live on the service, so
// the live button starts nothing and the window closes whenever asked.
TEST_F(LiveSession, ARecordedDraftOffersNoLiveAndClosesFreely)
{
    ZebCourseModelPtr draft = makeCourse(QStringLiteral("录播课"));
    draft->liveType = 2;
    draft->zeb_local = true;
    ASSERT_NO_FATAL_FAILURE(openCourse(draft));
    const int asked = service.requestCount(QStringLiteral("Course.Get.Info"));
    QAbstractButton *button = screen->videoControlButton();
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), asked);
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Play.Live")), 0);
    EXPECT_EQ(session->liveControlStatus(), ZebCourseLiveControlStatus::stoped);
    EXPECT_FALSE(screen->pauseView()->isVisible());
    EXPECT_FALSE(session->menu()->isVisible());
    window->close();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); }));
    EXPECT_FALSE(AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible());
}

TEST_F(LiveSession, RetriesOfAStartEndInAFailureAndAUsableButton)
{
    serviceLiveStatus = 2; // neither free nor live: tried again twice
    open();
    session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
    ASSERT_TRUE(TestEnv::waitFor([&] { return toastShown(QStringLiteral("启动直播失败。")); }));
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Get.Info")), 3);
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveControlStatus() == ZebCourseLiveControlStatus::stoped; }));
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Play.Live")), 0);
}

TEST_F(LiveSession, MicrophoneRefusedShowsTheAlertAndSendsNothing)
{
    MediaAuthorization::standard().setStatus(MediaAuthorization::MediaType::audio, MediaAuthorization::Status::denied);
    open();
    session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
    ASSERT_TRUE(TestEnv::waitFor([] {
        return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible();
    }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("无法直播"));
    AlertQueue::shared().currentAlert()->buttons().first()->click();
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Play.Live")), 0);
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::none);
}

TEST_F(LiveSession, KeepAwakeIsRenewedAtMostEveryThirtySeconds)
{
    open();
    for (int second = 0; second < 95; ++second) {
        session->keepDisplayAwake();
        clock += 1;
    }
    EXPECT_EQ(inhibitor->inhibits, 4); // at 0, 30, 60 and 90 s
    EXPECT_EQ(inhibitor->releases, 3); // each after giving the previous one back
    EXPECT_TRUE(inhibitor->held);
    session->removeFromMemory();
    EXPECT_FALSE(inhibitor->held);
}

// A start that does not go through: what the course read says and what the service answers
// decide the message; a pause the service never heard of is not sent.
TEST_F(LiveSessionHandedIn, AStartThatDoesNotGoThroughIsToldAndSendsNoPause)
{
    struct Case {
        const char *name;
        quint64 serviceStatus;
        std::optional<bool> answer; // the start command's answer, when one is sent
        int reads;
        QString toast;
    };
    const QList<Case> cases{
        {"the service refuses the start", 0, false, 1, QStringLiteral("启动直播间失败")},
        {"someone else is live", 1, std::nullopt, 1,
         QStringLiteral("直播失败：该课程可能正在被人直播，请联系管理员。")},
        {"neither free nor live, three times", 2, std::nullopt, 3, QStringLiteral("启动直播失败。")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(open(CourseLiveStatusCommand::none));
        serviceStatus = c.serviceStatus;
        pressLiveButton();
        ASSERT_TRUE(TestEnv::waitFor([&] { return reads >= 1; }));
        // The retries wait on the handed-in timer.
        for (int i = 0; i < 5 && reads < c.reads; ++i) {
            ASSERT_TRUE(TestEnv::waitFor([&] { return !due.isEmpty(); }));
            runDue();
        }
        EXPECT_EQ(reads, c.reads);
        if (c.answer) {
            ASSERT_TRUE(TestEnv::waitFor([&] { return !sent.isEmpty(); }));
            EXPECT_EQ(sent.first().room, QString::number(kRoom));
            sent.first().completion({*c.answer ? CourseLiveStatusOutcome::Kind::taken : CourseLiveStatusOutcome::Kind::refused});
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return toastShown(c.toast); }));
        // The failed start's pause is this client's own: after its delay nothing reaches the
        // service but the start it refused.
        ASSERT_TRUE(TestEnv::waitFor([&] { return !due.isEmpty(); }));
        runDue();
        ASSERT_TRUE(LiveTestKit::queuedCallsRan());
        EXPECT_EQ(commands(), c.answer ? QList<CourseLiveStatusCommand>{CourseLiveStatusCommand::start}
                                       : QList<CourseLiveStatusCommand>{});
        EXPECT_NE(session->liveControlStatus(), ZebCourseLiveControlStatus::connecting);
        EXPECT_NE(screen->videoControlButton()->text(), QStringLiteral("正在连接"));
        closeWindow();
    }
}

// The host's pause allowance runs out on the handed-in clock: the live stops, and the stop
// goes out through the handed-in sender after the handed-in delay.
TEST_F(LiveSessionHandedIn, ThePauseAllowanceRunsOutOnTheClockItIsGiven)
{
    ASSERT_NO_FATAL_FAILURE(open(CourseLiveStatusCommand::pause, 30));
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->isVisible(); }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->timeLabel()->text() == QStringLiteral("00:00:30"); }));
    clock += 12;
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->timeLabel()->text() == QStringLiteral("00:00:18"); }));
    EXPECT_TRUE(sent.isEmpty());
    clock += 19;
    ASSERT_TRUE(TestEnv::waitFor([&] { return !due.isEmpty(); }));
    EXPECT_TRUE(sent.isEmpty()); // the stop's later step waits for its delay
    runDue();
    ASSERT_TRUE(TestEnv::waitFor([&] { return !sent.isEmpty(); }));
    EXPECT_EQ(commands(), QList<CourseLiveStatusCommand>{CourseLiveStatusCommand::stop});
    EXPECT_EQ(sent.first().room, QString::number(kRoom));
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::stop);
    EXPECT_EQ(screen->videoControlButton()->text(), QStringLiteral("未直播"));
}

// A stop whose outcome is lost (no answer in its window) is held: the window says so, reads the
// room, and tells the stop again while the live still runs, until the service takes it.
TEST_F(LiveSessionHandedIn, AStopWhoseAnswerIsLostIsToldAgainUntilTheServiceHasIt)
{
    ASSERT_NO_FATAL_FAILURE(stopWhenThePauseRunsOut());
    // Nothing failed yet: nothing is said to be tried again.
    EXPECT_EQ(session->viewState().unconfirmed, std::nullopt);

    // No answer in the command's window; the service still holds the paused live (whose it is
    // needs no list: a pause is no other teacher's live running).
    serviceStatus = 0;
    const int readsBefore = reads;
    sent.first().completion({CourseLiveStatusOutcome::Kind::unknown});
    ASSERT_TRUE(TestEnv::waitFor([&] { return sent.size() == 2; }));
    EXPECT_GT(reads, readsBefore);
    EXPECT_EQ(commands(), (QList<CourseLiveStatusCommand>{CourseLiveStatusCommand::stop, CourseLiveStatusCommand::stop}));
    EXPECT_EQ(session->viewState().unconfirmed, QStringLiteral("停止直播尚未确认，正在重试..."));
    EXPECT_EQ(session->needSendLiveStatus(), CourseLiveStatusCommand::stop);

    sent.last().completion({CourseLiveStatusOutcome::Kind::taken});
    ASSERT_TRUE(TestEnv::waitFor([&] { return !session->viewState().unconfirmed; }));
    EXPECT_EQ(session->needSendLiveStatus(), CourseLiveStatusCommand::none);
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::stop);
}

// The teacher chooses to continue, then stops before the microphone answers: their later word
// stands, and the microphone's answer for the continue starts nothing.
TEST_F(LiveSessionHandedIn, AMicrophoneAnswerAfterAStopStartsNothing)
{
    ASSERT_NO_FATAL_FAILURE(open(CourseLiveStatusCommand::pause, 1800));
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->isVisible(); }));
    auto choose = [&](const QString &title) {
        session->clickControlButton(ZebCoursePublishButtonAction::videoControl);
        for (QAction *action : session->menu()->actions()) {
            if (action->text() == title) {
                action->trigger();
                return true;
            }
        }
        return false;
    };
    const int readsBefore = reads;
    ASSERT_TRUE(choose(QStringLiteral("继续直播")));
    ASSERT_TRUE(choose(QStringLiteral("停止直播")));
    // The stop's later step runs before the microphone answers; its answer, asked for by the
    // continue, comes on the next turn of the event loop.
    ASSERT_FALSE(due.isEmpty());
    runDue();
    QCoreApplication::processEvents();
    ASSERT_TRUE(TestEnv::waitFor([&] { return sent.size() == 1; }));
    EXPECT_EQ(commands(), QList<CourseLiveStatusCommand>{CourseLiveStatusCommand::stop});
    // (Had the answer started the continue, the course would have been read for it.)
    EXPECT_EQ(reads, readsBefore);
    EXPECT_NE(session->liveControlStatus(), ZebCourseLiveControlStatus::connecting);
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::stop);
}

// The window closed while its stop is still with the sender: the close waits for the service's
// answer and says so, then goes.
TEST_F(LiveSessionHandedIn, ACloseWaitsForAStopStillWithTheSenderAndSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(stopWhenThePauseRunsOut());

    window->close();
    // (Nothing failed yet: the close says it waits for the service, not that the stop is tried again.)
    ASSERT_TRUE(TestEnv::waitFor([&] {
        return session->viewState().unconfirmed == QStringLiteral("正在确认直播状态，确认后关闭窗口...");
    }));
    EXPECT_FALSE(session->isRemoved());
    EXPECT_TRUE(window->isVisible());

    sent.first().completion({CourseLiveStatusOutcome::Kind::taken});
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); }));
}

// A live ended because its pause allowance ran out: the teacher is told why, before the
// statistics sheet.
TEST_F(LiveSessionHandedIn, ALiveEndedByItsPauseAllowanceSaysWhyBeforeTheStatistics)
{
    applyPriceRule(QStringLiteral("999.0"));
    ASSERT_NO_FATAL_FAILURE(open(CourseLiveStatusCommand::pause, 30));
    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->timeLabel()->text() == QStringLiteral("00:00:30"); }));
    clock += 31;
    ASSERT_TRUE(TestEnv::waitFor([&] { return !due.isEmpty(); }));
    runDue();
    ASSERT_TRUE(TestEnv::waitFor([] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("暂停时间已用完，直播已结束。"));
    EXPECT_EQ(commands(), QList<CourseLiveStatusCommand>{CourseLiveStatusCommand::stop});
    EXPECT_FALSE(session->statPanel());
    AlertQueue::shared().currentAlert()->buttons().first()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->statPanel() && session->statPanel()->isVisible(); }));
    session->statPanel()->confirmButton->click();
    resetShowPriceForTesting();
}

// The session's core keeps the teachers' stage records that its teacher control reads: the
// records are there for as long as the control is, to its very end.
TEST(LiveSessionTeardown, TheStageRecordsOutliveTheControlThatReadsThem)
{
    auto user = std::make_shared<ZebUserInfoModel>();
    user->uID = kMe;
    ZNUserInfoMgr::getInstance().setUserInfo(user);
    auto log = std::make_shared<QList<ZebPlayerTeacherActStatus>>();
    auto course = std::make_shared<ZebCourseModel>();
    course->roomID = kRoom;
    course->liveType = 1;
    QPointer<ZebCoursePublishWindow> window = new ZebCoursePublishWindow;
    auto *screen = new ZebCoursePublishViewController;
    window->setCentralWidget(screen);
    ZebCourseLiveObject::Dependencies deps;
    deps.sendStatus = [](CourseLiveStatusCommand, const QString &, bool, double, ZebCourseLiveObject::StatusCompletion) {};
    deps.connectionOpen = [] { return false; };
    deps.networkEnabled = [] { return true; };
    deps.timer = [](int, QObject *, std::function<void()>) {};
    deps.readCourse = [](const ZebCourseModelPtr &, std::function<void(const ZebCourseModelPtr &)>) {};
    deps.teacherControl = [log](const ZebCourseModelPtr &c) {
        auto control = std::make_unique<StageReadingControl>(c, log);
        auto me = std::make_shared<ZebPlayerTeacher>();
        me->uID = kMe.toLongLong();
        me->role = ZebPlayerTeacherRole::host;
        control->setTeachers({me});
        control->setActStatus(me, ZebPlayerTeacherActStatus::living);
        return control;
    };
    deps.audioDevices = std::make_shared<ToneAudioDeviceProvider>();
    deps.inhibitor = std::make_unique<RecordingInhibitor>(std::make_shared<InhibitorLog>());
    auto session = ZebCourseLiveObject::create(screen, course, std::move(deps));
    std::weak_ptr<ZebCourseLiveObject> gone = session;
    EXPECT_EQ(session->teacherCtrl()->actStatus(session->teacherCtrl()->teachers().value(0)), ZebPlayerTeacherActStatus::living);
    closeLiveWindow(session, window);
    ASSERT_TRUE(TestEnv::waitFor([&] { return gone.expired(); }));
    EXPECT_EQ(*log, QList<ZebPlayerTeacherActStatus>{ZebPlayerTeacherActStatus::living});
    ZNUserInfoMgr::getInstance().setUserInfo(nullptr);
}

} // namespace
