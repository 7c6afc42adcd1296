#include "../Media/PusherTestKit.h"
#include "LiveWindowTestKit.h"
#include "Kit/AlertQueue.h"
#include "Live/DisplaySleepInhibitor.h"
#include "Common/NotificationCenter.h"
#include "Course/ZNCourseManager.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "Live/ZebCourseLiveObject.h"
#include "Shell/ZebNotificationNames.h"
#include "Live/ZebCoursePublishViewController.h"
#include "Live/ZebCoursePublishWindow.h"
#include "Shell/ZebShowPrice.h"
#include "Kit/ZebToastView.h"
#include "Live/ZebUserIconListView.h"
#include "Shell/ZebVCObjectManager.h"
#include "Live/ZebWBLivePauseView.h"
#include "Board/ZebWhiteBoardView.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

constexpr qint64 kRoom = 9101;
const QString kMe = QStringLiteral("10001");
const QString kOther = QStringLiteral("2");

QString pic(const QString &uID)
{
    return QStringLiteral("http://127.0.0.1:1/avatar-%1.png").arg(uID);
}

// role: 5 creater, 6 teacher, 7 host; actStatus: 0 none, 1 invited, 2 living.
QJsonObject teacher(const QString &uID, int role, bool online, int actStatus = 0)
{
    QJsonObject t = listedTeacher(kRoom, uID, role, actStatus, online);
    t.insert(QStringLiteral("userpic"), pic(uID));
    return t;
}

QJsonObject entry(int type, const QJsonObject &data)
{
    return QJsonObject{{QStringLiteral("type"), type}, {QStringLiteral("data"), data}};
}

QJsonObject streamStart(qint64 room, const QString &sequence, std::optional<qint64> liveTime = std::nullopt)
{
    QJsonObject data{{QStringLiteral("roomID"), room}, {QStringLiteral("sequence"), sequence}};
    if (liveTime)
        data.insert(QStringLiteral("liveTime"), *liveTime);
    return entry(10, data);
}

QJsonObject liveCommand(qint64 room, int command, const QString &uID, const QString &sequence = QString())
{
    QJsonObject data{{QStringLiteral("roomID"), room}, {QStringLiteral("command"), command}, {QStringLiteral("uID"), uID}};
    if (!sequence.isEmpty())
        data.insert(QStringLiteral("sequence"), sequence);
    return entry(30, data);
}

// The desktop's screen-saver service, on a bus connection of its own: hands out increasing
// cookies and records each call in order ("I7" inhibit answered with 7, "U7" release of 7).
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
    QList<quint32> held;

public slots:
    quint32 Inhibit(const QString &, const QString &)
    {
        calls << QStringLiteral("I%1").arg(next);
        held << next;
        return next++;
    }
    void UnInhibit(quint32 cookie)
    {
        calls << QStringLiteral("U%1").arg(cookie);
        held.removeAll(cookie);
    }

private:
    quint32 next = 7;
};

class LiveRoom : public LiveSessionWindowTest
{
protected:
    LiveRoom()
        : LiveSessionWindowTest(kRoom, kMe)
    {
        teachers = {teacher(kMe, 5, true)};
        timings.reloadDelayMs = 60;
    }

    // A test course, whose live time the service counts.
    QJsonObject courseInfo() const override
    {
        return QJsonObject{{QStringLiteral("roomID"), kRoom},
                           {QStringLiteral("liveType"), 1},
                           {QStringLiteral("test"), true},
                           {QStringLiteral("liveDuration"), serviceLiveDuration},
                           {QStringLiteral("liveStatus"), serviceLiveStatus},
                           {QStringLiteral("liveCommand"), serviceLiveCommand}};
    }
    int serviceLiveCommand = 0; // the room's last live command as the service has it

    // Opens the live window of the course, on a fake clock, and waits for the teacher list.
    void open(bool test = false, std::unique_ptr<DisplaySleepInhibitor> ownInhibitor = nullptr)
    {
        ZebCourseModelPtr c = makeCourse(QStringLiteral("测试课"));
        c->status = 1;
        c->test = test;
        c->zeb_vectorDuration = 12.5;
        openCourse(std::move(c), std::move(ownInhibitor));
    }

    void push(const QJsonArray &entries) { service.push(QStringLiteral("Rooms.Push.Message"), entries); }

    // Every push sent before now has been handled, with what it queued, and what the handling
    // sent has reached the service: the service answers after the pushes it sent before. (A
    // pushed stream of its own would be no fence: a stop under way forgets the stream.)
    void settle() { ASSERT_TRUE(flushed()); }

