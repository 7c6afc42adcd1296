#include "../LiveTestKit.h"
#include "Common/NotificationCenter.h"
#include "Live/Session/ZebCourseLiveStatusObject.h"

using Command = CourseLiveStatusCommand;

namespace {

const QString kPlayLive = QStringLiteral("Course.Play.Live");

QString outcomeText(const CourseLiveStatusOutcome &outcome)
{
    using Kind = CourseLiveStatusOutcome::Kind;
    switch (outcome.kind) {
    case Kind::taken:
        return QStringLiteral("taken");
    case Kind::refused:
        return outcome.ret ? QStringLiteral("refused %1").arg(*outcome.ret) : QStringLiteral("refused");
    case Kind::replaced:
        return QStringLiteral("replaced");
    case Kind::unknown:
        return QStringLiteral("unknown");
    }
    return QString();
}

// Collects the outcomes a completion receives.
struct Outcomes {
    QStringList calls;
    ZebCourseLiveStatusObject::Completion completion()
    {
        return [this](const CourseLiveStatusOutcome &outcome) { calls.append(outcomeText(outcome)); };
    }
};

// A course room as the service keeps it: whether its live runs, its last live command, and who
// is on the stage (of the host 10001 and the co-teacher 10002).
struct Room {
    int liveStatus = 0; // 1 while the live runs
    int liveCommand = 0;
    QList<qint64> living;
};

class StatusSenderTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        sender.setRetryDelayMs(10);
        sender.setClock([this] { return now; });
        // The waits before a re-send or a read are seen, and run at once.
        sender.setWait([this](int ms, std::function<void()> then) {
            waits.append(ms);
            QTimer::singleShot(0, &sender, std::move(then));
        });
    }

    // Serves the room asked for as `room` holds it: its course record, its teacher list, and its
    // live commands, which it follows (a pause or stop takes everyone off the stage).
    void serveRoom()
    {
        service.setHandler(QStringLiteral("Course.Get.Info"), [this](const FakeCourseService::Request &r) {
            const qint64 roomID = r.envelope.value("v").toObject().value("roomID").toString().toLongLong();
            return std::optional(LiveTestKit::answer(QJsonObject{{"roomID", roomID},
                                                                 {"liveType", 1},
                                                                 {"liveStatus", room.liveStatus},
                                                                 {"liveCommand", room.liveCommand}}));
        });
        service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"), [this](const FakeCourseService::Request &) {
            QJsonArray list;
            for (const qint64 uID : {10001, 10002})
                list.append(LiveTestKit::teacher(uID, uID == 10001 ? 5 : 6, room.living.contains(uID) ? 2 : 0, true));
            return std::optional(LiveTestKit::answer(list));
        });
        service.setHandler(kPlayLive, [this](const FakeCourseService::Request &r) {
            const int command = r.envelope.value("v").toObject().value("command").toInt();
            room.liveCommand = command;
            room.liveStatus = command == 1 ? 1 : 0;
            if (command != 1)
                room.living.clear();
            return std::optional(LiveTestKit::answer(QJsonObject()));
        });
    }

    // What the service was asked, in order: "info", "teachers", and each live command's number.
    QStringList asked() const
    {
        QStringList out;
        for (const auto &r : service.requests()) {
            if (r.command == QLatin1String("Course.Get.Info"))
                out << QStringLiteral("info");
            else if (r.command == QLatin1String("Multiplayer.Course.Teachers"))
                out << QStringLiteral("teachers");
            else if (r.command == kPlayLive)
                out << QString::number(r.envelope.value("v").toObject().value("command").toInt());
        }
        return out;
    }

    // The commands sent for `room`, in order.
    QList<int> commandsFor(const QString &room) const
    {
        QList<int> out;
        for (const QJsonObject &v : sent(kPlayLive)) {
            if (v.value("roomID").toString() == room)
                out.append(v.value("command").toInt());
        }
        return out;
    }

    qint64 now = 1'800'000'000'000;
    ZebCourseLiveStatusObject sender;
    QList<int> waits; // ms, in order
    Room room;
};

} // namespace

