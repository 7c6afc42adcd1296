// The live window acts on the teacher's word and on the service's, never on a guess: through the
// real window, its session and publisher, a real RTMP server and the stand-in service (with a
// second teacher of the course as co-teacher) behind a proxy. A service that refuses every live
// command gets at most one command per click, and nothing publishes by itself; nothing of this
// window's is sent or published over another teacher's live, whether the teacher list could not
// be read or the window's own start was answered after theirs; another teacher's start is shown
// as theirs at once; and the close guard's stop goes to the service at once, with its
// statistics sheet kept until the teacher is done with it.

#include "LiveSessionRefusalsTestKit.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

const QString kTheirs = QStringLiteral("老师") + kOther + QStringLiteral("直播中");
const QString kResuming = QStringLiteral("正在尝试恢复直播...");

class LiveSessionTeacherWord : public LiveSessionRefusals
{
protected:
    LiveSessionTeacherWord() { teachers = {teacher(kMe, 5), teacher(kOther, 6)}; }

    // How many live commands of any kind reached the service.
    int liveCommands() const { return service.requestCount(QStringLiteral("Course.Play.Live")); }

    // The other teacher starts their live: the service takes it and pushes it to the room.
    void othersStartPushed()
    {
        takeFromOther(1);
        const QJsonObject data{{QStringLiteral("roomID"), kRoom}, {QStringLiteral("command"), 1}, {QStringLiteral("uID"), kOther}};
        service.push(QStringLiteral("Rooms.Push.Message"),
                     QJsonArray{QJsonObject{{QStringLiteral("type"), 30}, {QStringLiteral("data"), data}}});
    }

    // The teacher list cannot be read from now on.
    void teacherListFails()
    {
        service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"),
                           [](const FakeCourseService::Request &) { return std::optional(LiveTestKit::answer(QJsonValue(), 1)); });
    }

    // Whether the window shows that it tries to resume the live.
    bool resumingShown() const { return windowSays(kResuming); }

    // The session's clock runs on by `seconds`, two seconds at a time, and every step the session
    // delayed has run after each: what the window would do by itself meanwhile, it has done.
    ::testing::AssertionResult timePasses(int seconds)
    {
        for (int i = 0; i < seconds; i += 2) {
            clock += 2;
            if (!delayedStepsRan())
                return ::testing::AssertionFailure() << "the session's delayed steps did not run";
        }
        return ::testing::AssertionSuccess();
    }

    // Whether this window told the service to end its own time on the stage.
    bool stageFinishSent() const
    {
        for (const QJsonObject &v : sent(QStringLiteral("Multiplayer.Course.Teachercontrol"))) {
            if (v.value(QStringLiteral("act")).toInt() == 4 && v.value(QStringLiteral("uID")).toString() == me)
                return true;
        }
        return false;
    }

    // The teacher clicks the button `title` of a card on the window, where it shows; false when
    // no card offers it.
    bool clickCardButton(const QString &title)
    {
        for (ZebNotificationView *card : screen->nitificationViews()) {
            for (ZebNotificationButton *button : card->findChildren<ZebNotificationButton *>()) {
                if (button->text() == title && button->isVisible()) {
                    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                    return true;
                }
            }
        }
        return false;
    }

    // The teacher list as the service has it now.
    QJsonArray teacherList() const
    {
        QJsonArray list;
        for (const QJsonValue &t : teachers) {
            QJsonObject entry = t.toObject();
            if (publishing && entry.value(QStringLiteral("uID")).toString() == me)
                entry.insert(QStringLiteral("actStatus"), 2);
            list.append(entry);
        }
        return list;
    }

    // Reads of the teacher list stay unanswered until answerTeacherLists().
    void holdTeacherLists()
    {
        service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"), [this](const FakeCourseService::Request &r) {
            heldLists << r;
            return std::optional<FakeCourseService::Answer>();
        });
    }
    void answerTeacherLists()
    {
        service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"), [this](const FakeCourseService::Request &r) {
            const bool first = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt() <= 1;
            return std::optional(LiveTestKit::answer(first ? teacherList() : QJsonArray()));
        });
        for (const auto &r : std::exchange(heldLists, {})) {
            const bool first = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt() <= 1;
            service.answer(r, LiveTestKit::answer(first ? teacherList() : QJsonArray()));
        }
    }

    QList<FakeCourseService::Request> heldLists;  // reads of the teacher list the service has not answered
    QList<FakeCourseService::Request> unanswered; // live commands the service took and has not answered
    QList<FakeCourseService::Request> heldReads;  // reads of the room the service has not answered
    bool firstStartHeld = false;
};