    QString durationLabel() const { return screen->videoDurationLabel()->text(); }

    double serviceLiveDuration = 0;
};

TEST_F(LiveRoom, PresenceShowsTheTeachersInTheAvatarColumnHostFirst)
{
    teachers = {teacher(QStringLiteral("3"), 6, true), teacher(kOther, 6, false), teacher(kMe, 5, true)};
    open();
    ZebUserIconListView *icons = screen->userIconListView();
    ASSERT_TRUE(TestEnv::waitFor([&] { return icons->iconList() == (QStringList{pic(kMe), pic(QStringLiteral("3"))}); }))
        << qPrintable(icons->iconList().join(QLatin1Char(',')));

    // One push, two entries, handled in order: teacher 2 comes, teacher 3 goes.
    push({entry(1, QJsonObject{{QStringLiteral("uID"), kOther.toLongLong()}, {QStringLiteral("nick"), QStringLiteral("二")}}),
          entry(13, QJsonObject{{QStringLiteral("uID"), QStringLiteral("3")}})});
    ASSERT_TRUE(TestEnv::waitFor([&] { return icons->iconList() == (QStringList{pic(kMe), pic(kOther)}); }))
        << qPrintable(icons->iconList().join(QLatin1Char(',')));
    EXPECT_TRUE(onlineOf(kOther));
    EXPECT_FALSE(onlineOf(QStringLiteral("3")));
    // What the screen was handed: each teacher with a picture, in the list's order.
    using Avatar = LiveViewState::Avatar;
    EXPECT_TRUE(screen->viewState().avatars
                == (QList<Avatar>{{pic(QStringLiteral("3")), false, false}, {pic(kOther), true, false}, {pic(kMe), true, true}}));

    // Someone not in the list, and entries that are no presence at all, change nothing.
    push({entry(1, QJsonObject{{QStringLiteral("uID"), 77}}), entry(1, QJsonObject{{QStringLiteral("nick"), QStringLiteral("x")}}),
          QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("uID"), 3}}}}, entry(13, QJsonObject())});
    service.sendText(QStringLiteral(R"({"C":"Rooms.Push.Message","v":{"ret":0,"data":{"type":13}}})"));
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(icons->iconList(), (QStringList{pic(kMe), pic(kOther)}));
    EXPECT_EQ(session->teacherCtrl()->teachers().size(), 3);
}

TEST_F(LiveRoom, TheWindowAndTheBoardNameTheCourse)
{
    open(true);
    ASSERT_TRUE(TestEnv::waitFor([&] { return window->windowTitle() == QStringLiteral("测试课(测试课程)"); }))
        << qPrintable(window->windowTitle());
    EXPECT_EQ(screen->viewState().windowTitle, QStringLiteral("测试课(测试课程)"));
    EXPECT_EQ(screen->whiteBoardView()->titleTextField()->text(), QStringLiteral("测试课"));
    EXPECT_EQ(screen->whiteBoardView()->titleTextField()->textFormat(), Qt::PlainText);
}

// The screen holds its session only weakly: the registry the session is given keeps it alive
// until the window goes, and then lets it go.
TEST_F(LiveRoom, TheRegistryItIsGivenKeepsTheSessionUntilTheWindowGoes)
{
    ZebVCObjectManager own;
    registry = &own;
    open();
    std::weak_ptr<ZebCourseLiveObject> held = session;
    EXPECT_TRUE(own.contains(session.get()));
    EXPECT_FALSE(ZebVCObjectManager::shared().contains(session.get()));
    session.reset();
    EXPECT_FALSE(held.expired());
    held.lock()->removeFromMemory();
    EXPECT_FALSE(own.contains(held.lock().get()));
    EXPECT_TRUE(TestEnv::waitFor([&] { return held.expired(); }));
    registry = nullptr;
}

