#include "Live/Session/LiveSessionCore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <tuple>

namespace {

using namespace LiveSessionCore;

QString effectsText(const QList<Effect> &effects)
{
    QStringList names;
    for (const Effect &e : effects) {
        QString name = QString::fromLatin1(effectName(e.kind));
        if (e.kind == EffectKind::scheduleReconnect)
            name += QStringLiteral("(%1)").arg(e.delayMs);
        if (e.kind == EffectKind::scheduleRetry || e.kind == EffectKind::readCourse || e.kind == EffectKind::readRoom
            || e.kind == EffectKind::scheduleRoomRead)
            name += QStringLiteral("(try %1)").arg(e.retryCount);
        if (e.kind == EffectKind::failStart && e.message != FailMessage::publisher && e.message != FailMessage::none)
            name += QStringLiteral("(%1)").arg(failMessageText(e.message));
        if (e.kind == EffectKind::scheduleStopStep && e.neverTaken)
            name += QStringLiteral("(never taken)");
        if (e.kind == EffectKind::countdownText)
            name += QStringLiteral("(%1)").arg(e.text);
        if (e.kind == EffectKind::setBadge)
            name += QStringLiteral("(%1)").arg(int(e.quality));
        if (e.kind == EffectKind::afterPause)
            name += QStringLiteral("(%1)").arg(int(e.next));
        if (e.kind == EffectKind::stageToast || e.kind == EffectKind::pauseTime || e.kind == EffectKind::ignored)
            name += QStringLiteral("(%1)").arg(e.text.trimmed());
        if (e.kind == EffectKind::stopLive)
            name += QStringLiteral("(%1)").arg(QLatin1String(stopReasonName(e.reason)));
        if (e.kind == EffectKind::setActStatus) {
            static const char *const whose[] = {"own", "sender", "addressee"};
            name += QStringLiteral("(%1 %2)").arg(QLatin1String(whose[int(e.who)])).arg(int(e.actStatus));
        }
        if (e.kind == EffectKind::stageAct)
            name += QStringLiteral("(%1 to %2)").arg(int(e.act)).arg(e.who == Teacher::own ? QStringLiteral("own") : QStringLiteral("host"));
        if (e.kind == EffectKind::askMicrophone)
            name += e.show ? QStringLiteral("(countdown)") : QStringLiteral("(no countdown)");
        if (e.kind == EffectKind::publishedFor)
            name += QStringLiteral("(%1)").arg(e.duration);
        if (e.kind == EffectKind::refreshTeachers && (e.abnormal || e.command != LiveStatus::none))
            name += QStringLiteral("(abnormal %1, asks %2 again)").arg(int(e.abnormal)).arg(int(e.command));
        if (e.kind == EffectKind::testCourseArmCheck)
            name += QStringLiteral("(%1)").arg(e.delayMs);
        if (e.kind == EffectKind::testCourseTellFailed)
            name += QStringLiteral("(%1)").arg(e.text);
        names << name;
    }
    return names.join(QLatin1Char(' '));
}

// Steps `s` through `events`: the effects of each step, the steps apart by " | ".
QString sequenceText(State &s, const QList<Event> &events)
{
    QStringList effects;
    for (const Event &event : events) {
        const Result r = step(s, event);
        s = r.state;
        effects << effectsText(r.effects);
    }
    return effects.join(QStringLiteral(" | "));
}

// Steps `s` through `steps` in turn: each step's effects as its row says, then `check` on the row.
template <typename Step, typename Check>
void walk(State &s, const QList<Step> &steps, Check check)
{
    for (const Step &row : steps) {
        SCOPED_TRACE(row.name);
        const Result r = step(s, row.event);
        s = r.state;
        EXPECT_EQ(effectsText(r.effects).toStdString(), std::string(row.effects));
        check(row);
    }
}

CourseRead courseRead(quint64 attempt, std::optional<LiveStatus> serviceStatus, int retryCount = 0, bool connecting = true,
                      bool force = false)
{
    return {.attempt = attempt,
            .found = serviceStatus.has_value(),
            .serviceStatus = serviceStatus.value_or(LiveStatus::none),
            .connecting = connecting,
            .forceStart = force,
            .retryCount = retryCount};
}

// The answer to start 3's command.
StartAnswered answered(bool success, bool connecting = true, bool hasWindow = true)
{
    return {.attempt = 3, .success = success, .connecting = connecting, .hasWindow = hasWindow};
}

RetryDue retryDue(quint64 attempt, int retryCount, bool connecting = true)
{
    return {.attempt = attempt, .connecting = connecting, .retryCount = retryCount};
}

// The publisher's slot, for a failure's message.
std::string publisherText(const PublisherSlot &p)
{
    return "publisher{running " + std::to_string(p.running) + " taken " + std::to_string(p.taken) + " publishedFor "
           + std::to_string(p.publishedFor) + " attemptDue " + std::to_string(p.attemptDue) + "}";
}

State idleAt(quint64 attempt)
{
    State s;
    s.attempt = attempt;
    return s;
}

State accepted(State s)
{
    s.startKnown = true;
    return s;
}

RoomCommand command(LiveStatus status, bool senderListed = false)
{
    return {.status = status, .senderListed = senderListed};
}

// A pause (the default stop) whose later steps are to come.
State stopping(quint64 attempt)
{
    State s = idleAt(attempt);
    s.phase = Phase::stoppingIdle;
    s.stopToCome = StopReason::menuPause;
    s.stopStepsToCome = 1;
    return s;
}

// The service took the start under way: its publication counts as live.
State taken(State s)
{
    s.startKnown = true;
    s.publisher.taken = s.attempt;
    s.publisher.publishedFor = s.attempt;
    return s;
}

// This window's start was taken and published for; its publisher `running` or not.
State published(State s, bool running = false)
{
    s.publisher = {.running = running, .taken = s.attempt, .publishedFor = s.attempt};
    return s;
}

// An outage's attempt is under way: its publisher connects.
State attempting(State s)
{
    s.publisher.running = true;
    return s;
}

// Publishing again by itself after an outage; `pauseToCome`: the outage's pause is not told yet.
State reconnecting(quint64 attempt, int failures, bool pauseToCome = false)
{
    State s = idleAt(attempt);
    s.phase = pauseToCome ? Phase::losing : Phase::reconnecting;
    s.failures = failures;
    s.bannerShown = true;
    return s;
}

// The live came back from an outage while the connection was closed: its start is owed.
State owed(quint64 attempt)
{
    State s = idleAt(attempt);
    s.phase = Phase::live;
    s.asked = {Asked::live, 1};
    s.asked.overACut = true;
    return s;
}

State removed()
{
    State s = idleAt(9);
    s.phase = Phase::closed;
    return s;
}

// The window sent `command` and its answer has not come.
State told(State s, LiveStatus command)
{
    s.sender.unanswered = command;
    s.asked = {command == LiveStatus::pause ? Asked::paused : Asked::stopped, s.asked.seq + 1};
    s.sender.held = s.asked.seq;
    return s;
}

// The state apart from the ledger of what the teacher asked the service for and what the
// service confirmed, which the rows of the reconciliation's own table check.
State apart(State s)
{
    s.asked = {};
    s.room = {};
    s.sender.reads = {};
    s.sender.held = 0;
    s.told = 0;
    return s;
}

State with(State s, const std::function<void(State &)> &change)
{
    change(s);
    return s;
}

// The window shows a live another client publishes, its clock running and ticking on its own.
void showsLiveElsewhere(State &s)
{
    s.phase = Phase::liveElsewhere;
    s.clock.start(0);
    s.clockTicks = true;
}

// A start of the teacher's at 0 s without the countdown shown.
State starting(quint64 attempt)
{
    return with(idleAt(attempt), [](State &s) {
        s.phase = Phase::starting;
        s.countdownSince = -3.5;
    });
}

State paused(State s)
{
    s.phase = phaseWithStatus(s.phase, LiveStatus::pause); // a status told ends the start under way
    return s;
}

// The pause card counts the allowance down from `since`.
State pauseCounting(State s, double since, double allowance = kPauseAllowance)
{
    s.pauseAllowance = allowance;
    s.pauseEndsAt = since + allowance;
    if (!inOutage(s.phase))
        s.pauseCardUntil = s.pauseEndsAt; // its card on the window
    return s;
}

// Publishing, its clock running since `since`.
State live(State s, double since = 0)
{
    s.phase = phaseWithStatus(s.phase, LiveStatus::start);
    if (s.phase == Phase::live)
        s.publisher = {.running = true, .taken = s.attempt, .publishedFor = s.attempt};
    s.clock.isRunning = true;
    s.clock.since = since;
    return s;
}

TEST(LiveSessionCore, StatesAndEvents)
{
    struct Case {
        const char *name;
        State before;
        Event event;
        State after;
        const char *effects;
    };
    Config config; // 1 s doubling to 4 s
    const State commandOut = with(idleAt(3), [](State &s) {
        s.sender.start = true;
        s.asked = {Asked::live, 1};
    });
    const QList<Case> cases{
        // A start of the teacher's.
        {"a start begins a new attempt", idleAt(3), TeacherStarts{}, starting(4), "startCountdown readCourse(try 0)"},
        {"a start kills a pending stop", stopping(3), TeacherStarts{}, starting(4), "startCountdown readCourse(try 0)"},
        {"a start ends publishing again by itself and its attempt: it resumes the outage's pause", attempting(reconnecting(3, 5)), TeacherStarts{},
         with(starting(4), [](State &s) {
             s.phase = Phase::resuming;
             s.startKnown = true;
         }),
         "startCountdown readCourse(try 0) stopPublisher hideBanner"},
        {"a start while this window's live runs, its start owed, does nothing", owed(3), TeacherStarts{}, owed(3), ""},
        {"a start while this window's live runs does nothing", live(idleAt(3)), TeacherStarts{}, live(idleAt(3)), ""},
        {"a start from a pause the service knows resumes it", paused(idleAt(3)), TeacherStarts{},
         with(paused(starting(4)), [](State &s) {
             s.phase = Phase::resuming;
             s.startKnown = true;
             s.resumesTeachersPause = true;
         }),
         "startCountdown readCourse(try 0)"},
        // Stops.
        {"a stop arms its delay", idleAt(3), StopRequested{}, stopping(3), "scheduleStopStep"},
        {"a stop ends publishing again by itself, and its attempt", attempting(reconnecting(3, 2)), StopRequested{}, paused(stopping(3)),
         "scheduleStopStep stopPublisher hideBanner"},
        {"the stop's delay runs out", stopping(3), StopStepDue{.attempt = 3}, told(pauseCounting(paused(idleAt(3)), 0), LiveStatus::pause),
         "runStopSteps reloadPanel sendPause showPause finishStop"},
        {"a stop of an earlier start does nothing", stopping(3), StopStepDue{.attempt = 2}, stopping(3), ""},
        {"no stop asked for while a start is under way: nothing", starting(3), StopStepDue{.attempt = 3}, starting(3), ""},
        {"no stop asked for once the outage's pause is told: nothing", paused(reconnecting(3, 1)), StopStepDue{.attempt = 3},
         paused(reconnecting(3, 1)), ""},
        {"the later of two overlapping stops runs too", idleAt(3), StopStepDue{.attempt = 3},
         told(pauseCounting(paused(idleAt(3)), 0), LiveStatus::pause), "runStopSteps reloadPanel sendPause showPause finishStop"},
        {"the outage's pause is done: the first attempt is armed", pauseCounting(reconnecting(3, 0, true), 0),
         StopStepDue{.attempt = 3}, told(pauseCounting(paused(reconnecting(3, 0)), 0), LiveStatus::pause), "runStopSteps reloadPanel sendPause finishStop scheduleReconnect(1000)"},
        // The publisher publishes.
        {"during a start the service took: the start path decides", taken(starting(3)), PublisherStarted{},
         attempting(taken(starting(3))), "tryPushLive"},
        {"during a start the service has not taken: stopped at once", starting(3), PublisherStarted{}, starting(3),
         "stopPublisher"},
        {"while a stop is pending: stopped at once", stopping(3), PublisherStarted{}, stopping(3), "stopPublisher"},
        {"back before the outage's pause was done: stopped at once", reconnecting(3, 0, true), PublisherStarted{},
         reconnecting(3, 0, true), "stopPublisher"},
        {"nobody asked for it: stopped, nothing told", idleAt(3), PublisherStarted{}, idleAt(3), "stopPublisher"},
        {"the live's own publisher again: let be", live(idleAt(3)), PublisherStarted{}, live(idleAt(3)), ""},
        {"back after an outage: one start", published(paused(reconnecting(3, 4))), PublisherStarted{},
         live(with(idleAt(3), [](State &s) {
             s.startKnown = true;
             s.sender.start = true;
         })),
         "resume setBadge(0) goLive refreshTeachers sendStart hideBanner"},
        {"back while the connection is closed: the start is owed, the outage's pause withdrawn",
         with(published(paused(reconnecting(3, 4))), [](State &s) { s.sender.held = s.asked.seq = 1; }),
         PublisherStarted{.connectionOpen = false}, live(with(owed(3), [](State &s) { s.startKnown = true; })),
         "resume setBadge(0) goLive refreshTeachers withdrawCommand hideBanner"},
        // The publisher fails.
        {"a start that had not completed fails visibly", starting(3), PublisherFailed{}, starting(3), "failStart"},
        {"nobody asked for it: nothing", idleAt(3), PublisherFailed{}, idleAt(3), ""},
        // The start path: the course read again, the start command's answer.
        {"the course is free: the start command", idleAt(3), courseRead(3, LiveStatus::none), commandOut, "sendStartCommand"},
        {"a resume the teacher insisted on: the start command", idleAt(3), courseRead(3, LiveStatus::pause, 0, true, true), commandOut,
         "sendStartCommand"},
        {"the course is live elsewhere", idleAt(3), courseRead(3, LiveStatus::start), with(idleAt(3), [](State &s) { s.room = {true, LiveStatus::start, Whose::other}; }),
         "failStart(直播失败：该课程可能正在被人直播，请联系管理员。)"},
        {"the course cannot be read", idleAt(3), courseRead(3, std::nullopt), idleAt(3),
         "failStart(获取课程状态错误，请检查网络是否正常。)"},
        {"neither free nor live: tried again a second later", idleAt(3), courseRead(3, LiveStatus::pause, 0), idleAt(3),
         "scheduleRetry(try 1)"},
        {"neither free nor live a second time: once more", idleAt(3), courseRead(3, LiveStatus::stop, 1), idleAt(3),
         "scheduleRetry(try 2)"},
        {"the retries are spent: a visible failure", idleAt(3), courseRead(3, LiveStatus::pause, 2), idleAt(3), "failStart(启动直播失败。)"},
        {"the answer for an earlier start", idleAt(3), courseRead(2, LiveStatus::none), idleAt(3), ""},
        {"the start was given up meanwhile", idleAt(3), courseRead(3, LiveStatus::none, 0, false), idleAt(3), ""},
        {"the start was given up: a stop is pending", stopping(3), courseRead(3, LiveStatus::none), stopping(3), ""},
        {"the retry's wait ran out", idleAt(3), retryDue(3, 1), idleAt(3), "readCourse(try 1)"},
        {"the retry of an earlier start", idleAt(3), retryDue(2, 1), idleAt(3), ""},
        {"the retry after the start was given up", idleAt(3), retryDue(3, 1, false), idleAt(3), ""},
        {"the service took the start: it publishes", starting(3), answered(true), attempting(taken(starting(3))),
         "markLiving publishForStart"},
        {"took it after the start was given up", idleAt(3), answered(true, false), accepted(idleAt(3)),
         "markLiving failStart(启动直播间失败)"},
        {"took it after another teacher stopped the room: stopped again", with(idleAt(3), [](State &s) { s.phase = Phase::ended; }),
         answered(true, false), told(with(accepted(idleAt(3)), [](State &s) { s.phase = Phase::ended; }), LiveStatus::stop), "sendStop"},
        {"took it while another teacher's live runs: the live is this teacher's, paused and offered back",
         with(idleAt(3), showsLiveElsewhere), answered(true, false),
         with(pauseCounting(paused(accepted(idleAt(3))), 0), [](State &s) {
             s.abnormal = Abnormal::network;
             s.clock.start(0);
             s.clock.pause(0);
             s.sender.unanswered = LiveStatus::pause;
         }),
         "sendPause stopLiveClock showPause"},
        {"took it while the start's failure is to come: that stop tells the service", stopping(3), answered(true, false),
         accepted(stopping(3)), ""},
        {"took it but the window is gone", idleAt(3), answered(true, true, false), accepted(idleAt(3)),
         "markLiving failStart(启动直播间失败)"},
        {"refused (or lost) while connecting: settled once the failure is done", idleAt(3), answered(false),
         with(idleAt(3), [](State &s) { s.startUnsettled = s.maybeStarted = true; }), "failStart(启动直播间失败)"},
        {"refused (or lost) after the start was given up: the room is read again", idleAt(3), answered(false, false),
         with(idleAt(3), [](State &s) { s.startUnsettled = s.maybeStarted = true; }), "readCourse(try 0)"},
        {"refused (or lost) once the room paused: the pause is told again", paused(idleAt(3)), answered(false, false),
         with(told(paused(idleAt(3)), LiveStatus::pause), [](State &s) { s.maybeStarted = true; }),
         "sendPause"},
        {"the live's publisher is lost: one pause, attempts after it", live(idleAt(3)), PublisherFailed{},
         with(published(pauseCounting(reconnecting(3, 0, true), 0)), [](State &s) {
             s.stopToCome = StopReason::publisherLost;
             s.stopStepsToCome = 1;
         }),
         "pauseForOutage scheduleStopStep refreshTeachers(abnormal 1, asks 0 again) showBanner"},
        {"lost while the connection is closed: the list waits for the reopening",
         with(live(idleAt(3)), [](State &s) { s.connected = false; }), PublisherFailed{},
         with(published(pauseCounting(reconnecting(3, 0, true), 0)), [](State &s) {
             s.stopToCome = StopReason::publisherLost;
             s.stopStepsToCome = 1;
             s.connected = false;
         }),
         "pauseForOutage scheduleStopStep showBanner"},
        {"while a stop is pending: ignored", stopping(3), PublisherFailed{}, stopping(3), ""},
        {"an attempt fails: the next one a while later", reconnecting(3, 0), PublisherFailed{},
         reconnecting(3, 1), "scheduleReconnect(2000)"},
        {"the wait is capped", reconnecting(3, 6), PublisherFailed{}, reconnecting(3, 7),
         "scheduleReconnect(4000)"},
        // Attempts.
        {"an attempt is due", reconnecting(3, 1), ReconnectDue{.attempt = 3}, attempting(reconnecting(3, 1)), "publish"},
        {"an attempt of an earlier start does nothing", reconnecting(3, 1), ReconnectDue{.attempt = 2}, reconnecting(3, 1),
         ""},
        {"an attempt after the outage ended does nothing", idleAt(3), ReconnectDue{.attempt = 3}, idleAt(3), ""},
        // The reconnect banner stays only while publishing again by itself.
        {"the publisher stopped: a banner outside an outage goes", with(idleAt(3), [](State &s) { s.bannerShown = true; }),
         PublisherStopped{}, idleAt(3), "hideBanner"},
        {"the publisher stopped during an outage: the banner stays", reconnecting(3, 1), PublisherStopped{},
         reconnecting(3, 1), ""},
        {"the pause answered: a banner outside an outage goes",
         with(paused(idleAt(3)), [](State &s) { s.bannerShown = true; }), PauseAnswered{}, paused(idleAt(3)), "hideBanner"},
        {"the outage's pause answered: the banner stays", paused(reconnecting(3, 1)), PauseAnswered{},
         paused(reconnecting(3, 1)), ""},
        // The connection.
        // Pushes may have been missed while the connection was down: the room is read too, once
        // no command of the window's is out.
        {"reopened with a start owed, live: the room is read first", owed(3), ConnectionOpened{.live = true}, owed(3),
         "refreshTeachers readRoom(try 0)"},
        {"the room's live paused while the start was owed: nothing owed any more", paused(owed(3)),
         ConnectionOpened{.live = false}, paused(idleAt(3)), "refreshTeachers readRoom(try 0)"},
        {"reopened, nothing owed", idleAt(3), ConnectionOpened{.live = true}, idleAt(3), "refreshTeachers readRoom(try 0)"},
        {"reopened after an abnormal stop, a pause unconfirmed: the list ends the stage and asks for the pause again",
         with(paused(idleAt(3)), [](State &s) {
             s.abnormal = Abnormal::network;
             s.asked = {Asked::paused, 2};
             s.connected = false;
             s.room.known = false;
         }),
         ConnectionOpened{.live = false}, with(paused(idleAt(3)), [](State &s) { s.abnormal = Abnormal::network; }),
         "refreshTeachers(abnormal 1, asks 2 again) readRoom(try 0)"},
        // Others and the window.
        {"another teacher takes over an outage: its attempt stops", attempting(paused(reconnecting(3, 2))), command(LiveStatus::start, true),
         with(live(idleAt(3)), [](State &s) {
             showsLiveElsewhere(s);
             s.publisher = {};
         }),
         "setActStatus(own 0) setActStatus(sender 2) clearCards stopPublisher liveClock hideBanner"},
        {"another teacher stops during an outage: its attempt stops", attempting(paused(reconnecting(3, 2))), command(LiveStatus::stop, true),
         with(idleAt(3), [](State &s) { s.phase = Phase::ended; }),
         "setActStatus(sender 0) clearCards stopPublisher hideBanner"},
        {"a start by a teacher not in the list", idleAt(3), command(LiveStatus::start),
         with(live(idleAt(3)), [](State &s) {
             showsLiveElsewhere(s);
             s.publisher = {};
         }),
         "clearCards liveClock"},
        {"the window closes", reconnecting(3, 2, true), Teardown{}, [] {
             State s = idleAt(4);
             s.phase = Phase::closed;
             return s;
         }(), ""},
        {"after the window closed nothing acts", removed(), PublisherFailed{}, removed(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = step(c.before, c.event, config);
        EXPECT_EQ(effectsText(r.effects).toStdString(), std::string(c.effects));
        EXPECT_TRUE(apart(r.state) == apart(c.after)) << publisherText(r.state.publisher) << " expected "
                                        << publisherText(c.after.publisher) << " attempt " << r.state.attempt << " phase "
                                        << phaseName(r.state.phase) << " failures " << r.state.failures << " ends "
                                        << r.state.pauseEndsAt.value_or(-1);
    }
}

// The countdown, the start's time-out, counting the live as started, the stop's later step,
// the badge and the room's commands: each a state and an event, the next state and effects.
TEST(LiveSessionCore, TheSessionsOwnState)
{
    struct Case {
        const char *name;
        State before;
        Event event;
        State after;
        const char *effects;
    };
    auto tick = [](double now, Publisher publisher = Publisher::connect) {
        return CountdownTick{.now = now, .publisher = publisher};
    };
    auto due = [](double now, Publisher publisher = Publisher::connect) {
        return PushLiveDue{.now = now, .publisher = publisher};
    };
    auto stopDue = [](StopReason reason, bool neverTaken = false, bool open = true) {
        return StopStepDue{.attempt = 3, .reason = reason, .neverTaken = neverTaken, .connectionOpen = open, .now = 50};
    };
    auto stopAsked = [](StopReason reason) { return StopRequested{.reason = reason}; };
    auto quality = [](Quality q, Publisher publisher = Publisher::start) {
        return QualityReport{.publisher = publisher, .quality = q};
    };
    auto reachable = [](bool enabled) { return ReachabilityChanged{.networkEnabled = enabled}; };
    auto roomPause = [](bool fromService, bool publishing) {
        return RoomCommand{.status = LiveStatus::pause,
                           .now = 70,
                           .fromService = fromService,
                           .publishing = publishing,
                           .senderListed = !fromService};
    };
    // A start with its "3-2-1" shown, begun at 100 s, taken by the service.
    const State counting = with(attempting(taken(idleAt(3))), [](State &s) {
        s.phase = Phase::starting;
        s.countdownSince = 100;
        s.countdownShown = true;
    });
    const State countdownOver = with(counting, [](State &s) { s.countdownShown = false; });
    const State livedThenPaused = with(live(idleAt(3), 20), [](State &s) { s.clock.lived = 5; });
    const QList<Case> cases{
        {"first second: 3", counting, tick(100.5), counting, "countdownText(3)"},
        {"second second: 2", counting, tick(101.5), counting, "countdownText(2)"},
        {"third second: 1", counting, tick(102.5), counting, "countdownText(1)"},
        {"over, still connecting: dots", counting, tick(104), counting, "countdownText(..)"},
        {"over and publishing: the start path decides", counting, tick(105, Publisher::start), counting,
         "pushLiveSoon countdownText(...)"},
        {"over, the publisher stopped: the countdown goes", counting, tick(106, Publisher::failed),
         countdownOver, "stopCountdown countdownText(.)"},
        {"ten seconds connecting: the start fails", counting, tick(110.5), counting,
         "countdownText(..) failStart(启动直播失败。)"},
        {"ten seconds, a stop already pending: no second failure", with(counting, [](State &s) { s.phase = Phase::abandoningStart; }),
         tick(110.5), with(counting, [](State &s) { s.phase = Phase::abandoningStart; }), "countdownText(..)"},
        {"counted too early: the countdown decides later", counting, due(102, Publisher::start), counting, ""},
        {"counted as started", with(counting, [](State &s) { s.canForceStart = true; }),
         due(104, Publisher::start),
         with(live(countdownOver, 104), [](State &s) { s.countdownSince = 100; }), "stopCountdown setBadge(0) goLive refreshTeachers"},
        {"counted, the publisher failed", counting, due(104, Publisher::failed), countdownOver,
         "stopCountdown failStart"},
        {"counted while a stop is pending", with(counting, [](State &s) { s.phase = Phase::abandoningStart; }),
         due(104, Publisher::start), with(counting, [](State &s) { s.phase = Phase::abandoningStart; }), ""},
        {"publishing before the service took the start: stopped", with(counting, [](State &s) { s.publisher = {.running = true}; }),
         due(104, Publisher::start), with(counting, [](State &s) { s.publisher = {}; }), "stopPublisher"},
        {"a start answered late gets five more seconds", with(counting, [](State &s) { s.publisher = {}; }), [] {
             return StartAnswered{.attempt = 3, .success = true, .connecting = true, .now = 109};
         }(),
         with(counting, [](State &s) { s.countdownSince = 104; }), "markLiving publishForStart"},
        // A failed start pauses the live only when the service knows of it.
        {"a start the service never took fails: nothing to pause", starting(3), stopAsked(StopReason::startFailed),
         with(stopping(3), [](State &s) {
             s.phase = Phase::abandoningStart;
             s.countdownSince = -3.5;
             s.stopToCome = StopReason::startFailed;
         }),
         "scheduleStopStep(never taken) refreshTeachers"},
        {"a start the service took fails: it hears the pause", accepted(starting(3)), stopAsked(StopReason::startFailed),
         with(accepted(stopping(3)), [](State &s) {
             s.phase = Phase::abandoningStart;
             s.countdownSince = -3.5;
             s.abnormal = Abnormal::network;
             s.stopToCome = StopReason::startFailed;
         }),
         "scheduleStopStep refreshTeachers"},
        {"a resume of a known pause fails: it hears the pause",
         with(starting(3), [](State &s) { s.startKnown = true; }), stopAsked(StopReason::startFailed),
         with(stopping(3), [](State &s) {
             s.phase = Phase::abandoningStart;
             s.countdownSince = -3.5;
             s.abnormal = Abnormal::network;
             s.startKnown = true;
             s.stopToCome = StopReason::startFailed;
         }),
         "scheduleStopStep refreshTeachers"},
        // The stop's later step.
        {"a start never taken leaves the window as before it: no pause, no card, no allowance",
         with(starting(3), [](State &s) {
             s.phase = Phase::abandoningStart;
             s.canForceStart = true;
         }),
         stopDue(StopReason::startFailed, true), with(idleAt(3), [](State &s) { s.countdownSince = -3.5; }),
         "runStopSteps reloadPanel finishStop"},
        {"a stop is sent", live(stopping(3)), stopDue(StopReason::menuStop),
         told(with(idleAt(3), [](State &s) { s.phase = Phase::ended; }), LiveStatus::stop), "runStopSteps reloadPanel sendStop finishStop"},
        {"a stop decided while the connection is closed is owed", live(stopping(3)), stopDue(StopReason::menuStop, false, false),
         told(with(idleAt(3), [](State &s) { s.phase = Phase::ended; }), LiveStatus::stop),
         "runStopSteps reloadPanel sendStop finishStop"},
        {"the pause's step, connection closed", with(livedThenPaused, [](State &s) { s.phase = Phase::stoppingLive; }),
         stopDue(StopReason::menuPause, false, false), told(with(published(pauseCounting(paused(idleAt(3)), 50)), [](State &s) { s.clock.lived = 35; }), LiveStatus::pause),
         "runStopSteps reloadPanel sendPause stopPublisher showPause finishStop"},
        {"a microphone refused: stopped, nothing sent", live(stopping(3)), stopDue(StopReason::microphoneRefused), idleAt(3),
         "runStopSteps reloadPanel finishStop"},
        {"the connection reopens: the room is read, pushes may have been missed", paused(idleAt(3)), ConnectionOpened{},
         with(paused(idleAt(3)), [](State &s) { s.room = {false, LiveStatus::none, Whose::nobody};
                  s.sender.reads.out = true; }), "refreshTeachers readRoom(try 0)"},
        // The badge.
        {"the first measure of a publication says nothing", live(idleAt(3)), quality(Quality::bad),
         with(live(idleAt(3)), [](State &s) { s.badgeMeasured = true; }), ""},
        {"later measures show", with(live(idleAt(3)), [](State &s) { s.badgeMeasured = true; }), quality(Quality::medium),
         with(live(idleAt(3)), [](State &s) { s.badgeMeasured = true; }), "setBadge(2)"},
        {"a measure of a publisher that does not publish", live(idleAt(3)), quality(Quality::bad, Publisher::connect),
         live(idleAt(3)), ""},
        {"the network is lost while live", live(idleAt(3)), reachable(false), live(idleAt(3)), "setBadge(3)"},
        {"the network is back while nothing is live", idleAt(3), reachable(true), idleAt(3), "setBadge(0)"},
        {"the network is back while live: the publisher's measure speaks", live(idleAt(3)), reachable(true), live(idleAt(3)), ""},
        // The room's commands.
        {"another teacher's pause pauses the clock and this window's publisher", live(idleAt(3), 20), roomPause(false, false),
         with(published(pauseCounting(paused(idleAt(3)), 70)), [](State &s) { s.clock.lived = 50; }),
         "setActStatus(sender 0) stopPublisher showPause"},
        {"the service paused this client's publication", live(idleAt(3), 20), roomPause(true, true),
         with(published(pauseCounting(paused(idleAt(3)), 70)), [](State &s) {
             s.clock.lived = 50;
             s.abnormal = Abnormal::server;
         }),
         "afterPause(4) refreshTeachers stopPublisher showPause"},
        {"the host waited for the pause to stop", with(live(idleAt(3), 20), [](State &s) { s.planned = LiveStatus::stop; }),
         roomPause(false, false), with(published(pauseCounting(paused(idleAt(3)), 70)), [](State &s) {
             s.clock.lived = 50;
             s.planned = LiveStatus::stop;
         }),
         "setActStatus(sender 0) afterPause(1) stopPublisher showPause"},
        {"a pause before the outage's own is told: the outage ends, its pause is still told",
         with(pauseCounting(reconnecting(3, 1, true), 20), [](State &s) { s.clock.lived = 50; }), roomPause(false, false),
         with(pauseCounting(idleAt(3), 70), [](State &s) {
             s.phase = Phase::stoppingPaused;
             s.clock.lived = 50;
         }),
         "setActStatus(sender 0) showPause hideBanner"},
        {"a pause during an outage whose pause was told: the outage and its attempt end", attempting(pauseCounting(paused(reconnecting(3, 1)), 20)),
         roomPause(false, false), pauseCounting(paused(idleAt(3)), 70), "setActStatus(sender 0) stopPublisher showPause hideBanner"},
        // The resumed start's answer.
        {"the resumed start is taken: this teacher is on the stage again", live(idleAt(3)), ResumedStartTaken{.attempt = 3},
         accepted(live(idleAt(3))), "markLiving"},
        {"an earlier start taken all the same: the room runs this teacher's live, which is read for",
         idleAt(3), ResumedStartTaken{.attempt = 2}, with(idleAt(3), [](State &s) { s.room = {false, LiveStatus::start, Whose::own};
                  s.sender.reads.out = true; }),
         "readRoom(try 0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = step(c.before, c.event);
        EXPECT_EQ(effectsText(r.effects).toStdString(), std::string(c.effects));
        EXPECT_TRUE(apart(r.state) == apart(c.after)) << publisherText(r.state.publisher) << " expected "
                                        << publisherText(c.after.publisher) << " status " << int(liveStatus(r.state)) << " control " << int(controlStatus(r.state))
                                        << " lived " << r.state.clock.lived << " running " << r.state.clock.isRunning << " since "
                                        << r.state.clock.since << " abnormal " << int(r.state.abnormal) << " asked "
                                        << int(r.state.asked.what) << "/" << r.state.asked.seq << " phase " << phaseName(r.state.phase) << " countdown "
                                        << r.state.countdownSince << "/" << r.state.countdownShown << " accepted "
                                        << r.state.startKnown << " badge " << r.state.badgeMeasured;
    }
}

// The clock across the window's life: opened on a live course, the service's count, a pause,
// a resume, the live's end.
TEST(LiveSessionCore, TheLiveClock)
{
    State s;
    auto feed = [&s](const Event &e, double now) {
        s = step(s, e).state;
        return s.clock.elapsed(now);
    };
    EXPECT_DOUBLE_EQ(feed(CourseOpened{.status = LiveStatus::start, .now = 100, .liveTime = 30}, 100), 30);
    EXPECT_DOUBLE_EQ(s.clock.elapsed(110), 40);
    // The service counted more; never set back.
    EXPECT_DOUBLE_EQ(feed(StreamStarted{.counted = true, .liveTime = 60, .now = 110}, 110), 60);
    EXPECT_DOUBLE_EQ(feed(StreamStarted{.counted = true, .liveTime = 10, .now = 110}, 110), 60);
    EXPECT_DOUBLE_EQ(feed(RoomCommand{.status = LiveStatus::pause, .now = 120}, 120), 70);
    EXPECT_DOUBLE_EQ(s.clock.elapsed(500), 70); // paused
    EXPECT_DOUBLE_EQ(feed(RoomCommand{.status = LiveStatus::start, .now = 500}, 500), 70);
    EXPECT_DOUBLE_EQ(s.clock.elapsed(505), 75);
    // The service took the stage.
    EXPECT_DOUBLE_EQ(feed(LiveStatusSet{.status = LiveStatus::pause, .now = 510}, 510), 80);
    EXPECT_DOUBLE_EQ(feed(RoomCommand{.status = LiveStatus::stop, .now = 530}, 530), 0);
}

// The window's live clock ticks on its own over a live another client publishes, from the moment
// it is seen, through the later steps of a pause until the room's word changes; never over this
// window's own live (its publisher drives the clock), and not again when the window shows anew.
TEST(LiveSessionCore, TheLiveClockTicksOverALivePublishedElsewhere)
{
    struct Step {
        const char *name;
        Event event;
        const char *effects;
        bool ticks;
    };
    const QList<Step> steps{
        {"another teacher starts", RoomCommand{.status = LiveStatus::start, .now = 10}, "clearCards liveClock", true},
        {"the window shown again", WindowShown{.now = 20}, "", true},
        {"this teacher pauses it", StopRequested{.reason = StopReason::menuPause}, "scheduleStopStep", true},
        {"the pause's later steps: their live runs on, untold", StopStepDue{.attempt = 0, .now = 31}, "runStopSteps reloadPanel finishStop",
         true},
        {"another teacher pauses", RoomCommand{.status = LiveStatus::pause, .now = 35}, "stopLiveClock showPause", false},
        {"another teacher starts again", RoomCommand{.status = LiveStatus::start, .now = 40}, "clearCards liveClock hidePause", true},
        {"the window closes", Teardown{}, "", false},
    };
    State s;
    walk(s, steps, [&](const Step &row) { EXPECT_EQ(s.clockTicks, row.ticks); });
    // The clock counts from when the live was seen, across the window shown again.
    State seen = step(State{}, RoomCommand{.status = LiveStatus::start, .now = 10}).state;
    seen = step(seen, WindowShown{.now = 20}).state;
    EXPECT_DOUBLE_EQ(seen.clock.elapsed(25), 15);
    // So does a live a failed start found running, from when the start's steps show it.
    State found = idleAt(3);
    for (const Event &e : QList<Event>{TeacherStarts{.now = 100}, courseRead(4, LiveStatus::start),
                                       StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true},
                                       StopStepDue{.attempt = 4, .reason = StopReason::startFailed, .neverTaken = true, .now = 106}})
        found = step(found, e).state;
    EXPECT_STREQ(phaseName(found.phase), "liveElsewhere");
    EXPECT_DOUBLE_EQ(found.clock.elapsed(116), 10);
    // This window's own live, its publisher lost and back: the outage holds no clock of the window's.
    for (const Event &event : {Event{PublisherFailed{}}, Event{WindowShown{.now = 5}}, Event{Published{.publisher = Publisher::start}}}) {
        const Result r = step(live(idleAt(3)), event);
        EXPECT_FALSE(effectsText(r.effects).contains(QStringLiteral("liveClock")));
        EXPECT_FALSE(r.state.clockTicks);
    }
}

// A reloaded teacher list: the resume card, the host's pending invitation, the resume asked for.
TEST(LiveSessionCore, WhatAReloadedTeacherListDoes)
{
    using E = TeacherListEffect;
    struct Case {
        const char *name;
        State before;
        TeacherListFacts facts;
        State after;
        QList<TeacherListEffect> effects;
    };
    auto f = [](bool others, ActStatus act, bool idle = true, bool hostInvites = true) {
        TeacherListFacts facts;
        facts.othersOnStage = others;
        facts.ownListed = true;
        facts.ownActStatus = act;
        facts.publisherIdle = idle;
        facts.hostInvites = hostInvites;
        return facts;
    };
    const State opened;
    const State seen = with(opened, [](State &s) { s.firstEnter = false; });
    const State resumeAsked = with(seen, [](State &s) { s.canForceStart = true; });
    const State abnormal = with(seen, [](State &s) { s.abnormal = Abnormal::network; });
    const State connecting = with(seen, [](State &s) { s.phase = Phase::starting; });
    const QList<Case> cases{
        {"the first list: the host's pending invitation", opened, f(false, ActStatus::invite), seen, {E::hostInviteCard}},
        {"the first list, not invited", opened, f(false, ActStatus::none), seen, {}},
        {"the first list, the host is this teacher", opened, f(false, ActStatus::invite, true, false), seen, {}},
        {"a later list: no invitation card", seen, f(false, ActStatus::invite), seen, {}},
        {"an abnormal stop: the resume card", abnormal, f(false, ActStatus::none), seen, {E::resumeCard}},
        {"another teacher on the stage: no card", abnormal, f(true, ActStatus::none), seen, {}},
        {"another teacher on the stage: the resume asked for is given up", resumeAsked, f(true, ActStatus::none), seen, {E::toastOthersStarted}},
        {"on the stage by the list while not publishing", seen, f(false, ActStatus::living, true), seen, {E::markStageAbnormal, E::resumeCard}},
        {"on the stage and publishing", seen, f(false, ActStatus::living, false), seen, {}},
        {"on the stage by the list while this client starts", connecting, f(false, ActStatus::living, true), connecting, {}},
        {"the resume asked for starts", resumeAsked, f(false, ActStatus::none), resumeAsked, {E::resume}},
        {"a stop the teacher asked for, not yet through: nothing offers to go on",
         with(abnormal, [](State &s) { s.asked.what = Asked::stopped; }), f(false, ActStatus::living, true),
         with(seen, [](State &s) { s.asked.what = Asked::stopped; }), {}},
        {"an outage: the list tells nothing new", with(abnormal, [](State &s) { s.phase = Phase::reconnecting; }), f(true, ActStatus::living),
         with(abnormal, [](State &s) { s.phase = Phase::reconnecting; }), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TeacherListResult r = teacherListStep(c.before, c.facts);
        EXPECT_TRUE(apart(r.state) == apart(c.after)) << "abnormal " << int(r.state.abnormal) << " force " << r.state.canForceStart << " first "
                                        << r.state.firstEnter;
        EXPECT_EQ(r.effects, c.effects);
    }
}

// The stage records and a list answer: a field changed here after the list was asked for keeps
// its value; a list asked for later brings the service's word, field by field.
TEST(LiveSessionCore, AListAnswerCannotUndoALaterStageChange)
{
    struct Case {
        const char *name;
        std::optional<ActStatus> actStatus; // the change here (none: no stage change)
        std::optional<bool> online;   // the change here (none: no presence change)
        bool askedAfter;              // the list was asked for after the change
        ActStatus actStatusAfter;
        bool onlineAfter;
    };
    // The service's list: teacher 5 online, off the stage.
    const QList<StageListEntry> list{{.teacher = 5, .actStatus = ActStatus::none, .online = true}};
    const QList<Case> cases{
        {"nothing changed here: the list's word", std::nullopt, std::nullopt, false, ActStatus::none, true},
        {"the stage changed since the list was asked for", ActStatus::living, std::nullopt, false, ActStatus::living, true},
        {"the presence changed since the list was asked for", std::nullopt, false, false, ActStatus::none, false},
        {"both changed since", ActStatus::living, false, false, ActStatus::living, false},
        {"the stage changed before the list was asked for", ActStatus::living, std::nullopt, true, ActStatus::none, true},
        {"the presence changed before the list was asked for", std::nullopt, false, true, ActStatus::none, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Held before: invited, offline; two changes counted already. The records change only
        // through the core's events.
        const auto fed = [](const State &s, const Event &e) {
            const Result r = step(s, e);
            EXPECT_TRUE(r.effects.isEmpty());
            return r.state;
        };
        State state = fed(State(), StageSet{.teacher = 5, .actStatus = ActStatus::invite, .online = false});
        state = fed(state, StageSet{.teacher = 7, .actStatus = ActStatus::living, .online = true});
        quint64 askedAt = state.stage.revision;
        state = fed(state, StageSet{.teacher = 5, .actStatus = c.actStatus, .online = c.online});
        if (c.askedAfter)
            askedAt = state.stage.revision;
        const StageRecords records = state.stage;
        const StageRecords answered = fed(state, StageListAnswered{.askedAt = askedAt, .entries = list}).stage;
        EXPECT_EQ(answered.byTeacher.value(5).actStatus, c.actStatusAfter);
        EXPECT_EQ(answered.byTeacher.value(5).online, c.onlineAfter);
        EXPECT_EQ(answered.byTeacher.value(7), records.byTeacher.value(7)); // not in the list: untouched
        EXPECT_EQ(answered.revision, records.revision);                     // an answer is no change here
        // The next list, asked for after everything: the service's word.
        const StageRecords later = fed(fed(state, StageListAnswered{.askedAt = askedAt, .entries = list}),
                                       StageListAnswered{.askedAt = answered.revision, .entries = list})
                                       .stage;
        EXPECT_EQ(later.byTeacher.value(5).actStatus, ActStatus::none);
        EXPECT_TRUE(later.byTeacher.value(5).online);
    }
}

TEST(LiveSessionCore, EveryStopReasonIsOneWayOfStopping)
{
    struct Case {
        StopReason reason;
        bool isPause, sendStopCmd, stopShowGain, quit;
        bool alert;
    };
    const QList<Case> cases{
        {StopReason::menuPause, true, false, false, false, false},
        {StopReason::menuStop, false, true, true, true, false},
        {StopReason::menuContinueMicrophoneRefused, true, true, false, false, false},
        {StopReason::microphoneRefused, false, false, false, false, false},
        {StopReason::pauseAllowanceUsedUp, false, true, true, false, true},
        {StopReason::publisherLost, true, false, false, false, false},
        {StopReason::startFailed, true, false, false, false, false},
        {StopReason::windowClosedByHost, false, true, true, true, false},
        {StopReason::windowClosedOnStage, true, true, false, true, false},
        {StopReason::testCourseEnded, false, true, false, false, false},
        {StopReason::testCourseFinished, false, false, true, true, true},
        {StopReason::afterOthersPause, false, true, true, true, false},
        {StopReason::stageEnded, true, true, false, false, false},
        {StopReason::ownStageAction, true, true, false, false, false},
        {StopReason::loggedOutElsewhere, false, true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(stopReasonName(c.reason));
        const StopRequest r = stopRequest(c.reason);
        EXPECT_EQ(r.isPause, c.isPause);
        EXPECT_EQ(r.sendStopCmd, c.sendStopCmd);
        EXPECT_EQ(r.stopShowGain, c.stopShowGain);
        EXPECT_EQ(r.quit, c.quit);
        EXPECT_EQ(r.alert.has_value(), c.alert);
    }
    EXPECT_EQ(stopRequest(StopReason::testCourseFinished).alert,
              std::optional<QString>(QStringLiteral("测试直播已达到限长15分钟，系统自动结束了直播")));
    EXPECT_EQ(stopRequest(StopReason::pauseAllowanceUsedUp).alert, std::optional<QString>(QStringLiteral("暂停时间已用完，直播已结束。")));
}

// One random draw of every value an event may carry; each kind takes what it carries.
struct RandomDraw {
    EventKind kind;
    quint64 attempt = 0;
    bool live = false;
    bool connectionOpen = true;
    StopReason reason = StopReason::menuPause;
    bool connecting = false;
    bool found = false;
    LiveStatus serviceStatus = LiveStatus::none;
    bool forceStart = false;
    int retryCount = 0;
    bool success = false;
    bool hasWindow = true;
    double now = 0;
    bool show = false;
    bool neverTaken = false;
    Publisher publisher = Publisher::stop;
    Quality quality = Quality::excellent;
    LiveStatus status = LiveStatus::none;
    Abnormal abnormal = Abnormal::none;
    bool networkEnabled = true;
    double liveTime = 0;
    bool fromService = false;
    bool publishing = false;
    bool host = false;
    double remaining = 0;
    std::optional<QString> sequence = std::nullopt;
    bool counted = false;
    double duration = 0;
    InviteAct act{};
    bool thisRoom = true;
    bool fromMe = false;
    bool toMe = false;
    bool fromLeader = false;
    bool senderListed = false;
    bool addresseeListed = false;
    QString senderName = QString();
    QString why = QString();
    bool ownListed = false;
    ActStatus ownActStatus = ActStatus::none;
    bool othersLiving = false;
    MenuItem item = MenuItem::none;

    Event event() const
    {
        switch (kind) {
        case EventKind::teacherStarts:
            return TeacherStarts{now, show};
        case EventKind::stopRequested:
            return StopRequested{reason, ownListed, host, ownActStatus};
        case EventKind::stopStepDue:
            return StopStepDue{attempt, reason, neverTaken, connectionOpen, now};
        case EventKind::publisherStarted:
            return PublisherStarted{now, connectionOpen};
        case EventKind::publisherFailed:
            return PublisherFailed{.now = now, .ownListed = ownListed, .host = host, .ownActStatus = ownActStatus};
        case EventKind::reconnectDue:
            return ReconnectDue{attempt};
        case EventKind::connectionOpened:
            return ConnectionOpened{live};
        case EventKind::courseRead:
            return CourseRead{attempt, found, serviceStatus, connecting, forceStart, retryCount};
        case EventKind::retryDue:
            return RetryDue{attempt, connecting, retryCount};
        case EventKind::startAnswered:
            return StartAnswered{attempt, success, connecting, hasWindow, now};
        case EventKind::teardown:
            return Teardown{};
        case EventKind::liveStatusSet:
            return LiveStatusSet{status, now, fromService};
        case EventKind::roomCommand:
            return RoomCommand{status, now, fromService, publishing, host, senderListed};
        case EventKind::countdownTick:
            return CountdownTick{now, publisher};
        case EventKind::pushLiveDue:
            return PushLiveDue{now, publisher};
        case EventKind::qualityReport:
            return QualityReport{publisher, quality};
        case EventKind::reachabilityChanged:
            return ReachabilityChanged{networkEnabled};
        case EventKind::abnormalNoted:
            return AbnormalNoted{abnormal};
        case EventKind::resumeAnswered:
            return ResumeAnswered{success};
        case EventKind::planAfterPause:
            return PlanAfterPause{status};
        case EventKind::courseOpened:
            return CourseOpened{status, now, liveTime};
        case EventKind::streamStarted:
            return StreamStarted{sequence, counted, liveTime, now};
        case EventKind::resumedStartTaken:
            return ResumedStartTaken{attempt, now};
        case EventKind::windowShown:
            return WindowShown{now, remaining};
        case EventKind::windowHidden:
            return WindowHidden{};
        case EventKind::teacherListLoaded:
            return TeacherListLoaded{publisher, remaining, now};
        case EventKind::pauseClockTick:
            return PauseClockTick{now, host};
        case EventKind::published:
            return Published{publisher, duration, now};
        case EventKind::stageMessage:
            return StageMessage{act,          thisRoom,        fromMe,     toMe, fromService, fromLeader, senderListed,
                                addresseeListed, senderName, why,        sequence, ownListed, ownActStatus, host, now};
        case EventKind::menuChosen:
            return MenuChosen{item, host, ownListed, ownActStatus, othersLiving};
        case EventKind::panelAction:
            return PanelAction{act, ownListed, ownActStatus, othersLiving};
        case EventKind::publisherStopped:
            return PublisherStopped{};
        case EventKind::pauseAnswered:
            return PauseAnswered{};
        case EventKind::stageSet:
            return StageSet{.teacher = qint64(attempt % 3), .actStatus = ActStatus(qint64(act) % 3), .online = host};
        case EventKind::stageListAnswered:
            return StageListAnswered{.askedAt = attempt, .entries = {{.teacher = qint64(attempt % 3), .actStatus = ActStatus(qint64(act) % 3),
                                                                      .online = host}}};
        case EventKind::testCourseLimitReached:
            return TestCourseLimitReached{now, live};
        case EventKind::testCourseCheckDue:
            return TestCourseCheckDue{now, live};
        case EventKind::testCourseCountRead:
            return TestCourseCountRead{liveTime, now};
        case EventKind::testCourseFinishAnswered:
            return TestCourseFinishAnswered{success, !success && host};
        case EventKind::testCourseStartRefused:
            return TestCourseStartRefused{now, live};
        case EventKind::testCourseFinishCounted:
            return TestCourseFinishCounted{};
        case EventKind::commandUnanswered:
            return CommandUnanswered{attempt % 3, status, success};
        case EventKind::roomRead:
            return RoomRead{found, serviceStatus, now};
        case EventKind::roomReadDue:
            return RoomReadDue{};
        case EventKind::resumedStartRefused:
            return ResumedStartRefused{attempt};
        case EventKind::connectionClosed:
            return ConnectionClosed{};
        case EventKind::resendAsked:
            return ResendAsked{status};
        case EventKind::closeAsked:
            return CloseAsked{now};
        case EventKind::closeBoundDue:
            return CloseBoundDue{now};
        case EventKind::closeSettled:
            return CloseSettled{now};
        }
        return Teardown{};
    }
};

// Thousands of random sequences of events, each checked after every step against what must
// always hold. A failing sequence is printed so that it can be replayed as a table case.
TEST(LiveSessionCore, InvariantsHoldForRandomSequences)
{
    const unsigned seed = 20261215;
    std::printf("live session core: seed %u\n", seed);
    std::mt19937 random(seed);
    Config config;
    // `teardown` closes some sequences; a reloaded teacher list goes through its own step.
    const QList<EventKind> kinds{
        EventKind::teacherStarts,    EventKind::stopRequested,     EventKind::stopStepDue,     EventKind::publisherStarted,
        EventKind::publisherFailed,  EventKind::reconnectDue,      EventKind::connectionOpened, EventKind::roomCommand,
        EventKind::courseRead,       EventKind::retryDue,          EventKind::startAnswered,   EventKind::liveStatusSet,
        EventKind::countdownTick,    EventKind::pushLiveDue,       EventKind::qualityReport,   EventKind::reachabilityChanged,
        EventKind::abnormalNoted,    EventKind::resumeAnswered,    EventKind::planAfterPause,  EventKind::courseOpened,
        EventKind::streamStarted,    EventKind::resumedStartTaken, EventKind::teardown,
        EventKind::windowShown,      EventKind::windowHidden,      EventKind::teacherListLoaded, EventKind::pauseClockTick,
        EventKind::published,        EventKind::stageMessage,      EventKind::menuChosen,      EventKind::panelAction,
        EventKind::publisherStopped, EventKind::pauseAnswered,     EventKind::stageSet,        EventKind::stageListAnswered,
        EventKind::testCourseLimitReached, EventKind::testCourseCheckDue, EventKind::testCourseCountRead,
        EventKind::testCourseFinishAnswered, EventKind::testCourseStartRefused, EventKind::testCourseFinishCounted,
        EventKind::connectionClosed,
    };
    const int teacherList = int(kinds.size()); // the extra letter: a reloaded teacher list
    const StopReason reasons[] = {StopReason::menuPause,   StopReason::menuStop,      StopReason::microphoneRefused,
                                  StopReason::startFailed, StopReason::publisherLost, StopReason::stageEnded,
                                  StopReason::testCourseEnded};
    for (int run = 0; run < 5000; ++run) {
        // Every other sequence is a test course's, with its limit.
        config.testCourseLimit = run % 2 ? std::optional<double>(900) : std::nullopt;
        State state;
        QStringList trail;
        double now = 1000;
        // What the outside world saw: an outage's pause, then the live back with its one start.
        bool awaitingBack = false;
        int startsSinceBack = 0;
        bool inviteCardShown = false;
        // What this window's publisher does, as the session carries the effects out: it publishes
        // once it reports so, until it is stopped, fails or the window goes.
        bool publishing = false;
        // The last word about the room's live was another teacher's start or stop (not yet
        // followed by a start of this teacher's).
        bool othersWord = false;
        // The service was told that this window's live runs again after an outage, and nothing
        // said otherwise since.
        bool serviceToldOwn = false;
        const int length = 1 + int(random() % 40);
        for (int i = 0; i < length; ++i) {
            now += double(random() % 4000) / 1000.0;
            const int letter = int(random() % (kinds.size() + 1));
            if (letter == teacherList) {
                TeacherListFacts facts;
                facts.othersOnStage = random() % 3 == 0;
                facts.ownListed = random() % 5 != 0;
                facts.ownActStatus = ActStatus(random() % 3);
                facts.publisherIdle = random() % 2;
                facts.hostInvites = random() % 2;
                trail << QStringLiteral("teacherList(others %1, act %2)").arg(facts.othersOnStage).arg(int(facts.ownActStatus));
                const State before = state;
                const TeacherListResult r = teacherListStep(state, facts);
                state = r.state;
                auto fail = [&](const char *what) {
                    ADD_FAILURE() << what << "\nseed " << seed << " run " << run << "\n"
                                  << qPrintable(trail.join(QStringLiteral(" -> ")));
                };
                if ((inOutage(before.phase) || (before.phase == Phase::closed)) && !r.effects.isEmpty())
                    fail("the teacher list acted during an outage or after the window closed");
                for (const TeacherListEffect effect : r.effects) {
                    if (effect == TeacherListEffect::hostInviteCard) {
                        if (inviteCardShown)
                            fail("the host's pending invitation shown twice in one window");
                        inviteCardShown = true;
                    }
                    if (effect == TeacherListEffect::resume && (facts.othersOnStage || !before.canForceStart))
                        fail("a resume started over another teacher, or unasked");
                }
                if (!(before.phase == Phase::closed) && !inOutage(before.phase) && facts.othersOnStage && state.canForceStart)
                    fail("a resume asked for survived another teacher on the stage");
                if (HasFailure())
                    return;
                continue;
            }
            RandomDraw e{kinds[letter]};
            if (e.kind == EventKind::teardown && random() % 4 != 0)
                e.kind = EventKind::stopRequested; // most sequences keep their window
            // Delayed steps of this start, or of an earlier one.
            e.attempt = state.attempt - (random() % 4 == 0 ? 1 + random() % 2 : 0);
            e.now = now;
            e.live = random() % 2;
            e.connectionOpen = random() % 3 != 0;
            // The session tells whether its start is still under way as its phase has it.
            e.connecting = startUnderWay(state.phase);
            e.found = random() % 5 != 0;
            e.serviceStatus = LiveStatus(random() % 4);
            e.forceStart = random() % 4 == 0;
            e.retryCount = int(random() % 4);
            e.success = random() % 2;
            e.hasWindow = random() % 6 != 0;
            e.show = random() % 2;
            e.neverTaken = random() % 2;
            e.reason = reasons[random() % std::size(reasons)];
            e.publisher = Publisher(int(random() % 4));
            e.quality = Quality(int(random() % 4));
            e.status = LiveStatus(int(random() % 4));
            e.abnormal = Abnormal(int(random() % 4));
            e.networkEnabled = random() % 3 != 0;
            e.liveTime = double(random() % 100);
            e.fromService = random() % 2;
            e.publishing = random() % 2;
            e.host = random() % 2;
            e.remaining = double(random() % 3) * 600;
            e.sequence = random() % 3 == 0 ? std::nullopt : std::optional<QString>(QStringLiteral("s%1").arg(random() % 3));
            e.counted = random() % 2;
            e.duration = double(random() % 50) / 4;
            e.act = InviteAct(1 + random() % 5);
            e.toMe = random() % 2;
            e.fromLeader = random() % 3 == 0;
            e.senderListed = random() % 4 != 0;
            e.addresseeListed = random() % 2;
            e.why = random() % 3 == 0 ? QStringLiteral("stream disconnect") : QString();
            e.ownListed = random() % 5 != 0;
            e.ownActStatus = ActStatus(random() % 3);
            e.othersLiving = random() % 3 == 0;
            e.item = MenuItem(int(random() % 4));
            trail << QStringLiteral("[%6] %1(attempt %2%3%4, at %5)")
                         .arg(QLatin1String(eventName(e.kind)))
                         .arg(qint64(e.attempt) - qint64(state.attempt))
                         .arg(e.live ? QStringLiteral(", live") : QString())
                         .arg(e.connectionOpen ? QString() : QStringLiteral(", closed"))
                         .arg(now)
                         .arg(QLatin1String(phaseName(state.phase)));
            const State before = state;
            const Event typed = e.event();
            EXPECT_EQ(kindOf(typed), e.kind);
            const Result r = step(state, typed, config);
            state = r.state;
            auto fail = [&](const char *what) {
                ADD_FAILURE() << what << "\nseed " << seed << " run " << run << "\n"
                              << qPrintable(trail.join(QStringLiteral(" -> "))) << "\neffects: " << qPrintable(effectsText(r.effects));
            };
            auto has = [&](EffectKind kind) {
                for (const Effect &effect : r.effects) {
                    if (effect.kind == kind)
                        return true;
                }
                return false;
            };
            const bool stale = (e.kind == EventKind::stopStepDue || e.kind == EventKind::reconnectDue || e.kind == EventKind::courseRead
                                || e.kind == EventKind::retryDue || e.kind == EventKind::startAnswered)
                               && e.attempt != before.attempt;
            // An earlier start that the service took late (or whose failed answer may be a lost
            // one) only has the room told again what the window shows, or read, once nothing is
            // under way.
            bool settles = e.kind == EventKind::startAnswered && !startUnderWay(before.phase) && !stopPending(before.phase);
            for (const Effect &effect : r.effects)
                settles = settles && (effect.kind == EffectKind::sendStop || effect.kind == EffectKind::sendPause || effect.kind == EffectKind::failStart
                                      || effect.kind == EffectKind::readRoom);
            // Its failed answer may also have the room read for whose live runs, at any time.
            const bool reads = e.kind == EventKind::startAnswered
                               && std::all_of(r.effects.cbegin(), r.effects.cend(),
                                              [](const Effect &effect) { return effect.kind == EffectKind::readRoom; });
            if (stale && !r.effects.isEmpty() && !settles && !reads)
                fail("a step of an earlier start acted");
            if ((before.phase == Phase::closed) && !(r.effects.isEmpty() && state == before))
                fail("something acted or changed after the window closed");
            if (state.failures < 0)
                fail("counts below zero");
            // A stop asked for has its later steps to come, and a start given up still shows connecting
            // until then.
            if (e.kind == EventKind::stopRequested && before.phase != Phase::closed
                && (!stopPending(state.phase) || startUnderWay(state.phase) != startUnderWay(before.phase)))
                fail("a stop asked for left no later steps to come, or changed the button");
            // An outage is a pause too: its allowance counts until it ends or runs out.
            if (inOutage(state.phase) && !state.pauseEndsAt
                && !(e.kind == EventKind::pauseClockTick && has(EffectKind::stopLive)))
                fail("an outage without its pause allowance counting");
            // A start the service never took published nothing: its failure leaves nothing that
            // counts, is told, or keeps the window from closing.
            // (One the service took after it was given up is paused like one it took before; a
            // word about the room heard meanwhile, such as another teacher's pause or this
            // window's own pause taken, stands.)
            if (e.kind == EventKind::stopStepDue && e.reason == StopReason::startFailed && e.neverTaken && !before.startKnown
                && !inOutage(before.phase) && has(EffectKind::runStopSteps) && liveStatus(before) == LiveStatus::none
                && before.sender.unanswered == LiveStatus::none
                && !(before.room.known && (before.room.status == LiveStatus::pause || before.room.status == LiveStatus::stop))) {
                if (has(EffectKind::sendPause) || has(EffectKind::sendStop) || has(EffectKind::showPause))
                    fail("a start the service never took was paused or stopped with the service");
                CloseFacts close;
                close.host = e.host;
                close.hasOwnEntry = e.ownListed;
                close.ownIsHostEntry = e.host && e.ownListed;
                close.connecting = controlStatus(state) == ControlStatus::connecting;
                close.paused = liveStatus(state) == LiveStatus::pause;
                if (closeDecision(close) != CloseDecision::close || state.pauseEndsAt)
                    fail("a failed start that published nothing keeps the window or counts an allowance");
            }
            // The service taking the start again after an outage puts this teacher back on the
            // stage: the menu's pause then reaches the service.
            if (e.kind == EventKind::resumedStartTaken && e.attempt == before.attempt && !(before.phase == Phase::closed)
                && !has(EffectKind::markLiving))
                fail("the start taken after an outage left this teacher off the stage");
            // A start while this window's live runs (asked for before it came back), or while its
            // start is under way (asked for twice), has nothing to start.
            const bool ownLiveRuns = before.phase == Phase::live || before.phase == Phase::losing
                                     || before.phase == Phase::starting || before.phase == Phase::resuming;
            if (e.kind == EventKind::teacherStarts && ownLiveRuns && (!(state == before) || !r.effects.isEmpty()))
                fail("a start acted while this window's live runs or its start is under way");
            if (e.kind == EventKind::teacherStarts && !(before.phase == Phase::closed) && !ownLiveRuns
                && (inOutage(state.phase) || stopPending(state.phase) || state.attempt != before.attempt + 1
                    || controlStatus(state) != ControlStatus::connecting))
                fail("a start did not take over");
            if ((e.kind == EventKind::stopRequested
                 || (e.kind == EventKind::roomCommand && (e.status == LiveStatus::start || e.status == LiveStatus::stop)))
                && inOutage(state.phase))
                fail("publishing again by itself went on after a stop or another teacher's command");
            // The phase alone decides the room's live as this client knows it and the button.
            {
                State onlyThePhase;
                onlyThePhase.phase = state.phase;
                if (liveStatus(onlyThePhase) != liveStatus(state) || controlStatus(onlyThePhase) != controlStatus(state))
                    fail("the live status or the button read something beside the phase");
            }
            // The clock counts only a live that runs (the window's end leaves everything as it was).
            if (state.phase != Phase::closed && state.clock.isRunning && liveStatus(state) != LiveStatus::start)
                fail("the live clock runs while the live is paused or stopped");
            if (state.clock.elapsed(now) + 1e-9 < before.clock.elapsed(now) && controlStatus(state) != ControlStatus::stoped
                && e.kind != EventKind::courseOpened)
                fail("the live clock went back");
            // The status and the button agree, but for a start under way.
            if (controlStatus(state) != ControlStatus::connecting && int(controlStatus(state)) != 0
                && !(liveStatus(state) == LiveStatus::start && controlStatus(state) == ControlStatus::connected)
                && !(liveStatus(state) == LiveStatus::pause && controlStatus(state) == ControlStatus::pause))
                fail("the button disagrees with the live status");
            // Every start that is still wanted goes on or fails visibly; none hangs in "connecting"
            // (a read for a start no longer under way, failed or not, acts on nothing).
            if (e.kind == EventKind::courseRead && !stale && !(before.phase == Phase::closed) && e.connecting && !stopPending(before.phase)
                && !has(EffectKind::sendStartCommand) && !has(EffectKind::failStart) && !has(EffectKind::scheduleRetry))
                fail("a course read left the start hanging");
            // A test course's limit counts only while the live runs; its finish is sent once at a
            // time; a course that is no test has no limit and no finish.
            bool testCourseActed = false;
            for (const Effect &effect : r.effects)
                testCourseActed = testCourseActed || effect.kind == EffectKind::testCourseSendFinish
                                  || effect.kind == EffectKind::testCourseReadCount || effect.kind == EffectKind::testCourseArmCheck
                                  || effect.kind == EffectKind::testCourseTellFailed
                                  || effect.kind == EffectKind::testCourseTellLimitReached;
            if (!config.testCourseLimit && (testCourseActed || !(state.testCourse == before.testCourse)))
                fail("a course that is no test acted on a test course's limit");
            if (state.testCourse.fireAt && (liveStatus(state) != LiveStatus::start || state.phase == Phase::closed))
                fail("a test course's limit counts while the live does not run");
            if (has(EffectKind::testCourseSendFinish)
                && (before.testCourse.finish == TestCourseFinish::sending || before.testCourse.finish == TestCourseFinish::done
                    || state.testCourse.finish != TestCourseFinish::sending))
                fail("a test course's finish sent while one is under way or done");
            // The teacher who commands the room's live is on the stage exactly while it runs.
            if (e.kind == EventKind::roomCommand && before.phase != Phase::closed && e.senderListed && e.status != LiveStatus::none) {
                std::optional<ActStatus> senderStage;
                for (const Effect &effect : r.effects) {
                    if (effect.kind == EffectKind::setActStatus && effect.who == Teacher::sender)
                        senderStage = effect.actStatus;
                }
                if (senderStage != (e.status == LiveStatus::start ? ActStatus::living : ActStatus::none))
                    fail("the commanding teacher's stage does not follow the command");
            }
            // (A room read again for a pause, stop or start whose answer never came is no start's retry.)
            if (has(EffectKind::scheduleRetry) && e.retryCount > 1 && !settlingStart(before))
                fail("a start tried again after its retries were spent");
            // (A start given up has its stop to come, which settles it with the service.)
            if (e.kind == EventKind::startAnswered && !stale && !(before.phase == Phase::closed) && e.connecting
                && !stopPending(before.phase) && !has(EffectKind::publishForStart)
                && !has(EffectKind::failStart))
                fail("an answered start left hanging");
            if (e.kind == EventKind::countdownTick && !(before.phase == Phase::closed) && controlStatus(before) == ControlStatus::connecting
                && !stopPending(before.phase) && std::abs(before.countdownSince - now) >= 10.0 && e.publisher == Publisher::connect
                && !has(EffectKind::failStart))
                fail("a publisher that did not get through in ten seconds left the start hanging");
            if (has(EffectKind::failStart) && e.kind == EventKind::countdownTick
                && (controlStatus(before) != ControlStatus::connecting || stopPending(before.phase)))
                fail("the countdown failed a start that was not under way, or one already given up");
            if (has(EffectKind::sendStartCommand) && has(EffectKind::failStart))
                fail("a start both sent and failed");
            // Never publishing over a stop or over a paused or stopped state.
            if (has(EffectKind::goLive)) {
                if (liveStatus(state) != LiveStatus::start || controlStatus(state) != ControlStatus::connected || !state.clock.isRunning)
                    fail("live without the state saying so");
                if (stopPending(before.phase))
                    fail("live while a stop was pending");
                if (!has(EffectKind::resume) && controlStatus(before) == ControlStatus::connected)
                    fail("a start counted twice");
            }
            // (The window's close tells at once what a stop's later steps would have told.)
            if (has(EffectKind::sendPause) && liveStatus(state) != LiveStatus::pause && e.kind != EventKind::teardown)
                fail("a pause sent while the state is not paused");
            if (has(EffectKind::sendStop) && (liveStatus(state) == LiveStatus::start || liveStatus(state) == LiveStatus::pause)
                && e.kind != EventKind::teardown)
                fail("a stop sent while the window shows a live or a pause");
            // (A pause or stop that waited to be told goes with the close too, and so does the stop
            // that follows a start command still out.)
            if (e.kind == EventKind::teardown && before.phase != Phase::closed && (has(EffectKind::sendPause) || has(EffectKind::sendStop))
                && !stopPending(before.phase) && !before.asked.due && !before.sender.start)
                fail("the window's close told the service something with no stop to come");
            // The pause clock counts only a pause, or an outage.
            if (state.pauseEndsAt && liveStatus(state) != LiveStatus::pause && !inOutage(state.phase))
                fail("the pause clock counts outside a pause");
            for (const Effect &effect : r.effects) {
                if (effect.kind != EffectKind::stopLive)
                    continue;
                if (effect.reason == StopReason::pauseAllowanceUsedUp && (e.kind != EventKind::pauseClockTick || !e.host))
                    fail("the live ended for the pause allowance other than by the host's pause clock");
                if (e.kind == EventKind::stageMessage && !e.fromService && !e.fromLeader)
                    fail("a teacher who does not lead took this teacher off the stage");
            }
            if (e.kind == EventKind::stageMessage && !(before.phase == Phase::closed) && (e.fromService || e.fromLeader) && e.act == InviteAct::finish && e.toMe
                && e.why == QLatin1String("stream disconnect") && e.sequence && before.hasStream && before.streamSequence == e.sequence
                && e.ownListed && e.ownActStatus == ActStatus::living && !has(EffectKind::stopLive))
                fail("the service's end of the current stream did not end this teacher's stage");
            if (e.kind == EventKind::qualityReport && has(EffectKind::setBadge) && !before.badgeMeasured)
                fail("the first measure of a publication reached the badge");
            if (e.kind == EventKind::reachabilityChanged && e.networkEnabled && has(EffectKind::setBadge)
                && controlStatus(before) != ControlStatus::stoped)
                fail("the reachability spoke over the publisher's measure");
            if ((e.kind == EventKind::teacherStarts || e.kind == EventKind::stopRequested
                 || (e.kind == EventKind::roomCommand && (e.status == LiveStatus::start || e.status == LiveStatus::stop)))
                && !(before.phase == Phase::closed))
                awaitingBack = false; // the teacher (or another teacher) decided
            if (inOutage(before.phase) && !inOutage(state.phase) && !has(EffectKind::resume))
                awaitingBack = false; // the outage is over (the room's live is no longer the one it was for)
            for (const Effect &effect : r.effects) {
                switch (effect.kind) {
                case EffectKind::pauseForOutage:
                    if (awaitingBack)
                        fail("two pauses in one outage");
                    awaitingBack = true;
                    break;
                case EffectKind::resume:
                    if (!awaitingBack)
                        fail("resumed without an outage");
                    awaitingBack = false;
                    startsSinceBack = 0;
                    break;
                case EffectKind::sendStart:
                    if (++startsSinceBack > 1)
                        fail("two starts for one return");
                    if (inOutage(state.phase))
                        fail("a start sent while the server is still away");
                    break;
                case EffectKind::publish:
                    if (before.phase != Phase::reconnecting)
                        fail("the publisher was started outside an outage or while it was being stopped");
                    break;
                case EffectKind::tryPushLive:
                case EffectKind::pushLiveSoon:
                    if (stopPending(before.phase) || inOutage(before.phase))
                        fail("a start counted while a stop was pending or during an outage");
                    break;
                case EffectKind::scheduleReconnect:
                    if (effect.delayMs < config.reconnectFirstMs || effect.delayMs > config.reconnectCapMs)
                        fail("a wait outside its bounds");
                    break;
                default:
                    break;
                }
            }
            // This window publishes only its own live: never beside another teacher's, never
            // after another teacher stopped the room's; only a start of its own or an outage's
            // return counts as live; and the service never hears of a live that it does not publish.
            if (before.phase != Phase::closed) {
                if (e.kind == EventKind::publisherStarted)
                    publishing = true;
                if (e.kind == EventKind::publisherFailed || e.kind == EventKind::teardown || has(EffectKind::stopPublisher))
                    publishing = false;
                if (e.kind == EventKind::roomCommand && (e.status == LiveStatus::start || e.status == LiveStatus::stop))
                    othersWord = true;
                // A start of this teacher's, or the service's word about the room, is the last word then.
                if (e.kind == EventKind::teacherStarts || has(EffectKind::goLive) || e.kind == EventKind::liveStatusSet
                    || e.kind == EventKind::courseOpened)
                    othersWord = false;
                if (has(EffectKind::sendPause) || has(EffectKind::sendStop) || has(EffectKind::withdrawCommand)
                    || e.kind == EventKind::roomCommand || e.kind == EventKind::liveStatusSet || e.kind == EventKind::courseOpened
                    || e.kind == EventKind::teacherStarts || e.kind == EventKind::teardown)
                    serviceToldOwn = false;
                if (has(EffectKind::sendStart))
                    serviceToldOwn = true;
            }
            if (state.phase != Phase::closed && publishing && othersWord)
                fail("this window publishes beside another teacher's live, or after another teacher stopped it");
            if (has(EffectKind::goLive) && !startUnderWay(before.phase) && before.phase != Phase::reconnecting)
                fail("a publication this window did not start counted as its live");
            if (state.phase != Phase::closed && serviceToldOwn && !publishing && !stopPending(state.phase) && !inOutage(state.phase)
                && !has(EffectKind::failStart) && !has(EffectKind::stopLive))
                fail("the service thinks this window's live runs while it publishes nothing");
            if (HasFailure())
                return;
        }
    }
}

} // namespace

namespace {

TEST(LiveSessionCore, TheVideoControlButton)
{
    struct Case {
        const char *name;
        ButtonFacts facts;
        ButtonDecision decision;
    };
    auto f = [](ControlStatus control, LiveStatus live, ActStatus act, bool host, bool network = true, bool listed = true) {
        ButtonFacts facts;
        facts.hasOwnEntry = listed;
        facts.controlStatus = control;
        facts.liveStatus = live;
        facts.ownActStatus = act;
        facts.host = host;
        facts.networkEnabled = network;
        return facts;
    };
    const QList<Case> cases{
        {"not in the teacher list", f(ControlStatus::stoped, LiveStatus::none, ActStatus::none, true, true, false), ButtonDecision::nothing},
        {"while connecting", f(ControlStatus::connecting, LiveStatus::none, ActStatus::none, true), ButtonDecision::toastConnecting},
        {"host, nothing live", f(ControlStatus::stoped, LiveStatus::none, ActStatus::none, true), ButtonDecision::start},
        {"host, after a stop", f(ControlStatus::stoped, LiveStatus::stop, ActStatus::none, true), ButtonDecision::start},
        {"host, no network", f(ControlStatus::stoped, LiveStatus::none, ActStatus::none, true, false), ButtonDecision::toastNoNetwork},
        {"co-teacher without an invitation", f(ControlStatus::stoped, LiveStatus::none, ActStatus::none, false), ButtonDecision::toastNeedsInvitation},
        {"invited co-teacher", f(ControlStatus::stoped, LiveStatus::none, ActStatus::invite, false), ButtonDecision::start},
        {"invited co-teacher while the live is paused", f(ControlStatus::pause, LiveStatus::pause, ActStatus::invite, false), ButtonDecision::start},
        {"host while live", f(ControlStatus::connected, LiveStatus::start, ActStatus::living, true), ButtonDecision::openMenu},
        {"host while paused", f(ControlStatus::pause, LiveStatus::pause, ActStatus::none, true), ButtonDecision::openMenu},
        {"host, another teacher live, button still stopped", f(ControlStatus::stoped, LiveStatus::start, ActStatus::none, true), ButtonDecision::openMenu},
        {"co-teacher on the stage", f(ControlStatus::connected, LiveStatus::start, ActStatus::living, false), ButtonDecision::toastAskHost},
        {"co-teacher watching", f(ControlStatus::connected, LiveStatus::start, ActStatus::none, false), ButtonDecision::nothing},
        {"co-teacher, paused, not invited", f(ControlStatus::pause, LiveStatus::pause, ActStatus::none, false), ButtonDecision::nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buttonDecision(c.facts), c.decision);
    }
}

TEST(LiveSessionCore, TheWindowCloseQuestion)
{
    struct Case {
        const char *name;
        CloseFacts facts;
        CloseDecision decision;
    };
    auto f = [](bool active, bool host, bool ownIsHost, ActStatus act, bool paused = false) {
        CloseFacts facts;
        facts.publisherActive = active;
        facts.host = host;
        facts.hasOwnEntry = true;
        facts.ownIsHostEntry = ownIsHost;
        facts.ownActStatus = act;
        facts.paused = paused;
        return facts;
    };
    CloseFacts connecting = f(false, false, false, ActStatus::none);
    connecting.connecting = true;
    CloseFacts emptyList = f(true, false, false, ActStatus::none);
    emptyList.teacherListEmpty = true;
    emptyList.hasOwnEntry = false;
    CloseFacts signedOut = f(false, false, false, ActStatus::living);
    signedOut.signedIn = false;
    CloseFacts unlisted = f(false, false, false, ActStatus::none);
    unlisted.hasOwnEntry = false;
    const QList<Case> cases{
        {"host, nothing live", f(false, true, true, ActStatus::none), CloseDecision::close},
        {"host, paused", f(false, true, true, ActStatus::none, true), CloseDecision::refuseAsHost},
        {"host, publishing", f(true, true, true, ActStatus::living), CloseDecision::refuseAsHost},
        {"a start being prepared, co-teacher", connecting, CloseDecision::refuseOnStage},
        {"publishing with an empty teacher list", emptyList, CloseDecision::refuseAsHost},
        {"co-teacher on the stage, publishing", f(true, false, false, ActStatus::living), CloseDecision::refuseOnStage},
        {"co-teacher on the stage by the list only", f(false, false, false, ActStatus::living), CloseDecision::refuseOnStage},
        {"co-teacher invited", f(false, false, false, ActStatus::invite), CloseDecision::declineInviteAndClose},
        {"co-teacher watching", f(false, false, false, ActStatus::none), CloseDecision::close},
        {"nobody signed in", signedOut, CloseDecision::close},
        {"not in the list", unlisted, CloseDecision::close},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(closeDecision(c.facts), c.decision);
    }
}

} // namespace

namespace {

TEST(LiveSessionCore, LiveCommandsFromTheRoom)
{
    const auto s1 = std::optional<QString>(QStringLiteral("s1"));
    const auto s2 = std::optional<QString>(QStringLiteral("s2"));
    struct Case {
        const char *name;
        CommandFacts facts;
        CommandDecision decision;
        bool invitesPrepared = false; // the teacher prepared for the stage is invited
    };
    auto f = [](LiveStatus command, std::optional<QString> sequence, bool hasCurrent, std::optional<QString> current, ActStatus act,
                bool listed = true) {
        CommandFacts facts;
        facts.command = command;
        facts.sequence = std::move(sequence);
        facts.hasCurrentStream = hasCurrent;
        facts.currentSequence = std::move(current);
        facts.ownListed = listed;
        facts.ownActStatus = act;
        return facts;
    };
    CommandFacts otherRoom = f(LiveStatus::pause, s1, true, s1, ActStatus::none);
    otherRoom.thisRoom = false;
    CommandFacts mine = f(LiveStatus::start, std::nullopt, false, std::nullopt, ActStatus::living);
    mine.fromMe = true;
    CommandFacts myPause = f(LiveStatus::pause, s1, true, s1, ActStatus::living);
    myPause.fromMe = true;
    const QList<Case> cases{
        {"a start", f(LiveStatus::start, std::nullopt, false, std::nullopt, ActStatus::living), CommandDecision::apply},
        {"a stop", f(LiveStatus::stop, s1, false, std::nullopt, ActStatus::living), CommandDecision::apply},
        {"a pause without a stream", f(LiveStatus::pause, std::nullopt, false, std::nullopt, ActStatus::living), CommandDecision::apply, true},
        {"a pause of the current stream", f(LiveStatus::pause, s1, true, s1, ActStatus::living), CommandDecision::apply, true},
        {"a pause of another stream, teacher off the stage", f(LiveStatus::pause, s1, true, s2, ActStatus::none), CommandDecision::apply, true},
        {"a pause of another stream, teacher publishing", f(LiveStatus::pause, s1, true, s2, ActStatus::living), CommandDecision::dropAndReassertStart,
         true},
        {"a pause of another stream, teacher invited", f(LiveStatus::pause, s1, true, s2, ActStatus::invite), CommandDecision::drop, true},
        {"a pause of the stream before a resume (none since)", f(LiveStatus::pause, s1, false, std::nullopt, ActStatus::living),
         CommandDecision::dropAndReassertStart, true},
        {"a pause of another stream, teacher not listed", f(LiveStatus::pause, s1, true, s2, ActStatus::none, false), CommandDecision::drop, true},
        {"another room's", otherRoom, CommandDecision::ignore},
        {"this teacher's own", mine, CommandDecision::ignore},
        {"this teacher's own pause", myPause, CommandDecision::ignore, true},
        {"no command", f(LiveStatus::none, std::nullopt, false, std::nullopt, ActStatus::none), CommandDecision::ignore},
        {"an unknown command", f(LiveStatus(7), std::nullopt, false, std::nullopt, ActStatus::none), CommandDecision::ignore},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(commandDecision(c.facts), c.decision);
        EXPECT_EQ(invitesPrepared(c.facts), c.invitesPrepared);
    }
}

TEST(LiveSessionCore, TheServiceEndingTheStage)
{
    const auto s1 = std::optional<QString>(QStringLiteral("s1"));
    const auto s2 = std::optional<QString>(QStringLiteral("s2"));
    const auto none = std::optional<QString>();
    struct Case {
        const char *name;
        bool fromService;
        const char *reason;
        std::optional<QString> sequence, current;
        bool dropped;
    };
    const QList<Case> cases{
        {"no reason", true, "", none, s1, false},
        {"a dropped socket", true, "socket disconnect", none, s1, true},
        {"the current stream", true, "stream disconnect", s1, s1, false},
        {"another stream", true, "stream disconnect", s1, s2, true},
        {"a stream, none current (after a resume)", true, "stream disconnect", s1, none, true},
        {"a stream without a sequence", true, "stream disconnect", none, s1, false},
        {"the host, whatever the reason", false, "socket disconnect", s1, s2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dropsServiceFinish(c.fromService, QString::fromLatin1(c.reason), c.sequence, c.current), c.dropped);
    }
}

} // namespace

namespace {

TEST(LiveSessionCore, WhatFollowsAPause)
{
    struct Case {
        const char *name;
        AfterPauseFacts facts;
        AfterPause decision;
    };
    auto f = [](LiveStatus planned, bool fromService, bool publishing, bool host) {
        AfterPauseFacts facts;
        facts.planned = planned;
        facts.fromService = fromService;
        facts.publishing = publishing;
        facts.host = host;
        return facts;
    };
    const QList<Case> cases{
        {"the host asked to stop once the living teacher paused", f(LiveStatus::stop, false, false, true), AfterPause::stopAndClose},
        {"this teacher waited to go on the stage", f(LiveStatus::start, false, false, false), AfterPause::startOwn},
        {"the plan comes first, also for the service's pause", f(LiveStatus::start, true, true, true), AfterPause::startOwn},
        {"a teacher's pause, nothing planned", f(LiveStatus::none, false, true, true), AfterPause::nothing},
        {"the service paused this client's publication", f(LiveStatus::none, true, true, false), AfterPause::serverPaused},
        {"the service paused, host not publishing", f(LiveStatus::none, true, false, true), AfterPause::reloadAsAbnormal},
        {"the service paused, co-teacher not publishing", f(LiveStatus::none, true, false, false), AfterPause::nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(afterPause(c.facts), c.decision);
    }
}

TEST(LiveSessionCore, ThePauseClock)
{
    const QList<std::tuple<qint64, bool, PauseClockAction>> cases{
        {3600, true, PauseClockAction::show}, {0, true, PauseClockAction::show},  {0, false, PauseClockAction::show},
        {-1, true, PauseClockAction::stopLive}, {-1, false, PauseClockAction::wait}, {-5000, false, PauseClockAction::wait},
    };
    for (const auto &[remaining, host, tick] : cases)
        EXPECT_EQ(pauseClockTick(remaining, host), tick) << remaining << (host ? " host" : " co-teacher");
}

} // namespace

namespace {

TEST(LiveSessionCore, FinishingATestCourse)
{
    using F = TestCourseFinish;
    using E = TestCourseEffect;
    struct Case {
        const char *name;
        TestCourseState before;
        TestCourseEvent event;
        bool live;
        TestCourseState after;
        QList<TestCourseEffect> effects;
    };
    const QList<Case> cases{
        {"the limit is reached", {false, F::none}, TestCourseEvent::limitReached, true, {true, F::sending},
         {E::stopLive, E::sendFinish}},
        {"the service ends a course not live: stopped all the same", {false, F::none}, TestCourseEvent::limitReached, false,
         {true, F::sending}, {E::stopLive, E::sendFinish}},
        {"the finish is refused: the teacher is told", {true, F::sending}, TestCourseEvent::finishRefused, false,
         {true, F::failed}, {E::tellFailed}},
        {"the connection returns: sent again", {true, F::failed}, TestCourseEvent::connectionOpened, false, {true, F::sending},
         {E::sendFinish}},
        {"the connection returns, nothing failed", {true, F::done}, TestCourseEvent::connectionOpened, false, {true, F::done}, {}},
        {"live again after a failed finish: stopped, and sent again", {true, F::failed}, TestCourseEvent::limitReached, true,
         {true, F::sending}, {E::stopLive, E::sendFinish}},
        {"live again while the finish is under way: stopped only", {true, F::sending}, TestCourseEvent::limitReached, true,
         {true, F::sending}, {E::stopLive}},
        {"live again after the finish: stopped", {true, F::done}, TestCourseEvent::limitReached, true, {true, F::done},
         {E::stopLive}},
        {"reached again while not live: nothing", {true, F::done}, TestCourseEvent::limitReached, false, {true, F::done}, {}},
        {"the finish is taken", {true, F::sending}, TestCourseEvent::finishTaken, false, {true, F::done}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const TestCourseResult r = testCourseStep(c.before, c.event, c.live);
        EXPECT_TRUE(r.state == c.after);
        EXPECT_EQ(r.effects, c.effects);
    }
}

// A refused start finishes the course the first time; later, while starting, the reason is told.
TEST(LiveSessionCore, ARefusedStartOfATestCourse)
{
    using F = TestCourseFinish;
    using E = TestCourseEffect;
    struct Case {
        const char *name;
        TestCourseState before;
        bool starting;
        QList<TestCourseEffect> effects;
    };
    const QList<Case> cases{
        {"the first refusal finishes the course", {false, F::none}, true, {E::stopLive, E::sendFinish}},
        {"refused again while starting: the reason is told", {true, F::done}, true, {E::stopLive, E::tellLimitReached}},
        {"refused again, no start under way: nothing", {true, F::done}, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestCourseFacts facts;
        facts.live = c.starting;
        facts.starting = c.starting;
        const TestCourseResult r = testCourseStep(c.before, TestCourseEvent::startRefused, facts);
        EXPECT_TRUE(r.state.started);
        EXPECT_EQ(r.effects, c.effects);
    }
}

// The limit's clock: suspended while not live, counted from the service's count, checked at
// the fire date or after one clock tick at the latest.
TEST(LiveSessionCore, TheTestCourseLimitsClock)
{
    using E = TestCourseEffect;
    struct Case {
        const char *name;
        std::optional<double> fireAt;
        TestCourseEvent event;
        bool live;
        double now, counted;
        std::optional<double> fireAtAfter;
        QList<TestCourseEffect> effects;
        int checkInMs;
    };
    const std::optional<double> none;
    const QList<Case> cases{
        {"live: the service's count is read", none, TestCourseEvent::liveChanged, true, 100, 0, none, {E::readCount}, 0},
        {"no longer live: suspended", 700.0, TestCourseEvent::liveChanged, false, 100, 0, none, {}, 0},
        {"the count came: the limit is due in 300 s", none, TestCourseEvent::countRead, true, 100, 600, 400.0, {E::armCheck}, 1000},
        {"the count came after the live ended", none, TestCourseEvent::countRead, false, 100, 600, none, {}, 0},
        {"almost there: woken at the limit", 100.4, TestCourseEvent::checkDue, true, 100, 0, 100.4, {E::armCheck}, 400},
        {"the limit is reached", 100.0, TestCourseEvent::checkDue, true, 100, 0, none, {E::stopLive, E::sendFinish}, 0},
        {"a check without a limit running", none, TestCourseEvent::checkDue, true, 100, 0, none, {}, 0},
        {"the count already past the limit", none, TestCourseEvent::countRead, true, 100, 950, 50.0, {E::armCheck}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestCourseState before;
        before.fireAt = c.fireAt;
        TestCourseFacts facts;
        facts.live = c.live;
        facts.now = c.now;
        facts.counted = c.counted;
        const TestCourseResult r = testCourseStep(before, c.event, facts);
        EXPECT_EQ(r.state.fireAt, c.fireAtAfter);
        EXPECT_EQ(r.effects, c.effects);
        if (r.effects.contains(E::armCheck)) {
            EXPECT_EQ(r.checkInMs, c.checkInMs);
        }
    }
}

} // namespace

namespace {

TEST(LiveSessionCore, WhenATestCourseCountsAsLive)
{
    using E = TestCourseEvent;
    struct Case {
        const char *name;
        State session;
        bool publisherActive;
        bool atStatusChange, atLimit; // liveChanged (and countRead); limitReached (and the others)
    };
    const QList<Case> cases{
        {"nothing live", idleAt(3), false, false, false},
        {"the live runs", live(idleAt(3)), false, true, true},
        {"paused", paused(idleAt(3)), false, false, false},
        {"a start under way", starting(3), false, false, true},
        {"the publisher connects, nothing told yet", idleAt(3), true, false, true},
        {"publishing again by itself after a pause was told", paused(reconnecting(3, 1)), false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(testCourseLive(c.session, E::liveChanged, c.publisherActive), c.atStatusChange);
        EXPECT_EQ(testCourseLive(c.session, E::countRead, c.publisherActive), c.atStatusChange);
        for (const E event : {E::limitReached, E::finishRefused, E::finishTaken, E::connectionOpened, E::checkDue, E::startRefused})
            EXPECT_EQ(testCourseLive(c.session, event, c.publisherActive), c.atLimit) << int(event);
    }
}

// A test course's limit and finish run through the session's own step: the session feeds what
// happened and carries out the effects. Each row follows from the state the rows above left.
TEST(LiveSessionCore, ATestCourseIsLimitedAndFinishedThroughTheSession)
{
    Config config;
    config.testCourseLimit = 900;
    config.clockTickMs = 1000;
    const struct {
        const char *what;
        Event event;
        QString effects;
        bool started;
        TestCourseFinish finish;
        std::optional<double> fireAt;
    } rows[] = {
        {"the live starts: the service's count is read", LiveStatusSet{LiveStatus::start, 100}, "testCourseReadCount", false,
         TestCourseFinish::none, std::nullopt},
        {"600 s counted: due in 300 s, checked each tick", TestCourseCountRead{600, 100}, "testCourseArmCheck(1000)", false,
         TestCourseFinish::none, 400.0},
        {"a check before the limit", TestCourseCheckDue{399.5, true}, "testCourseArmCheck(500)", false, TestCourseFinish::none,
         400.0},
        {"the limit: the live stops and the finish goes out", TestCourseCheckDue{400, true},
         "stopLive(testCourseEnded) testCourseSendFinish", true, TestCourseFinish::sending, std::nullopt},
        {"the finish is refused: told", TestCourseFinishAnswered{false, false}, "testCourseTellFailed(course finish refused)",
         true, TestCourseFinish::failed, std::nullopt},
        {"the connection returns: the finish goes out again", ConnectionOpened{false}, "testCourseSendFinish refreshTeachers readRoom(try 0)", true,
         TestCourseFinish::sending, std::nullopt},
        {"the connection returns again meanwhile: sent once", ConnectionOpened{false}, "refreshTeachers", true, TestCourseFinish::sending,
         std::nullopt},
        {"the finish is taken", TestCourseFinishAnswered{true, false}, "", true, TestCourseFinish::done, std::nullopt},
        {"the counts came: the window closes telling why", TestCourseFinishCounted{}, "stopLive(testCourseFinished)", true,
         TestCourseFinish::done, std::nullopt},
        {"a start refused while live: stopped, the finish not sent again", TestCourseStartRefused{500, true},
         "stopLive(testCourseEnded)", true, TestCourseFinish::done, std::nullopt},
    };
    State state;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const Result r = step(state, row.event, config);
        EXPECT_EQ(effectsText(r.effects), row.effects);
        EXPECT_EQ(r.state.testCourse.started, row.started);
        EXPECT_EQ(r.state.testCourse.finish, row.finish);
        EXPECT_EQ(r.state.testCourse.fireAt, row.fireAt);
        state = r.state;
    }

    // Closing the window suspends a limit that counts; a course that is no test has none.
    State counting;
    counting = step(counting, LiveStatusSet{LiveStatus::start, 100}, config).state;
    counting = step(counting, TestCourseCountRead{0, 100}, config).state;
    ASSERT_TRUE(counting.testCourse.fireAt.has_value());
    EXPECT_FALSE(step(counting, Teardown{}, config).state.testCourse.fireAt.has_value());
    State plain;
    for (const Event &event : {Event(LiveStatusSet{LiveStatus::start, 100}), Event(TestCourseLimitReached{200, true}),
                               Event(TestCourseCheckDue{2000, true}), Event(TestCourseFinishCounted{})}) {
        const Result r = step(plain, event, Config());
        EXPECT_EQ(effectsText(r.effects), QString());
        plain = r.state;
    }
    EXPECT_EQ(plain.testCourse, TestCourseState());
}

TEST(LiveSessionCore, WhoEntersTheRoomAndWhatTheBadgeSaysOfTheNetwork)
{
    const std::optional<qint64> me = 7, other = 8, none;
    struct Room {
        const char *name;
        bool host;
        std::optional<qint64> me;
        bool hasCreater;
        std::optional<qint64> creater;
        bool allowed;
    };
    const QList<Room> rooms{
        {"the host", true, me, true, me, true},
        {"nobody signed in", false, none, true, me, true},
        {"no creater in the list", false, me, false, none, true},
        {"a creater entry without an id", false, me, true, none, true},
        {"another teacher created the course", false, me, true, other, true},
        {"the creater while another teacher is the host", false, me, true, me, false},
    };
    for (const Room &r : rooms) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(roomRuleAllows(r.host, r.me, r.hasCreater, r.creater), r.allowed);
    }
    using C = ControlStatus;
    const QList<std::tuple<bool, ControlStatus, ReachabilityBadge>> badges{
        {false, C::stoped, ReachabilityBadge::lost},       {false, C::connected, ReachabilityBadge::lost},
        {true, C::stoped, ReachabilityBadge::restored},    {true, C::connecting, ReachabilityBadge::unchanged},
        {true, C::connected, ReachabilityBadge::unchanged}, {true, C::pause, ReachabilityBadge::unchanged},
    };
    for (const auto &[enabled, control, badge] : badges)
        EXPECT_EQ(reachabilityBadge(enabled, control), badge) << enabled << " " << int(control);
}

} // namespace

namespace {

// A co-teacher message from `sender` ("service", "leader", "teacher" or "stranger", who is
// not in the list) with this teacher at `ownActStatus`.
StageMessage stageMessage(InviteAct act, bool toMe, const char *sender, ActStatus ownActStatus = ActStatus::none, bool host = false,
                          const std::function<void(StageMessage &)> &more = nullptr)
{
    StageMessage e;
    e.act = act;
    e.toMe = toMe;
    const QString who = QString::fromLatin1(sender);
    e.fromService = who == QLatin1String("service");
    e.fromLeader = who == QLatin1String("leader");
    e.senderListed = who == QLatin1String("leader") || who == QLatin1String("teacher");
    e.senderName = QStringLiteral("王");
    e.ownListed = true;
    e.ownActStatus = ownActStatus;
    e.host = host;
    if (more)
        more(e);
    return e;
}

TEST(LiveSessionCore, TheCoTeacherProtocol)
{
    struct Case {
        const char *name;
        State before;
        Event event;
        State after;
        const char *effects;
    };
    const auto s1 = std::optional<QString>(QStringLiteral("s1"));
    auto streamEnds = [s1](const char *why) {
        return [s1, why](StageMessage &e) {
            e.why = QString::fromLatin1(why);
            e.sequence = s1;
        };
    };
    const State abnormal = with(idleAt(3), [](State &s) { s.abnormal = Abnormal::network; });
    const State onStream = [&] {
        State s = live(idleAt(3));
        s.hasStream = true;
        s.streamSequence = QStringLiteral("s1");
        return s;
    }();
    const State onOtherStream = with(onStream, [](State &s) { s.streamSequence = QStringLiteral("s2"); });
    const QList<Case> cases{
        // To this teacher: any message clears an abnormal stop; the own stage follows only the
        // leader or the service.
        {"the leader's invitation", abnormal, stageMessage(InviteAct::invite, true, "leader"), idleAt(3),
         "setActStatus(own 1) inviteCard reloadPanel"},
        {"the service's invitation", idleAt(3), stageMessage(InviteAct::invite, true, "service"), idleAt(3),
         "setActStatus(own 1) inviteCard reloadPanel"},
        {"an invitation while invited or on the stage", idleAt(3), stageMessage(InviteAct::invite, true, "leader", ActStatus::living), idleAt(3), "reloadPanel"},
        {"a co-teacher's invitation", abnormal, stageMessage(InviteAct::invite, true, "teacher"), idleAt(3), "ignored(ignore invite from)"},
        {"another room's invitation", abnormal, stageMessage(InviteAct::invite, true, "leader", ActStatus::none, false, [](StageMessage &e) { e.thisRoom = false; }),
         abnormal, ""},
        {"this teacher's own message, echoed", abnormal,
         stageMessage(InviteAct::finish, true, "leader", ActStatus::living, false, [](StageMessage &e) { e.fromMe = true; }), abnormal, ""},
        {"a refusal, to the host", idleAt(3), stageMessage(InviteAct::refuse, true, "teacher", ActStatus::none, true), idleAt(3),
         "setActStatus(sender 0) refusalAlert reloadPanel"},
        {"a refusal, to a co-teacher", idleAt(3), stageMessage(InviteAct::refuse, true, "teacher"), idleAt(3),
         "setActStatus(sender 0) reloadPanel"},
        {"a refusal from someone not listed", idleAt(3), stageMessage(InviteAct::refuse, true, "stranger", ActStatus::none, true), idleAt(3), "reloadPanel"},
        {"the leader withdraws the invitation", idleAt(3), stageMessage(InviteAct::cancel, true, "leader", ActStatus::invite), idleAt(3),
         "setActStatus(own 0) clearCards reloadPanel stageToast(王取消邀请你上台。)"},
        {"a withdrawal with nothing pending", idleAt(3), stageMessage(InviteAct::cancel, true, "leader", ActStatus::none), idleAt(3), "reloadPanel"},
        {"a co-teacher's withdrawal", idleAt(3), stageMessage(InviteAct::cancel, true, "teacher", ActStatus::invite), idleAt(3), "ignored(ignore cancel from)"},
        {"the leader ends this teacher's stage", idleAt(3), stageMessage(InviteAct::finish, true, "leader", ActStatus::living), idleAt(3),
         "stopLive(stageEnded) reloadPanel stageToast(王结束了你的直播。)"},
        {"a co-teacher ends this teacher's stage", idleAt(3), stageMessage(InviteAct::finish, true, "teacher", ActStatus::living), idleAt(3),
         "ignored(ignore finish from)"},
        {"the service ends the current stream", onStream,
         stageMessage(InviteAct::finish, true, "service", ActStatus::living, false, streamEnds("stream disconnect")), onStream,
         "stopLive(stageEnded) reloadPanel stageToast(王结束了你的直播。)"},
        {"the service ends another stream", onOtherStream,
         stageMessage(InviteAct::finish, true, "service", ActStatus::living, false, streamEnds("stream disconnect")), onOtherStream, "ignored(drop action)"},
        {"the service ends a stream, none since the last start", live(idleAt(3)),
         stageMessage(InviteAct::finish, true, "service", ActStatus::living, false, streamEnds("stream disconnect")), live(idleAt(3)), "ignored(drop action)"},
        {"the service reports a dropped socket", onStream,
         stageMessage(InviteAct::finish, true, "service", ActStatus::living, false, streamEnds("socket disconnect")), onStream, "ignored(drop action)"},
        {"a finish off the stage, to the host", idleAt(3), stageMessage(InviteAct::finish, true, "leader", ActStatus::none, true), idleAt(3),
         "endOtherStages reloadPanel"},
        {"a hand-over's finish, to the host", idleAt(3),
         stageMessage(InviteAct::finish, true, "leader", ActStatus::none, true, [](StageMessage &e) { e.why = QStringLiteral("user transfer"); }), idleAt(3),
         "reloadPanel refreshTeachers"},
        {"a finish off the stage, to a co-teacher", idleAt(3), stageMessage(InviteAct::finish, true, "leader", ActStatus::invite), idleAt(3),
         "reloadPanel refreshTeachers"},
        {"an agreement", idleAt(3), stageMessage(InviteAct::agree, true, "teacher"), idleAt(3), "setActStatus(sender 2) reloadPanel"},
        {"to this teacher, who is not in the list", abnormal,
         stageMessage(InviteAct::invite, true, "leader", ActStatus::none, false, [](StageMessage &e) { e.ownListed = false; }), idleAt(3), ""},
        // Between others: the list follows.
        {"another teacher agrees", abnormal, stageMessage(InviteAct::agree, false, "teacher"), abnormal, "setActStatus(sender 2) reloadPanel"},
        {"the leader invites another: this teacher's invitation is void", abnormal, stageMessage(InviteAct::invite, false, "leader", ActStatus::invite),
         idleAt(3), "setActStatus(own 0) clearCards reloadPanel"},
        {"the leader invites another, this teacher on the stage", idleAt(3), stageMessage(InviteAct::invite, false, "leader", ActStatus::living), idleAt(3),
         "clearCards reloadPanel"},
        {"another's refusal, seen by the host", idleAt(3), stageMessage(InviteAct::refuse, false, "teacher", ActStatus::none, true), idleAt(3),
         "setActStatus(sender 0) refusalAlert reloadPanel"},
        {"another's refusal, seen by a co-teacher", idleAt(3), stageMessage(InviteAct::refuse, false, "teacher"), idleAt(3), "reloadPanel"},
        {"the service withdraws another's invitation", idleAt(3),
         stageMessage(InviteAct::cancel, false, "service", ActStatus::none, false, [](StageMessage &e) { e.addresseeListed = true; }), idleAt(3),
         "setActStatus(addressee 0) reloadPanel"},
        {"the service ends the living teacher's stage: the course counts as paused", live(idleAt(3)),
         stageMessage(InviteAct::finish, false, "service", ActStatus::none, false, [](StageMessage &e) { e.addresseeListed = true; }),
         with(published(paused(idleAt(3))), [](State &s) { s.clock.lived = 0; }), "setActStatus(addressee 0) reloadPanel stopPublisher"},
        {"the service ends a stage, this teacher publishing", live(idleAt(3)),
         stageMessage(InviteAct::finish, false, "service", ActStatus::living, false, [](StageMessage &e) { e.addresseeListed = true; }), live(idleAt(3)),
         "setActStatus(addressee 0) reloadPanel"},
        {"someone not listed, to another", idleAt(3), stageMessage(InviteAct::agree, false, "stranger"), idleAt(3), "reloadPanel"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = step(c.before, c.event);
        EXPECT_EQ(effectsText(r.effects).toStdString(), std::string(c.effects));
        EXPECT_TRUE(apart(r.state) == apart(c.after)) << publisherText(r.state.publisher) << " expected "
                                        << publisherText(c.after.publisher) << " status " << int(liveStatus(r.state)) << " abnormal " << int(r.state.abnormal);
    }
}

TEST(LiveSessionCore, TheLiveMenuAndTheOnStagePanel)
{
    struct Case {
        const char *name;
        State before;
        Event event;
        LiveStatus planned;
        const char *effects;
    };
    auto menu = [](MenuItem item, ActStatus ownActStatus, bool othersLiving, bool host = true) {
        return MenuChosen{
            .item = item, .host = host, .ownListed = true, .ownActStatus = ownActStatus, .othersLiving = othersLiving};
    };
    auto panel = [](InviteAct act, ActStatus ownActStatus, bool othersLiving) {
        return PanelAction{.act = act, .ownListed = true, .ownActStatus = ownActStatus, .othersLiving = othersLiving};
    };
    // Each item is offered for a button: the pause while the live runs, the continue while it is
    // paused, the stop in both.
    const State running = live(idleAt(3));
    const State pausedLive = paused(idleAt(3));
    const State abnormal = with(pausedLive, [](State &s) { s.abnormal = Abnormal::server; });
    const QList<Case> cases{
        {"stop, the host on the stage", running, menu(MenuItem::stop, ActStatus::living, false), LiveStatus::none, "stopLive(menuStop)"},
        {"stop, nobody on the stage", pausedLive, menu(MenuItem::stop, ActStatus::none, false), LiveStatus::none, "stopLive(menuStop)"},
        {"stop, another teacher on the stage: after that teacher's pause", running, menu(MenuItem::stop, ActStatus::none, true),
         LiveStatus::stop, "endOtherStages"},
        {"continue after an abnormal stop: with the countdown", abnormal, menu(MenuItem::continous, ActStatus::none, false), LiveStatus::none,
         "endOtherStages askMicrophone(countdown)"},
        {"continue after a pause", pausedLive, menu(MenuItem::continous, ActStatus::none, false), LiveStatus::none,
         "endOtherStages askMicrophone(no countdown)"},
        {"pause, the host publishing", running, menu(MenuItem::pause, ActStatus::living, false), LiveStatus::none, "stopLive(menuPause)"},
        {"pause, another teacher publishing", running, menu(MenuItem::pause, ActStatus::none, true), LiveStatus::none, "endOtherStages"},
        {"pause, another teacher listed first on the stage", running, menu(MenuItem::pause, ActStatus::living, true), LiveStatus::none,
         "endOtherStages"},
        {"the menu is the host's", running, menu(MenuItem::stop, ActStatus::living, false, false), LiveStatus::none, ""},
        // An item chosen once the button moved on (the menu stayed open meanwhile) does nothing.
        {"continue once the live runs again", running, menu(MenuItem::continous, ActStatus::living, false), LiveStatus::none,
         "ignored(menu item no longer offered)"},
        {"pause once the live is paused", pausedLive, menu(MenuItem::pause, ActStatus::living, false), LiveStatus::none,
         "ignored(menu item no longer offered)"},
        {"stop once the live is over", with(idleAt(3), [](State &s) { s.phase = Phase::ended; }),
         menu(MenuItem::stop, ActStatus::living, false), LiveStatus::none, "ignored(menu item no longer offered)"},
        {"stop while a start is under way", starting(3), menu(MenuItem::stop, ActStatus::living, false), LiveStatus::none,
         "ignored(menu item no longer offered)"},
        {"the panel: leaving the stage", idleAt(3), panel(InviteAct::finish, ActStatus::living, false), LiveStatus::none, "stopLive(ownStageAction)"},
        {"the panel: off the stage, the prepared teacher is invited", idleAt(3), panel(InviteAct::finish, ActStatus::none, true), LiveStatus::none,
         "invitePrepared"},
        {"the panel: going on the stage", idleAt(3), panel(InviteAct::invite, ActStatus::none, false), LiveStatus::start, "pressButton"},
        {"the panel: going on the stage after the living teacher's pause", idleAt(3), panel(InviteAct::invite, ActStatus::none, true), LiveStatus::start, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = step(c.before, c.event);
        EXPECT_EQ(effectsText(r.effects).toStdString(), std::string(c.effects));
        EXPECT_EQ(r.state.planned, c.planned);
    }
}

// The pause card's clock through a window's life: the session's own pause, the course's pause
// when the window shows and when the list comes, the allowance used up.
TEST(LiveSessionCore, ThePauseCardsClock)
{
    State s = live(idleAt(3));
    struct Step {
        const char *name;
        Event event;
        const char *effects;
        std::optional<double> endsAt;
    };
    auto tick = [](double now, bool host = true) { return PauseClockTick{.now = now, .host = host}; };
    auto list = [](double now, double remaining = 0) { return TeacherListLoaded{.remaining = remaining, .now = now}; };
    const QList<Step> steps{
        {"this teacher's pause: an hour", StopRequested{.reason = StopReason::menuPause}, "scheduleStopStep", std::nullopt},
        {"the pause is done", StopStepDue{.attempt = 3, .reason = StopReason::menuPause, .now = 100}, "runStopSteps reloadPanel sendPause stopPublisher showPause finishStop", 100 + kPauseAllowance},
        {"the first tick", tick(100), "pauseTime(01:00:00)", 100 + kPauseAllowance},
        {"a second and a half later", tick(101.5), "pauseTime(00:59:59)", 100 + kPauseAllowance},
        {"a list while counting keeps the count", list(102, 30), "", 100 + kPauseAllowance},
        {"the window shows the course's pause", WindowShown{.now = 200, .remaining = 120}, "showPause", 320},
        {"its tick", tick(200), "pauseTime(00:02:00)", 320},
        {"hidden: no count", WindowHidden{}, "hidePause", std::nullopt},
        {"a tick after hiding does nothing", tick(211), "", std::nullopt},
        {"the list brings the course's pause", list(300, 30), "showPause", 330},
        {"the last second", tick(330.5), "pauseTime(00:00:00)", 330},
        {"used up, a co-teacher waits", tick(331.5, false), "", 330},
        {"used up, the host stops the live", tick(331.5), "stopLive(pauseAllowanceUsedUp) hidePause",
         std::nullopt},
    };
    walk(s, steps, [&](const Step &row) { EXPECT_EQ(s.pauseEndsAt, row.endsAt); });
    // A start stops the count; a list over this window's own live leaves the clock to its publisher.
    s = step(pauseCounting(paused(idleAt(3)), 0), TeacherStarts{.now = 5}).state;
    EXPECT_FALSE(s.pauseEndsAt);
    const TeacherListLoaded loaded{.publisher = Publisher::start, .now = 5};
    EXPECT_EQ(effectsText(step(live(idleAt(3)), loaded).effects), QString());
    EXPECT_EQ(effectsText(step(with(live(idleAt(3)), [](State &x) { x.canForceStart = true; }), loaded).effects), QString());
    // Publishing again by itself, or resuming: the course's pause shows no card, and the phase stays.
    for (const State &busy : {paused(reconnecting(3, 1)), with(paused(idleAt(3)), [](State &x) { x.phase = Phase::resuming; })}) {
        const Result r = step(busy, list(5, 30));
        EXPECT_EQ(effectsText(r.effects), QString());
        EXPECT_EQ(r.state, busy);
    }
}

// An outage is a pause without a card: its allowance counts from the outage's first moment,
// whatever the window does, and when it runs out the host's client ends the live as after any
// pause that lasted, the attempts with it.
TEST(LiveSessionCore, AnOutageHasAnEnd)
{
    State s = live(idleAt(3));
    struct Step {
        const char *name;
        Event event;
        const char *effects;
        Phase phase;
        std::optional<double> endsAt;
    };
    auto failed = [](double now) { return PublisherFailed{.now = now, .host = true}; };
    auto due = [](double now, StopReason reason) { return StopStepDue{.attempt = 3, .reason = reason, .now = now}; };
    auto tick = [](double now) { return PauseClockTick{.now = now, .host = true}; };
    const double ends = 100 + kPauseAllowance;
    const QList<Step> steps{
        {"the live's publisher is lost", failed(100),
         "pauseForOutage scheduleStopStep refreshTeachers(abnormal 1, asks 0 again) showBanner", Phase::losing, ends},
        {"the outage's pause is told, no card", due(100.04, StopReason::publisherLost),
         "runStopSteps reloadPanel sendPause finishStop scheduleReconnect(1000)", Phase::reconnecting, ends},
        {"an attempt fails", failed(101), "scheduleReconnect(2000)", Phase::reconnecting, ends},
        {"the window hides: the count goes on", WindowHidden{}, "", Phase::reconnecting, ends},
        {"the window shows again: the same count", WindowShown{.now = 600}, "", Phase::reconnecting, ends},
        {"a resume asked for does not stop it", ResumeAnswered{.success = true}, "refreshTeachers", Phase::reconnecting, ends},
        {"half an hour in", tick(1900), "pauseTime(00:30:00)", Phase::reconnecting, ends},
        {"used up: the host's client ends the live", tick(ends + 1),
         "stopLive(pauseAllowanceUsedUp)", Phase::reconnecting, std::nullopt},
        {"the stop ends the attempts (none is under way)", StopRequested{.reason = StopReason::pauseAllowanceUsedUp, .host = true},
         "scheduleStopStep hideBanner", Phase::stoppingPaused, std::nullopt},
        {"the stop is told", due(ends + 2, StopReason::pauseAllowanceUsedUp),
         "runStopSteps reloadPanel sendStop finishStop", Phase::ended, std::nullopt},
        {"an attempt armed before does nothing", ReconnectDue{.attempt = 3}, "", Phase::ended, std::nullopt},
    };
    walk(s, steps, [&](const Step &row) {
        EXPECT_STREQ(phaseName(s.phase), phaseName(row.phase));
        EXPECT_EQ(s.pauseEndsAt, row.endsAt);
    });
    EXPECT_EQ(liveStatus(s), LiveStatus::stop);
    EXPECT_EQ(controlStatus(s), ControlStatus::stoped);
}

// A pause, then the window's close before the pause's later steps: each stop's steps run in
// turn, the phase says a stop is under way until the first of them, and a new start makes the
// steps still to come stale.
TEST(LiveSessionCore, OverlappingStopsEachRunTheirSteps)
{
    struct Step {
        const char *name;
        Event event;
        const char *effects;
        Phase phase;
        LiveStatus status;
    };
    auto due = [](StopReason reason, quint64 attempt = 3) { return StopStepDue{.attempt = attempt, .reason = reason, .now = 60}; };
    const QList<std::pair<const char *, QList<Step>>> runs{
        {"a pause, then the host closes the window",
         {
             {"the pause", StopRequested{.reason = StopReason::menuPause}, "scheduleStopStep", Phase::stoppingLive, LiveStatus::start},
             {"the close", StopRequested{.reason = StopReason::windowClosedByHost}, "scheduleStopStep", Phase::stoppingLive,
              LiveStatus::start},
             {"the pause's steps; the close's are still owed", due(StopReason::menuPause),
              "runStopSteps reloadPanel sendPause stopPublisher showPause finishStop", Phase::stoppingPaused, LiveStatus::pause},
             {"the close's steps", due(StopReason::windowClosedByHost), "runStopSteps reloadPanel sendStop hidePause finishStop",
              Phase::ended, LiveStatus::stop},
         }},
        {"the outage's pause still to come, then the teacher stops",
         {
             {"the publisher is lost", PublisherFailed{.now = 50}, "pauseForOutage scheduleStopStep refreshTeachers(abnormal 1, asks 0 again) showBanner", Phase::losing,
              LiveStatus::start},
             {"the stop ends the attempts, the pause still comes", StopRequested{.reason = StopReason::menuStop},
              "scheduleStopStep hideBanner", Phase::stoppingLive, LiveStatus::start},
             {"the outage's pause, with its card; the stop's steps are still owed", due(StopReason::publisherLost),
              "runStopSteps reloadPanel sendPause showPause finishStop", Phase::stoppingPaused, LiveStatus::pause},
             {"the stop's steps", due(StopReason::menuStop), "runStopSteps reloadPanel sendStop hidePause finishStop", Phase::ended,
              LiveStatus::stop},
         }},
        {"a stop, then a new start",
         {
             {"the stop", StopRequested{.reason = StopReason::menuStop}, "scheduleStopStep", Phase::stoppingLive, LiveStatus::start},
             // (The live's publication stops until the service takes the new start.)
             {"the start", TeacherStarts{.now = 55}, "startCountdown readCourse(try 0) stopPublisher", Phase::starting, LiveStatus::none},
             {"the stop's step is stale", due(StopReason::menuStop), "", Phase::starting, LiveStatus::none},
         }},
    };
    for (const auto &[runName, steps] : runs) {
        SCOPED_TRACE(runName);
        State s = live(idleAt(3));
        walk(s, steps, [&](const Step &row) {
            EXPECT_STREQ(phaseName(s.phase), phaseName(row.phase));
            EXPECT_EQ(int(liveStatus(s)), int(row.status));
        });
    }
}

// Short sequences after which the window and the service used to disagree: each ends with the
// phase the window must show and the effects of every step (steps apart by " | ").
TEST(LiveSessionCore, SequencesEndWithTheWindowAndTheServiceAgreeing)
{
    struct Row {
        const char *name;
        State before;
        QList<Event> events;
        Phase phase;
        const char *effects;
    };
    const MenuChosen continueChosen{.item = MenuItem::continous, .host = true, .ownListed = true, .ownActStatus = ActStatus::living};
    const MenuChosen pauseChosen{.item = MenuItem::pause, .host = true, .ownListed = true, .ownActStatus = ActStatus::living};
    auto read = [](quint64 attempt, LiveStatus status, bool connecting = true) {
        return CourseRead{.attempt = attempt, .found = true, .serviceStatus = status, .connecting = connecting};
    };
    auto taken = [](quint64 attempt, bool success, bool connecting = true) {
        return StartAnswered{.attempt = attempt, .success = success, .connecting = connecting, .now = 104};
    };
    auto startFailed = [](quint64 attempt, bool neverTaken) {
        return StopStepDue{.attempt = attempt, .reason = StopReason::startFailed, .neverTaken = neverTaken, .now = 106};
    };
    const StopRequested failed{.reason = StopReason::startFailed, .ownListed = true, .host = true};
    const RoomCommand othersPause{.status = LiveStatus::pause, .now = 105, .senderListed = true};
    const State outage = with(paused(reconnecting(3, 2)), [](State &s) { s.pauseEndsAt = 3700; });
    const State pausedWithPauseOut = with(paused(idleAt(3)), [](State &s) { s.sender.unanswered = LiveStatus::pause; });
    const RoomCommand othersStart{.status = LiveStatus::start, .now = 102, .senderListed = true};
    const QList<Row> rows{
        {"a continue from a menu offered before the live came back does nothing",
         outage,
         {PublisherStarted{.now = 100}, ResumedStartTaken{.attempt = 3}, continueChosen, TeacherStarts{.now = 102}},
         Phase::live,
         "resume setBadge(0) goLive refreshTeachers sendStart hideBanner | markLiving | "
         "ignored(menu item no longer offered) | "},
        {"a resumed start taken after another teacher's pause was heard is paused with the service and offered back",
         outage,
         {PublisherStarted{.now = 100}, othersPause, ResumedStartTaken{.attempt = 3, .now = 106}},
         Phase::paused,
         "resume setBadge(0) goLive refreshTeachers sendStart hideBanner | "
         "setActStatus(sender 0) stopPublisher showPause | markLiving sendPause showPause"},
        {"a room read whose exact word is a pause, in a window that shows no live, shows the pause",
         with(idleAt(3),
              [](State &s) {
                  s.room.known = false;
                  s.sender.reads.out = true;
              }),
         {RoomRead{.found = true, .status = LiveStatus::pause, .now = 105}},
         Phase::paused,
         "showPause"},
        {"a start begun over another teacher's live that a room read finds gone, then given up, shows no live",
         with(idleAt(3),
              [](State &s) {
                  showsLiveElsewhere(s);
                  s.room = {false, LiveStatus::start, Whose::other};
                  s.sender.reads.out = true;
              }),
         {TeacherStarts{.now = 100}, RoomRead{.found = true, .status = LiveStatus::none, .now = 101},
          CourseRead{.attempt = 4, .found = false, .connecting = true}, failed, startFailed(4, true)},
         Phase::idle,
         "startCountdown readCourse(try 0) stopLiveClock |  | failStart(获取课程状态错误，请检查网络是否正常。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps reloadPanel finishStop"},
        {"a start begun over another teacher's live that a room read finds paused, then given up, shows the pause",
         with(idleAt(3),
              [](State &s) {
                  showsLiveElsewhere(s);
                  s.room = {false, LiveStatus::start, Whose::other};
                  s.sender.reads.out = true;
              }),
         {TeacherStarts{.now = 100}, RoomRead{.found = true, .status = LiveStatus::pause, .now = 101},
          CourseRead{.attempt = 4, .found = false, .connecting = true}, failed, startFailed(4, true)},
         Phase::paused,
         "startCountdown readCourse(try 0) stopLiveClock |  | failStart(获取课程状态错误，请检查网络是否正常。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps reloadPanel showPause finishStop"},
        {"an earlier start taken after another teacher's stop, while a resume's failure is to come, is paused by that failure",
         paused(idleAt(3)),
         {TeacherStarts{.now = 100}, CourseRead{.attempt = 4, .found = false, .connecting = true}, failed,
          RoomCommand{.status = LiveStatus::stop, .now = 102, .senderListed = true}, taken(3, true, false), startFailed(4, false)},
         Phase::paused,
         "startCountdown readCourse(try 0) | failStart(获取课程状态错误，请检查网络是否正常。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep refreshTeachers | "
         "setActStatus(sender 0) clearCards |  | runStopSteps reloadPanel sendPause showPause finishStop"},
        {"a resume the service took, overtaken by another teacher's start lost in a cut, is over once a read finds their live",
         paused(idleAt(3)),
         {TeacherStarts{.now = 100}, read(4, LiveStatus::none), taken(4, true), ConnectionClosed{}, ConnectionOpened{},
          RoomRead{.found = true, .status = LiveStatus::start, .now = 110, .listRead = true, .othersLiving = true, .host = true},
          PublisherStarted{.now = 111}, PushLiveDue{.now = 111, .publisher = Publisher::start}},
         Phase::liveElsewhere,
         "startCountdown readCourse(try 0) | sendStartCommand | markLiving publishForStart |  | refreshTeachers readRoom(try 0) | "
         "clearCards stopPublisher liveClock | stopPublisher | stopCountdown"},
        {"a pause from a menu offered while paused does nothing",
         paused(idleAt(3)),
         {pauseChosen},
         Phase::paused,
         "ignored(menu item no longer offered)"},
        {"a start that finds the room live elsewhere leaves the window showing that live",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(4, LiveStatus::start), failed, startFailed(4, true)},
         Phase::liveElsewhere,
         "startCountdown readCourse(try 0) | failStart(直播失败：该课程可能正在被人直播，请联系管理员。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps reloadPanel liveClock finishStop"},
        {"a teacher list during a resume keeps it, and its publisher",
         State(),
         {CourseOpened{.status = LiveStatus::pause, .now = 100, .liveTime = 50}, WindowShown{.now = 101, .remaining = 1800},
          TeacherStarts{.now = 102}, read(1, LiveStatus::none), taken(1, true),
          TeacherListLoaded{.publisher = Publisher::connect, .remaining = 1800, .now = 104},
          WindowShown{.now = 104.5, .remaining = 1800}, PublisherStarted{.now = 105},
          PushLiveDue{.now = 106, .publisher = Publisher::start}},
         Phase::live,
         " | showPause | startCountdown readCourse(try 0) hidePause | sendStartCommand | "
         "markLiving publishForStart |  |  | tryPushLive | stopCountdown setBadge(0) goLive refreshTeachers"},
        {"a continue during an outage stops its publisher: a stray one before the course read counts for nothing",
         outage,
         {TeacherStarts{.now = 100}, PublisherStarted{.now = 101}, PushLiveDue{.now = 101, .publisher = Publisher::start},
          read(4, LiveStatus::none), taken(4, true), PublisherStarted{.now = 105},
          PushLiveDue{.now = 105, .publisher = Publisher::start}},
         Phase::live,
         "startCountdown readCourse(try 0) hideBanner | stopPublisher |  | sendStartCommand | "
         "markLiving publishForStart | tryPushLive | stopCountdown setBadge(0) goLive refreshTeachers"},
        {"a continue during an outage: a stray publisher before the start's answer counts for nothing",
         outage,
         {TeacherStarts{.now = 100}, read(4, LiveStatus::none), PublisherStarted{.now = 101},
          PushLiveDue{.now = 101, .publisher = Publisher::start}, taken(4, true), PublisherStarted{.now = 105},
          PushLiveDue{.now = 105, .publisher = Publisher::start}},
         Phase::live,
         "startCountdown readCourse(try 0) hideBanner | sendStartCommand | stopPublisher |  | "
         "markLiving publishForStart | tryPushLive | stopCountdown setBadge(0) goLive refreshTeachers"},
        {"a start taken once its live runs fails nothing",
         with(live(idleAt(3)), [](State &s) { s.startKnown = true; }),
         {taken(3, true, false)},
         Phase::live,
         ""},
        {"the window closes while the outage's pause is to come: the pause goes out at once",
         live(idleAt(3)),
         {PublisherFailed{.now = 100, .ownListed = true, .host = true}, Teardown{}},
         Phase::closed,
         "stageAct(4 to own) setActStatus(own 0) pauseForOutage scheduleStopStep refreshTeachers(abnormal 1, asks 0 again) showBanner | "
         "sendPause handOn"},
        {"the window closes while a stop is to come: the stop goes out at once",
         live(idleAt(3)),
         {StopRequested{.reason = StopReason::menuPause}, StopRequested{.reason = StopReason::menuStop}, Teardown{}},
         Phase::closed,
         "scheduleStopStep | scheduleStopStep | sendStop handOn"},
        {"the window closes while a start that was never taken is given up: nothing to tell",
         starting(3),
         {read(3, LiveStatus::start), failed, Teardown{}},
         Phase::closed,
         "failStart(直播失败：该课程可能正在被人直播，请联系管理员。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "},
        {"another teacher's pause stops this window's publisher",
         live(idleAt(3)),
         {othersPause},
         Phase::paused,
         "setActStatus(sender 0) stopPublisher showPause"},
        {"another teacher's pause ends an outage: no attempt publishes over it",
         outage,
         {othersPause, ReconnectDue{.attempt = 3}},
         Phase::paused,
         "setActStatus(sender 0) showPause hideBanner | "},
        {"another teacher's pause before the outage's own: the outage's pause, then no attempts",
         live(idleAt(3)),
         {PublisherFailed{.now = 100}, othersPause,
          StopStepDue{.attempt = 3, .reason = StopReason::publisherLost, .now = 106}},
         Phase::paused,
         "pauseForOutage scheduleStopStep refreshTeachers(abnormal 1, asks 0 again) showBanner | "
         "setActStatus(sender 0) showPause hideBanner | runStopSteps reloadPanel sendPause showPause finishStop"},
        {"a start whose answer failed reads the room again: a live that runs is paused with the service",
         starting(3),
         {read(3, LiveStatus::none), taken(3, false), failed, startFailed(3, true),
          CourseRead{.attempt = 3, .found = true, .serviceStatus = LiveStatus::start, .now = 107}},
         Phase::paused,
         "sendStartCommand | failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps readCourse(try 0) reloadPanel finishStop | sendPause showPause"},
        {"a start whose answer failed reads the room again: a free room leaves the window as before the start",
         starting(3),
         {read(3, LiveStatus::none), taken(3, false), failed, startFailed(3, true),
          CourseRead{.attempt = 3, .found = true, .serviceStatus = LiveStatus::none, .now = 107}},
         Phase::idle,
         "sendStartCommand | failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps readCourse(try 0) reloadPanel finishStop | "},
        {"a failed answer that comes after the start was given up reads the room again",
         starting(3),
         {read(3, LiveStatus::none), CountdownTick{.now = 100, .publisher = Publisher::connect}, failed, startFailed(3, true),
          taken(3, false, false)},
         Phase::idle,
         "sendStartCommand | countdownText(..) failStart(启动直播失败。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps reloadPanel finishStop | readCourse(try 0)"},
        {"a course read that fails after another teacher started acts on nothing",
         starting(3),
         {RoomCommand{.status = LiveStatus::start, .now = 101, .senderListed = true}, CourseRead{.attempt = 3, .found = false}},
         Phase::liveElsewhere,
         "setActStatus(sender 2) clearCards liveClock | "},
        {"a start taken after another teacher stopped the room is stopped again",
         starting(3),
         {read(3, LiveStatus::none), RoomCommand{.status = LiveStatus::stop, .now = 102, .senderListed = true}, taken(3, true, false)},
         Phase::ended,
         "sendStartCommand | setActStatus(sender 0) clearCards | sendStop"},
        {"a start taken after its start failed is paused by the failure's stop",
         starting(3),
         {read(3, LiveStatus::none), CountdownTick{.now = 100, .publisher = Publisher::connect}, failed, taken(3, true, false),
          startFailed(3, true)},
         Phase::paused,
         "sendStartCommand | countdownText(..) failStart(启动直播失败。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers |  | "
         "runStopSteps reloadPanel sendPause showPause finishStop"},
        {"a stop of this window's that the service took last stands over the live a start gave up to",
         with(idleAt(3), showsLiveElsewhere),
         {TeacherStarts{.now = 100}, read(4, LiveStatus::start), failed,
          LiveStatusSet{.status = LiveStatus::stop, .now = 105, .ownCommand = true}, startFailed(4, true)},
         Phase::ended,
         "startCountdown readCourse(try 0) stopLiveClock | failStart(直播失败：该课程可能正在被人直播，请联系管理员。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers |  | "
         "runStopSteps reloadPanel finishStop"},
        {"a stop asked for while a given-up start's steps are to come is not told over the live another teacher started meanwhile",
         starting(3),
         {read(3, LiveStatus::start), failed, RoomCommand{.status = LiveStatus::start, .now = 102, .senderListed = true},
          StopRequested{.reason = StopReason::menuStop, .ownListed = true, .host = true}, startFailed(3, true), Teardown{}},
         Phase::closed,
         "failStart(直播失败：该课程可能正在被人直播，请联系管理员。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "setActStatus(sender 2) clearCards | stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel finishStop | "},
        {"a start asked for twice keeps the first and its command",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(4, LiveStatus::none), TeacherStarts{.now = 101}, taken(4, true)},
         Phase::starting,
         "startCountdown readCourse(try 0) | sendStartCommand |  | markLiving publishForStart"},
        {"a start over another teacher's live given up before the room was read shows that live again",
         with(idleAt(3),
              [](State &s) {
                  showsLiveElsewhere(s);
                  s.room = {true, LiveStatus::start, Whose::other};
              }),
         {TeacherStarts{.now = 100}, CourseRead{.attempt = 4, .found = false, .connecting = true}, failed, startFailed(4, true)},
         Phase::liveElsewhere,
         "startCountdown readCourse(try 0) stopLiveClock | failStart(获取课程状态错误，请检查网络是否正常。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps reloadPanel liveClock finishStop"},
        {"a stop owed when a start began is owed again when the start is never taken",
         told(with(idleAt(3), [](State &s) { s.phase = Phase::ended; }), LiveStatus::stop),
         {TeacherStarts{.now = 100}, read(4, LiveStatus::none), taken(4, false), failed, startFailed(4, true)},
         Phase::ended,
         "startCountdown readCourse(try 0) | sendStartCommand | failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps readCourse(try 0) reloadPanel sendStop finishStop"},
        {"a pause of this window's taken during a start stands when the start is never taken",
         starting(3),
         {read(3, LiveStatus::none), LiveStatusSet{.status = LiveStatus::pause, .now = 102, .ownCommand = true}, taken(3, false),
          failed, startFailed(3, true)},
         Phase::paused,
         "sendStartCommand |  | failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps readCourse(try 0) reloadPanel showPause finishStop"},
        {"a failed answer of an earlier start has the room told again what the window shows",
         paused(idleAt(3)),
         {taken(2, false, false)},
         Phase::paused,
         "sendPause"},
        {"the window closes while its given-up start's command is unanswered: a stop follows the command",
         starting(3),
         {read(3, LiveStatus::none), CountdownTick{.now = 100, .publisher = Publisher::connect}, failed, startFailed(3, true),
          Teardown{}},
         Phase::closed,
         "sendStartCommand | countdownText(..) failStart(启动直播失败。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps reloadPanel finishStop | sendStop handOn"},
        {"a pause whose answer a never-taken resume replaced, with another's live heard since: a room read whose exact word "
         "is the pause holds it",
         pausedWithPauseOut,
         {TeacherStarts{.now = 100}, read(4, LiveStatus::none), othersStart, taken(4, false, false),
          RoomRead{.found = true, .status = LiveStatus::pause, .now = 105}},
         Phase::paused,
         "startCountdown readCourse(try 0) | sendStartCommand | setActStatus(sender 2) clearCards liveClock | "
         "readRoom(try 0) | stopLiveClock showPause"},
        {"a pause whose answer a never-taken resume replaced, with another's live heard since: a room read with a live running holds that live",
         pausedWithPauseOut,
         {TeacherStarts{.now = 100}, read(4, LiveStatus::none), othersStart, taken(4, false, false),
          RoomRead{.found = true, .status = LiveStatus::start, .now = 105}},
         Phase::liveElsewhere,
         "startCountdown readCourse(try 0) | sendStartCommand | setActStatus(sender 2) clearCards liveClock | "
         "readRoom(try 0) | "},
        {"a stop of this window's taken during a start begun over another's live stands when the start is never taken",
         with(idleAt(3), showsLiveElsewhere),
         {TeacherStarts{.now = 100}, LiveStatusSet{.status = LiveStatus::stop, .now = 102, .ownCommand = true},
          CourseRead{.attempt = 4, .found = false, .connecting = true}, failed, startFailed(4, true)},
         Phase::ended,
         "startCountdown readCourse(try 0) stopLiveClock |  | failStart(获取课程状态错误，请检查网络是否正常。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps reloadPanel finishStop"},
        {"a start begun while one whose answer failed is given up goes on with the live the room runs",
         starting(3),
         {read(3, LiveStatus::none), taken(3, false), failed, TeacherStarts{.now = 105}, read(4, LiveStatus::start)},
         Phase::starting,
         "sendStartCommand | failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "startCountdown readCourse(try 0) | sendStartCommand"},
        {"a start whose answer failed, its room read during a stop's steps, is read again after them",
         with(paused(idleAt(3)), [](State &s) { s.startUnsettled = true; }),
         {StopRequested{.reason = StopReason::pauseAllowanceUsedUp, .host = true}, read(3, LiveStatus::none, false),
          StopStepDue{.attempt = 3, .reason = StopReason::pauseAllowanceUsedUp, .now = 106}},
         Phase::ended,
         "scheduleStopStep |  | runStopSteps reloadPanel sendStop finishStop readCourse(try 0)"},
        {"a start whose answer failed, its room unreadable, is settled by a stop",
         with(idleAt(3), [](State &s) { s.startUnsettled = true; }),
         {CourseRead{.attempt = 3, .found = false}},
         Phase::ended,
         "sendStop"},
        {"a pause whose answer a never-taken resume replaced: a room that cannot be read is read again",
         pausedWithPauseOut,
         {TeacherStarts{.now = 100}, read(4, LiveStatus::none), othersStart, taken(4, false, false),
          RoomRead{.found = false, .now = 105}, RoomReadDue{},
          RoomRead{.found = true, .status = LiveStatus::pause, .now = 106}},
         Phase::paused,
         "startCountdown readCourse(try 0) | sendStartCommand | setActStatus(sender 2) clearCards liveClock | "
         "readRoom(try 0) | scheduleRoomRead(try 1) | readRoom(try 1) | stopLiveClock showPause"},
        {"an earlier start taken while a later one's failure is to come is paused by that failure",
         starting(3),
         {read(3, LiveStatus::none), RoomCommand{.status = LiveStatus::stop, .now = 101, .senderListed = true},
          TeacherStarts{.now = 102}, CourseRead{.attempt = 4, .found = false, .connecting = true}, failed, taken(3, true, false),
          startFailed(4, true)},
         Phase::paused,
         "sendStartCommand | setActStatus(sender 0) clearCards | startCountdown readCourse(try 0) | "
         "failStart(获取课程状态错误，请检查网络是否正常。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers |  | "
         "runStopSteps reloadPanel sendPause showPause finishStop"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        State s = row.before;
        EXPECT_EQ(sequenceText(s, row.events).toStdString(), std::string(row.effects));
        EXPECT_STREQ(phaseName(s.phase), phaseName(row.phase));
    }
}

TEST(LiveSessionCore, PublishingKeepsTheDisplayAwakeAndCountsWholeSeconds)
{
    State s = live(idleAt(3));
    auto published = [](double now, double duration, Publisher publisher = Publisher::start) {
        return Published{.publisher = publisher, .duration = duration, .now = now};
    };
    const QList<std::pair<Published, const char *>> steps{
        {published(1000, 0.4), "keepAwake"},
        {published(1010, 1.2), "publishedFor(1.2)"},
        {published(1029.9, 1.9), ""},
        {published(1030, 30.2), "keepAwake publishedFor(30.2)"},
        {published(1070, 70, Publisher::connect), ""},
        {published(1070, 70), "keepAwake publishedFor(70)"},
    };
    for (const auto &[event, effects] : steps) {
        const Result r = step(s, event);
        s = r.state;
        EXPECT_EQ(effectsText(r.effects).toStdString(), std::string(effects)) << event.now;
    }
}

// The room's stream that the pushes are about: set by its start, forgotten by this client's
// next start and by a stop, kept across an abnormal stop.
TEST(LiveSessionCore, TheCurrentStream)
{
    auto started = [](const char *sequence) {
        return StreamStarted{.sequence = sequence ? std::optional<QString>(QString::fromLatin1(sequence)) : std::nullopt};
    };
    State s = step(idleAt(3), started("s1")).state;
    EXPECT_TRUE(s.hasStream);
    EXPECT_EQ(s.streamSequence, QStringLiteral("s1"));
    s = step(s, started(nullptr)).state;
    EXPECT_TRUE(s.hasStream);
    EXPECT_FALSE(s.streamSequence);
    s = step(s, TeacherStarts{}).state;
    EXPECT_FALSE(s.hasStream);

    s = step(with(stopping(3), [](State &x) { x.abnormal = Abnormal::network; }), started("s2")).state;
    const StopStepDue due{.attempt = 3, .reason = StopReason::startFailed};
    EXPECT_EQ(step(s, due).state.streamSequence, QStringLiteral("s2"));
    s.abnormal = Abnormal::none;
    EXPECT_FALSE(step(s, due).state.hasStream);
}

} // namespace

namespace {

// What a stop, a failed start or a lost publisher tells the co-teachers about this teacher's stage.
TEST(LiveSessionCore, LeavingTheStage)
{
    struct Case {
        const char *name;
        EventKind kind;
        StopReason reason;
        bool host, listed;
        ActStatus ownActStatus;
        const char *stage; // the effects before the stop's own
    };
    const QList<Case> cases{
        {"the host stops: the own stage ends", EventKind::stopRequested, StopReason::menuStop, true, true, ActStatus::living,
         "stageAct(4 to own) setActStatus(own 0)"},
        {"the host's start fails", EventKind::stopRequested, StopReason::startFailed, true, true, ActStatus::invite,
         "stageAct(4 to own) setActStatus(own 0)"},
        {"a co-teacher's start fails on the stage: the host hears the finish", EventKind::stopRequested,
         StopReason::startFailed, false, true, ActStatus::living, "stageAct(4 to host) setActStatus(own 0)"},
        {"a co-teacher's start from an invitation fails: the host hears the refusal", EventKind::stopRequested,
         StopReason::startFailed, false, true, ActStatus::invite, "stageAct(2 to host) setActStatus(own 0)"},
        {"a co-teacher's stage ended by the host: nothing told back", EventKind::stopRequested, StopReason::stageEnded,
         false, true, ActStatus::living, "setActStatus(own 0)"},
        {"not in the list: nothing", EventKind::stopRequested, StopReason::menuStop, true, false, ActStatus::none, ""},
        {"the host's publisher is lost", EventKind::publisherFailed, StopReason::menuPause, true, true, ActStatus::living,
         "stageAct(4 to own) setActStatus(own 0)"},
        {"a co-teacher's publisher is lost", EventKind::publisherFailed, StopReason::menuPause, false, true, ActStatus::living,
         "setActStatus(own 0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Event e = c.kind == EventKind::stopRequested
                            ? Event(StopRequested{.reason = c.reason, .ownListed = c.listed, .host = c.host, .ownActStatus = c.ownActStatus})
                            : Event(PublisherFailed{.ownListed = c.listed, .host = c.host, .ownActStatus = c.ownActStatus});
        const QString effects = effectsText(step(live(idleAt(3)), e).effects);
        const QString stage = QString::fromLatin1(c.stage);
        EXPECT_TRUE(stage.isEmpty() ? !effects.contains(QLatin1String("stageAct")) && !effects.contains(QLatin1String("setActStatus"))
                                    : effects.startsWith(stage + QLatin1Char(' ')))
            << qPrintable(effects);
    }
}

} // namespace

namespace {

// An outage's publish attempt is under way when the room's live changes by someone else's word
// (or the allowance ends the outage): the attempt stops, and a publisher that starts or fails
// afterwards in a phase that asked for none is stopped or let be, with nothing told to the
// service. Only a pause leaves the outage as it was. A late answer to an abandoned start's
// command acts on nothing.
TEST(LiveSessionCore, APublisherNobodyAskedForIsStopped)
{
    struct Step {
        const char *name;
        Event event;
        const char *effects;
        const char *phase;
    };
    const Event attemptDue = ReconnectDue{.attempt = 3};
    const Event started = PublisherStarted{.now = 200};
    const Event failed = PublisherFailed{.now = 200, .host = true};
    const Event countsAsLive = PushLiveDue{.now = 201, .publisher = Publisher::start};
    const QList<std::pair<const char *, QList<Step>>> runs{
        {"another teacher's stop, then the publisher starts",
         {
             {"an attempt", attemptDue, "publish", "reconnecting"},
             {"the stop", command(LiveStatus::stop, true), "setActStatus(sender 0) clearCards stopPublisher hideBanner",
              "ended"},
             {"the attempt's publisher starts", started, "stopPublisher", "ended"},
             {"it would count as live (it was stopped)", countsAsLive, "stopCountdown", "ended"},
         }},
        {"another teacher's stop, then the publisher fails",
         {
             {"an attempt", attemptDue, "publish", "reconnecting"},
             {"the stop", command(LiveStatus::stop, true), "setActStatus(sender 0) clearCards stopPublisher hideBanner",
              "ended"},
             {"the attempt's publisher fails", failed, "", "ended"},
         }},
        {"another teacher's start, then the publisher starts",
         {
             {"an attempt", attemptDue, "publish", "reconnecting"},
             {"the start", command(LiveStatus::start, true), "setActStatus(own 0) setActStatus(sender 2) clearCards stopPublisher liveClock hideBanner",
              "liveElsewhere"},
             {"the attempt's publisher starts", started, "stopPublisher", "liveElsewhere"},
             {"it would count as live (it was stopped)", countsAsLive, "stopCountdown", "liveElsewhere"},
         }},
        {"another teacher's start, then the publisher fails",
         {
             {"an attempt", attemptDue, "publish", "reconnecting"},
             {"the start", command(LiveStatus::start, true), "setActStatus(own 0) setActStatus(sender 2) clearCards stopPublisher liveClock hideBanner",
              "liveElsewhere"},
             {"the attempt's publisher fails: no outage of their live", failed, "", "liveElsewhere"},
         }},
        {"a pause pushed ends the outage: the attempt's publisher that starts is stopped",
         {
             {"an attempt", attemptDue, "publish", "reconnecting"},
             {"the pause", command(LiveStatus::pause, true), "setActStatus(sender 0) stopPublisher showPause hideBanner",
              "paused"},
             {"the attempt's publisher starts", started, "stopPublisher", "paused"},
         }},
        {"a pause pushed ends the outage: no attempt follows one that fails",
         {
             {"an attempt", attemptDue, "publish", "reconnecting"},
             {"the pause", command(LiveStatus::pause, true), "setActStatus(sender 0) stopPublisher showPause hideBanner",
              "paused"},
             {"the attempt fails", failed, "", "paused"},
         }},
        {"the allowance runs out during an attempt",
         {
             {"an attempt", attemptDue, "publish", "reconnecting"},
             {"used up", PauseClockTick{.now = 5000, .host = true}, "stopLive(pauseAllowanceUsedUp)", "reconnecting"},
             {"the stop", StopRequested{.reason = StopReason::pauseAllowanceUsedUp, .host = true}, "scheduleStopStep stopPublisher hideBanner",
              "stoppingPaused"},
             {"the attempt's publisher starts", started, "stopPublisher", "stoppingPaused"},
             {"the stop is told", StopStepDue{.attempt = 3, .reason = StopReason::pauseAllowanceUsedUp, .now = 5001},
              "runStopSteps reloadPanel sendStop finishStop", "ended"},
         }},
        {"a start abandoned for another: its late answer acts on nothing",
         {
             {"a new start", TeacherStarts{.now = 300}, "startCountdown readCourse(try 0) hideBanner", "resuming"},
             {"the abandoned start's answer", StartAnswered{.attempt = 3, .success = true, .connecting = true, .now = 301}, "",
              "resuming"},
             {"the refusal of the abandoned start", StartAnswered{.attempt = 3, .success = false, .connecting = true, .now = 301}, "",
              "resuming"},
             {"the new start's answer", StartAnswered{.attempt = 4, .success = true, .connecting = true, .now = 302},
              "markLiving publishForStart", "resuming"},
         }},
    };
    for (const auto &[runName, steps] : runs) {
        SCOPED_TRACE(runName);
        // An outage whose pause was told 100 s ago: the session publishes again by itself.
        State s = pauseCounting(paused(reconnecting(3, 2)), 100);
        walk(s, steps, [&](const Step &row) { EXPECT_STREQ(phaseName(s.phase), row.phase); });
    }
}

// What the teacher asked for against what the service confirmed: a pause or stop whose outcome
// is lost is held, the room is read, and the command is told again until the service has it or
// the room turns out not to run this teacher's live; another teacher's live is never paused or
// stopped; a live of this teacher's that nothing publishes is paused and offered back.
TEST(LiveSessionCore, APauseOrStopIsHeldUntilTheServiceHasIt)
{
    struct Row {
        const char *name;
        State before;
        QList<Event> events;
        Phase phase;
        std::optional<LiveStatus> unconfirmed; // what the window still says is not confirmed
        const char *effects;
    };
    const StopRequested menuStop{.reason = StopReason::menuStop, .ownListed = true, .host = true};
    const StopRequested menuPause{.reason = StopReason::menuPause, .ownListed = true, .host = true};
    auto stepOf = [](StopReason reason) { return StopStepDue{.attempt = 3, .reason = reason, .now = 101}; };
    // The stop (or pause) is the teacher's ask 1, told as ask 2.
    const CommandUnanswered stopLost{.seq = 2, .command = LiveStatus::stop};
    const CommandUnanswered pauseLost{.seq = 2, .command = LiveStatus::pause};
    auto roomRead = [](std::optional<LiveStatus> status) {
        return RoomRead{.found = status.has_value(), .status = status.value_or(LiveStatus::none), .now = 110};
    };
    const LiveStatusSet stopTaken{.status = LiveStatus::stop, .now = 120, .ownCommand = true};
    const LiveStatusSet pauseTaken{.status = LiveStatus::pause, .now = 120, .ownCommand = true};
    const RoomCommand othersStart{.status = LiveStatus::start, .now = 105, .senderListed = true};
    // (The service took the start of the live this window publishes.)
    const State publishing = with(live(idleAt(3)), [](State &s) { s.room = {true, LiveStatus::start, Whose::own}; });
    const State pausedByMe = with(paused(idleAt(3)), [](State &s) { s.room = {true, LiveStatus::pause, Whose::own}; });
    const TeacherListLoaded listWithOthersLiving{.now = 104, .othersLiving = true};
    const QList<Row> rows{
        {"a stop whose answer never came is told again while the live still runs, until it is taken",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), stopLost, roomRead(LiveStatus::start), stopTaken},
         Phase::ended,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendStop stopPublisher finishStop | readRoom(try 0) | sendStop | "},
        {"a stop still with the sender when another teacher's start is heard is withdrawn (told again, it would stop their "
         "live), and the room read for whether the one on its way was taken",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), othersStart},
         Phase::liveElsewhere,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendStop stopPublisher finishStop | "
         "setActStatus(sender 2) clearCards withdrawCommand readRoom(try 0) liveClock"},
        {"a stop on its way when a list and then a push say another teacher's live runs is read for: the stop may have "
         "reached the service after their start",
         with(publishing,
              [](State &s) {
                  // A read failed lately: the next one waits.
                  s.sender.reads.failures = 1;
                  s.sender.reads.failedAt = 100;
              }),
         {menuStop, stepOf(StopReason::menuStop), listWithOthersLiving, stopLost, othersStart, RoomReadDue{},
          roomRead(LiveStatus::stop)},
         Phase::ended,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendStop stopPublisher finishStop | "
         "withdrawCommand scheduleRoomRead(try 1) |  | setActStatus(sender 2) clearCards liveClock | "
         "readRoom(try 1) | stopLiveClock"},
        {"a start given up for a refused microphone leaves the unconfirmed stop shown over the pause the room last confirmed",
         pausedByMe,
         {menuStop, stepOf(StopReason::menuStop),
          StopRequested{.reason = StopReason::microphoneRefused, .ownListed = true, .host = true},
          stepOf(StopReason::microphoneRefused)},
         Phase::idle,
         LiveStatus::stop,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | runStopSteps reloadPanel sendStop finishStop | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | runStopSteps reloadPanel finishStop"},
        {"a list that has this teacher living, come while the room is read after a reopening over another teacher's "
         "live, pauses nothing: the read says whose live runs",
         with(idleAt(3),
              [](State &s) {
                  showsLiveElsewhere(s);
                  s.room = {true, LiveStatus::start, Whose::other};
              }),
         {ConnectionOpened{}, TeacherListLoaded{.now = 104, .ownLiving = true, .host = true},
          RoomRead{.found = true, .status = LiveStatus::start, .now = 110, .listRead = true, .othersLiving = true}},
         Phase::liveElsewhere,
         std::nullopt,
         "refreshTeachers readRoom(try 0) |  | "},
        {"a list with another teacher living, come while the room is read after a reopening on a live found running, "
         "outdates the read's own list: their live is not paused and offered back as this teacher's",
         with(idleAt(3),
              [](State &s) {
                  showsLiveElsewhere(s);
                  s.room = {true, LiveStatus::start, Whose::nobody};
              }),
         {ConnectionOpened{}, TeacherListLoaded{.now = 104, .othersLiving = true},
          RoomRead{.found = true, .status = LiveStatus::start, .now = 110, .listRead = true, .ownLiving = true, .host = true}},
         Phase::liveElsewhere,
         std::nullopt,
         "refreshTeachers readRoom(try 0) |  | readRoom(try 0)"},
        {"a stop on its way when another teacher's start is heard is still read for once their pause came, whatever a "
         "list said meanwhile: the service may have taken it after their pause",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), StopRequested{.reason = StopReason::microphoneRefused, .ownListed = true, .host = true},
          othersStart, stopLost, listWithOthersLiving, RoomCommand{.status = LiveStatus::pause, .now = 106, .senderListed = true},
          stepOf(StopReason::microphoneRefused), RoomReadDue{}},
         Phase::paused,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | runStopSteps reloadPanel sendStop stopPublisher finishStop | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | setActStatus(sender 2) clearCards withdrawCommand readRoom(try 0) | "
         " |  | setActStatus(sender 0) showPause | runStopSteps reloadPanel finishStop | readRoom(try 0)"},
        {"a pause lost in a cut, over a live that outlasted another teacher's stop heard meanwhile, is shown and told again",
         publishing,
         {menuPause, stepOf(StopReason::menuPause), RoomCommand{.status = LiveStatus::stop, .now = 102, .senderListed = true},
          ConnectionClosed{}, pauseLost, ConnectionOpened{},
          RoomRead{.found = true, .status = LiveStatus::start, .now = 110, .listRead = true, .ownLiving = true}},
         Phase::paused,
         LiveStatus::pause,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | runStopSteps reloadPanel sendPause stopPublisher showPause finishStop | "
         "setActStatus(sender 0) clearCards hidePause | withdrawCommand |  | refreshTeachers(abnormal 0, asks 2 again) readRoom(try 0) | "
         "sendPause showPause"},
        {"a pause pushed after a list with another teacher living may be older than their live: a stop waits for a read",
         pausedByMe,
         {listWithOthersLiving, RoomCommand{.status = LiveStatus::pause, .now = 105, .fromService = true},
          menuStop, stepOf(StopReason::menuStop)},
         Phase::ended,
         LiveStatus::stop,
         " | showPause | stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel readRoom(try 0) hidePause finishStop"},
        {"while it is not confirmed the window says so",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), stopLost},
         Phase::ended,
         LiveStatus::stop,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendStop stopPublisher finishStop | readRoom(try 0)"},
        {"a room that cannot be read is read again",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), stopLost, roomRead(std::nullopt), RoomReadDue{},
          roomRead(LiveStatus::start)},
         Phase::ended,
         LiveStatus::stop,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendStop stopPublisher finishStop | readRoom(try 0) | "
         "scheduleRoomRead(try 1) | readRoom(try 1) | sendStop"},
        {"a stop is told again over a room that no longer runs (a pause is no stop)",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), stopLost, roomRead(LiveStatus::none), stopTaken},
         Phase::ended,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendStop stopPublisher finishStop | readRoom(try 0) | sendStop | "},
        {"a pause stands once the room no longer runs",
         publishing,
         {menuPause, stepOf(StopReason::menuPause), pauseLost, roomRead(LiveStatus::none)},
         Phase::paused,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendPause stopPublisher showPause finishStop | readRoom(try 0) | "},
        {"a pause is told again while the live runs",
         publishing,
         {menuPause, stepOf(StopReason::menuPause), pauseLost, roomRead(LiveStatus::start), pauseTaken},
         Phase::paused,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendPause stopPublisher showPause finishStop | readRoom(try 0) | "
         "sendPause | readRoom(try 0)"},
        {"a pause held over a room read as stopped while it was out is read for the room's exact word, which keeps the stop",
         with(paused(idleAt(3)),
              [](State &s) {
                  s.asked = {Asked::paused, 2};
                  s.sender.held = 2;
                  s.sender.unanswered = LiveStatus::pause;
                  s.room = {false, LiveStatus::pause, Whose::own};
              }),
         {roomRead(LiveStatus::stop), pauseLost, roomRead(LiveStatus::stop)},
         Phase::ended,
         std::nullopt,
         " | readRoom(try 0) | "},
        {"a pause last heard, that the window does not show, is read for its exact word after a reconnection",
         with(idleAt(3), [](State &s) { s.room = {true, LiveStatus::pause, Whose::own}; }),
         {ConnectionOpened{}, roomRead(LiveStatus::pause)},
         Phase::paused,
         std::nullopt,
         "refreshTeachers readRoom(try 0) | showPause"},
        {"a pause taken after a reconnection is read for: it may sit on a stop the window did not hear of",
         publishing,
         {menuPause, stepOf(StopReason::menuPause), ConnectionOpened{}, pauseTaken, roomRead(LiveStatus::stop)},
         Phase::ended,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendPause stopPublisher showPause finishStop | "
         "refreshTeachers(abnormal 0, asks 2 again) | readRoom(try 0) | hidePause"},
        {"a pause held across a reconnection is read for again",
         publishing,
         {menuPause, stepOf(StopReason::menuPause), pauseLost, ConnectionOpened{}, roomRead(LiveStatus::start)},
         Phase::paused,
         LiveStatus::pause,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendPause stopPublisher showPause finishStop | readRoom(try 0) | "
         "refreshTeachers(abnormal 0, asks 2 again) | sendPause"},
        {"another teacher's start overtakes a held stop: theirs runs, nothing is sent",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), stopLost, othersStart, roomRead(LiveStatus::start)},
         Phase::liveElsewhere,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendStop stopPublisher finishStop | readRoom(try 0) | "
         "setActStatus(sender 2) clearCards liveClock | "},
        {"a stop's step after another teacher started tells nothing and shows their live",
         publishing,
         {menuStop, othersStart, stepOf(StopReason::menuStop)},
         Phase::liveElsewhere,
         std::nullopt,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "setActStatus(sender 2) clearCards stopPublisher | runStopSteps reloadPanel liveClock finishStop"},
        {"the connection comes back: the room is read and the window catches up with a live it missed",
         idleAt(3),
         {ConnectionOpened{}, roomRead(LiveStatus::start)},
         Phase::liveElsewhere,
         std::nullopt,
         // (Read without its teacher list, whose live it is stays unknown: read again.)
         "refreshTeachers readRoom(try 0) | scheduleRoomRead(try 1) liveClock"},
        {"a live of this teacher's that nothing publishes is paused at the service and offered back",
         State(),
         {CourseOpened{.status = LiveStatus::start, .now = 100, .liveTime = 30},
          TeacherListLoaded{.publisher = Publisher::stop, .remaining = 1800, .now = 101, .ownLiving = true, .host = true},
          pauseTaken},
         Phase::paused,
         std::nullopt,
         "liveClock | sendPause stopLiveClock showPause | "},
        {"a resumed start refused while another teacher's live runs pauses nothing: the room is read, as what it replaced may have come after their word",
         with(live(idleAt(3)),
              [](State &s) {
                  showsLiveElsewhere(s);
                  s.room = {true, LiveStatus::start, Whose::other};
                  s.publisher = {};
              }),
         {ResumedStartRefused{.attempt = 3}},
         Phase::liveElsewhere,
         std::nullopt,
         "readRoom(try 0)"},
        {"a resumed start refused while this window publishes fails the start",
         publishing,
         {ResumedStartRefused{.attempt = 3}},
         Phase::live,
         std::nullopt,
         "failStart(启动直播间失败)"},
        {"a resumed start whose answer never came leaves the live publishing: a read finds it running",
         with(live(idleAt(3)), [](State &s) { s.room = {true, LiveStatus::pause, Whose::own}; }),
         {ResumedStartRefused{.attempt = 3, .lost = true}, roomRead(LiveStatus::start)},
         Phase::live,
         std::nullopt,
         "readRoom(try 0) | "},
        {"a resumed start whose answer never came, read as not taken, stops publishing over the room's pause",
         with(live(idleAt(3)), [](State &s) { s.room = {true, LiveStatus::pause, Whose::own}; }),
         {ResumedStartRefused{.attempt = 3, .lost = true}, roomRead(LiveStatus::pause)},
         Phase::paused,
         std::nullopt,
         "readRoom(try 0) | stopPublisher showPause"},
        {"a refused microphone leaves another teacher's live as it is",
         idleAt(3),
         {othersStart, StopRequested{.reason = StopReason::microphoneRefused, .ownListed = true, .host = true},
          stepOf(StopReason::microphoneRefused)},
         Phase::liveElsewhere,
         std::nullopt,
         "setActStatus(sender 2) clearCards liveClock | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | runStopSteps reloadPanel finishStop"},
        {"a pause asked for within a stop's steps (a refused microphone) leaves the stop standing",
         publishing,
         {StopRequested{.reason = StopReason::pauseAllowanceUsedUp, .ownListed = true, .host = true},
          StopRequested{.reason = StopReason::menuContinueMicrophoneRefused, .ownListed = true, .host = true},
          stepOf(StopReason::pauseAllowanceUsedUp), stepOf(StopReason::menuContinueMicrophoneRefused)},
         Phase::ended,
         LiveStatus::stop,
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel sendStop stopPublisher finishStop | "
         "runStopSteps reloadPanel sendStop finishStop"},
        // A list newer than the room's last word has another teacher living: the stop waits for a
        // read, which says whose live runs.
        {"a teacher list with another teacher living holds the stop: a read finds their live, nothing is told",
         pausedByMe,
         {listWithOthersLiving, menuStop, stepOf(StopReason::menuStop),
          RoomRead{.found = true, .status = LiveStatus::start, .now = 110, .listRead = true, .othersLiving = true}},
         Phase::liveElsewhere,
         std::nullopt,
         " | stageAct(4 to own) setActStatus(own 0) scheduleStopStep | "
         "runStopSteps reloadPanel readRoom(try 0) finishStop | liveClock"},
        {"a teacher list with another teacher living holds the stop: a read finds the room still paused, the stop goes",
         pausedByMe,
         {listWithOthersLiving, menuStop, stepOf(StopReason::menuStop), roomRead(LiveStatus::pause)},
         Phase::ended,
         LiveStatus::stop,
         " | stageAct(4 to own) setActStatus(own 0) scheduleStopStep | runStopSteps reloadPanel readRoom(try 0) finishStop | "
         "sendStop"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        State s = row.before;
        EXPECT_EQ(sequenceText(s, row.events).toStdString(), std::string(row.effects));
        EXPECT_STREQ(phaseName(s.phase), phaseName(row.phase));
        EXPECT_EQ(unconfirmedAsk(s), row.unconfirmed);
        // The window's close waits for what is not confirmed (or for a read of the room), and for
        // nothing else.
        EXPECT_EQ(owesTheService(s), row.unconfirmed.has_value() || s.sender.reads.out);
    }
}

} // namespace

// A start command whose answer never came may have been taken: the window keeps owing the
// service until its answer or a read of the room says whether a live of this teacher's runs.
TEST(LiveSessionCore, AStartWhoseAnswerIsUnknownIsSettledBeforeTheWindowLetsItGo)
{
    struct Row {
        const char *name;
        State before;
        QList<Event> events;
        Phase phase;
        bool owes;
        const char *effects;
    };
    auto read = [](LiveStatus status, bool connecting) {
        return CourseRead{.attempt = 4, .found = true, .serviceStatus = status, .connecting = connecting, .now = 107};
    };
    const StartAnswered unknown{.attempt = 4, .success = false, .connecting = false, .now = 104};
    const RoomCommand othersStart{.status = LiveStatus::start, .now = 102, .senderListed = true};
    const RoomCommand othersStop{.status = LiveStatus::stop, .now = 105, .senderListed = true};
    const QList<Row> rows{
        {"a start given up for another teacher's stop keeps the close waiting for its answer",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(LiveStatus::none, true), othersStop},
         Phase::ended,
         true,
         "startCountdown readCourse(try 0) | sendStartCommand | setActStatus(sender 0) clearCards"},
        {"a start lost while another teacher's live is shown: the room is read, and a live found after their stop is paused",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(LiveStatus::none, true), othersStart, unknown, othersStop,
          read(LiveStatus::start, false)},
         Phase::paused,
         true,
         "startCountdown readCourse(try 0) | sendStartCommand | setActStatus(sender 2) clearCards liveClock | "
         "readCourse(try 0) readRoom(try 0) | setActStatus(sender 0) clearCards stopLiveClock | "
         "sendPause showPause"},
        {"a start lost while another teacher's live is shown: a room read whose teacher list has this host living pauses it and offers it back",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(LiveStatus::none, true), othersStart, unknown,
          RoomRead{.found = true, .status = LiveStatus::start, .now = 106, .listRead = true, .ownLiving = true, .host = true}},
         Phase::paused,
         true,
         "startCountdown readCourse(try 0) | sendStartCommand | setActStatus(sender 2) clearCards liveClock | "
         "readCourse(try 0) readRoom(try 0) | sendPause stopLiveClock showPause"},
        {"a start lost, then another teacher's stop heard during its failure: the room is still read",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(LiveStatus::none, true),
          StartAnswered{.attempt = 4, .success = false, .connecting = true, .now = 104},
          StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true}, othersStop,
          StopStepDue{.attempt = 4, .reason = StopReason::startFailed, .neverTaken = true, .now = 106}},
         Phase::ended,
         true,
         "startCountdown readCourse(try 0) | sendStartCommand | failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "setActStatus(sender 0) clearCards | runStopSteps reloadPanel finishStop readCourse(try 0)"},
        {"a start replaced in the sender by a later one that is refused may have been taken: a read finds it running, it is the teacher's",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(LiveStatus::none, true), othersStop, TeacherStarts{.now = 106},
          CourseRead{.attempt = 5, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 107},
          StartAnswered{.attempt = 5, .success = false, .connecting = true, .now = 108, .refused = true},
          StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true},
          StopStepDue{.attempt = 5, .reason = StopReason::startFailed, .neverTaken = true, .now = 109},
          RoomRead{.found = true, .status = LiveStatus::start, .now = 110, .listRead = true, .host = true}},
         Phase::paused,
         false,
         "startCountdown readCourse(try 0) | sendStartCommand | setActStatus(sender 0) clearCards | "
         "startCountdown readCourse(try 0) | sendStartCommand | readRoom(try 0) failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps reloadPanel finishStop | showPause"},
        {"a live found while a stop of the teacher's is still on its way is left to that stop, not paused",
         with(idleAt(4),
              [](State &s) {
                  s.phase = Phase::ended;
                  s.asked = {Asked::stopped, 5};
                  s.sender.held = 5;
                  s.sender.unanswered = LiveStatus::stop;
                  s.startUnsettled = true;
              }),
         {read(LiveStatus::start, false)},
         Phase::ended,
         true,
         ""},
        {"an earlier start refused while another teacher's live is shown: the room is read for its exact word, and a live gone is ended",
         with(idleAt(4),
              [](State &s) {
                  showsLiveElsewhere(s);
                  s.room = {true, LiveStatus::start, Whose::other};
              }),
         {StartAnswered{.attempt = 3, .success = false, .connecting = false, .now = 104},
          RoomRead{.found = true, .status = LiveStatus::stop, .now = 105}},
         Phase::ended,
         false,
         "readRoom(try 0) | stopLiveClock"},
        {"a read that finds no live during a start keeps the stop heard: the failed start owes no pause over it",
         with(idleAt(3),
              [](State &s) {
                  s.phase = Phase::ended;
                  s.asked = {Asked::paused, 5};
                  s.room = {false, LiveStatus::stop, Whose::other};
                  s.sender.reads.out = true;
              }),
         {TeacherStarts{.now = 100}, RoomRead{.found = true, .status = LiveStatus::none, .now = 101},
          read(LiveStatus::none, true), StartAnswered{.attempt = 4, .success = false, .connecting = true, .now = 104},
          StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true},
          StopStepDue{.attempt = 4, .reason = StopReason::startFailed, .neverTaken = true, .now = 106}},
         Phase::idle,
         true,
         "startCountdown readCourse(try 0) |  | sendStartCommand | readRoom(try 0) failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps readCourse(try 0) reloadPanel finishStop"},
        {"a read that cannot tell a stop heard from none keeps the stop: a pause whose answer never came has nothing to pause after a start never taken",
         with(idleAt(3),
              [](State &s) {
                  s.phase = Phase::ended;
                  s.room = {false, LiveStatus::stop, Whose::other};
                  s.sender.reads.out = true;
                  s.sender.unanswered = LiveStatus::pause;
              }),
         {RoomRead{.found = true, .status = LiveStatus::none, .now = 100}, TeacherStarts{.now = 101}, read(LiveStatus::none, true),
          StartAnswered{.attempt = 4, .success = false, .connecting = true, .now = 104},
          StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true},
          StopStepDue{.attempt = 4, .reason = StopReason::startFailed, .neverTaken = true, .now = 106}},
         Phase::idle,
         true,
         " | startCountdown readCourse(try 0) | sendStartCommand | readRoom(try 0) failStart(启动直播间失败) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "runStopSteps readCourse(try 0) reloadPanel finishStop"},
        {"a stop whose outcome is lost may have come after another teacher's start: the room is read for its exact word",
         with(paused(idleAt(4)),
              [](State &s) {
                  s.asked = {Asked::live, 6};
                  s.sender.held = 5;
                  s.room = {true, LiveStatus::pause, Whose::own};
              }),
         {CommandUnanswered{.seq = 5, .command = LiveStatus::stop}, othersStart,
          RoomCommand{.status = LiveStatus::pause, .now = 106, .fromService = true},
          RoomRead{.found = true, .status = LiveStatus::none, .now = 107}, RoomReadDue{},
          RoomRead{.found = true, .status = LiveStatus::stop, .now = 108}},
         Phase::ended,
         false,
         "readRoom(try 0) | setActStatus(sender 2) clearCards liveClock | stopLiveClock showPause |  |  | hidePause"},
        {"an earlier start lost during a newer one that fails: the room is still read for it",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(LiveStatus::none, true), othersStop, TeacherStarts{.now = 106},
          CourseRead{.attempt = 5, .found = false, .connecting = true, .now = 107},
          StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true}, unknown,
          StopStepDue{.attempt = 5, .reason = StopReason::startFailed, .neverTaken = true, .now = 109}},
         Phase::idle,
         true,
         "startCountdown readCourse(try 0) | sendStartCommand | setActStatus(sender 0) clearCards | "
         "startCountdown readCourse(try 0) | failStart(获取课程状态错误，请检查网络是否正常。) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep(never taken) refreshTeachers | "
         "readRoom(try 0) | runStopSteps readCourse(try 0) reloadPanel finishStop"},
        {"a resumed start taken during a newer start, after another teacher's start was heard: the close's stop goes to it",
         with(idleAt(3),
              [](State &s) {
                  showsLiveElsewhere(s);
                  s.room = {true, LiveStatus::start, Whose::other};
                  s.asked = {Asked::live, 2};
                  s.sender.start = true;
              }),
         {TeacherStarts{.now = 100}, ResumedStartTaken{.attempt = 3, .now = 101},
          StopRequested{.reason = StopReason::windowClosedByHost, .ownListed = true, .host = true}, read(LiveStatus::start, false),
          StopStepDue{.attempt = 4, .reason = StopReason::windowClosedByHost, .now = 109},
          RoomRead{.found = true, .status = LiveStatus::start, .now = 110}},
         Phase::ended,
         true,
         "startCountdown readCourse(try 0) stopLiveClock | readRoom(try 0) | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep |  | runStopSteps reloadPanel finishStop | "
         "sendStop"},
        {"a start lost during the close's stop: a live found running is this teacher's, and the stop goes to it",
         idleAt(3),
         {TeacherStarts{.now = 100}, read(LiveStatus::none, true),
          StopRequested{.reason = StopReason::windowClosedByHost, .ownListed = true, .host = true}, othersStop, unknown,
          RoomRead{.found = true, .status = LiveStatus::start, .now = 107},
          StopStepDue{.attempt = 4, .reason = StopReason::windowClosedByHost, .now = 109}},
         Phase::ended,
         true,
         "startCountdown readCourse(try 0) | sendStartCommand | "
         "stageAct(4 to own) setActStatus(own 0) scheduleStopStep | setActStatus(sender 0) clearCards | "
         "readRoom(try 0) |  | runStopSteps reloadPanel sendStop finishStop readCourse(try 0)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        State s = row.before;
        EXPECT_EQ(sequenceText(s, row.events).toStdString(), std::string(row.effects));
        EXPECT_STREQ(phaseName(s.phase), phaseName(row.phase));
        EXPECT_EQ(owesTheService(s), row.owes);
    }
}