// The service refuses every live command (result code 2), and the teacher's live runs with
// nothing publishing it (left by a window that went). Opening the course sends at most one
// command for what it found and publishes nothing; then each click of the teacher's (the card's
// 继续直播; the menu's 停止直播 over the live then shown paused) sends at most one command, and nothing more goes out or is published by itself while the session's
// clock runs a minute after each; the window closes within its bound.
TEST_F(LiveSessionTeacherWord, AServiceThatRefusesEveryLiveCommandGetsNoCommandWithoutTheTeachersWord)
{
    teachers = {teacher(kMe, 5)};
    take(1, me);
    service.clearRecords();
    fates = {{1, Fate::refuse}, {2, Fate::refuse}, {3, Fate::refuse}};
    const QString stream = QStringLiteral("s9201");
    open(rtmp.publishUrl(stream));
    ToastRecorder toasts;
    const auto said = [&] {
        return QStringLiteral("received %1 starts, %2 pauses, %3 stops; published %4 times; title %5; card offers 继续直播: %6; "
                              "last toasts: %7")
                   .arg(commands(1))
                   .arg(commands(2))
                   .arg(commands(3))
                   .arg(rtmp.publishCount(stream))
                   .arg(controlTitle(), resumeOffered() ? QStringLiteral("yes") : QStringLiteral("no"), toasts.all().right(300))
                   .toStdString();
    };

    ASSERT_TRUE(timePasses(60));
    EXPECT_LE(liveCommands(), 1) << "sent without a click of the teacher's; " << said();
    EXPECT_EQ(rtmp.publishCount(stream), 0) << "published without a click of the teacher's";
    EXPECT_FALSE(windowPublishes());

    // The teacher takes the live back: one start, refused, and nothing more.
    int before = liveCommands();
    if (!clickCardButton(QStringLiteral("继续直播"))) {
        ASSERT_TRUE(chooseOnScreen(QStringLiteral("继续直播"))) << "nothing offers the live back; " << said();
    }
    ASSERT_TRUE(TestEnv::waitFor([&] { return liveCommands() > before; })) << said();
    ASSERT_TRUE(timePasses(60));
    EXPECT_EQ(liveCommands(), before + 1) << "sent after one click; " << said();
    EXPECT_LE(rtmp.publishCount(stream), 1) << "published again without a click of the teacher's; " << said();
    EXPECT_FALSE(windowPublishes()) << said();

    // The window shows the live the service kept, paused and off air; the teacher stops it from
    // the menu: one command, refused, and nothing more.
    before = liveCommands();
    const int publishes = rtmp.publishCount(stream);
    EXPECT_EQ(controlTitle(), QStringLiteral("直播暂停")) << said();
    ASSERT_TRUE(chooseOnScreen(kStop)) << "the live menu offers no 停止直播; " << said();
    ASSERT_TRUE(TestEnv::waitFor([&] { return liveCommands() > before; })) << said();
    ASSERT_TRUE(timePasses(60));
    EXPECT_EQ(liveCommands(), before + 1) << "sent after one click; " << said();
    EXPECT_EQ(rtmp.publishCount(stream), publishes) << "published without a click of the teacher's; " << said();
    EXPECT_FALSE(windowPublishes()) << said();

    // The teacher closes the window, and stops the live where the close guard asks: the window
    // goes within the close's bound, with at most the guard's stop sent, and nothing published.
    const int publishedBeforeClose = rtmp.publishCount(stream);
    before = liveCommands();
    window->close();
    const auto answered = [&] { return windowGone() || !alertText().isEmpty(); };
    clock += 11;
    ASSERT_TRUE(TestEnv::waitFor(answered, kCloseCeilingMs)) << "the close was not answered; shows " << qPrintable(bannerText())
                                                             << "; " << said();
    if (!windowGone()) {
        ASSERT_TRUE(clickAlertButton(kStop)) << qPrintable(alertText());
        clock += 11;
        EXPECT_TRUE(TestEnv::waitFor([&] { return windowGone(); }, kCloseCeilingMs))
            << "the window stays after the close guard's stop; shows " << qPrintable(bannerText() + QLatin1Char(' ') + alertText())
            << "; " << said() << "\n"
            << sessionLog();
    }
    ASSERT_TRUE(timePasses(10));
    EXPECT_LE(liveCommands(), before + 1) << said();
    EXPECT_EQ(rtmp.publishCount(stream), publishedBeforeClose);
}

