// The service says no, or says nothing, and the teacher stays in charge of the live: through
// the real live window, its session and publisher, a real RTMP server and the stand-in service
// behind a proxy, a refused pause or stop leaves the live as the service kept it and every
// control still works; a close is answered even while the room cannot be read; a resume the
// service refuses or leaves unanswered pauses the live rather than ending it; the statistics
// sheet of the close guard's stop stays until the teacher is done with it; and a stop handed
// on by a window that went is not undone by the window that opens next.

#include "LiveSessionNetworkTestKit.h"
#include "Kit/AlertQueue.h"
#include "Kit/ZebToastView.h"
#include "Shell/ZebShowPrice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace {

const QString kPause = QStringLiteral("暂停直播");
const QString kStop = QStringLiteral("停止直播");
const QString kCloseRefused = QStringLiteral("关闭窗口失败");
const QString kStopUnconfirmed = QStringLiteral("停止直播尚未确认");
const QString kOfferedBack = QStringLiteral("当前网络不稳定，已暂停直播");
const QString kAllowanceUsed = QStringLiteral("暂停时间已用完，直播已结束。");
// How long a close may take at most, with room to spare on a busy machine.
constexpr int kCloseCeilingMs = 25000;

// Every toast that shows on screen, with its look, as it shows.
class ToastRecorder : public QObject
{
public:
    ToastRecorder() { qApp->installEventFilter(this); }
    ~ToastRecorder() override { qApp->removeEventFilter(this); }

    // Whether a toast said `text` in the failure look.
    bool failureShown(const QString &text) const { return failures.contains(text); }
    QString all() const { return shown.join(QStringLiteral("; ")); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *toast = qobject_cast<ZebToastView *>(watched); toast && toast->textLabel()) {
                shown << toast->textLabel()->text() + (toast->success() ? QString() : QStringLiteral(" (failure)"));
                if (!toast->success())
                    failures << toast->textLabel()->text();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QStringList shown;
    QStringList failures;
};

class LiveSessionRefusals : public LiveSessionOverANetwork
{
protected:
    // What the service does with a live command.
    enum class Fate { take, refuse, hold };

    LiveSessionRefusals()
    {
        // The bound a close waits for the service, short so that a window it would close goes
        // while the test watches.
        timings.closeWaitMs = 1000;
    }

    void SetUp() override
    {
        LiveSessionOverANetwork::SetUp();
        if (HasFatalFailure())
            return;
        // The room as the live commands it took left it: a refused command (result code 2)
        // changes nothing, a held one stays unanswered and untaken until released.
        service.setHandler(QStringLiteral("Course.Play.Live"), [this](const FakeCourseService::Request &r) {
            const int command = commandOf(r);
            switch (fates.value(command, Fate::take)) {
            case Fate::take:
                take(command, me);
                return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
            case Fate::refuse:
                return std::optional(LiveTestKit::answer(QJsonValue(), 2));
            case Fate::hold:
                held << r;
                return std::optional<FakeCourseService::Answer>();
            }
            return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
        });
    }

    void TearDown() override
    {
        release();
        LiveSessionOverANetwork::TearDown();
    }

    static int commandOf(const FakeCourseService::Request &r)
    {
        return r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt();
    }

    // The service takes every live command from now on, and those it held, in order.
    void release()
    {
        fates.clear();
        const QList<FakeCourseService::Request> waiting = std::exchange(held, {});
        for (const auto &r : waiting) {
            take(commandOf(r), me);
            service.answer(r, FakeCourseService::Answer());
        }
    }

    // The words of the alert on screen, empty while none shows.
    static QString alertText()
    {
        QMessageBox *alert = AlertQueue::shared().currentAlert();
        return alert && alert->isVisible() ? alert->text() + QLatin1Char(' ') + alert->informativeText() : QString();
    }

    // Clicks the button `title` of the alert on screen; false when it shows none.
    static bool clickAlertButton(const QString &title)
    {
        QMessageBox *alert = AlertQueue::shared().currentAlert();
        if (!alert || !alert->isVisible())
            return false;
        for (QAbstractButton *button : alert->buttons()) {
            if (button->text() == title && button->isVisible()) {
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                return true;
            }
        }
        return false;
    }