TEST_F(StatusSenderTest, ResultCodesDecideTheOutcome)
{
    const struct {
        int ret;
        bool isTest;
        QStringList outcome;
        int requests;
    } cases[] = {
        {0, false, {"taken"}, 1}, {2, false, {"refused 2"}, 1}, {4, false, {"taken"}, 1},
        {3, true, {"refused 3"}, 1}, // a refused start of a test course is announced too
        {3, false, {"taken"}, 2},    // an ordinary failure elsewhere: sent again, then taken
    };
    for (const auto &c : cases) {
        service.clearRecords();
        service.setAnswers(kPlayLive, {LiveTestKit::answer(QJsonObject(), c.ret), LiveTestKit::answer(QJsonObject())});
        WebSocketTestKit::NotificationRecorder posts({ZebCourseLiveStatusObject::startFailedNotification});
        Outcomes outcomes;
        sender.sendCmd(Command::start, QStringLiteral("900"), c.isTest, 10.0, outcomes.completion());
        ASSERT_TRUE(TestEnv::waitFor([&] { return sender.list().isEmpty(); })) << c.ret;
        ASSERT_TRUE(flushed());
        EXPECT_EQ(outcomes.calls, c.outcome) << c.ret;
        EXPECT_EQ(service.requestCount(kPlayLive), c.requests) << c.ret;
        EXPECT_EQ(posts.count(ZebCourseLiveStatusObject::startFailedNotification), c.isTest ? 1 : 0);
    }
    EXPECT_EQ(sent(kPlayLive).first(), QJsonObject({{"roomID", "900"}, {"command", 1}}));
}

TEST_F(StatusSenderTest, FailuresAreSentAgainUntilTheWindowCloses)
{
    // Every failed answer comes three seconds after the previous request.
    service.setHandler(kPlayLive, [this](const FakeCourseService::Request &) {
        now += 3000;
        return std::optional(LiveTestKit::answer(QJsonObject(), 1));
    });
    Outcomes outcomes;
    sender.sendCmd(Command::pause, QStringLiteral("900"), false, 10.0, outcomes.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !outcomes.calls.isEmpty(); }));
    // Answers at 3, 6 and 9 s are inside the window; the one at 12 s ends it, with its code.
    EXPECT_EQ(outcomes.calls, QStringList({"refused 1"}));
    EXPECT_EQ(commandsFor("900"), QList<int>({2, 2, 2, 2}));
    EXPECT_TRUE(sender.list().isEmpty());
}

TEST_F(StatusSenderTest, ARetryWithTheRealDelay)
{
    sender.setRetryDelayMs(500);
    sender.setClock({});
    sender.setWait({});
    service.setAnswers(kPlayLive, {LiveTestKit::answer(QJsonObject(), 1), LiveTestKit::answer(QJsonObject())});
    Outcomes outcomes;
    sender.sendCmd(Command::stop, QStringLiteral("900"), false, 10.0, outcomes.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !outcomes.calls.isEmpty(); }));
    EXPECT_EQ(outcomes.calls, QStringList({"taken"}));
    EXPECT_EQ(commandsFor("900"), QList<int>({3, 3}));
}

TEST_F(StatusSenderTest, ARequestWithoutAnswerIsSentAgainWhileTheWindowIsOpen)
{
    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 150;
    ZNWebSocketMgr::standard().setTimings(timings);
    // The first request times out inside the window, the second after it.
    service.setHandler(kPlayLive, [this](const FakeCourseService::Request &) {
        if (service.requestCount(kPlayLive) == 2)
            now += 11000;
        return std::optional<FakeCourseService::Answer>();
    });
    Outcomes outcomes;
    sender.sendCmd(Command::pause, QStringLiteral("900"), false, 10.0, outcomes.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !outcomes.calls.isEmpty(); }));
    // The service may or may not have it: the outcome is unknown, and nothing goes out after.
    EXPECT_EQ(outcomes.calls, QStringList({"unknown"}));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(service.requestCount(kPlayLive), 2);
    EXPECT_TRUE(sender.list().isEmpty());
}