namespace {

// What a sequence did, as the service and the teacher see it: the live commands told, in order;
// whether this window's publisher was stopped; the toasts shown.
struct Outcome {
    QStringList told;
    bool publisherStopped = false;
    QStringList toasts;
    QList<int> readDelaysMs; // the waits before each read tried again
    int reads = 0;           // room reads sent
};

Outcome outcomeOf(State &s, const QList<Event> &events)
{
    Outcome o;
    for (const Event &event : events) {
        const Result r = step(s, event);
        s = r.state;
        for (const Effect &e : r.effects) {
            if (e.kind == EffectKind::sendPause)
                o.told << QStringLiteral("pause");
            else if (e.kind == EffectKind::sendStop)
                o.told << QStringLiteral("stop");
            else if (e.kind == EffectKind::sendStart || e.kind == EffectKind::sendStartCommand)
                o.told << QStringLiteral("start");
            else if (e.kind == EffectKind::stopPublisher)
                o.publisherStopped = true;
            else if (e.kind == EffectKind::stageToast || e.kind == EffectKind::tellRefused)
                o.toasts << e.text;
            else if (e.kind == EffectKind::scheduleRoomRead)
                o.readDelaysMs << e.delayMs;
            else if (e.kind == EffectKind::readRoom)
                ++o.reads;
        }
    }
    return o;
}

} // namespace