// The teacher's live runs, and another teacher starts theirs while the room's push of it is lost;
// the teacher list cannot be read. The teacher pauses, and the service refuses the pause: the
// window neither publishes again nor sends a start over the other teacher's live.
TEST_F(LiveSessionTeacherWord, ARefusedPauseWhileAnotherTeachersLiveRunsUnlistedSendsNothingOverIt)
{
    const QString stream = QStringLiteral("s9202");
    ASSERT_NO_FATAL_FAILURE(openAndStart(stream, false));
    takeFromOther(1);
    teacherListFails();
    fates = {{2, Fate::refuse}, {3, Fate::refuse}};
    const int startsBefore = commands(1);

    ASSERT_TRUE(chooseOnScreen(kPause));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !windowPublishes(); })) << room();
    const int publishesAfterPause = rtmp.publishCount(stream);
    ASSERT_TRUE(timePasses(30));
    EXPECT_EQ(commands(1), startsBefore) << "a start went over the other teacher's live; " << room() << "\n" << sessionLog();
    EXPECT_EQ(rtmp.publishCount(stream), publishesAfterPause) << "published over the other teacher's live";
    EXPECT_FALSE(windowPublishes()) << room();
    EXPECT_TRUE(roomCommand == 1 && roomOwner == kOther) << room();
}

