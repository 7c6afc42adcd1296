// The live window follows the room as the service holds it once the network lets it know,
// whatever it missed meanwhile, and a close or a stop during an outage ends as the teacher
// asked: the window shows what is not confirmed, and the service never keeps a live running
// that nobody publishes.

#include "LiveSessionNetworkTestKit.h"
#include "Kit/AlertQueue.h"
#include "Shell/ZebShowPrice.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QMessageBox>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

const QString kNotLive = QStringLiteral("未直播");
const QString kStopUnconfirmed = QStringLiteral("停止直播尚未确认，正在重试...");
const QString kPause = QStringLiteral("暂停直播");
const QString kStop = QStringLiteral("停止直播");
const QString kOtherStarted = QStringLiteral("another teacher's start");
const QString kStopArrivedUnconfirmed = QStringLiteral("live command 3, shown unconfirmed");
// How long a close may take at most: the 10 s the window waits for the service, with room
// to spare on a busy machine.
constexpr int kCloseCeilingMs = 25000;

// What the teacher chooses from the live menu during a cut (a stop, or a pause and then a stop),
// on a live published as `stream`.
struct AskedDuringACut {
    const char *name;
    QStringList items;
    QString stream;
};

class LiveSessionRoom : public LiveSessionOverANetwork
{
protected:
    // The words of the alert on screen, empty while none shows.
    static QString alertText()
    {
        QMessageBox *alert = AlertQueue::shared().currentAlert();
        return alert && alert->isVisible() ? alert->text() + QLatin1Char(' ') + alert->informativeText() : QString();
    }

    // What this window told the service to end a live since the records were last cleared: its
    // pauses and stops, and its stage finishes.
    QStringList endingWords() const
    {
        QStringList words;
        for (const QJsonObject &v : sent(QStringLiteral("Course.Play.Live"))) {
            const int command = v.value(QStringLiteral("command")).toInt();
            if (command == 2 || command == 3)
                words << QStringLiteral("live command %1").arg(command);
        }
        for (const QJsonObject &v : sent(QStringLiteral("Multiplayer.Course.Teachercontrol"))) {
            if (v.value(QStringLiteral("act")).toInt() == 4)
                words << QStringLiteral("stage finish");
        }
        return words;
    }

    // The teacher closes the window; where it asks (its words go to `askedOnClose`), the teacher
    // answers 停止直播, the way out. True once the window has gone.
    bool closeAsTheTeacher()
    {
        askedOnClose.clear();
        window->close();
        const auto goneOrAsking = [&] { return !window || !window->isVisible() || !alertText().isEmpty(); };
        if (!TestEnv::waitFor(goneOrAsking, kCloseCeilingMs))
            return false;
        askedOnClose = alertText();
        if (QMessageBox *alert = AlertQueue::shared().currentAlert(); alert && alert->isVisible()) {
            for (QAbstractButton *button : alert->buttons()) {
                if (button->text() == QStringLiteral("停止直播")) {
                    button->click();
                    break;
                }
            }
        }
        return TestEnv::waitFor([&] { return !window || !window->isVisible(); }, kCloseCeilingMs);
    }

    // The teacher's live runs with another teacher on the stage; the connection drops, and
    // while it is down the teacher chooses `asked.items` from the live menu (the window says at
    // once that the stop is not confirmed) and `meanwhile` runs; then the connection comes back.
    // What the room was told from the start on is in `told`, in order: this window's live
    // commands (a stop with whether the window still said it was unconfirmed as it arrived), and
    // what `meanwhile` adds.
    void askDuringACut(const AskedDuringACut &asked, const std::function<void()> &meanwhile)
    {
        teachers = {teacher(kMe, 5), teacher(kOther, 6)};
        take(0, QString());
        service.clearRecords();
        told.clear();
        open(rtmp.publishUrl(asked.stream));
        recorder = std::make_unique<QObject>();
        QObject::connect(&service, &FakeCourseService::requestReceived, recorder.get(), [this](const FakeCourseService::Request &r) {
            if (r.command != QLatin1String("Course.Play.Live"))
                return;
            const int command = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt();
            told << (command == 3 && readable(kStopUnconfirmed) ? kStopArrivedUnconfirmed : QStringLiteral("live command %1").arg(command));
        });
        ASSERT_NO_FATAL_FAILURE(startLive());

        ASSERT_NO_FATAL_FAILURE(cutAndReconnect([&] {
            for (const QString &item : asked.items) {
                ASSERT_TRUE(choose(item)) << qPrintable(item);
                if (item == kPause) {
                    ASSERT_TRUE(TestEnv::waitFor([&] { return screen->pauseView()->isVisible(); }));
                }
            }
            EXPECT_TRUE(TestEnv::waitFor([&] { return readable(kStopUnconfirmed); }))
                << "banner: " << qPrintable(bannerText()) << "; covered by: " << qPrintable(bannerCoveredBy());
            if (meanwhile)
                meanwhile();
        }));
    }

