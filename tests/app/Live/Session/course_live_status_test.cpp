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

class StatusSenderTest : public LiveTestKit::ServiceTest
{
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        sender.setRetryDelayMs(10);
        sender.setClock([this] { return now; });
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