// A read of the room tells the window what it missed, whatever the window was doing, and
// nothing the window waits for waits without end.
TEST(LiveSessionCore, TheWindowFollowsTheRoomItReads)
{
    struct Row {
        const char *name;
        State before;
        QList<Event> events;
        QStringList told;      // what the service was told, in order
        bool publisherStopped; // this window no longer publishes
        LiveStatus shown;      // what the window shows at rest
        std::optional<LiveStatus> unconfirmed;
        QStringList toasts = {};
    };
    auto read = [](LiveStatus status, bool othersLiving = false, bool ownLiving = false) {
        return RoomRead{.found = true,
                        .status = status,
                        .now = 110,
                        .listRead = status == LiveStatus::start,
                        .ownLiving = ownLiving,
                        .othersLiving = othersLiving,
                        .host = true};
    };
    const StopRequested menuStop{.reason = StopReason::menuStop, .ownListed = true, .host = true};
    const StopRequested menuPause{.reason = StopReason::menuPause, .ownListed = true, .host = true};
    const StopRequested closeStop{.reason = StopReason::windowClosedByHost, .ownListed = true, .host = true};
    auto stepOf = [](StopReason reason) { return StopStepDue{.attempt = 3, .reason = reason, .now = 101}; };
    const State publishing = with(live(idleAt(3)), [](State &s) { s.room = {true, LiveStatus::start, Whose::own}; });
    const State pausedOwn = with(pauseCounting(paused(idleAt(3)), 90), [](State &s) {
        s.room = {true, LiveStatus::pause, Whose::own};
        s.asked = {Asked::paused, 1, true};
    });
    const QList<Row> rows{
        {"another teacher's start and stop missed while live: the window stops publishing and shows the stop",
         publishing, {ConnectionOpened{}, read(LiveStatus::stop)}, {}, true, LiveStatus::stop, std::nullopt},
        {"another teacher's pause missed while live: the window stops publishing and shows the pause",
         publishing, {ConnectionOpened{}, read(LiveStatus::pause)}, {}, true, LiveStatus::pause, std::nullopt},
        {"another teacher's start missed while live: the window stops publishing, shows theirs, and its close stops nothing of theirs",
         publishing, {ConnectionOpened{}, read(LiveStatus::start, true), closeStop, stepOf(StopReason::windowClosedByHost)},
         {}, true, LiveStatus::start, std::nullopt},
        {"a stop missed while paused: the window shows the stop",
         pausedOwn, {ConnectionOpened{}, read(LiveStatus::stop)}, {}, false, LiveStatus::stop, std::nullopt},
        {"another teacher's live missed while paused: the window shows it and its stop tells nothing over it",
         pausedOwn, {ConnectionOpened{}, read(LiveStatus::start, true), closeStop, stepOf(StopReason::windowClosedByHost)},
         {}, false, LiveStatus::start, std::nullopt},
        {"the window's own live read back while it publishes: nothing changes",
         publishing, {ConnectionOpened{}, read(LiveStatus::start, false, true)}, {}, false, LiveStatus::start, std::nullopt},
        {"a refused stop is not told again: the teacher is told, and the window stays off air, the live it kept shown paused",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), CommandUnanswered{.seq = 2, .command = LiveStatus::stop, .refused = true},
          read(LiveStatus::start, false, true), PublisherStarted{.now = 111}},
         {QStringLiteral("stop")}, true, LiveStatus::pause, std::nullopt, {QStringLiteral("停止直播失败，请重试")}},
        {"a refused pause is not told again: the window stays off air, the live it kept shown paused",
         publishing,
         {menuPause, stepOf(StopReason::menuPause), CommandUnanswered{.seq = 2, .command = LiveStatus::pause, .refused = true},
          read(LiveStatus::start, false, true), PublisherStarted{.now = 111}},
         {QStringLiteral("pause")}, true, LiveStatus::pause, std::nullopt, {QStringLiteral("暂停直播失败，请重试")}},
        {"a refused pause whose finish act took the teacher off the stage: the live is still theirs, shown paused, off air",
         publishing,
         {menuPause, stepOf(StopReason::menuPause), CommandUnanswered{.seq = 2, .command = LiveStatus::pause, .refused = true},
          read(LiveStatus::start, false, false), PublisherStarted{.now = 111}},
         {QStringLiteral("pause")}, true, LiveStatus::pause, std::nullopt, {QStringLiteral("暂停直播失败，请重试")}},
        {"a refused pause over a room that holds nothing: the window shows nothing either",
         publishing,
         {menuPause, stepOf(StopReason::menuPause), CommandUnanswered{.seq = 2, .command = LiveStatus::pause, .refused = true},
          read(LiveStatus::none)},
         {QStringLiteral("pause")}, true, LiveStatus::none, std::nullopt, {QStringLiteral("暂停直播失败，请重试")}},
        {"a stop whose answer is lost is told again once the read finds the live running",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), CommandUnanswered{.seq = 2, .command = LiveStatus::stop},
          read(LiveStatus::start, false, true)},
         {QStringLiteral("stop"), QStringLiteral("stop")}, true, LiveStatus::stop, LiveStatus::stop},
        {"a held stop is dropped where the read finds another teacher's live: nothing goes over it",
         publishing,
         {menuStop, stepOf(StopReason::menuStop), CommandUnanswered{.seq = 2, .command = LiveStatus::stop},
          read(LiveStatus::start, true)},
         {QStringLiteral("stop")}, true, LiveStatus::start, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        State s = row.before;
        const Outcome o = outcomeOf(s, row.events);
        EXPECT_EQ(o.told, row.told);
        EXPECT_EQ(o.publisherStopped, row.publisherStopped);
        EXPECT_EQ(liveStatus(s), row.shown) << phaseName(s.phase);
        EXPECT_EQ(unconfirmedAsk(s), row.unconfirmed);
        EXPECT_EQ(o.toasts, row.toasts);
    }
}