    // The statistics sheet on screen, else null.
    ZebLiveStatPanel *sheet() const
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *panel = qobject_cast<ZebLiveStatPanel *>(w); panel && panel->isVisible())
                return panel;
        }
        return nullptr;
    }

    // Clicks 确定 on the statistics sheet; false when none shows.
    bool confirmSheet()
    {
        ZebLiveStatPanel *panel = sheet();
        if (!panel || !panel->confirmButton->isVisible())
            return false;
        QTest::mouseClick(panel->confirmButton, Qt::LeftButton, {}, panel->confirmButton->rect().center());
        return true;
    }

    bool windowGone() const { return !window || !window->isVisible(); }

    // Whether the window shows `text` anywhere on it (a card, the pause view, a strip).
    bool windowSays(const QString &text) const
    {
        if (!screen)
            return false;
        for (QLabel *label : screen->findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().contains(text))
                return true;
        }
        return false;
    }

    // The window publishes the teacher's live and the service has it: the publisher runs again,
    // the service took this teacher's start last, and the window shows 直播中 with no pause card.
    bool liveAgain() const
    {
        return windowPublishes() && roomCommand == 1 && roomOwner == me && controlTitle() == QStringLiteral("直播中")
               && !screen->pauseView()->isVisible();
    }

    // The session's own lines of the log, for failure messages.
    static std::string sessionLog()
    {
        QStringList lines;
        for (const QString &line : allLogText().split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("live")))
                lines << line;
        }
        return lines.mid(std::max<qsizetype>(0, lines.size() - 40)).join(QLatin1Char('\n')).toStdString();
    }

    // The teacher starts the live in the window of a course; with prices shown, a stop is
    // followed by the statistics sheet.
    void openAndStart(const QString &stream, bool prices)
    {
        if (prices)
            applyPriceRule(QStringLiteral("999.0"));
        take(0, QString());
        service.clearRecords();
        open(rtmp.publishUrl(stream));
        ASSERT_NO_FATAL_FAILURE(startLive());
        ASSERT_TRUE(TestEnv::waitFor([&] { return liveAgain(); })) << room();
    }

    QHash<int, Fate> fates; // what the service does with each command; taken when not listed
    QList<FakeCourseService::Request> held;
};

// The service refuses the teacher's pause or stop (result code 2). The window publishes the live
// the service kept again, shows it live, says the command failed, and a stop given after it
// ends the live: the service has it, and the statistics sheet's 确定 closes the window. A
// refused stop takes its statistics sheet away and keeps the window.
TEST_F(LiveSessionRefusals, ARefusedPauseOrStopLeavesTheLiveAsTheServiceKeptIt)
{
    struct Case {
        const char *name;
        QString refusedItem;
        int refusedCommand;
        QString toldFailed;
        QString stream;
    };
    const QList<Case> cases{
        {"a refused pause, then the stop", kPause, 2, QStringLiteral("暂停直播失败，请重试"), QStringLiteral("s9101")},
        {"a refused stop, then the stop again", kStop, 3, QStringLiteral("停止直播失败，请重试"), QStringLiteral("s9102")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openAndStart(c.stream, true));
        ToastRecorder toasts;
        const int startsBefore = commands(1);
        fates.insert(c.refusedCommand, Fate::refuse);

        ASSERT_TRUE(choose(c.refusedItem));
        ASSERT_TRUE(TestEnv::waitFor([&] { return commands(c.refusedCommand) == 1; })) << room();
        fates.remove(c.refusedCommand);
        // The window publishes again: a start of its own follows the refusal.
        const auto keptLive = [&] {
            return liveAgain() && commands(1) > startsBefore && sheet() == nullptr && toasts.failureShown(c.toldFailed);
        };
        EXPECT_TRUE(TestEnv::waitFor(keptLive)) << room() << "; title " << qPrintable(controlTitle()) << "; sheet "
                                                << (sheet() ? "open" : "none") << "; toasts: " << qPrintable(toasts.all())
                                                << "\n"
                                                << sessionLog();
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_TRUE(liveAgain()) << room() << "; title " << qPrintable(controlTitle());
        EXPECT_FALSE(sheet()) << "the statistics sheet of a stop that ended nothing stays";
        EXPECT_FALSE(windowGone());
        EXPECT_EQ(roomCommand, 1) << room();

        // The stop ends the live now: the service has it, the sheet shows and its 确定 closes the window.
        ASSERT_TRUE(choose(kStop)) << "the live menu offers no 停止直播";
        EXPECT_TRUE(TestEnv::waitFor([&] { return roomCommand == 3 && sheet(); })) << room() << "\n" << sessionLog();
        EXPECT_FALSE(windowPublishes());
        if (sheet()) {
            ASSERT_TRUE(confirmSheet());
            EXPECT_TRUE(TestEnv::waitFor([&] { return windowGone(); }, kCloseCeilingMs)) << sessionLog();
        }
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_EQ(roomCommand, 3) << room();
        closeSession();
    }
}