    QString askedOnClose;
    QStringList told;
    std::unique_ptr<QObject> recorder;
};

// While the connection is down, another teacher starts a live in the room (and stops it
// again); the pushes that told it are lost. Once the connection is back, the window follows
// the room, whether it was publishing or paused: it publishes no more, shows the room's live
// (none, or the other teacher's), and neither its clock nor its close acts as if its own live
// ran. Nothing of this window's ends the other teacher's live, also when it closes.
TEST_F(LiveSessionRoom, AnotherTeachersLiveMissedDuringACutIsFollowed)
{
    struct Case {
        const char *name;
        bool pausedFirst;
        bool otherStops;
        QString stream;
    };
    const QList<Case> cases{
        {"live, another teacher starts and stops", false, true, QStringLiteral("s9061")},
        {"paused, another teacher starts and stops", true, true, QStringLiteral("s9062")},
        {"live, another teacher starts", false, false, QStringLiteral("s9063")},
        {"paused, another teacher starts", true, false, QStringLiteral("s9064")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        teachers = {teacher(kMe, 5), teacher(kOther, 6)};
        take(0, QString());
        service.clearRecords();
        open(rtmp.publishUrl(c.stream));
        ASSERT_NO_FATAL_FAILURE(startLive());
        if (c.pausedFirst) {
            ASSERT_TRUE(choose(QStringLiteral("暂停直播")));
            ASSERT_TRUE(TestEnv::waitFor([&] { return roomCommand == 2 && screen->pauseView()->isVisible(); })) << room();
        }

        ASSERT_NO_FATAL_FAILURE(cutAndReconnect([&] {
            takeFromOther(1);
            if (c.otherStops)
                takeFromOther(3);
            service.clearRecords();
        }));

        const QString shown = c.otherStops ? kNotLive : QStringLiteral("老师") + kOther + QStringLiteral("直播中");
        const auto followed = [&] { return !windowPublishes() && controlTitle() == shown && !screen->pauseView()->isVisible(); };
        EXPECT_TRUE(TestEnv::waitFor(followed)) << qPrintable(controlTitle()) << " " << room();
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_TRUE(followed()) << qPrintable(controlTitle()) << " " << room();
        if (c.otherStops) {
            const QString clockShown = screen->videoDurationLabel()->text();
            clock += 5;
            ASSERT_TRUE(delayedStepsRan());
            EXPECT_TRUE(screen->videoDurationLabel()->text() == clockShown)
                << "the live clock runs over a stopped room: " << qPrintable(screen->videoDurationLabel()->text());
            EXPECT_EQ(roomCommand, 3) << room();
        } else {
            EXPECT_TRUE(roomCommand == 1 && roomOwner == kOther) << room();
        }

        EXPECT_TRUE(closeAsTheTeacher()) << qPrintable(alertText());
        EXPECT_TRUE(askedOnClose.isEmpty()) << "the close asked: " << qPrintable(askedOnClose);
        ASSERT_TRUE(delayedStepsRan());
        if (!c.otherStops) {
            EXPECT_TRUE(endingWords().isEmpty())
                << "sent over the other teacher's live: " << qPrintable(endingWords().join(QStringLiteral(", ")));
            EXPECT_TRUE(roomCommand == 1 && roomOwner == kOther) << room();
        } else {
            EXPECT_EQ(roomCommand, 3) << room();
        }
        closeSession();
    }
}

// While the connection is down the teacher pauses and stops, or just stops, from the live menu,
// and another teacher starts a live in the room (the pushes that told it are lost). Once the
// connection is back, nothing of this window's reaches the service over the other teacher's
// live: the room runs their live, and the window publishes nothing. (The menu's stop closes the
// window once its statistics are read; until then it shows their live.)
TEST_F(LiveSessionRoom, WhatTheTeacherAsksDuringACutDoesNotEndAnotherTeachersLiveStartedMeanwhile)
{
    const QList<AskedDuringACut> cases{
        {"stop", {kStop}, QStringLiteral("s9071")},
        {"pause, then stop", {kPause, kStop}, QStringLiteral("s9072")},
    };
    for (const AskedDuringACut &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(askDuringACut(c, [&] {
            takeFromOther(1);
            told << kOtherStarted;
        }));

        const QString theirs = QStringLiteral("老师") + kOther + QStringLiteral("直播中");
        const auto followed = [&] {
            const bool gone = !window || !window->isVisible();
            return !windowPublishes() && (gone || (controlTitle() == theirs && !screen->pauseView()->isVisible()));
        };
        EXPECT_TRUE(TestEnv::waitFor(followed)) << qPrintable(controlTitle()) << " " << room();
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_TRUE(followed()) << qPrintable(controlTitle()) << " " << room();
        EXPECT_TRUE(roomCommand == 1 && roomOwner == kOther) << room();
        EXPECT_EQ(told.last(), kOtherStarted) << "told over the other teacher's live: " << qPrintable(told.join(QStringLiteral("; ")));
        closeSession();
    }
}

// The same with nothing else happening during the cut: once the connection is back the stop
// reaches the service, and until it has it the window says the stop is not confirmed.
TEST_F(LiveSessionRoom, AStopGivenDuringACutReachesTheServiceOnceItIsBack)
{
    const QList<AskedDuringACut> cases{
        {"stop", {kStop}, QStringLiteral("s9073")},
        {"pause, then stop", {kPause, kStop}, QStringLiteral("s9074")},
    };
    for (const AskedDuringACut &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(askDuringACut(c, {}));

        const auto through = [&] { return roomCommand == 3 && !bannerText().contains(kStopUnconfirmed); };
        EXPECT_TRUE(TestEnv::waitFor(through)) << "banner: " << qPrintable(bannerText()) << "; " << room();
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_TRUE(through()) << "banner: " << qPrintable(bannerText()) << "; " << room();
        EXPECT_FALSE(windowPublishes());
        EXPECT_TRUE(told.contains(kStopArrivedUnconfirmed)) << qPrintable(told.join(QStringLiteral("; ")));
        closeSession();
    }
}

// With no live in the room, the connection drops and comes back, and the service then leaves
// the window's reads of the room unanswered. The teacher can still close the window.
TEST_F(LiveSessionRoom, ACloseGoesThroughWhileTheRoomReadAfterAReconnectionIsUnanswered)
{
    open(rtmp.publishUrl(QStringLiteral("s9065")));
    ASSERT_TRUE(delayedStepsRan());
    ASSERT_NO_FATAL_FAILURE(cutAndReconnect([&] {
        service.setHandler(QStringLiteral("Course.Get.Info"),
                           [](const FakeCourseService::Request &) { return std::optional<FakeCourseService::Answer>(); });
        service.clearRecords();
    }));
    ASSERT_TRUE(delayedStepsRan());

    window->close();
    // Past the bound the close waits for the service at most, on the session's clock too.
    clock += 11;
    EXPECT_TRUE(TestEnv::waitFor([&] { return !window || !window->isVisible(); }, kCloseCeilingMs))
        << "unanswered room reads: " << service.requestCount(QStringLiteral("Course.Get.Info")) << "; "
        << qPrintable(bannerText() + QLatin1Char(' ') + alertText());
    EXPECT_EQ(roomCommand, 0) << room();
}

// The teacher stops the live while the network has gone quiet: the window says at once, where
// the teacher reads it, that the stop is not confirmed. The outage lasts 20 s and the link
// drops, losing the stop; once it is back the service gets the stop and the window stops
// saying so.
TEST_F(LiveSessionRoom, AStopDuringAnOutageIsShownUnconfirmedUntilTheServiceHasIt)
{
    applyPriceRule(QStringLiteral("999.0")); // a stop is followed by the statistics sheet
    open(rtmp.publishUrl(QStringLiteral("s9066")));
    ASSERT_NO_FATAL_FAILURE(startLive());
    // Nothing runs out of time while the window is watched: what it shows comes from the stop alone.
    ZNWebSocketMgr::Timings patient = ZNWebSocketMgr::standard().timings();
    patient.requestTimeoutMs = 600000;
    ZNWebSocketMgr::standard().setTimings(patient);

    proxy->swallow();
    ASSERT_TRUE(choose(QStringLiteral("停止直播")));
    ASSERT_TRUE(TestEnv::waitFor([&] { return liveCommandHeld(3); }));
    // Nothing failed yet: the stop is not said to be tried again.
    EXPECT_FALSE(bannerText().contains(kStopUnconfirmed)) << "banner: " << qPrintable(bannerText());
    EXPECT_NE(roomCommand, 3) << "the outage let the stop through";

    clock += 20;
    // Once the connection is found gone, the stop is said unconfirmed, readable, until the service has it.
    const auto toldUncovered = [&] { return readable(kStopUnconfirmed); };
    ASSERT_NO_FATAL_FAILURE(cutAndReconnect([&] {
        EXPECT_TRUE(TestEnv::waitFor(toldUncovered)) << "banner: " << qPrintable(bannerText()) << "; covered by: "
                                                     << qPrintable(bannerCoveredBy());
    }));
    ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());

    const auto through = [&] { return roomCommand == 3 && !bannerText().contains(kStopUnconfirmed); };
    EXPECT_TRUE(TestEnv::waitFor(through)) << "banner: " << qPrintable(bannerText()) << "; " << room();
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_TRUE(through()) << "banner: " << qPrintable(bannerText()) << "; " << room();
    EXPECT_FALSE(windowPublishes());
}