// A live that came back while the connection was down owes the service its start; at the
// reopening a pause of the service's may come before the room's read: the start is not told over
// it (the students would see the live start and pause again, or the service run it unpublished).
TEST(LiveSessionCore, AStartOwedOverACutIsNotToldOverThePauseThatCameFirst)
{
    State s = owed(3);
    s.connected = false;
    s.room.known = false;
    const Outcome o = outcomeOf(s, {ConnectionOpened{.live = true, .now = 100},
                                    RoomCommand{.status = LiveStatus::pause, .now = 100.1, .fromService = true, .publishing = true, .host = true},
                                    RoomRead{.found = true, .status = LiveStatus::pause, .now = 100.2, .host = true}});
    EXPECT_TRUE(o.told.isEmpty()) << qPrintable(o.told.join(QLatin1Char(' ')));
    EXPECT_EQ(liveStatus(s), LiveStatus::pause);
}

// A pause the sender holds for the teacher's own live (offered back, say) goes nowhere once a
// teacher list has another teacher living, as their pushed start would end it: the sender's own
// re-send of a failure would otherwise pause their live.
TEST(LiveSessionCore, AListWithAnotherTeacherLivingWithdrawsWhatTheSenderHolds)
{
    State s = with(pauseCounting(paused(idleAt(3)), 100), [](State &st) {
        st.room = {true, LiveStatus::start, Whose::own};
        st.asked = {Asked::paused, 4};
        st.asked.decided = true;
        st.sender.held = 4;
        st.sender.unanswered = LiveStatus::pause;
    });
    const Result r = step(s, TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true, .othersLiving = true});
    EXPECT_TRUE(std::any_of(r.effects.cbegin(), r.effects.cend(), [](const Effect &e) { return e.kind == EffectKind::withdrawCommand; }))
        << qPrintable(effectsText(r.effects));
    EXPECT_EQ(r.state.sender.held, 0u);
}