// The connection drops and comes back while the teacher's live runs, and the service leaves the
// window's reads of the room unanswered. The teacher closes the window: the close guard answers
// at once, and its 停止直播 reaches the service (directly, or handed on when the window goes).
TEST_F(LiveSessionRefusals, ACloseWhileTheReopeningsReadIsUnansweredIsAnsweredByTheCloseGuard)
{
    ASSERT_NO_FATAL_FAILURE(openAndStart(QStringLiteral("s9103"), false));
    QList<FakeCourseService::Request> heldReads;
    ASSERT_NO_FATAL_FAILURE(cutAndReconnect([&] {
        service.setHandler(QStringLiteral("Course.Get.Info"), [&](const FakeCourseService::Request &r) {
            heldReads << r;
            return std::optional<FakeCourseService::Answer>();
        });
    }));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !heldReads.isEmpty(); })) << "the window did not read the room again";

    window->close();
    ASSERT_TRUE(TestEnv::waitFor([&] { return windowGone() || !alertText().isEmpty(); }, kCloseCeilingMs));
    EXPECT_TRUE(alertText().contains(kCloseRefused)) << "the close ended with: " << (windowGone() ? "the window gone" : "")
                                                     << qPrintable(alertText() + QLatin1Char(' ') + bannerText()) << "; "
                                                     << room() << "\n"
                                                     << sessionLog();
    if (alertText().contains(kCloseRefused)) {
        EXPECT_FALSE(windowGone());
        ASSERT_TRUE(clickAlertButton(kStop));
        // Past the bound a close waits for the service, on the session's clock too.
        clock += 11;
        EXPECT_TRUE(TestEnv::waitFor([&] { return roomCommand == 3; }, kCloseCeilingMs)) << room() << "\n" << sessionLog();
        EXPECT_TRUE(TestEnv::waitFor([&] { return windowGone(); }, kCloseCeilingMs)) << room() << "\n" << sessionLog();
    }
    // The room can be read again.
    service.setHandler(QStringLiteral("Course.Get.Info"),
                       [this](const FakeCourseService::Request &) { return std::optional(LiveTestKit::answer(courseInfo())); });
    for (const auto &r : std::exchange(heldReads, {}))
        service.answer(r, LiveTestKit::answer(courseInfo()));
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(roomCommand, 3) << room();
    EXPECT_FALSE(windowPublishes());
}