// The program ended while it published, so the service still runs this teacher's live with
// nobody publishing. The teacher opens the course and closes the window before the teacher
// list has come (it comes after the close). The window goes, and the service is not left
// running the live.
TEST_F(LiveSessionRoom, ACrashedLiveClosedBeforeTheTeacherListComesIsNotLeftRunning)
{
    take(1, me);
    QList<FakeCourseService::Request> heldLists;
    service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"), [&](const FakeCourseService::Request &r) {
        heldLists << r;
        return std::optional<FakeCourseService::Answer>();
    });
    auto c = makeCourse(QStringLiteral("崩溃后的课"), rtmp.publishUrl(QStringLiteral("s9067")));
    c->liveStatus = 1;
    c->liveCommand = quint64(CourseLiveStatusCommand::start);
    awaitTeacherList = false;
    openCourse(c);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !heldLists.isEmpty(); }));

    window->close();
    // The list comes now, with this teacher on the stage, as the service has the live.
    const auto listAnswer = [&](const FakeCourseService::Request &r) {
        const bool firstPage = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt() <= 1;
        return LiveTestKit::answer(firstPage ? QJsonArray{teacher(kMe, 5, 2)} : QJsonArray());
    };
    service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"),
                       [&](const FakeCourseService::Request &r) { return std::optional(listAnswer(r)); });
    for (const auto &r : heldLists)
        service.answer(r, listAnswer(r));

    EXPECT_TRUE(closeAsTheTeacher()) << qPrintable(alertText());
    EXPECT_TRUE(TestEnv::waitFor([&] { return roomCommand == 2 || roomCommand == 3; })) << room();
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_TRUE(roomCommand == 2 || roomCommand == 3) << room();
    EXPECT_FALSE(windowPublishes());
}

} // namespace