TEST(LiveSessionCore, ARoomThatCannotBeReadIsReadLessOftenUpToAHalfMinute)
{
    State s = with(idleAt(3), [](State &st) { st.room.known = false; });
    QList<Event> events;
    for (int i = 0; i < 8; ++i) {
        events << RoomRead{.found = false, .now = 100} << RoomReadDue{};
    }
    const Outcome o = outcomeOf(s, events);
    EXPECT_EQ(o.readDelaysMs, (QList<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // At most one read is out at any time: the wait's end reads once, the answer waits again.
    EXPECT_TRUE(s.sender.reads.out);
}

// A list made before the teacher's own pause reached the service still has them on the stage:
// no "network pause" is offered for it.
TEST(LiveSessionCore, TheTeachersOwnPauseIsNoNetworkPause)
{
    State s = live(idleAt(3));
    outcomeOf(s, {StopRequested{.reason = StopReason::menuPause, .ownListed = true, .host = true},
                  StopStepDue{.attempt = 3, .reason = StopReason::menuPause, .now = 101},
                  LiveStatusSet{.status = LiveStatus::pause, .now = 102, .ownCommand = true}});
    const TeacherListResult r = teacherListStep(
        s, TeacherListFacts{.ownListed = true, .ownActStatus = ActStatus::living, .publisherIdle = true});
    EXPECT_TRUE(r.effects.isEmpty());
    // A live of this teacher's found with nothing publishing it is still offered back.
    State crashed;
    const TeacherListResult back = teacherListStep(
        crashed, TeacherListFacts{.ownListed = true, .ownActStatus = ActStatus::living, .publisherIdle = true});
    EXPECT_TRUE(back.effects.contains(TeacherListEffect::resumeCard));
}

// A window that goes before the service confirmed the teacher's pause or stop hands it on: the
// shared sender tells it until taken. Nothing is handed on over another teacher's live.
TEST(LiveSessionCore, WhatTheWindowGoesWithoutIsToldOn)
{
    const State publishing = with(live(idleAt(3)), [](State &s) { s.room = {true, LiveStatus::start, Whose::own}; });
    const StopRequested menuStop{.reason = StopReason::menuStop, .ownListed = true, .host = true};
    const StopStepDue step{.attempt = 3, .reason = StopReason::menuStop, .now = 101};
    const CommandUnanswered lost{.seq = 2, .command = LiveStatus::stop};
    // Opened on a live that runs, whose teacher no list or read has named yet.
    State foundRunning;
    outcomeOf(foundRunning, {CourseOpened{.status = LiveStatus::start, .now = 100}});
    struct Row {
        const char *name;
        QList<Event> events;
        std::optional<LiveStatus> owed;
        State from;
    };
    const QList<Row> rows{
        {"a stop whose answer never came", {menuStop, step, lost, Teardown{}}, LiveStatus::stop, publishing},
        {"a stop the service took", {menuStop, step, LiveStatusSet{.status = LiveStatus::stop, .now = 102, .ownCommand = true}, Teardown{}},
         std::nullopt, publishing},
        {"a stop overtaken by another teacher's live", {menuStop, step, lost, RoomCommand{.status = LiveStatus::start, .now = 103}, Teardown{}},
         std::nullopt, publishing},
        {"a stop whose steps the window's end tells at once", {menuStop, Teardown{}}, LiveStatus::stop, publishing},
        // Held while the window was open until a list said whose live it is, and none came.
        // (The shared sender reads the room before it tells, and drops it over another teacher's live.)
        {"a stop over a live whose teacher the window never learnt",
         {menuStop, StopStepDue{.attempt = foundRunning.attempt, .reason = StopReason::menuStop, .now = 101}, Teardown{}},
         LiveStatus::stop, foundRunning},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        State s = row.from;
        outcomeOf(s, row.events);
        EXPECT_EQ(s.phase, Phase::closed);
        EXPECT_EQ(owedAfterClose(s), row.owed);
    }
}

// What the window learnt while its start was under way holds once the start is through, and at
// most one read of the room is out, whatever else the window hears meanwhile.
TEST(LiveSessionCore, AWordHeardDuringAStartAndOneReadAtATime)
{
    // The service took the start (its publisher connects), then the connection came back and a
    // read found the room paused.
    State s = attempting(taken(starting(3)));
    s.room = {true, LiveStatus::start, Whose::own};
    Outcome o = outcomeOf(s, {ConnectionOpened{}, RoomRead{.found = true, .status = LiveStatus::pause, .now = 2},
                              PushLiveDue{.now = 3, .publisher = Publisher::start}});
    EXPECT_TRUE(o.publisherStopped);
    EXPECT_EQ(liveStatus(s), LiveStatus::pause) << phaseName(s.phase);

    // A read under way when a teacher list has another teacher publishing: no second read.
    State t = with(idleAt(3), [](State &st) { st.asked = {Asked::stopped, 2}; });
    o = outcomeOf(t, {ConnectionOpened{}, TeacherListLoaded{.now = 1, .host = true, .othersLiving = true}});
    EXPECT_EQ(o.reads, 1);
    EXPECT_TRUE(t.sender.reads.out);
}

namespace {

// Every effect a sequence of events brings about, the state left in `s`.
QList<Effect> play(State &s, const QList<Event> &events)
{
    QList<Effect> all;
    for (const Event &event : events) {
        const Result r = step(s, event);
        s = r.state;
        all << r.effects;
    }
    return all;
}

qsizetype countOf(const QList<Effect> &effects, EffectKind kind)
{
    return std::count_if(effects.cbegin(), effects.cend(), [kind](const Effect &e) { return e.kind == kind; });
}

// What goes on air or to the service: commands and publications.
QStringList onAir(const QList<Effect> &effects)
{
    QStringList out;
    for (const Effect &e : effects) {
        if (e.kind == EffectKind::sendPause)
            out << QStringLiteral("pause");
        else if (e.kind == EffectKind::sendStop)
            out << QStringLiteral("stop");
        else if (e.kind == EffectKind::sendStart || e.kind == EffectKind::sendStartCommand)
            out << QStringLiteral("start");
        else if (e.kind == EffectKind::publish || e.kind == EffectKind::publishForStart)
            out << QStringLiteral("publish");
    }
    return out;
}

// The host publishing their own live, which the service took.
State hostPublishing()
{
    return with(live(idleAt(3)), [](State &s) { s.room = {true, LiveStatus::start, Whose::own}; });
}

// The host's pause or stop of the live they publish, told to the service.
QList<Effect> hostStops(State &s, StopReason reason, double at = 100)
{
    return play(s, {StopRequested{.reason = reason, .ownListed = true, .host = true, .ownActStatus = ActStatus::living, .now = at},
                    StopStepDue{.attempt = s.attempt, .reason = reason, .now = at + 1}});
}


// The stop of a failed start, asked for at `at` (its effects added to `effects`), and its later
// step due at `due` as the core scheduled it: whether the start was never taken is the core's say.
StopStepDue failedStartStops(State &s, double at, double due, QList<Effect> &effects, bool host = true, bool connectionOpen = true)
{
    const QList<Effect> failed = play(s, {StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = host, .now = at}});
    effects << failed;
    const auto scheduled = std::find_if(failed.cbegin(), failed.cend(), [](const Effect &e) { return e.kind == EffectKind::scheduleStopStep; });
    if (scheduled == failed.cend())
        ADD_FAILURE() << "the failed start's stop scheduled no step: " << qPrintable(effectsText(failed));
    return StopStepDue{.attempt = s.attempt, .reason = StopReason::startFailed,
                       .neverTaken = scheduled != failed.cend() && scheduled->neverTaken, .connectionOpen = connectionOpen, .now = due};
}
} // namespace

// The service refuses the teacher's pause or stop: the window stays off air as the teacher asked,
// shows the live it kept paused with its clock, and sends nothing until the teacher's next word;
// then each word sends its one command.
TEST(LiveSessionCore, ANoLeavesTheTeacherOffAir)
{
    struct Row {
        const char *name;
        StopReason reason;
        RoomRead read; // what the room read after the refusal says
    };
    const QList<Row> rows{
        {"a refused pause, the list read with nobody living", StopReason::menuPause,
         {.found = true, .status = LiveStatus::start, .now = 103, .listRead = true, .host = true}},
        {"a refused stop, the list read with nobody living", StopReason::menuStop,
         {.found = true, .status = LiveStatus::start, .now = 103, .listRead = true, .host = true}},
        {"a refused pause, the list not loaded", StopReason::menuPause, {.found = true, .status = LiveStatus::start, .now = 103}},
        {"a refused stop, the list not loaded", StopReason::menuStop, {.found = true, .status = LiveStatus::start, .now = 103}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const LiveStatus command = stopRequest(row.reason).isPause ? LiveStatus::pause : LiveStatus::stop;
        State s = hostPublishing();
        EXPECT_EQ(onAir(hostStops(s, row.reason)), QStringList{command == LiveStatus::pause ? QStringLiteral("pause") : QStringLiteral("stop")});
        QList<Effect> effects = play(s, {CommandUnanswered{.seq = s.asked.seq, .command = command, .refused = true, .now = 102}});
        effects << play(s, {row.read, RoomReadDue{.now = 140}, PauseClockTick{.now = 160, .host = true}});
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        EXPECT_EQ(countOf(effects, EffectKind::tellRefused), 1);
        EXPECT_EQ(liveStatus(s), LiveStatus::pause) << phaseName(s.phase);
        EXPECT_TRUE(s.pauseEndsAt.has_value());
        EXPECT_TRUE(offAirAfterRefusal(s));
        EXPECT_FALSE(s.publisher.running);
        // Each of the teacher's words sends its one command: the pause again, the stop, the continue.
        State pausedAgain = s;
        const QList<Effect> menu = play(pausedAgain, {MenuChosen{.item = MenuItem::pause, .host = true, .ownListed = true, .now = 170}});
        ASSERT_EQ(countOf(menu, EffectKind::stopLive), 1) << qPrintable(effectsText(menu));
        EXPECT_EQ(onAir(hostStops(pausedAgain, StopReason::menuPause, 171)), QStringList{QStringLiteral("pause")});
        State stopped = s;
        EXPECT_EQ(onAir(hostStops(stopped, StopReason::menuStop, 171)), QStringList{QStringLiteral("stop")});
        State continued = s;
        effects = play(continued, {TeacherStarts{.now = 170}});
        effects << play(continued, {CourseRead{.attempt = continued.attempt, .found = true, .serviceStatus = LiveStatus::start,
                                               .connecting = true, .now = 171}});
        EXPECT_EQ(onAir(effects), QStringList{QStringLiteral("start")}) << qPrintable(effectsText(effects));
        EXPECT_EQ(countOf(effects, EffectKind::failStart), 0);
    }
}

// A service that refuses every command: the teacher's own live found running with nothing
// publishing it is paused once, and nothing follows by itself; a start it refuses is a no too.
TEST(LiveSessionCore, AServiceThatRefusesEverythingHearsNothingByItself)
{
    State s;
    QList<Effect> effects = play(s, {CourseOpened{.status = LiveStatus::start, .now = 100},
                                     TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .ownLiving = true, .host = true}});
    EXPECT_EQ(onAir(effects), QStringList{QStringLiteral("pause")}) << qPrintable(effectsText(effects));
    const RoomRead ownRuns{.found = true, .status = LiveStatus::start, .now = 103, .listRead = true, .ownLiving = true, .host = true};
    effects = play(s, {CommandUnanswered{.seq = s.asked.seq, .command = LiveStatus::pause, .refused = true, .now = 102}});
    for (int i = 0; i < 5; ++i) {
        effects << play(s, {ownRuns, RoomReadDue{.now = 110.0 + i},
                            TeacherListLoaded{.publisher = Publisher::stop, .now = 111.0 + i, .ownLiving = true, .host = true}});
    }
    EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
    EXPECT_EQ(liveStatus(s), LiveStatus::pause);
    // The continue: its start refused tells nothing more (no pause after it) and leaves the live
    // shown paused with its clock.
    effects = play(s, {TeacherStarts{.now = 200}});
    effects << play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::start, .connecting = true, .now = 201}});
    effects << play(s, {StartAnswered{.attempt = s.attempt, .success = false, .connecting = true, .now = 202, .refused = true}});
    ASSERT_EQ(countOf(effects, EffectKind::failStart), 1) << qPrintable(effectsText(effects));
    const StopStepDue step = failedStartStops(s, 203, 204, effects);
    effects << play(s, {step, ownRuns, RoomReadDue{.now = 230}});
    EXPECT_EQ(onAir(effects), QStringList{QStringLiteral("start")}) << qPrintable(effectsText(effects));
    EXPECT_EQ(liveStatus(s), LiveStatus::pause) << phaseName(s.phase);
    EXPECT_TRUE(s.pauseEndsAt.has_value());
    // The host's button then opens the menu (its continue, pause and stop), whatever the resume
    // card left of their stage status.
    ButtonFacts button;
    button.hasOwnEntry = true;
    button.host = true;
    button.controlStatus = controlStatus(s);
    button.liveStatus = liveStatus(s);
    button.ownActStatus = ActStatus::invite;
    button.offAirAfterRefusal = offAirAfterRefusal(s);
    EXPECT_EQ(buttonDecision(button), ButtonDecision::openMenu);
}