// A window that goes hands its unconfirmed stop over to be told until taken: the same command
// already in flight is not sent a second time, and time-outs past the usual window keep it going
// until the service answers.
TEST_F(StatusSenderTest, AStopHandedOverIsToldUntilTaken)
{
    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 150;
    ZNWebSocketMgr::standard().setTimings(timings);
    // The room holds the teacher's paused live whenever it is read.
    signIn(QStringLiteral("10001"));
    room = {0, 2, {}};
    serveRoom();
    // Each request times out past the usual window; the fourth is taken.
    service.setHandler(kPlayLive, [this](const FakeCourseService::Request &) {
        now += 11000;
        if (service.requestCount(kPlayLive) == 4)
            return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
        return std::optional<FakeCourseService::Answer>();
    });
    Outcomes window;
    sender.sendCmd(Command::stop, QStringLiteral("903"), false, 10.0, window.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kPlayLive) == 1; }));
    sender.sendCmd(Command::stop, QStringLiteral("903"), false, kUntilTaken, {});
    ASSERT_TRUE(TestEnv::waitFor([&] { return sender.list().isEmpty(); }));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(commandsFor("903"), QList<int>({3, 3, 3, 3}));
    // The command the window handed in ends once, with what became of it.
    EXPECT_EQ(window.calls, QStringList({"taken"}));
}

TEST_F(StatusSenderTest, ANewerCommandOverwritesTheOneInFlight)
{
    // The newer command goes out once the one under way is answered, whatever that answer, and
    // its own answer decides; the same command stored again goes out again too, since the room
    // may have moved on (another teacher's start, say) after the first one was taken.
    const struct {
        const char *name;
        Command first;
        Command newer;
        const char *room;
    } cases[] = {
        {"a pause over a start", Command::start, Command::pause, "900"},
        {"a stop over a stop", Command::stop, Command::stop, "901"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString room = QString::fromLatin1(c.room);
        FakeCourseService::Request firstRequest;
        const int before = service.requestCount(kPlayLive);
        service.setHandler(kPlayLive, [&](const FakeCourseService::Request &r) {
            if (service.requestCount(kPlayLive) == before + 1) {
                firstRequest = r; // answered by hand below
                return std::optional<FakeCourseService::Answer>();
            }
            return std::optional(LiveTestKit::answer(QJsonObject()));
        });
        Outcomes first;
        Outcomes newer;
        sender.sendCmd(c.first, room, false, 10.0, first.completion());
        ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kPlayLive) == before + 1; }));
        sender.sendCmd(c.newer, room, false, 10.0, newer.completion());
        ASSERT_TRUE(flushed());
        EXPECT_EQ(service.requestCount(kPlayLive), before + 1); // nothing more while the first is under way

        service.answer(firstRequest, LiveTestKit::answer(QJsonObject(), 2));
        ASSERT_TRUE(TestEnv::waitFor([&] { return !newer.calls.isEmpty(); }));
        EXPECT_EQ(newer.calls, QStringList({"taken"}));
        EXPECT_EQ(first.calls, QStringList({"replaced"}));
        EXPECT_EQ(commandsFor(room), QList<int>({int(c.first), int(c.newer)}));
        EXPECT_TRUE(sender.list().isEmpty());
    }
}

// The answer to a request of a command that already ended (withdrawn, or dropped at a
// reopening) comes while a later command of the room is on its way: it says nothing about that
// one, which is not sent a second time (a second copy could reach the service after another
// teacher's word).
TEST_F(StatusSenderTest, ALateAnswerToAnEndedCommandSendsNothing)
{
    QList<FakeCourseService::Request> held;
    service.setHandler(kPlayLive, [&](const FakeCourseService::Request &r) {
        held.append(r);
        return std::optional<FakeCourseService::Answer>();
    });
    Outcomes start;
    Outcomes pause;
    sender.sendCmd(Command::start, QStringLiteral("900"), false, 10.0, start.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return held.size() == 1; }));
    sender.sendCmd(Command::none, QStringLiteral("900"), false, 10.0, {});
    sender.sendCmd(Command::pause, QStringLiteral("900"), false, 10.0, pause.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return held.size() == 2; }));

    service.answer(held[0], LiveTestKit::answer(QJsonObject(), 1));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(commandsFor("900"), QList<int>({1, 2}));
    EXPECT_TRUE(pause.calls.isEmpty());

    service.answer(held[1], LiveTestKit::answer(QJsonObject()));
    ASSERT_TRUE(TestEnv::waitFor([&] { return !pause.calls.isEmpty(); }));
    EXPECT_EQ(pause.calls, QStringList({"taken"}));
    EXPECT_EQ(start.calls, QStringList({"replaced"}));
    EXPECT_EQ(commandsFor("900"), QList<int>({1, 2}));
}