TEST_F(LiveRoom, StreamStartsSetTheLiveClockFromTheService)
{
    open();
    struct Case {
        const char *name;
        QJsonObject entry;
        QString label;
        QString sequence; // of the current stream afterwards
    };
    const QList<Case> cases{
        {"another room's stream", streamStart(kRoom + 1, QStringLiteral("x"), 50), QStringLiteral("00:00:00"), QString()},
        {"live for an hour, two minutes and five seconds", streamStart(kRoom, QStringLiteral("s1"), 3725),
         QStringLiteral("01:02:05"), QStringLiteral("s1")},
        {"hours go past a day", streamStart(kRoom, QStringLiteral("s2"), 25 * 3600 + 61), QStringLiteral("25:01:01"),
         QStringLiteral("s2")},
        {"a stop of another stream", entry(11, QJsonObject{{QStringLiteral("roomID"), kRoom}, {QStringLiteral("sequence"), QStringLiteral("s1")}}),
         QStringLiteral("25:01:01"), QStringLiteral("s2")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        push({c.entry});
        // The service's answers come after its pushes: the push has been handled, and the
        // label it queued has been set.
        ASSERT_TRUE(flushed());
        EXPECT_EQ(durationLabel(), c.label);
        EXPECT_EQ(session->coreState().streamSequence.value_or(QString()), c.sequence);
    }
}

TEST_F(LiveRoom, OtherTeachersLiveCommandsAreAppliedOrDroppedByTheSequenceRule)
{
    struct Case {
        const char *name;
        int myActStatus;
        QJsonObject command;
        CourseLiveStatusCommand liveStatus; // afterwards
        int startsResent;
        bool teachersReloaded;
    };
    const QList<Case> cases{
        {"pause of the current stream", 2, liveCommand(kRoom, 2, kOther, QStringLiteral("s1")), CourseLiveStatusCommand::pause, 0,
         false},
        {"pause of another stream, I am off stage", 0, liveCommand(kRoom, 2, kOther, QStringLiteral("old")),
         CourseLiveStatusCommand::pause, 0, false},
        {"pause of another stream, I am invited", 1, liveCommand(kRoom, 2, kOther, QStringLiteral("old")),
         CourseLiveStatusCommand::none, 0, false},
        {"start by another teacher", 0, liveCommand(kRoom, 1, kOther), CourseLiveStatusCommand::start, 0, false},
        {"my own start", 0, liveCommand(kRoom, 1, kMe), CourseLiveStatusCommand::none, 0, false},
        {"another room", 0, liveCommand(kRoom + 1, 1, kOther), CourseLiveStatusCommand::none, 0, false},
        {"unknown command", 0, liveCommand(kRoom, 7, kOther), CourseLiveStatusCommand::none, 0, false},
        {"no command", 0, entry(30, QJsonObject{{QStringLiteral("roomID"), kRoom}, {QStringLiteral("uID"), kOther}}),
         CourseLiveStatusCommand::none, 0, false},
        {"the service pauses while I do not publish", 0, liveCommand(kRoom, 2, QStringLiteral("0")),
         CourseLiveStatusCommand::pause, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        teachers = {teacher(kMe, 5, true, c.myActStatus), teacher(kOther, 6, true)};
        open();
        push({streamStart(kRoom, QStringLiteral("s1"))});
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->coreState().hasStream; }));
        // A list that has this teacher on the stage while this client does not publish is
        // loaded once more as abnormal: that reload is the list's, not the command's.
        if (c.myActStatus == 2) {
            ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Multiplayer.Course.Teachers")) >= 2; }));
        }
        const int reloads = service.requestCount(QStringLiteral("Multiplayer.Course.Teachers"));
        push({c.command});
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_EQ(session->liveStatus(), c.liveStatus);
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_EQ(commands(1), c.startsResent);
        EXPECT_EQ(service.requestCount(QStringLiteral("Multiplayer.Course.Teachers")) > reloads, c.teachersReloaded);
        if (c.liveStatus == CourseLiveStatusCommand::start) {
            EXPECT_EQ(stageOf(kOther), ZebPlayerTeacherActStatus::living);
            EXPECT_NE(session->liveCountTimer(), nullptr);
        }
        if (c.liveStatus == CourseLiveStatusCommand::pause) {
            EXPECT_TRUE(screen->pauseView()->isVisible());
        }
        closeSession();
        service.clearRecords();
    }
}