// A start refused over a room its read found holding no live leaves no live: 未直播, no pause card
// (over the teacher's own live that runs it stays paused off air, as above).
TEST(LiveSessionCore, AStartRefusedOverAnEmptyRoomShowsNoPause)
{
    State s;
    // (A pause of the teacher's over the room that holds nothing: the service refuses it.)
    QList<Effect> effects = play(s, {CourseOpened{.status = LiveStatus::none, .now = 100},
                                     StopRequested{.reason = StopReason::menuPause, .ownListed = true, .now = 101},
                                     StopStepDue{.attempt = s.attempt, .reason = StopReason::menuPause, .now = 102}});
    ASSERT_EQ(liveStatus(s), LiveStatus::pause) << qPrintable(effectsText(effects));
    // (The pause is refused while the teacher's continue is under way.)
    const quint64 pauseSeq = s.asked.seq;
    effects << play(s, {TeacherStarts{.now = 103}, PauseAnswered{.now = 104},
                        CommandUnanswered{.seq = pauseSeq, .command = LiveStatus::pause, .refused = true, .now = 104}});
    effects << play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 105}});
    effects << play(s, {StartAnswered{.attempt = s.attempt, .success = false, .connecting = true, .now = 106, .refused = true}});
    ASSERT_EQ(countOf(effects, EffectKind::failStart), 1) << qPrintable(effectsText(effects));
    const StopStepDue step = failedStartStops(s, 107, 109, effects, false);
    effects << play(s, {TeacherListLoaded{.publisher = Publisher::stop, .now = 108}, step});
    EXPECT_EQ(countOf(effects, EffectKind::showPause), 1) << qPrintable(effectsText(effects));
    EXPECT_NE(liveStatus(s), LiveStatus::pause) << phaseName(s.phase);
    EXPECT_FALSE(s.pauseEndsAt.has_value());
    EXPECT_EQ(onAir(effects), (QStringList{QStringLiteral("pause"), QStringLiteral("start")})) << qPrintable(effectsText(effects));
}