// The teacher starts the live, or resumes it from a pause; the service takes it, and another
// teacher's start after it, whose push arrives before the answer to the teacher's. The room runs
// the other teacher's live: the window shows theirs, publishes nothing and sends no live command
// over it, also when it closes.
TEST_F(LiveSessionTeacherWord, AStartAnsweredAfterAnotherTeachersPushedStartLeavesTheirLive)
{
    struct Case {
        const char *name;
        bool resume; // else a start from nothing
        QString stream;
    };
    const QList<Case> cases{
        {"a start", false, QStringLiteral("s9203")},
        {"a resume", true, QStringLiteral("s9207")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        firstStartHeld = false;
        if (c.resume) {
            ASSERT_NO_FATAL_FAILURE(openAndStart(c.stream, false));
            ASSERT_TRUE(chooseOnScreen(kPause));
            ASSERT_TRUE(TestEnv::waitFor([&] { return roomCommand == 2 && screen->pauseView()->isVisible(); })) << room();
        } else {
            take(0, QString());
            service.clearRecords();
            open(rtmp.publishUrl(c.stream));
        }
        // The service takes the teacher's start and answers it only when the test says.
        service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
            take(commandOf(r), me);
            if (commandOf(r) == 1 && !firstStartHeld) {
                firstStartHeld = true;
                unanswered << r;
                return std::optional<FakeCourseService::Answer>();
            }
            return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
        });
        if (c.resume) {
            ASSERT_TRUE(chooseOnScreen(QStringLiteral("继续直播")));
        } else {
            ASSERT_NO_FATAL_FAILURE(clickLiveButton());
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return !unanswered.isEmpty(); })) << room();

        // While the teacher's start is under way the other teacher's start is pushed, then the
        // teacher's is answered.
        othersStartPushed();
        ASSERT_TRUE(flushed());
        service.answer(unanswered.takeFirst(), FakeCourseService::Answer());
        const int told = liveCommands();
        clock += 3.5; // past a countdown

        const auto followed = [&] { return !windowPublishes() && controlTitle() == kTheirs; };
        EXPECT_TRUE(TestEnv::waitFor(followed)) << qPrintable(controlTitle()) << "; " << room() << "\n" << sessionLog();
        ASSERT_TRUE(timePasses(10));
        EXPECT_TRUE(followed()) << qPrintable(controlTitle()) << "; " << room();
        EXPECT_EQ(liveCommands(), told) << "sent over the other teacher's live; " << room() << "\n" << sessionLog();
        EXPECT_TRUE(roomCommand == 1 && roomOwner == kOther) << room();

        // The teacher closes the window: nothing of it ends the other teacher's live.
        window->close();
        clock += 11;
        ASSERT_TRUE(TestEnv::waitFor([&] { return windowGone() || !alertText().isEmpty(); }, kCloseCeilingMs));
        if (!windowGone() && alertText().contains(kCloseRefused))
            clickAlertButton(kStop);
        ASSERT_TRUE(timePasses(12));
        EXPECT_EQ(liveCommands(), told) << "sent over the other teacher's live; " << room();
        EXPECT_TRUE(roomCommand == 1 && roomOwner == kOther) << room();
        closeSession();
        teachers = {teacher(kMe, 5), teacher(kOther, 6)};
        serveLiveCommands();
    }
}

// The teacher closes the window while the live runs and a read of the room is out, its answer
// lost. The close guard's 停止直播 goes to the service at once (the stage's end and the stop),
// without waiting for the lost read; its statistics sheet stays past the close's bound, and its
// 确定 closes the window.
TEST_F(LiveSessionTeacherWord, TheCloseGuardsStopGoesAtOnceWhileAReadIsOut)
{
    ASSERT_NO_FATAL_FAILURE(openAndStart(QStringLiteral("s9204"), true));
    // A request's answer is waited for longer than this test runs.
    ZNWebSocketMgr::Timings slow = ZNWebSocketMgr::standard().timings();
    slow.requestTimeoutMs = 600000;
    ZNWebSocketMgr::standard().setTimings(slow);
    ASSERT_NO_FATAL_FAILURE(cutAndReconnect([&] {
        service.setHandler(QStringLiteral("Course.Get.Info"), [this](const FakeCourseService::Request &r) {
            heldReads << r;
            return std::optional<FakeCourseService::Answer>();
        });
    }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !heldReads.isEmpty(); })) << "the window did not read the room";
    service.clearRecords();

    window->close();
    ASSERT_TRUE(TestEnv::waitFor([&] { return windowGone() || !alertText().isEmpty(); }, kCloseCeilingMs));
    ASSERT_TRUE(alertText().contains(kCloseRefused)) << "the close ended with: " << (windowGone() ? "the window gone " : "")
                                                     << qPrintable(alertText() + QLatin1Char(' ') + bannerText());
    // Whether the window was still there when the stop reached the service.
    std::optional<bool> windowThereAtStop;
    QObject watcher;
    QObject::connect(&service, &FakeCourseService::requestReceived, &watcher, [&](const FakeCourseService::Request &r) {
        if (r.command == QLatin1String("Course.Play.Live") && commandOf(r) == 3 && !windowThereAtStop)
            windowThereAtStop = !windowGone();
    });
    ASSERT_TRUE(clickAlertButton(kStop));
    const auto stopped = [&] { return roomCommand == 3 && stageFinishSent(); };
    EXPECT_TRUE(TestEnv::waitFor(stopped)) << room() << "\n" << sessionLog();
    EXPECT_TRUE(windowThereAtStop.value_or(false)) << "the stop waited for the read out, and was handed on when the window went; "
                                                   << room() << "\n"
                                                   << sessionLog();
    EXPECT_FALSE(windowPublishes());

    // The teacher reads the sheet, past the close's bound.
    clock += 20;
    ASSERT_TRUE(LiveTestKit::timersDueWithin(timings.closeWaitMs));
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_FALSE(windowGone()) << "the window went without 确定\n" << sessionLog();
    EXPECT_TRUE(sheet()) << "the statistics sheet went without 确定";
    if (sheet()) {
        ASSERT_TRUE(confirmSheet());
        EXPECT_TRUE(TestEnv::waitFor([&] { return windowGone(); }, kCloseCeilingMs)) << sessionLog();
    }
    // The room can be read again.
    service.setHandler(QStringLiteral("Course.Get.Info"),
                       [this](const FakeCourseService::Request &) { return std::optional(LiveTestKit::answer(courseInfo())); });
    for (const auto &r : std::exchange(heldReads, {}))
        service.answer(r, LiveTestKit::answer(courseInfo()));
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(roomCommand, 3) << room();
    ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
}