TEST_F(LiveRoom, TheServiceEndsOnlyThisRoomsTestCourseAndOnlyOnce)
{
    struct Case {
        const char *name;
        bool test;
        QJsonArray entries;
        int finishes;
    };
    const QJsonObject here{{QStringLiteral("roomID"), kRoom}};
    const QList<Case> cases{
        {"this test course, twice", true, {entry(35, here), entry(35, here)}, 1},
        {"another room", true, {entry(35, QJsonObject{{QStringLiteral("roomID"), kRoom + 1}})}, 0},
        {"no room named", true, {entry(35, QJsonObject())}, 0},
        {"a course that is no test", false, {entry(35, here)}, 0},
    };
    FakeCourseService::Answer refused;
    refused.ret = 1; // the window stays open: only the finish itself is looked at here
    service.setAnswer(QStringLiteral("Course.Post.Finish"), refused);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open(c.test);
        push(c.entries);
        ASSERT_NO_FATAL_FAILURE(settle());
        // The finish and the stop are decided together; the stop's command goes after its delay.
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_EQ(service.requestCount(QStringLiteral("Course.Post.Finish")), c.finishes);
        EXPECT_EQ(session->testCourseDidFinishTag(), c.finishes > 0);
        EXPECT_EQ(commands(3), c.finishes); // the live is stopped with the service
        EXPECT_FALSE(session->isRemoved());
        closeSession();
        service.clearRecords();
    }
}

TEST_F(LiveRoom, ATestCourseLiveForTenMinutesEndsFiveMinutesLater)
{
    teachers = {teacher(kMe, 5, true), teacher(kOther, 6, true)};
    serviceLiveDuration = 600;
    QStringList reloads;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer, ZebNotificationMainShouldReloadData,
                                                    [&](const QVariantMap &) { reloads << QStringLiteral("reload"); });
    service.setHandler(QStringLiteral("Course.Get.Row"), [](const FakeCourseService::Request &) {
        FakeCourseService::Answer a;
        a.data = QJsonObject{{QStringLiteral("roomID"), kRoom},        {QStringLiteral("liveType"), 1},
                             {QStringLiteral("status"), 2},            {QStringLiteral("test"), true},
                             {QStringLiteral("liveDuration"), 900},    {QStringLiteral("title"), QStringLiteral("已结束的测试课")},
                             {QStringLiteral("zeb_vectorDuration"), 999}, {QStringLiteral("zeb_local"), true}};
        return std::optional<FakeCourseService::Answer>(a);
    });
    open(true);
    ZNCourseManager::getInstance().addLiveCourse(course);

    // Another teacher starts the live: the limit is taken from the service's count.
    push({liveCommand(kRoom, 1, kOther)});
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->testCourseFireDate().has_value(); }));
    EXPECT_DOUBLE_EQ(*session->testCourseFireDate(), clock + 300);
    clock += 299;
    // The limit is checked on every tick of the clock: a check has looked at the new time.
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Post.Finish")), 0);

    clock += 1;
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Course.Get.Row")) == 1; }));
    const auto finish = service.requests(QStringLiteral("Course.Post.Finish"));
    ASSERT_EQ(finish.size(), 1);
    EXPECT_EQ(finish.first().envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("roomID")).toString(),
              QString::number(kRoom));
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(3) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return reloads.size() == 2; }));

    // The cache holds the course as the service now has it, with this machine's own fields.
    const ZebCourseModelPtr cached = ZNCourseManager::getInstance().getLiveCourseWithRoomID(kRoom);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->title, QStringLiteral("已结束的测试课"));
    EXPECT_EQ(cached->status, 2);
    EXPECT_DOUBLE_EQ(cached->zeb_vectorDuration, 12.5);
    EXPECT_FALSE(cached->zeb_local);
    EXPECT_EQ(course->title, QStringLiteral("测试课")); // the course handed in was not changed
    // The session, its screen, its teacher list and its publisher all hold the course read again.
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->course()->title == QStringLiteral("已结束的测试课"); }));
    EXPECT_EQ(session->course()->status, 2);
    EXPECT_EQ(session->teacherCtrl()->course().get(), session->course().get());
    EXPECT_EQ(session->rtmpPusher()->course().get(), session->course().get());
    EXPECT_EQ(screen->course().get(), session->course().get());

    // Without the statistics sheet the teacher is told why the window closes.
    ASSERT_TRUE(TestEnv::waitFor([] { return AlertQueue::shared().currentAlert() && AlertQueue::shared().currentAlert()->isVisible(); }));
    EXPECT_EQ(AlertQueue::shared().currentAlert()->text(), QStringLiteral("测试直播已达到限长15分钟，系统自动结束了直播"));
    EXPECT_FALSE(session->isRemoved());
    AlertQueue::shared().currentAlert()->buttons().first()->click();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isRemoved(); }));
    NotificationCenter::defaultCenter().removeObserver(&observer);
    ZNCourseManager::getInstance().deleteLiveCourse(cached);
}