// A refused stop keeps the paused live; a start given up after it for want of a microphone tells
// nothing and leaves it shown paused, off air (not idle over the paused live).
TEST(LiveSessionCore, AStopStepAfterARefusedStopKeepsThePausedLive)
{
    State s;
    QList<Effect> effects = play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
                                     TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
                                     StopRequested{.reason = StopReason::menuStop, .ownListed = true, .host = true, .now = 102},
                                     StopStepDue{.attempt = s.attempt, .reason = StopReason::menuStop, .now = 103}});
    ASSERT_EQ(onAir(effects), QStringList{QStringLiteral("stop")}) << qPrintable(effectsText(effects));
    const quint64 stopSeq = s.asked.seq;
    effects << play(s, {StopRequested{.reason = StopReason::microphoneRefused, .ownListed = true, .host = true, .now = 104},
                        CommandUnanswered{.seq = stopSeq, .command = LiveStatus::stop, .refused = true, .now = 105},
                        StopStepDue{.attempt = s.attempt, .reason = StopReason::microphoneRefused, .now = 106}});
    EXPECT_EQ(onAir(effects), QStringList{QStringLiteral("stop")}) << qPrintable(effectsText(effects));
    EXPECT_EQ(liveStatus(s), LiveStatus::pause) << phaseName(s.phase);
    EXPECT_TRUE(s.pauseEndsAt.has_value());
}

// A stop asked again while the same stop is still with the sender waits behind it: the service's
// no to the stop it holds is the no to the stop the teacher asked since. The window shows the
// live it kept paused, with no sheet, and tells nothing more by itself.
TEST(LiveSessionCore, AStopWaitingBehindARefusedStopIsRefusedWithIt)
{
    auto stopsOf = [](State &s, StopReason reason, double at) {
        return play(s, {StopRequested{.reason = reason, .ownListed = true, .host = true, .now = at},
                        StopStepDue{.attempt = s.attempt, .reason = reason, .now = at + 0.5}});
    };
    struct Row {
        const char *name;
        std::function<QList<Effect>(State &)> stopsBehind; // the stops asked, the last one waiting
    };
    const QList<Row> rows{
        {"a third stop behind a second that took the first one's place",
         [&](State &s) {
             // (The living teacher's pause is heard three times, each time asking the stop the
             // teacher planned for it.)
             QList<Effect> effects = play(s, {RoomCommand{.status = LiveStatus::pause, .now = 110, .host = true, .senderListed = true}});
             for (const double at : {110.0, 110.2, 110.4})
                 effects << play(s, {StopRequested{.reason = StopReason::afterOthersPause, .ownListed = true, .host = true, .now = at}});
             auto step = [&s](double at) {
                 return play(s, {StopStepDue{.attempt = s.attempt, .reason = StopReason::afterOthersPause, .now = at}});
             };
             effects << step(111);
             const quint64 first = s.sender.held;
             effects << play(s, {RoomReadDue{.now = 111.2}});
             effects << step(111.4);
             effects << play(s, {CommandUnanswered{.seq = first, .command = LiveStatus::stop, .refused = false, .now = 111.4}});
             effects << step(111.5);
             return effects;
         }},
        {"the close guard's stop behind the menu's, sent over a start still out",
         [&](State &s) {
             // (The teacher's continue: its start is out when another teacher's start and the
             // service's pause are heard.)
             QList<Effect> effects = play(s, {TeacherStarts{.now = 110}});
             effects << play(s, {CourseRead{.attempt = s.attempt, .found = true, .connecting = true, .now = 111}, RoomReadDue{.now = 111.5},
                                 RoomCommand{.status = LiveStatus::start, .now = 112, .host = true, .senderListed = true},
                                 RoomCommand{.status = LiveStatus::pause, .now = 113, .fromService = true, .host = true}});
             effects << stopsOf(s, StopReason::menuStop, 114);
             effects << play(s, {CloseAsked{.now = 115}});
             effects << stopsOf(s, StopReason::windowClosedByHost, 116);
             return effects;
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The host's own paused live; their stop was refused a moment ago, and the room is to be read.
        State s;
        play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
                 TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true}});
        stopsOf(s, StopReason::menuStop, 102);
        play(s, {CommandUnanswered{.seq = s.sender.held, .command = LiveStatus::stop, .refused = true, .now = 104}});
        const QList<Effect> before = row.stopsBehind(s);
        const quint64 held = s.sender.held;
        ASSERT_NE(held, 0u) << qPrintable(effectsText(before));
        ASSERT_EQ(s.asked.what, Asked::stopped);
        ASSERT_GT(s.asked.seq, held) << "the last stop waits behind the one held: " << qPrintable(effectsText(before));
        QList<Effect> effects = play(s, {CommandUnanswered{.seq = held, .command = LiveStatus::stop, .refused = true, .now = 120}});
        EXPECT_EQ(countOf(effects, EffectKind::tellRefused), 1) << qPrintable(effectsText(effects));
        effects << play(s, {RoomRead{.found = true, .status = LiveStatus::pause, .now = 121, .host = true}, RoomReadDue{.now = 150}});
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        EXPECT_FALSE(owed(s).ask.has_value());
        EXPECT_FALSE(s.close.asked && !s.close.guardRefused) << "a close that waited for the stop is over";
        if (!s.close.guardRefused) {
            EXPECT_EQ(liveStatus(s), LiveStatus::pause) << phaseName(s.phase);
        }
    }
}

// Whose live runs is read from the service's words, never taken from the window's own asks,
// refusals, lists that did not load, or the order answers arrive in.
TEST(LiveSessionCore, WhoseLiveRunsIsReadNeverInferred)
{
    // The window's start is answered after another teacher's pushed start: a read says whose live
    // runs, and nothing goes over theirs.
    for (const bool ownLiving : {false, true}) {
        SCOPED_TRACE(ownLiving ? "the read names this teacher" : "the read names the other teacher");
        State s = with(starting(3), [](State &st) {
            st.asked = {Asked::live, 1};
            st.sender.start = true;
        });
        QList<Effect> effects = play(s, {RoomCommand{.status = LiveStatus::start, .now = 1, .host = true, .senderListed = true},
                                         StartAnswered{.attempt = 3, .success = true, .connecting = false, .now = 2}});
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        EXPECT_EQ(whoseLive(s), LiveOwner::other);
        effects = play(s, {RoomRead{.found = true, .status = LiveStatus::start, .now = 3, .listRead = true,
                                    .ownLiving = ownLiving, .othersLiving = !ownLiving, .host = true}});
        // (This teacher's live, which nothing publishes, is paused and offered back.)
        EXPECT_EQ(onAir(effects), ownLiving ? QStringList{QStringLiteral("pause")} : QStringList()) << qPrintable(effectsText(effects));
        EXPECT_EQ(whoseLive(s), ownLiving ? LiveOwner::own : LiveOwner::other);
    }
    // A list that did not load keeps what the window knew of another teacher's live: the pause
    // withdrawn over it is not handed on at the close.
    {
        State s = hostPublishing();
        hostStops(s, StopReason::menuPause);
        play(s, {TeacherListLoaded{.publisher = Publisher::stop, .now = 103, .host = true, .othersLiving = true}});
        ASSERT_EQ(whoseLive(s), LiveOwner::other);
        const QList<Effect> effects = play(s, {TeacherListLoaded{.publisher = Publisher::stop, .now = 104, .host = true, .loaded = false},
                                               Teardown{.now = 105}});
        EXPECT_EQ(countOf(effects, EffectKind::handOn), 0) << qPrintable(effectsText(effects));
        EXPECT_EQ(owedAfterClose(s), std::nullopt);
    }
    // A live read running while its teacher list fails, over a window that asked for a stop of it
    // but never learnt whose it is: unknown, read again with the reads' backoff, nothing told.
    {
        State s;
        QList<Effect> effects = play(s, {CourseOpened{.status = LiveStatus::start, .now = 100}});
        effects << play(s, {StopRequested{.reason = StopReason::menuStop, .ownListed = true, .host = true, .now = 101},
                            StopStepDue{.attempt = s.attempt, .reason = StopReason::menuStop, .now = 102}});
        QList<int> waits;
        for (int i = 0; i < 3; ++i) {
            const QList<Effect> more = play(s, {RoomRead{.found = true, .status = LiveStatus::start, .now = 103.0 + i, .host = true},
                                               RoomReadDue{.now = 103.5 + i}});
            for (const Effect &e : more) {
                if (e.kind == EffectKind::scheduleRoomRead)
                    waits << e.delayMs;
            }
            effects << more;
        }
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        EXPECT_EQ(whoseLive(s), LiveOwner::unknown);
        EXPECT_EQ(waits, (QList<int>{1000, 2000, 4000}));
        // Shown unconfirmed, never as done: no stop shown, no sheet, the window stays.
        EXPECT_NE(liveStatus(s), LiveStatus::stop);
        EXPECT_EQ(unconfirmedAsk(s), LiveStatus::stop);
        EXPECT_TRUE(owed(s).retrying);
        const auto finish = std::find_if(effects.cbegin(), effects.cend(), [](const Effect &e) { return e.kind == EffectKind::finishStop; });
        ASSERT_NE(finish, effects.cend());
        EXPECT_TRUE(finish->withheld);
        // Once a read's list names nobody else living, the stop goes (the live is nobody else's).
        effects = play(s, {RoomReadDue{.now = 119},
                           RoomRead{.found = true, .status = LiveStatus::start, .now = 120, .listRead = true, .host = true}});
        EXPECT_EQ(onAir(effects), QStringList{QStringLiteral("stop")}) << qPrintable(effectsText(effects));
    }
}

// The close is the session's: asked once with its bound, and decided from the state alone.
TEST(LiveSessionCore, TheCloseIsAnEventOfTheSession)
{
    CloseFacts host;
    host.host = true;
    host.hasOwnEntry = true;
    host.ownIsHostEntry = true;
    host.paused = true;
    CloseFacts coTeacher;
    coTeacher.hasOwnEntry = true;
    coTeacher.ownActStatus = ActStatus::living;
    auto asked = [](State s, LiveStatus command) {
        s = told(s, command);
        s.room = {true, LiveStatus::start, Whose::own};
        s.phase = command == LiveStatus::pause ? Phase::paused : Phase::ended;
        return s;
    };
    auto pastBound = [](State s) {
        play(s, {CloseAsked{.now = 100}, CloseBoundDue{.now = 110}});
        return s;
    };
    const State pauseOwed = asked(idleAt(3), LiveStatus::pause);
    const State stopOwed = asked(idleAt(3), LiveStatus::stop);
    const State ownRunning = with(idleAt(3), [](State &s) {
        s.room = {true, LiveStatus::start, Whose::own};
        s.phase = Phase::paused;
    });
    // (The start's failure took the window back to where it was: nothing shown, nothing published.)
    const State startLost = with(idleAt(3), [](State &s) {
        s.startUnsettled = true;
        s.maybeStarted = true;
    });
    CloseFacts hostOffAir = host;
    hostOffAir.paused = false;
    struct Row {
        const char *name;
        State state;
        CloseFacts facts;
        CloseAnswer answer;
    };
    const QList<Row> rows{
        {"a pause not confirmed, within the bound", with(pauseOwed, [](State &s) { play(s, {CloseAsked{.now = 100}}); }), host,
         CloseAnswer::wait},
        {"a pause not confirmed, past the bound: the close guard asks for the stop", pastBound(pauseOwed), host, CloseAnswer::alertAsHost},
        {"a stop not confirmed, past the bound: handed on, the window goes", pastBound(stopOwed), host, CloseAnswer::close},
        {"a co-teacher's close guard pause not confirmed, past the bound: handed on", pastBound(pauseOwed), coTeacher, CloseAnswer::close},
        {"the teacher's own live running, past the bound", pastBound(ownRunning), host, CloseAnswer::alertAsHost},
        {"a start whose answer was lost and that no read settled, past the bound: the close guard asks for its stop",
         pastBound(startLost), hostOffAir, CloseAnswer::alertAsHost},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(closeAnswer(row.state, row.facts), row.answer);
    }
    // The window's start taken after another teacher's pushed start: whose live runs is read; a
    // close past its bound before the read answered asks for the stop of what may be the teacher's.
    {
        State t = idleAt(3);
        play(t, {TeacherStarts{.now = 100},
                 CourseRead{.attempt = 4, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 101},
                 RoomCommand{.status = LiveStatus::start, .now = 102, .senderListed = true},
                 StartAnswered{.attempt = 4, .success = true, .connecting = false, .now = 103}});
        ASSERT_EQ(t.phase, Phase::liveElsewhere);
        play(t, {CloseAsked{.now = 104}, CloseBoundDue{.now = 114}});
        EXPECT_EQ(closeAnswer(t, hostOffAir), CloseAnswer::alertAsHost);
    }
    // A close asked again keeps its first bound.
    State s;
    play(s, {CloseAsked{.now = 100, .boundSeconds = 10}, CloseAsked{.now = 105, .boundSeconds = 10}});
    EXPECT_EQ(s.close.askedAt, 100);
    EXPECT_EQ(s.close.boundAt, 110);
    // The close guard's stop goes at once, not after a read under way.
    State reading = with(ownRunning, [](State &st) {
        st.room.known = false;
        st.sender.reads.out = true;
    });
    QList<Effect> effects = play(reading, {CloseAsked{.now = 100}});
    effects << play(reading, {StopRequested{.reason = StopReason::windowClosedByHost, .ownListed = true, .host = true, .now = 100},
                              StopStepDue{.attempt = 3, .reason = StopReason::windowClosedByHost, .now = 101}});
    EXPECT_EQ(onAir(effects), QStringList{QStringLiteral("stop")}) << qPrintable(effectsText(effects));
    // Its stop refused lets the window go with the live as the service kept it.
    play(reading, {CommandUnanswered{.seq = reading.asked.seq, .command = LiveStatus::stop, .refused = true, .now = 102}});
    EXPECT_EQ(closeAnswer(reading, host), CloseAnswer::close);
    EXPECT_EQ(owedAfterClose(reading), std::nullopt);
}

// A stop still owed when the course is opened again stays a stop: the start button starts nothing.
TEST(LiveSessionCore, AStopOwedStaysAStop)
{
    State s;
    play(s, {CourseOpened{.status = LiveStatus::start, .now = 100, .stillOwed = LiveStatus::stop}});
    const QList<Effect> effects = play(s, {TeacherStarts{.now = 101}});
    EXPECT_EQ(countOf(effects, EffectKind::readCourse), 0) << qPrintable(effectsText(effects));
    EXPECT_EQ(unconfirmedAsk(s), LiveStatus::stop);
    ButtonFacts facts;
    facts.hasOwnEntry = true;
    facts.host = true;
    facts.controlStatus = controlStatus(s);
    facts.liveStatus = liveStatus(s);
    facts.stopOwed = true;
    EXPECT_EQ(buttonDecision(facts), ButtonDecision::toastStopOwed);
}

// Another teacher's pushed start is theirs at once: the issuer is living (the button names them),
// this teacher who published is off the stage, its publisher stops, and a resume asked for is given up.
TEST(LiveSessionCore, AnotherTeachersPushedStartIsShownAtOnce)
{
    State s = with(hostPublishing(), [](State &st) { st.canForceStart = true; });
    const QList<Effect> effects = play(s, {RoomCommand{.status = LiveStatus::start, .now = 100, .host = true, .senderListed = true}});
    const auto sets = [&](Teacher who, ActStatus status) {
        return std::any_of(effects.cbegin(), effects.cend(), [&](const Effect &e) {
            return e.kind == EffectKind::setActStatus && e.who == who && e.actStatus == status;
        });
    };
    EXPECT_TRUE(sets(Teacher::sender, ActStatus::living)) << qPrintable(effectsText(effects));
    EXPECT_TRUE(sets(Teacher::own, ActStatus::none)) << qPrintable(effectsText(effects));
    EXPECT_EQ(countOf(effects, EffectKind::stopPublisher), 1);
    EXPECT_FALSE(s.canForceStart);
    EXPECT_EQ(s.phase, Phase::liveElsewhere);
    EXPECT_EQ(whoseLive(s), LiveOwner::other);
}