TEST_F(StatusSenderTest, CommandZeroWithdrawsThePendingCommand)
{
    FakeCourseService::Request held;
    service.setHandler(kPlayLive, [&](const FakeCourseService::Request &r) {
        held = r;
        return std::optional<FakeCourseService::Answer>();
    });
    Outcomes start;
    sender.sendCmd(Command::start, QStringLiteral("900"), false, 10.0, start.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return service.requestCount(kPlayLive) == 1; }));
    sender.sendCmd(Command::none, QStringLiteral("900"), false, 10.0, {});
    EXPECT_TRUE(sender.list().isEmpty());
    EXPECT_EQ(start.calls, QStringList({"replaced"}));
    service.answer(held, LiveTestKit::answer(QJsonObject()));
    ASSERT_TRUE(flushed());
    EXPECT_EQ(start.calls, QStringList({"replaced"}));
    EXPECT_EQ(service.requestCount(kPlayLive), 1);
}

TEST_F(StatusSenderTest, ClosedConnectionKeepsPauseForTheReopeningAndAnswersTheStartFalse)
{
    service.setRefuseConnections(true);
    service.dropConnections();
    ASSERT_TRUE(TestEnv::waitFor([] { return !ZNWebSocketMgr::standard().isOpen(); }));

    Outcomes pause;
    Outcomes start;
    sender.sendCmd(Command::pause, QStringLiteral("901"), false, 10.0, pause.completion());
    sender.sendCmd(Command::start, QStringLiteral("902"), false, 10.0, start.completion());
    EXPECT_EQ(sender.list().size(), 2);

    service.setRefuseConnections(false);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !pause.calls.isEmpty() && !start.calls.isEmpty(); }));
    EXPECT_EQ(pause.calls, QStringList({"taken"}));
    EXPECT_EQ(start.calls, QStringList({"unknown"}));
    EXPECT_EQ(commandsFor("901"), QList<int>({2}));
    EXPECT_TRUE(commandsFor("902").isEmpty());
    EXPECT_TRUE(sender.list().isEmpty());
}

TEST_F(StatusSenderTest, TwoRoomsAreIndependent)
{
    service.setHandler(kPlayLive, [](const FakeCourseService::Request &r) {
        const bool first = r.envelope.value("v").toObject().value("roomID").toString() == QLatin1String("901");
        return std::optional(LiveTestKit::answer(QJsonObject(), first ? 2 : 0));
    });
    Outcomes a;
    Outcomes b;
    sender.sendCmd(Command::start, QStringLiteral("901"), false, 10.0, a.completion());
    sender.sendCmd(Command::start, QStringLiteral("902"), false, 10.0, b.completion());
    EXPECT_EQ(sender.list().size(), 2);
    ASSERT_TRUE(TestEnv::waitFor([&] { return !a.calls.isEmpty() && !b.calls.isEmpty(); }));
    EXPECT_EQ(a.calls, QStringList({"refused 2"}));
    EXPECT_EQ(b.calls, QStringList({"taken"}));
    EXPECT_EQ(service.requestCount(kPlayLive), 2);
}

TEST_F(StatusSenderTest, ACompletionMaySendTheNextCommandAtOnce)
{
    Outcomes stop;
    QStringList first;
    sender.sendCmd(Command::pause, QStringLiteral("900"), false, 10.0, [&](const CourseLiveStatusOutcome &outcome) {
        first.append(outcomeText(outcome));
        sender.sendCmd(Command::stop, QStringLiteral("900"), false, 10.0, stop.completion());
    });
    ASSERT_TRUE(TestEnv::waitFor([&] { return !stop.calls.isEmpty(); }));
    EXPECT_EQ(first, QStringList({"taken"}));
    EXPECT_EQ(stop.calls, QStringList({"taken"}));
    EXPECT_EQ(commandsFor("900"), QList<int>({2, 3}));
}