TEST_F(LiveRoom, AFinishThatFailsIsToldSentAgainOnReconnectAndTheLimitStillEndsTheLive)
{
    teachers = {teacher(kMe, 5, true), teacher(kOther, 6, true)};
    serviceLiveDuration = 890;
    FakeCourseService::Answer refused;
    refused.ret = 1;
    service.setAnswer(QStringLiteral("Course.Post.Finish"), refused);
    const QString told = QStringLiteral("测试直播已达到限长15分钟，结束课程失败，网络恢复后将自动重试");
    auto toasts = [&] {
        int n = 0;
        for (ZebToastView *toast : window->findChildren<ZebToastView *>())
            n += toast->textLabel() && toast->textLabel()->text() == told;
        return n;
    };
    auto finishes = [&] { return service.requestCount(QStringLiteral("Course.Post.Finish")); };
    open(true);

    // Live for the last ten seconds of the course: the limit ends it, the finish is refused.
    push({liveCommand(kRoom, 1, kOther)});
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->testCourseFireDate().has_value(); }));
    clock += 10;
    ASSERT_TRUE(TestEnv::waitFor([&] { return finishes() == 1 && commands(3) == 1; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return toasts() == 1; }));
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::stop);
    EXPECT_FALSE(session->isRemoved());
    // The stop's answer is in before the connection drops: a stop still unanswered would be
    // sent again when it reopens, and count as the next live's stop.
    ASSERT_TRUE(flushed());

    // The connection comes back: the finish goes out again.
    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([&] { return finishes() == 2; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return toasts() >= 1; }));

    // Live once more: the limit still ends it.
    push({liveCommand(kRoom, 1, kOther)});
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->testCourseFireDate().has_value(); }));
    clock += 10;
    ASSERT_TRUE(TestEnv::waitFor([&] { return commands(3) == 2; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return finishes() == 3; }));
    EXPECT_EQ(session->liveStatus(), CourseLiveStatusCommand::stop);
    EXPECT_EQ(commands(1), 0); // the start was another teacher's
}

TEST_F(LiveRoom, TheLimitIsSuspendedWhileTheCourseIsNotLive)
{
    teachers = {teacher(kMe, 5, true), teacher(kOther, 6, true)};
    serviceLiveDuration = 100;
    open(true);
    push({liveCommand(kRoom, 1, kOther)});
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->testCourseFireDate().has_value(); }));
    EXPECT_DOUBLE_EQ(*session->testCourseFireDate(), clock + 800);

    // A pause suspends it; an hour paused does not end the course.
    push({liveCommand(kRoom, 2, kOther)});
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->liveStatus() == CourseLiveStatusCommand::pause; }));
    EXPECT_FALSE(session->testCourseFireDate().has_value());
    clock += 3000;
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(service.requestCount(QStringLiteral("Course.Post.Finish")), 0);

    // Resumed: the remaining time comes from the service's count again.
    serviceLiveDuration = 850;
    push({liveCommand(kRoom, 1, kOther)});
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->testCourseFireDate().has_value(); }));
    EXPECT_DOUBLE_EQ(*session->testCourseFireDate(), clock + 50);
}

TEST_F(LiveRoom, EnteredAgainWhenTheConnectionReopens)
{
    open();
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isEntered(); }));
    EXPECT_EQ(service.requestCount(QStringLiteral("Live.Room.Post.Enter")), 1);
    const auto enter = service.requests(QStringLiteral("Live.Room.Post.Enter")).first();
    EXPECT_EQ(enter.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("roomID")).toString(),
              QString::number(kRoom));

    auto entered = [] {
        static const QRegularExpression line(QStringLiteral("enterLeaveLiveRoom\\(isEnter:\\) \\d+ - ") + kMe
                                             + QStringLiteral(" 我 进入房间成功"));
        return allLogText().count(line);
    };
    const int enteredBefore = entered();
    EXPECT_GE(enteredBefore, 1);
    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Live.Room.Post.Enter")) == 2; }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return session->isEntered(); }));
    EXPECT_EQ(entered(), enteredBefore + 1);

    // Closing leaves the room.
    closeSession();
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(QStringLiteral("Live.Room.Post.Leave")) == 1; }));
}