// Another teacher starts their live and the room's push tells it: within two seconds the live
// button shows their name and 直播中, the window no longer publishes nor shows the teacher's own
// pause, a card that offered the teacher's own live back is withdrawn, and a resume the teacher
// asked for from it ends: no "trying to resume" stays.
TEST_F(LiveSessionTeacherWord, AnotherTeachersPushedStartIsShownAsTheirsAtOnce)
{
    enum class Before { publishing, offeredBack, resuming };
    struct Case {
        const char *name;
        Before before;
        QString stream;
    };
    const QList<Case> cases{
        {"over the teacher's live", Before::publishing, QStringLiteral("s9205")},
        {"over the teacher's live offered back", Before::offeredBack, QStringLiteral("s9206")},
        {"while the teacher resumes it", Before::resuming, QStringLiteral("s9208")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before == Before::publishing) {
            ASSERT_NO_FATAL_FAILURE(openAndStart(c.stream, false));
        } else {
            // The teacher's live runs with nothing publishing it: the window offers it back.
            take(1, me);
            service.clearRecords();
            open(rtmp.publishUrl(c.stream));
            ASSERT_TRUE(TestEnv::waitFor([&] { return resumeOffered(); })) << room() << "\n" << sessionLog();
        }
        if (c.before == Before::resuming) {
            // The teacher answers 继续直播 on the card; the room's teachers are read for it, and
            // the answer takes its time.
            holdTeacherLists();
            ASSERT_TRUE(clickCardButton(QStringLiteral("继续直播")));
            ASSERT_TRUE(TestEnv::waitFor([&] { return !heldLists.isEmpty() && resumingShown(); }))
                << "resuming shown " << resumingShown() << "; " << room() << "\n"
                << sessionLog();
        }

        othersStartPushed();
        const auto theirs = [&] {
            return controlTitle() == kTheirs && !windowPublishes() && !screen->pauseView()->isVisible() && !resumeOffered()
                   && !resumingShown();
        };
        const auto shown = [&] {
            return "title " + controlTitle().toStdString() + "; pause shown " + std::to_string(screen->pauseView()->isVisible())
                   + "; resume offered " + std::to_string(resumeOffered()) + "; resuming shown " + std::to_string(resumingShown())
                   + "; " + room();
        };
        EXPECT_TRUE(TestEnv::waitFor(theirs, 2000)) << shown() << "\n" << sessionLog();
        answerTeacherLists();
        ASSERT_TRUE(timePasses(5));
        EXPECT_TRUE(theirs()) << shown() << "\n" << sessionLog();
        EXPECT_TRUE(roomCommand == 1 && roomOwner == kOther) << room();
        closeSession();
        teachers = {teacher(kMe, 5), teacher(kOther, 6)};
    }
}

} // namespace