// As the program ends (a quit), a room's stop goes to the service once at most, a stop already on
// its way counting: told again after no answer came, or handed over by a window that goes, it is
// kept and not sent. Another room's stop goes as before.
TEST_F(StatusSenderTest, AsTheProgramEndsARoomsStopGoesOnceAtMost)
{
    auto timings = WebSocketTestKit::fastTimings();
    timings.requestTimeoutMs = 150;
    ZNWebSocketMgr::standard().setTimings(timings);
    // No stop is answered; each request times out past its window.
    service.setHandler(kPlayLive, [this](const FakeCourseService::Request &) {
        now += 11000;
        return std::optional<FakeCourseService::Answer>();
    });
    const struct {
        const char *name;
        bool onItsWay; // the stop is on its way when the end begins
        const char *room;
    } cases[] = {{"the stop is on its way when the end begins", true, "910"},
                 {"the end begins before the stop", false, "911"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString room = QString::fromLatin1(c.room);
        if (!c.onItsWay)
            sender.sendStopOnce(room);
        Outcomes first;
        sender.sendCmd(Command::stop, room, false, 10.0, first.completion());
        if (c.onItsWay) {
            ASSERT_TRUE(TestEnv::waitFor([&] { return commandsFor(room).size() == 1; }));
            sender.sendStopOnce(room);
        }
        ASSERT_TRUE(TestEnv::waitFor([&] { return !first.calls.isEmpty(); }));
        EXPECT_EQ(first.calls, QStringList({"unknown"}));

        Outcomes again;
        sender.sendCmd(Command::stop, room, false, 10.0, again.completion());
        sender.sendCmd(Command::stop, room, false, kUntilTaken, {});
        ASSERT_TRUE(flushed());
        EXPECT_EQ(commandsFor(room), QList<int>({3}));
        EXPECT_TRUE(again.calls.isEmpty());
        sender.sendCmd(Command::none, room, false, 10.0, {});
    }

    Outcomes first;
    sender.sendCmd(Command::stop, QStringLiteral("912"), false, 10.0, first.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !first.calls.isEmpty(); }));
    Outcomes again;
    sender.sendCmd(Command::stop, QStringLiteral("912"), false, 10.0, again.completion());
    ASSERT_TRUE(TestEnv::waitFor([&] { return !again.calls.isEmpty(); }));
    EXPECT_EQ(commandsFor("912"), QList<int>({3, 3}));
}