TEST_F(LiveRoom, TheNetworkBadgeShowsALossAlwaysAndARecoveryOnlyWhenNotLive)
{
    struct Case {
        const char *name;
        CourseLiveStatusCommand status;
        int network; // the reachability reported
        QString badge; // afterwards ("unchanged": as it was)
        bool logged;
    };
    const QString unchanged = QStringLiteral("unchanged");
    const QString bad = QStringLiteral("网络：差");
    // Each case after a loss: a recovery that must leave the badge alone finds "差" on it.
    const QList<Case> cases{
        {"lost while not live", CourseLiveStatusCommand::none, ZNWebSocketMgr::StatusNotReachable, bad, true},
        {"lost while paused", CourseLiveStatusCommand::pause, ZNWebSocketMgr::StatusNotReachable, bad, true},
        {"back while paused", CourseLiveStatusCommand::pause, ZNWebSocketMgr::StatusReachableViaWiFi, unchanged, false},
        {"lost while live", CourseLiveStatusCommand::start, ZNWebSocketMgr::StatusNotReachable, bad, true},
        {"back while live", CourseLiveStatusCommand::start, ZNWebSocketMgr::StatusReachableViaWWAN, unchanged, false},
        {"back while not live", CourseLiveStatusCommand::none, ZNWebSocketMgr::StatusReachableViaWiFi, QStringLiteral("网络：优"), true},
    };
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session->setLiveStatus(c.status);
        // The service holds the live as the window has it: a read after the reconnection agrees.
        serviceLiveStatus = c.status == CourseLiveStatusCommand::start ? 1 : 0;
        serviceLiveCommand = int(c.status);
        const QString shown = screen->viewState().badgeText;
        if (c.badge == unchanged) {
            ASSERT_EQ(shown, bad);
        }
        const QString expected = c.badge == unchanged ? shown : c.badge;
        const QString line = c.network == ZNWebSocketMgr::StatusNotReachable ? QStringLiteral("网络断开") : QStringLiteral("网络重连成功");
        const QRegularExpression logged(QStringLiteral("networkStatusNotication\\(notification:\\) \\d+ - ") + line);
        const int before = allLogText().count(logged);
        ZNWebSocketMgr::standard().networkStatusDidChange(c.network);
        ASSERT_TRUE(TestEnv::waitFor([&] { return screen->viewState().badgeText == expected; }));
        ASSERT_TRUE(LiveTestKit::queuedCallsRan());
        EXPECT_EQ(screen->viewState().badgeText, expected);
        EXPECT_EQ(screen->networkStatusLabel()->text(), expected); // as rendered
        EXPECT_EQ(allLogText().count(logged), before + (c.logged ? 1 : 0));
        ZNWebSocketMgr::standard().networkStatusDidChange(ZNWebSocketMgr::StatusReachableViaWiFi);
        ASSERT_TRUE(TestEnv::waitFor([] { return ZNWebSocketMgr::standard().isOpen(); }));
    }
}

TEST_F(LiveRoom, PublishingKeepsTheScreenAwakeThroughTheScreenSaverService)
{
    QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("live-screensaver"));
    ORVALIS_SKIP_UNLESS(serviceBus.isConnected(), "a D-Bus session bus");
    FakeScreenSaver fake;
    ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &fake, QDBusConnection::ExportAllSlots));
    ORVALIS_SKIP_UNLESS(serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")),
                        "a free screen-saver service name on the D-Bus session bus");

    open(false, std::make_unique<DisplaySleepInhibitor>());
    // One report of published time per second for 95 seconds.
    for (int second = 0; second < 95; ++second) {
        session->keepDisplayAwake();
        ASSERT_TRUE(TestEnv::waitFor([&] {
            return fake.held.size() == 1 && session->inhibitor()->cookie() == fake.held.first();
        })) << second;
        clock += 1;
    }
    EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("I7"), QStringLiteral("U7"), QStringLiteral("I8"), QStringLiteral("U8"),
                                       QStringLiteral("I9"), QStringLiteral("U9"), QStringLiteral("I10")}));
    closeSession();
    ASSERT_TRUE(TestEnv::waitFor([&] { return fake.held.isEmpty(); }));
    EXPECT_EQ(fake.calls.last(), QStringLiteral("U10"));

    serviceBus.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    serviceBus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("live-screensaver"));

    // Without the service the live goes on; each attempt leaves one line in the log.
    const QString failure = QStringLiteral("试图阻止系统进入睡眠，但失败了");
    const int before = allLogText().count(failure);
    open(false, std::make_unique<DisplaySleepInhibitor>());
    session->keepDisplayAwake();
    ASSERT_TRUE(TestEnv::waitFor([&] { return allLogText().count(failure) == before + 1; }));
    ASSERT_TRUE(LiveTestKit::queuedCallsRan());
    EXPECT_EQ(allLogText().count(failure), before + 1);
}

} // namespace

#include "live_room_pushes_test.moc"
