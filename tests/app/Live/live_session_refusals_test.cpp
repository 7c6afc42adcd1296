// The service says no, or says nothing, and the teacher stays in charge of the live: through
// the real live window, its session and publisher, a real RTMP server and the stand-in service
// behind a proxy, a refused pause or stop leaves the teacher off air and every control still
// works; a close is answered even while the room cannot be read; a resume the
// service refuses or leaves unanswered pauses the live rather than ending it; the statistics
// sheet of the close guard's stop stays until the teacher is done with it; and a stop handed
// on by a window that went is not undone by the window that opens next.

#include "LiveSessionRefusalsTestKit.h"

#include <gtest/gtest.h>

namespace {

// The service refuses the teacher's pause or stop (result code 2). The teacher asked to go off
// air, and stays off air: nothing publishes again and no start goes out; the window shows the
// live paused, says in the failure look that the service kept it, and shows no statistics sheet
// for the stop that ended nothing. A stop given after it ends the live: the service has it, and
// the statistics sheet's 确定 closes the window.
TEST_F(LiveSessionRefusals, ARefusedPauseOrStopLeavesTheTeacherOffAir)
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
        const int publishesBefore = rtmp.publishCount(c.stream);
        fates.insert(c.refusedCommand, Fate::refuse);

        ASSERT_TRUE(chooseOnScreen(c.refusedItem));
        ASSERT_TRUE(TestEnv::waitFor([&] { return commands(c.refusedCommand) == 1; })) << room();
        fates.remove(c.refusedCommand);
        const auto offAir = [&] {
            return !windowPublishes() && screen->pauseView()->isVisible() && screen->pauseView()->isPauseMode()
                   && sheet() == nullptr && toasts.failureShown(c.toldFailed);
        };
        EXPECT_TRUE(TestEnv::waitFor(offAir)) << room() << "; title " << qPrintable(controlTitle()) << "; sheet "
                                              << (sheet() ? "open" : "none") << "; toasts: " << qPrintable(toasts.all())
                                              << "\n"
                                              << sessionLog();
        // Whatever the window would do by itself after the refusal has been done by now, on the
        // session's clock too.
        for (int i = 0; i < 5; ++i) {
            clock += 1;
            ASSERT_TRUE(delayedStepsRan());
        }
        EXPECT_TRUE(offAir()) << room() << "; title " << qPrintable(controlTitle()) << "; toasts: " << qPrintable(toasts.all());
        EXPECT_EQ(commands(1), startsBefore) << "a start went out after the refusal; " << room();
        EXPECT_EQ(rtmp.publishCount(c.stream), publishesBefore) << "the window published again after the refusal";
        EXPECT_FALSE(windowGone());
        // The service kept the live as it was.
        EXPECT_EQ(roomCommand, 1) << room();

        // The stop ends the live now: the service has it, the sheet shows and its 确定 closes the window.
        ASSERT_TRUE(chooseOnScreen(kStop)) << "the live menu offers no 停止直播";
        EXPECT_TRUE(TestEnv::waitFor([&] { return roomCommand == 3 && sheet(); })) << room() << "\n" << sessionLog();
        EXPECT_FALSE(windowPublishes());
        if (sheet()) {
            ASSERT_TRUE(confirmSheet());
            EXPECT_TRUE(TestEnv::waitFor([&] { return windowGone(); }, kCloseCeilingMs)) << sessionLog();
        }
        ASSERT_TRUE(delayedStepsRan());
        EXPECT_EQ(roomCommand, 3) << room();
        EXPECT_EQ(commands(1), startsBefore) << room();
        EXPECT_EQ(rtmp.publishCount(c.stream), publishesBefore);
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
// window says the stop is not confirmed, neither pauses the live nor offers it back; the
// teacher's click on its 未直播 starts nothing and turns the stop into nothing else; once the
// service answers the room ends stopped.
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

    // The teacher clicks the live button, which says 未直播: the stop is still being told, and
    // nothing starts.
    ToastRecorder toasts;
    const int publishesBefore = rtmp.publishCount(QStringLiteral("s9107"));
    ASSERT_EQ(controlTitle(), QStringLiteral("未直播"));
    clickLiveButton();
    clock += 3.5; // past a start's countdown
    ASSERT_TRUE(delayedStepsRan());
    EXPECT_EQ(commands(1), 0) << room() << "; toasts: " << qPrintable(toasts.all());
    EXPECT_EQ(commands(2), 0) << "the stop still owed was turned into a pause; " << room() << "; toasts: " << qPrintable(toasts.all());
    EXPECT_EQ(rtmp.publishCount(QStringLiteral("s9107")), publishesBefore) << "the click published";
    EXPECT_FALSE(windowPublishes());
    EXPECT_FALSE(toasts.failureShown(QStringLiteral("直播失败：该课程可能正在被人直播，请联系管理员。"))) << qPrintable(toasts.all());
    EXPECT_TRUE(shownOwed()) << "shows: " << qPrintable(bannerText()) << "; covered by: " << qPrintable(bannerCoveredBy());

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