// A failed answer, with a code that does not end the command or without a readable one, is sent
// again after a longer wait each time (a service that fails every request is not asked twice a
// second), while the command's window is open.
TEST_F(StatusSenderTest, AFailedAnswerIsSentAgainAfterLongerWaits)
{
    FakeCourseService::Answer unreadable = LiveTestKit::answer(QJsonObject());
    unreadable.more = QJsonObject{{"ret", "?"}};
    const struct {
        const char *name;
        FakeCourseService::Answer answer;
        const char *outcome;
    } cases[] = {
        {"a failure with a code", LiveTestKit::answer(QJsonObject(), 1), "refused 1"},
        {"a failure without a readable code", unreadable, "unknown"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        waits.clear();
        // Every failed answer comes three seconds after the previous request.
        service.setHandler(kPlayLive, [this, &c](const FakeCourseService::Request &) {
            now += 3000;
            return std::optional(c.answer);
        });
        Outcomes outcomes;
        sender.sendCmd(Command::pause, QStringLiteral("900"), false, 10.0, outcomes.completion());
        ASSERT_TRUE(TestEnv::waitFor([&] { return !outcomes.calls.isEmpty(); }));
        EXPECT_EQ(outcomes.calls, QStringList({QString::fromLatin1(c.outcome)}));
        EXPECT_EQ(commandsFor("900"), QList<int>({2, 2, 2, 2}));
        EXPECT_EQ(waits, QList<int>({10, 20, 40}));
    }
}

// A pause or stop handed on by a window that went is told only once a fresh read of the room (its
// course record, and its teacher list unless its live is over) shows this teacher's live, or a
// live with nobody else on the stage. Over another teacher's live it is dropped, nothing reaching
// the service, and the course's next window is told so once. Over a live that is over, or a pause
// over a paused live, nothing is sent: the room holds it already.
TEST_F(StatusSenderTest, AHandedOnCommandIsToldOnlyAfterAReadShowsTheLiveMayBeTheTeachers)
{
    signIn(QStringLiteral("10001"));
    serveRoom();
    const struct {
        const char *name;
        Command command;
        Room room;
        QStringList asked;
        const char *outcome;
        Command dropped; // what the course's next window is told was dropped
    } cases[] = {
        {"the teacher's own live runs: the stop is told", Command::stop, {1, 1, {10001}}, {"info", "teachers", "3"}, "taken",
         Command::none},
        {"a live runs with nobody on the stage: the stop is told", Command::stop, {1, 1, {}}, {"info", "teachers", "3"},
         "taken", Command::none},
        {"the teacher and the co-teacher on the stage: the pause is told", Command::pause, {1, 1, {10001, 10002}},
         {"info", "teachers", "2"}, "taken", Command::none},
        {"a paused live: the stop is told", Command::stop, {0, 2, {}}, {"info", "teachers", "3"}, "taken", Command::none},
        {"the co-teacher's live runs: the stop is dropped", Command::stop, {1, 1, {10002}}, {"info", "teachers"},
         "replaced", Command::stop},
        {"the co-teacher's live runs: the pause is dropped", Command::pause, {1, 1, {10002}}, {"info", "teachers"},
         "replaced", Command::pause},
        {"a paused live: the pause is not told again", Command::pause, {0, 2, {}}, {"info", "teachers"}, "taken",
         Command::none},
        {"the live is over: the stop is not told", Command::stop, {0, 3, {}}, {"info"}, "taken", Command::none},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        room = c.room;
        Outcomes outcomes;
        sender.sendCmd(c.command, QStringLiteral("900"), false, kUntilTaken, outcomes.completion());
        ASSERT_TRUE(TestEnv::waitFor([&] { return !outcomes.calls.isEmpty(); }));
        ASSERT_TRUE(flushed());
        EXPECT_EQ(outcomes.calls, QStringList({QString::fromLatin1(c.outcome)}));
        EXPECT_EQ(asked(), c.asked);
        EXPECT_EQ(sender.takeDroppedOverOthersLive(QStringLiteral("900")), c.dropped);
        EXPECT_EQ(sender.takeDroppedOverOthersLive(QStringLiteral("900")), Command::none);
    }
}

// The window's stop is on its way when the window goes and hands it on; its answer is a failure.
// It is told again only after a read: over the teacher's paused live it goes, and once the
// co-teacher's live runs by then it is dropped.
TEST_F(StatusSenderTest, AHandedOnStopThatFailedIsToldAgainOnlyAfterARead)
{
    signIn(QStringLiteral("10001"));
    serveRoom();
    const struct {
        const char *name;
        Room roomByThen; // the room once the first answer came
        QStringList asked;
        const char *outcome;
    } cases[] = {
        {"the room still holds the teacher's paused live", {0, 2, {}}, {"3", "info", "teachers", "3"}, "taken"},
        {"the co-teacher's live runs by then", {1, 1, {10002}}, {"3", "info", "teachers"}, "replaced"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        room = {0, 2, {}};
        FakeCourseService::Request first;
        bool held = false;
        service.setHandler(kPlayLive, [&](const FakeCourseService::Request &r) {
            if (!held) {
                held = true;
                first = r; // answered by hand below
                return std::optional<FakeCourseService::Answer>();
            }
            room.liveCommand = r.envelope.value("v").toObject().value("command").toInt();
            room.liveStatus = 0;
            room.living.clear();
            return std::optional(LiveTestKit::answer(QJsonObject()));
        });
        Outcomes window;
        sender.sendCmd(Command::stop, QStringLiteral("900"), false, 10.0, window.completion());
        ASSERT_TRUE(TestEnv::waitFor([&] { return held; }));
        sender.sendCmd(Command::stop, QStringLiteral("900"), false, kUntilTaken, {});
        room = c.roomByThen;
        service.answer(first, LiveTestKit::answer(QJsonObject(), 1));
        ASSERT_TRUE(TestEnv::waitFor([&] { return !window.calls.isEmpty(); }));
        ASSERT_TRUE(flushed());
        EXPECT_EQ(window.calls, QStringList({QString::fromLatin1(c.outcome)}));
        EXPECT_EQ(asked(), c.asked);
        EXPECT_TRUE(sender.list().isEmpty());
        sender.takeDroppedOverOthersLive(QStringLiteral("900"));
    }
}

// A read of the room that fails (its course record, or its teacher list) is tried again, after
// each failure longer, and the handed-on command is told only once a read came.
TEST_F(StatusSenderTest, AFailedReadIsTriedAgainLaterBeforeTheHandedOnCommandIsTold)
{
    signIn(QStringLiteral("10001"));
    serveRoom();
    room = {1, 1, {10001}};
    const struct {
        const char *name;
        const char *failing; // the command answered with a failure for the first reads
        int failures;        // requests of it that fail
        QStringList asked;
        QList<int> waits;
    } cases[] = {
        {"the course record fails twice", "Course.Get.Info", 2, {"info", "info", "info", "teachers", "3"}, {10, 20}},
        // (One read asks for the list three times before it gives up.)
        {"the teacher list fails", "Multiplayer.Course.Teachers", 3, {"info", "teachers", "teachers", "teachers", "info", "teachers", "3"},
         {10}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.clearRecords();
        waits.clear();
        room = {1, 1, {10001}};
        serveRoom();
        const QString failing = QString::fromLatin1(c.failing);
        int failed = 0;
        service.setHandler(failing, [&, failing](const FakeCourseService::Request &) -> std::optional<FakeCourseService::Answer> {
            if (failed < c.failures) {
                ++failed;
                return LiveTestKit::answer(QJsonValue(), 1);
            }
            // Then as the room holds it.
            if (failing == QLatin1String("Course.Get.Info"))
                return LiveTestKit::answer(QJsonObject{{"roomID", 900}, {"liveType", 1}, {"liveStatus", 1}, {"liveCommand", 1}});
            QJsonArray list;
            list.append(LiveTestKit::teacher(10001, 5, 2, true));
            return LiveTestKit::answer(list);
        });
        Outcomes outcomes;
        sender.sendCmd(Command::stop, QStringLiteral("900"), false, kUntilTaken, outcomes.completion());
        ASSERT_TRUE(TestEnv::waitFor([&] { return !outcomes.calls.isEmpty(); }));
        ASSERT_TRUE(flushed());
        EXPECT_EQ(outcomes.calls, QStringList({"taken"}));
        EXPECT_EQ(asked(), c.asked);
        EXPECT_EQ(waits, c.waits);
    }
}

// As the program ends, a stop given again for the room (the teacher's 停止直播 while the quit's
// stop is on its way, or just after the service took it) sends nothing more and is told what the
// one stop got: the service's answer, or taken.
TEST_F(StatusSenderTest, AsTheProgramEndsAStopGivenAgainIsTheOneStop)
{
    const struct {
        const char *name;
        bool answeredFirst; // the one stop is answered before the stop is given again
        const char *room;
        QStringList first;
    } cases[] = {
        {"given again while the one stop is on its way", false, "920", {"replaced"}},
        {"given again after the service took it", true, "921", {"taken"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString roomID = QString::fromLatin1(c.room);
        QList<FakeCourseService::Request> held;
        service.setHandler(kPlayLive, [&](const FakeCourseService::Request &r) {
            held.append(r);
            return std::optional<FakeCourseService::Answer>();
        });
        sender.sendStopOnce(roomID);
        Outcomes first;
        sender.sendCmd(Command::stop, roomID, false, 10.0, first.completion());
        ASSERT_TRUE(TestEnv::waitFor([&] { return held.size() == 1; }));
        if (c.answeredFirst) {
            service.answer(held.first(), LiveTestKit::answer(QJsonObject()));
            ASSERT_TRUE(TestEnv::waitFor([&] { return !first.calls.isEmpty(); }));
        }
        Outcomes again;
        sender.sendCmd(Command::stop, roomID, false, 10.0, again.completion());
        if (!c.answeredFirst)
            service.answer(held.first(), LiveTestKit::answer(QJsonObject()));
        ASSERT_TRUE(TestEnv::waitFor([&] { return !again.calls.isEmpty(); }));
        ASSERT_TRUE(flushed());
        EXPECT_EQ(again.calls, QStringList({"taken"}));
        EXPECT_EQ(first.calls, c.first);
        EXPECT_EQ(commandsFor(roomID), QList<int>({3}));
        EXPECT_TRUE(sender.list().isEmpty());
    }
}