// The smaller corners: a confirmed pause read back as running stays the teacher's pause with its
// clock, and the unconfirmed strip speaks only once a transmission failed.
TEST(LiveSessionCore, AConfirmedPauseStaysThePauseAndTheStripWaitsForAFailure)
{
    State s = hostPublishing();
    hostStops(s, StopReason::menuPause);
    EXPECT_EQ(unconfirmedAsk(s), LiveStatus::pause);
    EXPECT_FALSE(owed(s).retrying);
    State failed = s;
    play(failed, {CommandUnanswered{.seq = failed.asked.seq, .command = LiveStatus::pause, .now = 102}});
    EXPECT_TRUE(owed(failed).retrying);
    play(s, {LiveStatusSet{.status = LiveStatus::pause, .now = 102, .ownCommand = true}});
    const std::optional<double> until = s.pauseEndsAt;
    ASSERT_TRUE(until.has_value());
    const QList<Effect> effects = play(s, {ConnectionClosed{.now = 130}, ConnectionOpened{.now = 131},
                                           RoomRead{.found = true, .status = LiveStatus::start, .now = 132, .listRead = true, .host = true}});
    EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
    EXPECT_EQ(s.pauseEndsAt, until);
    EXPECT_EQ(s.abnormal, Abnormal::none);
    EXPECT_EQ(liveStatus(s), LiveStatus::pause);
}

// The teacher's resume of their own pause that fails, refused or unanswered, leaves that pause
// as it was: the pause card speaks of the teacher's pause, not of the network.
TEST(LiveSessionCore, AFailedResumeOfTheTeachersPauseKeepsItsWording)
{
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "unanswered");
        State s = hostPublishing();
        hostStops(s, StopReason::menuPause);
        play(s, {LiveStatusSet{.status = LiveStatus::pause, .now = 102, .ownCommand = true}, TeacherStarts{.now = 110}});
        ASSERT_EQ(s.phase, Phase::resuming);
        const QList<Effect> effects =
            play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 111},
                     StartAnswered{.attempt = s.attempt, .success = false, .connecting = true, .now = 112, .refused = refused},
                     StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true, .ownActStatus = ActStatus::living, .now = 112},
                     StopStepDue{.attempt = s.attempt, .reason = StopReason::startFailed, .now = 113},
                     RoomRead{.found = true, .status = LiveStatus::pause, .now = 114, .listRead = true, .host = true}});
        EXPECT_EQ(liveStatus(s), LiveStatus::pause) << qPrintable(effectsText(effects));
        EXPECT_EQ(s.abnormal, Abnormal::none) << qPrintable(effectsText(effects));
    }
}

// A start given up before its command went out (the microphone refused) asked the service
// nothing: the teacher's unconfirmed stop it replaced is still owed, and handed on at the close.
TEST(LiveSessionCore, AStartGivenUpBeforeItWentOutKeepsTheStopItReplaced)
{
    State s;
    play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
             ConnectionClosed{.now = 102},
             StopRequested{.reason = StopReason::menuStop, .ownListed = true, .host = true, .now = 103},
             StopStepDue{.attempt = s.attempt, .reason = StopReason::menuStop, .connectionOpen = false, .now = 104}});
    ASSERT_EQ(owedAfterClose(s), LiveStatus::stop);
    play(s, {TeacherStarts{.now = 105, .show = true}});
    play(s, {StopRequested{.reason = StopReason::microphoneRefused, .ownListed = true, .host = true, .now = 106},
             StopStepDue{.attempt = s.attempt, .reason = StopReason::microphoneRefused, .connectionOpen = false, .now = 107}});
    EXPECT_EQ(unconfirmedAsk(s), LiveStatus::stop) << phaseName(s.phase);
    EXPECT_EQ(owedAfterClose(s), LiveStatus::stop);
}

// A co-teacher who leaves the stage (the close guard's stop) while the room holds nothing and no
// start of theirs may have run pauses nothing: no pause is told, shown or handed on, and a start
// given up afterwards brings none back.
TEST(LiveSessionCore, LeavingTheStageOverARoomThatHoldsNothingPausesNothing)
{
    const StopRequested closeGuard{.reason = StopReason::windowClosedOnStage, .ownListed = true, .ownActStatus = ActStatus::invite, .now = 101};
    const StopStepDue closeGuardStep{.attempt = 0, .reason = StopReason::windowClosedOnStage, .now = 102};
    const QList<std::pair<const char *, QList<Event>>> rows{
        {"the stop's step runs", {CloseAsked{.now = 101}, closeGuard, closeGuardStep}},
        {"the window goes before the stop's step", {CloseAsked{.now = 101}, closeGuard, Teardown{.now = 101.5}}},
        {"a start asked meanwhile is given up",
         {closeGuard, TeacherStarts{.now = 101.2}, CourseRead{.attempt = 1, .found = false, .connecting = true, .now = 101.3},
          StopRequested{.reason = StopReason::startFailed, .ownListed = true, .now = 101.3},
          StopStepDue{.attempt = 1, .reason = StopReason::startFailed, .neverTaken = true, .now = 102}}},
    };
    for (const auto &[name, events] : rows) {
        SCOPED_TRACE(name);
        State s;
        QList<Effect> effects = play(s, {CourseOpened{.status = LiveStatus::none, .now = 100}});
        effects << play(s, events);
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        EXPECT_EQ(countOf(effects, EffectKind::showPause), 0) << qPrintable(effectsText(effects));
        EXPECT_NE(liveStatus(s), LiveStatus::pause) << phaseName(s.phase);
        EXPECT_EQ(s.phase == Phase::closed ? owedAfterClose(s) : unconfirmedAsk(s), std::nullopt);
    }
}

// The close guard's pause of a co-teacher went out over a room whose word was not known yet; the
// read finds no live and no command in a room that never held one: the service has no pause,
// and the window shows none and owes none, whether the pause's step ran before the read or after.
TEST(LiveSessionCore, ARoomHoldingNothingSettlesAPauseOverNothing)
{
    const StopRequested closeGuard{.reason = StopReason::windowClosedOnStage, .ownListed = true, .ownActStatus = ActStatus::invite, .now = 101};
    const StopStepDue closeGuardStep{.attempt = 0, .reason = StopReason::windowClosedOnStage, .now = 102};
    const RoomRead holdsNothing{.found = true, .status = LiveStatus::none, .now = 103};
    for (const bool stepFirst : {true, false}) {
        SCOPED_TRACE(stepFirst ? "the step, then the read" : "the read, then the step");
        State s;
        QList<Effect> effects = play(s, {CourseOpened{.status = LiveStatus::none, .now = 100}, ConnectionClosed{.now = 100.2},
                                         ConnectionOpened{.now = 100.5}, closeGuard});
        ASSERT_EQ(unconfirmedAsk(s), LiveStatus::pause);
        effects << play(s, stepFirst ? QList<Event>{closeGuardStep, holdsNothing} : QList<Event>{holdsNothing, closeGuardStep});
        EXPECT_EQ(liveStatus(s), LiveStatus::none) << phaseName(s.phase) << " " << qPrintable(effectsText(effects));
        EXPECT_EQ(unconfirmedAsk(s), std::nullopt);
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        EXPECT_FALSE(s.pauseEndsAt.has_value());
    }
}

// The room was stopped during an outage whose pause the service took, its push lost with the
// connection: the read after the reconnection that finds it stopped ends publishing again, as
// the push would have.
TEST(LiveSessionCore, AnOutageEndsWithTheStopARoomReadFinds)
{
    State s = hostPublishing();
    play(s, {PublisherFailed{.now = 100, .ownListed = true, .host = true, .ownActStatus = ActStatus::living},
             StopStepDue{.attempt = s.attempt, .reason = StopReason::publisherLost, .now = 101},
             LiveStatusSet{.status = LiveStatus::pause, .now = 102, .ownCommand = true}, ReconnectDue{.attempt = s.attempt, .now = 102}});
    ASSERT_EQ(s.phase, Phase::reconnecting);
    ASSERT_TRUE(s.publisher.running);
    const QList<Effect> effects = play(s, {ConnectionClosed{.now = 110}, ConnectionOpened{.now = 120},
                                           RoomRead{.found = true, .status = LiveStatus::stop, .now = 121, .host = true}});
    EXPECT_EQ(s.phase, Phase::ended) << qPrintable(effectsText(effects));
    EXPECT_FALSE(s.publisher.running);
    EXPECT_EQ(countOf(effects, EffectKind::stopPublisher), 1) << qPrintable(effectsText(effects));
    EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
}

// The same outage whose pause the service never answered (told with the connection going silent)
// or that still waits for the connection: a read finding the room stopped (another teacher's live
// came and was stopped, their pushes lost) ends the outage too; the window shows the live over,
// not the pause it asked.
TEST(LiveSessionCore, AnOutageWithItsPauseUnansweredEndsWithTheStopARoomReadFinds)
{
    for (const bool connectionOpen : {true, false}) {
        SCOPED_TRACE(connectionOpen ? "pause told, its answer lost" : "pause waiting for the connection");
        State s = hostPublishing();
        play(s, {PublisherFailed{.now = 100, .ownListed = true, .host = true, .ownActStatus = ActStatus::living}});
        if (!connectionOpen)
            play(s, {ConnectionClosed{.now = 100}});
        play(s, {StopStepDue{.attempt = s.attempt, .reason = StopReason::publisherLost, .connectionOpen = connectionOpen, .now = 101},
                 ReconnectDue{.attempt = s.attempt, .now = 102}});
        if (connectionOpen)
            play(s, {PauseAnswered{.now = 111}, CommandUnanswered{.seq = s.asked.seq, .command = LiveStatus::pause, .now = 111},
                     ConnectionClosed{.now = 112}});
        ASSERT_EQ(s.phase, Phase::reconnecting);
        ASSERT_FALSE(s.asked.confirmed);
        const QList<Effect> effects =
            play(s, {ConnectionOpened{.now = 120},
                     TeacherListLoaded{.publisher = Publisher::stop, .remaining = 1800, .now = 120.5, .host = true},
                     RoomRead{.found = true, .status = LiveStatus::stop, .now = 121, .host = true}});
        EXPECT_EQ(s.phase, Phase::ended) << qPrintable(effectsText(effects));
        EXPECT_EQ(liveStatus(s), LiveStatus::stop);
        EXPECT_FALSE(s.publisher.running);
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
    }
}

// A start of the window's whose answer was lost (or that the service took while the room's last
// word named another teacher's live) is given up; the read that follows finds a live running with
// its teacher list naming nobody living: it is that start's, this teacher's, whatever live the
// room's last word was about. Its failure pauses it and offers it back; nothing shows it as
// another teacher's live.
TEST(LiveSessionCore, AStartGivenUpIsTheLiveItsReadFindsWithNobodyListed)
{
    struct Row {
        const char *name;
        Whose lastWord;  // whose live the room's last word named
        Event outcome;   // what the window heard of its start
    };
    const QList<Row> rows = {
        {"taken after another teacher's live was heard", Whose::other,
         StartAnswered{.attempt = 3, .success = true, .connecting = true, .now = 101}},
        {"an outage's start lost over a live whose teacher was never learnt", Whose::nobody,
         ResumedStartRefused{.attempt = 2, .now = 101, .lost = true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        State s = with(starting(3), [&](State &st) {
            st.asked = {Asked::live, 4};
            st.sender.start = true;
            st.room = {true, LiveStatus::start, row.lastWord};
        });
        QList<Effect> effects = play(s, {row.outcome});
        const StopStepDue step = failedStartStops(s, 102, 104, effects);
        effects << play(s, {RoomRead{.found = true, .status = LiveStatus::start, .now = 103, .listRead = true, .host = true}, step});
        EXPECT_EQ(whoseLive(s), LiveOwner::own) << qPrintable(effectsText(effects));
        EXPECT_EQ(liveStatus(s), LiveStatus::pause) << phaseName(s.phase);
        EXPECT_TRUE(onAir(effects).endsWith(QStringLiteral("pause"))) << qPrintable(effectsText(effects));
    }
}

// A start whose answer was lost is settled by a read of the course while the teacher's stop of
// it is on its way: the live that runs is the teacher's. The teacher's continue before the stop is
// answered goes on with that live (not failing over "another" live), and the stop's refusal, come
// meanwhile, leaves it going on: the start is published once the service takes it.
TEST(LiveSessionCore, AStartAfterALostStartsReadGoesOnWithTheLiveItFound)
{
    State s;
    QList<Effect> effects = play(s, {CourseOpened{.status = LiveStatus::none, .now = 100}, TeacherStarts{.now = 101}});
    effects << play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 102},
                        StartAnswered{.attempt = s.attempt, .success = false, .connecting = true, .now = 112},
                        StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true, .now = 112},
                        StopRequested{.reason = StopReason::menuStop, .ownListed = true, .host = true, .now = 113},
                        StopStepDue{.attempt = s.attempt, .reason = StopReason::startFailed, .neverTaken = true, .now = 113},
                        StopStepDue{.attempt = s.attempt, .reason = StopReason::menuStop, .now = 114},
                        CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::start, .connecting = false, .now = 115}});
    ASSERT_EQ(onAir(effects), (QStringList{QStringLiteral("start"), QStringLiteral("stop")})) << qPrintable(effectsText(effects));
    const quint64 stopSeq = s.asked.seq;
    effects = play(s, {TeacherStarts{.now = 116}});
    effects << play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::start, .connecting = true, .now = 117},
                        CommandUnanswered{.seq = stopSeq, .command = LiveStatus::stop, .refused = true, .now = 118},
                        StartAnswered{.attempt = s.attempt, .success = true, .connecting = true, .now = 119}});
    EXPECT_EQ(countOf(effects, EffectKind::failStart), 0) << qPrintable(effectsText(effects));
    EXPECT_EQ(onAir(effects), (QStringList{QStringLiteral("start"), QStringLiteral("publish")})) << qPrintable(effectsText(effects));
    EXPECT_EQ(whoseLive(s), LiveOwner::own);
}

// The window's start taken after a teacher list that had another teacher living: the answer's
// order does not say which the service took last. Nothing publishes until a read says whose live
// runs; the teacher's own publishes then, another teacher's is shown as theirs.
TEST(LiveSessionCore, AStartTakenAfterAListNamingAnotherTeacherPublishesOnlyOnceReadOwn)
{
    for (const bool ownLiving : {true, false}) {
        SCOPED_TRACE(ownLiving ? "the read names this teacher" : "the read names the other teacher");
        State s;
        play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
                 TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
                 TeacherStarts{.now = 102}});
        ASSERT_EQ(s.phase, Phase::resuming);
        QList<Effect> effects = play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none,
                                                    .connecting = true, .now = 103}});
        ASSERT_EQ(onAir(effects), QStringList{QStringLiteral("start")}) << qPrintable(effectsText(effects));
        effects = play(s, {TeacherListLoaded{.publisher = Publisher::stop, .now = 104, .host = true, .othersLiving = true},
                           StartAnswered{.attempt = s.attempt, .success = true, .connecting = true, .now = 105}});
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        EXPECT_EQ(countOf(effects, EffectKind::readRoom), 1) << qPrintable(effectsText(effects));
        effects = play(s, {RoomRead{.found = true, .status = LiveStatus::start, .now = 106, .listRead = true,
                                    .ownLiving = ownLiving, .othersLiving = !ownLiving, .host = true}});
        EXPECT_EQ(onAir(effects), ownLiving ? QStringList{QStringLiteral("publish")} : QStringList()) << qPrintable(effectsText(effects));
        EXPECT_EQ(whoseLive(s), ownLiving ? LiveOwner::own : LiveOwner::other);
        EXPECT_EQ(s.phase, ownLiving ? Phase::resuming : Phase::liveElsewhere);
    }
}

// A pause or stop that waited for the connection, which a read after its reopening finds the room
// holding already (another teacher stopped it meanwhile), is settled: nothing of it goes to the
// service, neither then nor when the window goes.
TEST(LiveSessionCore, APauseOrStopThatWaitedIsNotToldOnceAReadFindsTheRoomStopped)
{
    for (const StopReason reason : {StopReason::menuStop, StopReason::menuPause}) {
        SCOPED_TRACE(stopReasonName(reason));
        State s;
        play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
                 TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
                 ConnectionClosed{.now = 102}});
        QList<Effect> effects = play(s, {StopRequested{.reason = reason, .ownListed = true, .host = true, .now = 103},
                                         StopStepDue{.attempt = s.attempt, .reason = reason, .connectionOpen = false, .now = 104}});
        ASSERT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        effects = play(s, {ConnectionOpened{.now = 110}, RoomRead{.found = true, .status = LiveStatus::stop, .now = 111, .host = true}});
        EXPECT_EQ(liveStatus(s), LiveStatus::stop) << phaseName(s.phase);
        EXPECT_EQ(unconfirmedAsk(s), std::nullopt);
        effects << play(s, {CloseAsked{.now = 112}, Teardown{.now = 113}});
        EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
        EXPECT_EQ(countOf(effects, EffectKind::handOn), 0) << qPrintable(effectsText(effects));
    }
}

// A start whose command is still out when the close's bound passes may be taken after the window
// went, also where another teacher's pause was heard meanwhile (the connection closed under it):
// the close guard asks for its stop instead of letting the window go over it.
TEST(LiveSessionCore, AStartStillOutPastTheCloseBoundGetsTheCloseGuard)
{
    CloseFacts coTeacher;
    coTeacher.hasOwnEntry = true;
    coTeacher.ownActStatus = ActStatus::invite;
    coTeacher.paused = true;
    State s;
    play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .remaining = 1800, .now = 100.1},
             TeacherStarts{.now = 102, .show = true}});
    play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 103}});
    ASSERT_TRUE(s.sender.start);
    play(s, {RoomCommand{.status = LiveStatus::pause, .now = 103.2}, ConnectionClosed{.now = 104}, CloseAsked{.now = 105}});
    ASSERT_EQ(liveStatus(s), LiveStatus::pause);
    EXPECT_EQ(closeAnswer(s, coTeacher), CloseAnswer::wait);
    play(s, {CloseBoundDue{.now = 115}});
    EXPECT_EQ(closeAnswer(s, coTeacher), CloseAnswer::alertOnStage);
}

// The same start still out, where a microphone refused since put the window into a stop's later
// steps that tell the service nothing: those steps do not answer for the start, and past the
// bound the close guard still asks for its stop.
TEST(LiveSessionCore, AStartStillOutPastTheCloseBoundGetsTheCloseGuardDuringAStopThatTellsNothing)
{
    CloseFacts coTeacher;
    coTeacher.hasOwnEntry = true;
    coTeacher.ownActStatus = ActStatus::invite;
    coTeacher.paused = true;
    State s;
    play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .remaining = 1800, .now = 100.1},
             TeacherStarts{.now = 102, .show = true}});
    play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 103}});
    ASSERT_TRUE(s.sender.start);
    play(s, {RoomCommand{.status = LiveStatus::pause, .now = 103.2}, ConnectionClosed{.now = 104}, CloseAsked{.now = 105},
             StopRequested{.reason = StopReason::microphoneRefused, .ownListed = true, .ownActStatus = ActStatus::invite, .now = 114}});
    ASSERT_TRUE(stopPending(s.phase)) << phaseName(s.phase);
    ASSERT_FALSE(unconfirmedAsk(s));
    EXPECT_EQ(closeAnswer(s, coTeacher), CloseAnswer::wait);
    play(s, {CloseBoundDue{.now = 115}});
    EXPECT_EQ(closeAnswer(s, coTeacher), CloseAnswer::alertOnStage);
}

// A start whose command a pause replaced in the sender may have been taken; the pause refused,
// the read that would settle it fails as the connection drops: the close waits for the read
// after the reopening (and past its bound the close guard asks for the stop), instead of letting
// the window go over a live of the teacher's that nothing publishes.
TEST(LiveSessionCore, AStartReplacedByARefusedPauseKeepsTheCloseWaitingForTheRead)
{
    CloseFacts coTeacher;
    coTeacher.hasOwnEntry = true;
    State s;
    play(s, {CourseOpened{.status = LiveStatus::none, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .remaining = 1800, .now = 100.1},
             TeacherStarts{.now = 102, .show = true}});
    play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 103}});
    ASSERT_TRUE(s.sender.start);
    play(s, {StopRequested{.reason = StopReason::stageEnded, .ownListed = true, .ownActStatus = ActStatus::living, .now = 104}});
    const QList<Effect> pause = play(s, {StopStepDue{.attempt = s.attempt, .reason = StopReason::stageEnded, .now = 105}});
    ASSERT_EQ(onAir(pause), QStringList{QStringLiteral("pause")}) << qPrintable(effectsText(pause));
    play(s, {CommandUnanswered{.seq = s.asked.seq, .command = LiveStatus::pause, .refused = true, .now = 106},
             ConnectionClosed{.now = 107}, RoomRead{.found = false, .now = 107}, CloseAsked{.now = 108}});
    EXPECT_TRUE(owesTheService(s));
    EXPECT_EQ(closeAnswer(s, coTeacher), CloseAnswer::wait) << phaseName(s.phase);
    play(s, {CloseBoundDue{.now = 118}});
    EXPECT_EQ(closeAnswer(s, coTeacher), CloseAnswer::alertOnStage);
}

// The window's start is taken after another teacher's live came and went, its answer lost: the
// stop the window then owes the room may be over the teacher's own live, whatever the last list
// said, and is handed on at the close (the shared sender reads before it tells).
TEST(LiveSessionCore, AStopOwedAfterAStartLostOverAListedLiveIsHandedOn)
{
    State s;
    play(s, {CourseOpened{.status = LiveStatus::none, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
             TeacherStarts{.now = 102, .show = true}});
    QList<Effect> effects = play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 103},
                                     RoomCommand{.status = LiveStatus::start, .now = 104, .host = true, .senderListed = true},
                                     TeacherListLoaded{.publisher = Publisher::stop, .now = 105, .host = true, .othersLiving = true},
                                     RoomCommand{.status = LiveStatus::stop, .now = 106, .host = true, .senderListed = true},
                                     StartAnswered{.attempt = s.attempt, .success = false, .connecting = false, .now = 110},
                                     CloseAsked{.now = 111},
                                     CloseBoundDue{.now = 121},
                                     Teardown{.now = 121}});
    EXPECT_EQ(owedAfterClose(s), LiveStatus::stop) << qPrintable(effectsText(effects));
}

// A pause whose steps are still to come when the window goes does not undo the stop the
// teacher asked for before it: the stop is handed on.
TEST(LiveSessionCore, APauseToComeAtTheCloseKeepsTheStopAskedBefore)
{
    State s;
    play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
             ConnectionClosed{.now = 102},
             CloseAsked{.now = 103},
             StopRequested{.reason = StopReason::windowClosedByHost, .ownListed = true, .host = true, .now = 104},
             StopStepDue{.attempt = s.attempt, .reason = StopReason::windowClosedByHost, .connectionOpen = false, .now = 105},
             StopRequested{.reason = StopReason::menuContinueMicrophoneRefused, .ownListed = true, .host = true, .now = 106}});
    ASSERT_EQ(unconfirmedAsk(s), LiveStatus::stop);
    const QList<Effect> effects = play(s, {CloseBoundDue{.now = 113}, Teardown{.now = 113}});
    EXPECT_EQ(owedAfterClose(s), LiveStatus::stop) << qPrintable(effectsText(effects));
}

// A course read finding no live is the service's word after a list that had another teacher
// living: their live is over. A start of the window's whose answer is then lost is not settled
// by that list's word: it may be what runs, and the close waits for the room to be read.
TEST(LiveSessionCore, ACourseReadFindingNoLiveEndsTheListedLiveOfAnotherTeacher)
{
    CloseFacts host;
    host.host = true;
    host.hasOwnEntry = true;
    host.ownIsHostEntry = true;
    State s;
    play(s, {CourseOpened{.status = LiveStatus::none, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .now = 100.1, .host = true},
             TeacherStarts{.now = 101, .show = true},
             TeacherListLoaded{.publisher = Publisher::stop, .now = 101.1, .host = true, .othersLiving = true}});
    ASSERT_EQ(whoseLive(s), LiveOwner::other);
    QList<Effect> effects =
        play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 102}});
    ASSERT_EQ(countOf(effects, EffectKind::sendStartCommand), 1) << qPrintable(effectsText(effects));
    EXPECT_EQ(whoseLive(s), LiveOwner::nobody);
    effects = play(s, {RoomRead{.found = true, .status = LiveStatus::stop, .now = 102.1, .host = true},
                       StartAnswered{.attempt = s.attempt, .success = false, .connecting = true, .now = 112},
                       StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true, .now = 112},
                       StopStepDue{.attempt = s.attempt, .reason = StopReason::startFailed, .neverTaken = true, .now = 113},
                       ConnectionClosed{.now = 115},
                       RoomRead{.found = false, .now = 115},
                       CloseAsked{.now = 120}});
    EXPECT_EQ(closeAnswer(s, host), CloseAnswer::wait) << qPrintable(effectsText(effects));
}

// The course's live status does not tell a pause from no live: a resume refused after a refused
// stop leaves the live the service kept shown paused (the close guard asks for its stop), not
// an empty room.
TEST(LiveSessionCore, AResumeRefusedAfterARefusedStopKeepsThePausedLive)
{
    State s;
    play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
             StopRequested{.reason = StopReason::menuStop, .ownListed = true, .host = true, .now = 102},
             StopStepDue{.attempt = s.attempt, .reason = StopReason::menuStop, .now = 103}});
    play(s, {CommandUnanswered{.seq = s.asked.seq, .command = LiveStatus::stop, .refused = true, .now = 104}});
    ASSERT_EQ(liveStatus(s), LiveStatus::pause);
    play(s, {TeacherStarts{.now = 105}});
    play(s, {CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 106},
             StartAnswered{.attempt = s.attempt, .success = false, .connecting = true, .now = 107, .refused = true}});
    QList<Effect> effects;
    const StopStepDue step = failedStartStops(s, 108, 110, effects, true, false);
    effects = play(s, {ConnectionClosed{.now = 109}, step});
    EXPECT_EQ(liveStatus(s), LiveStatus::pause) << phaseName(s.phase) << qPrintable(effectsText(effects));
    EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
}

// A start refused over the teacher's pause the room was read holding leaves that pause shown,
// off air, even when the connection closed since (not an idle window over a paused live).
TEST(LiveSessionCore, AStartRefusedOverTheReadPauseKeepsItAfterTheConnectionCloses)
{
    State s;
    play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
             ConnectionClosed{.now = 102},
             StopRequested{.reason = StopReason::windowClosedByHost, .ownListed = true, .host = true, .now = 103},
             StopStepDue{.attempt = s.attempt, .reason = StopReason::windowClosedByHost, .connectionOpen = false, .now = 104},
             ConnectionOpened{.now = 105}});
    play(s, {TeacherStarts{.now = 106}});
    play(s, {RoomRead{.found = true, .status = LiveStatus::pause, .now = 107, .host = true},
             CourseRead{.attempt = s.attempt, .found = true, .serviceStatus = LiveStatus::none, .connecting = true, .now = 108},
             StartAnswered{.attempt = s.attempt, .success = false, .connecting = true, .now = 109, .refused = true}});
    QList<Effect> effects;
    const StopStepDue step = failedStartStops(s, 110, 112, effects, true, false);
    effects = play(s, {ConnectionClosed{.now = 111}, step});
    EXPECT_EQ(liveStatus(s), LiveStatus::pause) << phaseName(s.phase) << qPrintable(effectsText(effects));
    EXPECT_EQ(onAir(effects), QStringList()) << qPrintable(effectsText(effects));
}

// A pause an earlier start replaced is given back only by that start's own failure before its
// command went out: once the teacher asked a stop since, a start given up for want of a
// microphone leaves the stop owed, and the pause never goes in its place.
TEST(LiveSessionCore, AStopAskedSinceAnEarlierStartIsNotTurnedBackIntoItsPause)
{
    State s;
    play(s, {CourseOpened{.status = LiveStatus::pause, .now = 100},
             TeacherListLoaded{.publisher = Publisher::stop, .now = 101, .host = true},
             ConnectionClosed{.now = 102}});
    hostStops(s, StopReason::menuPause, 103);
    ASSERT_EQ(unconfirmedAsk(s), LiveStatus::pause);
    // A resume whose course read fails: the start is given up.
    QList<Effect> effects = play(s, {TeacherStarts{.now = 110},
                                     CourseRead{.attempt = s.attempt, .found = false, .connecting = true, .now = 111},
                                     StopRequested{.reason = StopReason::startFailed, .ownListed = true, .host = true, .now = 111}});
    const auto stepEffect = std::find_if(effects.cbegin(), effects.cend(), [](const Effect &e) { return e.kind == EffectKind::scheduleStopStep; });
    ASSERT_NE(stepEffect, effects.cend());
    play(s, {StopStepDue{.attempt = s.attempt, .reason = StopReason::startFailed, .neverTaken = stepEffect->neverTaken,
                         .connectionOpen = false, .now = 112}});
    hostStops(s, StopReason::menuStop, 120);
    ASSERT_EQ(unconfirmedAsk(s), LiveStatus::stop);
    play(s, {StopRequested{.reason = StopReason::microphoneRefused, .ownListed = true, .host = true, .now = 130},
             StopStepDue{.attempt = s.attempt, .reason = StopReason::microphoneRefused, .connectionOpen = false, .now = 131}});
    EXPECT_EQ(unconfirmedAsk(s), LiveStatus::stop) << phaseName(s.phase);
    effects = play(s, {ConnectionOpened{.now = 140}, RoomRead{.found = true, .status = LiveStatus::pause, .now = 141, .host = true}});
    EXPECT_EQ(onAir(effects), QStringList{QStringLiteral("stop")}) << qPrintable(effectsText(effects));
    EXPECT_EQ(owedAfterClose(s), LiveStatus::stop);
}