// The live's server goes away: the window pauses the live at the service and publishes again by
// itself once the server is back, and the service refuses the start that resumes it, or leaves
// it unanswered. The live ends paused, at the service and on the window, with the pause
// allowance it has left: it is not ended as if its allowance were used up.
TEST_F(LiveSessionRefusals, AResumeAfterAnOutageRefusedOrUnansweredPausesTheLive)
{
    struct Case {
        const char *name;
        Fate resumedStart;
        QString stream;
    };
    const QList<Case> cases{
        {"the resumed start refused", Fate::refuse, QStringLiteral("s9104")},
        {"the resumed start unanswered", Fate::hold, QStringLiteral("s9105")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(openAndStart(c.stream, false));
        rtmp.stop();
        // The outage's pause reaches the service.
        ASSERT_TRUE(TestEnv::waitFor([&] { return session->isReconnecting() && roomCommand == 2; })) << room();
        const int startsBefore = commands(1);
        fates.insert(1, c.resumedStart);
        // Requests run out of time quickly; the sender's window is measured on the test's clock.
        ZNWebSocketMgr::Timings quick = ZNWebSocketMgr::standard().timings();
        quick.requestTimeoutMs = 300;
        ZNWebSocketMgr::standard().setTimings(quick);
        QString error;
        ASSERT_TRUE(rtmp.restart(&error)) << qPrintable(error);
        ASSERT_TRUE(TestEnv::waitFor([&] { return commands(1) > startsBefore; }, 30000)) << room() << "\n" << sessionLog();
        // An unanswered start is given up after the sender's 10 s.
        clock += 11;

        const auto paused = [&] {
            return roomCommand == 2 && !windowPublishes() && screen && screen->pauseView()->isVisible()
                   && screen->pauseView()->isPauseMode();
        };
        EXPECT_TRUE(TestEnv::waitFor(paused)) << room() << "; alert " << qPrintable(alertText()) << "\n" << sessionLog();
        ASSERT_TRUE(delayedStepsRan());
        fates.remove(1);
        ZNWebSocketMgr::standard().setTimings(WebSocketTestKit::fastTimings());
        EXPECT_TRUE(paused()) << room();
        EXPECT_EQ(commands(3), 0) << room();
        EXPECT_FALSE(alertText().contains(kAllowanceUsed)) << qPrintable(alertText());
        EXPECT_FALSE(windowGone());
        closeSession();
        held.clear();
    }
}

// The teacher closes the window while the live runs and the network is good: the close guard's
// 停止直播 ends the live, and its statistics sheet stays as long as the teacher reads it, here
// 20 s, with the window behind it; its 确定 then closes the window.
TEST_F(LiveSessionRefusals, TheCloseGuardsStopKeepsItsSheetUntilTheTeacherIsDone)
{
    ASSERT_NO_FATAL_FAILURE(openAndStart(QStringLiteral("s9106"), true));
    window->close();
    ASSERT_TRUE(TestEnv::waitFor([&] { return windowGone() || !alertText().isEmpty(); }, kCloseCeilingMs));
    ASSERT_TRUE(alertText().contains(kCloseRefused)) << qPrintable(alertText());
    ASSERT_TRUE(clickAlertButton(kStop));
    ASSERT_TRUE(TestEnv::waitFor([&] { return roomCommand == 3 && sheet(); })) << room() << "\n" << sessionLog();

    // The teacher reads the sheet for 20 s, on the session's clock and past every bound it keeps.
    clock += 20;
    ASSERT_TRUE(LiveTestKit::timersDueWithin(timings.closeWaitMs));
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_FALSE(windowGone()) << "the window went while its statistics sheet was read\n" << sessionLog();
    EXPECT_TRUE(sheet()) << "the statistics sheet went before its 确定";

    if (sheet()) {
        ASSERT_TRUE(confirmSheet());
        EXPECT_TRUE(TestEnv::waitFor([&] { return windowGone(); }, kCloseCeilingMs)) << sessionLog();
    }
    EXPECT_EQ(roomCommand, 3) << room();
    EXPECT_FALSE(windowPublishes());
}

// The service takes no live command for a while. The teacher closes the window and stops the
// live in the close guard: the window goes within its bound and hands the stop on. The teacher
// opens the course again: the service still runs the live, which nothing publishes. The new
// window says the stop is not confirmed, neither pauses the live nor offers it back, and once
// the service answers the room ends stopped.
TEST_F(LiveSessionRefusals, ACourseOpenedAgainWhileItsStopIsOwedKeepsTheStop)
{
    ASSERT_NO_FATAL_FAILURE(openAndStart(QStringLiteral("s9107"), false));
    fates.insert(1, Fate::hold);
    fates.insert(2, Fate::hold);
    fates.insert(3, Fate::hold);
    window->close();
    ASSERT_TRUE(TestEnv::waitFor([&] { return windowGone() || !alertText().isEmpty(); }, kCloseCeilingMs));
    ASSERT_TRUE(alertText().contains(kCloseRefused)) << qPrintable(alertText());
    ASSERT_TRUE(clickAlertButton(kStop));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !held.isEmpty(); })) << room();
    clock += 11;
    ASSERT_TRUE(TestEnv::waitFor([&] { return windowGone(); }, kCloseCeilingMs)) << room() << "\n" << sessionLog();
    const QString roomID = QString::number(kRoom);
    const auto owed = ZebCourseLiveStatusObject::shared().list().value(roomID);
    ASSERT_TRUE(owed && owed->liveStatus == CourseLiveStatusCommand::stop) << "the stop was not handed on";
    ASSERT_EQ(roomCommand, 1) << room();
    closeSession();
    // The teacher has read the alert that the stop is told on, if one shows.
    clickAlertButton(QStringLiteral("知道了"));

    service.clearRecords();
    open(rtmp.publishUrl(QStringLiteral("s9107")));
    // Where the teacher reads it, with nothing over it.
    const auto shownOwed = [&] { return readable(kStopUnconfirmed); };
    EXPECT_TRUE(TestEnv::waitFor(shownOwed)) << "shows: " << qPrintable(bannerText()) << "; " << room() << "\n" << sessionLog();
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_TRUE(shownOwed()) << "shows: " << qPrintable(bannerText()) << "; covered by: " << qPrintable(bannerCoveredBy());
    EXPECT_EQ(commands(2), 0) << "a pause went over the stop still owed; " << room();
    EXPECT_EQ(commands(1), 0) << room();
    EXPECT_FALSE(resumeOffered()) << "a card offers 继续直播 over the stop still owed";
    EXPECT_FALSE(windowSays(kOfferedBack));
    EXPECT_FALSE(windowPublishes());

    // The service answers: it takes what it held, in order.
    release();
    const auto stopped = [&] { return roomCommand == 3 && !bannerText().contains(kStopUnconfirmed); };
    EXPECT_TRUE(TestEnv::waitFor(stopped)) << "shows: " << qPrintable(bannerText()) << "; " << room();
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_TRUE(stopped()) << "shows: " << qPrintable(bannerText()) << "; " << room();
    EXPECT_FALSE(windowPublishes());
    EXPECT_FALSE(resumeOffered());
}

} // namespace
