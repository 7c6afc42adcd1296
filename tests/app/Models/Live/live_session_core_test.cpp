/*
 * Tests the decisions of a live teaching session by calling plain functions with hand-built facts
 * and comparing what they return; the tests set up no network, timer or window. The centre is
 * step(), which takes a state, an event and a config and returns the next state with an ordered
 * list of effects. One table checks single transitions of it, and a random walk feeds each
 * returned state back in to check rules that span many events. The remaining tables cover smaller
 * decisions: stop reasons, the control button, closing the window, room commands, pauses, test
 * courses and room entry. A table row is one complete case, so a change of behaviour shows up as a
 * change of rows.
 */
#include "LiveSessionCore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <tuple>

namespace {

using namespace LiveSessionCore;

// Turns effects into one line of names parted by single spaces, which the tables compare as a
// whole, so the order of effects counts as much as their presence. Only the delay, the retry count
// and the failure message are added, each for the kinds that carry it; another field of an effect
// would go unchecked until it is printed here.
QString effectsText(const QList<Effect> &effects)
{
    QStringList names;
    for (const Effect &e : effects) {
        QString name = QString::fromLatin1(effectName(e.kind));
        if (e.kind == EffectKind::scheduleReconnect)
            name += QStringLiteral("(%1)").arg(e.delayMs);
        if (e.kind == EffectKind::scheduleRetry || e.kind == EffectKind::readCourse)
            name += QStringLiteral("(try %1)").arg(e.retryCount);
        // A failure with the publisher message prints as a bare "failStart", which is what the row
        // for a start that had not completed expects; the others carry their text in brackets.
        if (e.kind == EffectKind::failStart && e.message != FailMessage::publisher)
            name += QStringLiteral("(%1)").arg(failMessageText(e.message));
        names << name;
    }
    return names.join(QLatin1Char(' '));
}

// Builds the events that need no more than these fields. The attempt may stay 0 where it does not
// matter: teacherStarts with attempt 0 still moves a state at attempt 3 to 4. Steps that were
// delayed, such as stopStepDue, must be given the attempt they belong to.
Event ev(EventKind kind, quint64 attempt = 0, bool live = false, bool open = true)
{
    Event e{kind};
    e.attempt = attempt;
    e.live = live;
    e.connectionOpen = open;
    return e;
}

// Builds the answer to reading the course. An empty status stands for a read that failed, and the
// defaults describe a first read for a start that is still connecting.
Event courseRead(quint64 attempt, std::optional<int> serviceStatus, int retryCount = 0, bool connecting = true,
                 bool force = false)
{
    Event e{EventKind::courseRead, attempt};
    // Whether the read worked is kept apart from the status, because the fallback 0 is also the
    // status of a free course. With found left true, a failed read would look like permission to
    // send the start command.
    e.found = serviceStatus.has_value();
    e.serviceStatus = serviceStatus.value_or(0);
    e.retryCount = retryCount;
    e.connecting = connecting;
    e.forceStart = force;
    return e;
}

// Builds the service's answer to the start command. No attempt is set, as the rows decide by
// connecting and hasWindow instead: a success with either of them false gives markLiving followed
// by failStart.
Event answered(bool success, bool connecting = true, bool hasWindow = true)
{
    Event e{EventKind::startAnswered};
    e.success = success;
    e.connecting = connecting;
    e.hasWindow = hasWindow;
    return e;
}

// Builds the end of a retry's wait. The count passes through unchanged, so retryDue(3, 1) gives
// readCourse(try 1); it is the next failed course read that raises it.
Event retryDue(quint64 attempt, int retryCount, bool connecting = true)
{
    Event e{EventKind::retryDue, attempt};
    e.retryCount = retryCount;
    e.connecting = connecting;
    return e;
}

// The base for the other state builders: only the attempt is set, the rest keeps State's defaults.
// A field added to State therefore takes its default in the expected states too.
State idleAt(quint64 attempt)
{
    State s;
    s.attempt = attempt;
    return s;
}

// One stop is waiting for its delay. Events that would otherwise act, such as publisherStarted or
// a course read, are expected to leave this state as it is.
State stopping(quint64 attempt)
{
    State s = idleAt(attempt);
    s.stopsPending = 1;
    return s;
}

// An outage during which the publisher is tried again. failures sets the length of the next wait;
// stopsPending = 1 means the pause made for the outage has not run its stop steps yet, so no
// attempt is armed so far.
State reconnecting(quint64 attempt, int failures, int stopsPending = 0)
{
    State s = idleAt(attempt);
    s.reconnecting = true;
    s.failures = failures;
    s.stopsPending = stopsPending;
    return s;
}

// The publisher came back while the connection was closed, so the start waits for
// connectionOpened. It replaces reconnecting and is not combined with it.
State owed(quint64 attempt)
{
    State s = idleAt(attempt);
    s.startOwed = true;
    return s;
}

// The state after the window closed. The attempt 9 has no meaning of its own; the row only needs
// the same value before and after.
State removed()
{
    State s = idleAt(9);
    s.removed = true;
    return s;
}

// Runs step() once for each row, from a given state, and compares both the new state and the
// effects. Rows do not build on each other, so one can be added, moved or removed alone.
TEST(LiveSessionCore, StatesAndEvents)
{
    // effects holds the exact text that effectsText() must produce, in order. An empty string
    // demands that nothing is done at all, which is how the ignored events are told from those
    // that act.
    struct Case {
        const char *name;
        State before;
        Event event;
        State after;
        const char *effects;
    };
    // The expected waits rest on these defaults: failures 0 waits 1000 ms, failures 1 waits 2000
    // ms, and failures 7 would reach 128000 ms by doubling and is held at 4000 ms. Changing the
    // defaults means changing those rows.
    Config config; // 1 s doubling to 4 s
    // Delayed steps carry the attempt they were scheduled in, and a new start raises the attempt,
    // so an old step is recognised by its number: stopStepDue for 2 does nothing in a state at 3.
    // Retries trace as follows: a read with count 0 and status 2 schedules try 1, the read with
    // count 1 schedules try 2, and the read with count 2 fails visibly, so one start reads the
    // course at most three times.
    const QList<Case> cases{
        // A start of the teacher's.
        {"a start begins a new attempt", idleAt(3), ev(EventKind::teacherStarts), idleAt(4), ""},
        {"a start kills a pending stop", stopping(3), ev(EventKind::teacherStarts), idleAt(4), ""},
        {"a start ends publishing again by itself", reconnecting(3, 5), ev(EventKind::teacherStarts), idleAt(4), "hideBanner"},
        {"a start forgets a start owed", owed(3), ev(EventKind::teacherStarts), idleAt(4), "hideBanner"},
        // Stops.
        {"a stop arms its delay", idleAt(3), ev(EventKind::stopRequested), stopping(3), "scheduleStopStep"},
        {"a stop ends publishing again by itself", reconnecting(3, 2), ev(EventKind::stopRequested), stopping(3),
         "hideBanner scheduleStopStep"},
        {"the stop's delay runs out", stopping(3), ev(EventKind::stopStepDue, 3), idleAt(3), "runStopSteps"},
        {"a stop of an earlier start does nothing", stopping(3), ev(EventKind::stopStepDue, 2), stopping(3), ""},
        {"no stop pending: nothing", idleAt(3), ev(EventKind::stopStepDue, 3), idleAt(3), ""},
        {"the outage's pause is done: the first attempt is armed", reconnecting(3, 0, 1), ev(EventKind::stopStepDue, 3),
         reconnecting(3, 0), "runStopSteps scheduleReconnect(1000)"},
        // The publisher publishes.
        {"during a start: the start path decides", idleAt(3), ev(EventKind::publisherStarted), idleAt(3), "hideBanner tryPushLive"},
        {"while a stop is pending: ignored", stopping(3), ev(EventKind::publisherStarted), stopping(3), ""},
        {"back before the outage's pause was done: its stop stops it", reconnecting(3, 0, 1), ev(EventKind::publisherStarted),
         reconnecting(3, 0, 1), ""},
        {"back after an outage: one start", reconnecting(3, 4), ev(EventKind::publisherStarted), idleAt(3), "resume sendStart"},
        {"back while the connection is closed: the start is owed", reconnecting(3, 4),
         ev(EventKind::publisherStarted, 0, false, false), owed(3), "resume withdrawPause"},
        // The publisher fails.
        {"a start that had not completed fails visibly", idleAt(3), ev(EventKind::publisherFailed, 0, false), idleAt(3),
         "failStart"},
        // The start path: the course read again, the start command's answer.
        {"the course is free: the start command", idleAt(3), courseRead(3, 0), idleAt(3), "sendStartCommand"},
        {"a resume the teacher insisted on: the start command", idleAt(3), courseRead(3, 2, 0, true, true), idleAt(3),
         "sendStartCommand"},
        {"the course is live elsewhere", idleAt(3), courseRead(3, 1), idleAt(3),
         "failStart(直播失败：该课程可能正在被人直播，请联系管理员。)"},
        {"the course cannot be read", idleAt(3), courseRead(3, std::nullopt), idleAt(3),
         "failStart(获取课程状态错误，请检查网络是否正常。)"},
        {"neither free nor live: tried again a second later", idleAt(3), courseRead(3, 2, 0), idleAt(3),
         "stopPublisher scheduleRetry(try 1)"},
        {"neither free nor live a second time: once more", idleAt(3), courseRead(3, 3, 1), idleAt(3),
         "stopPublisher scheduleRetry(try 2)"},
        {"the retries are spent: a visible failure", idleAt(3), courseRead(3, 2, 2), idleAt(3), "failStart(启动直播失败。)"},
        {"the answer for an earlier start", idleAt(3), courseRead(2, 0), idleAt(3), ""},
        {"the start was given up meanwhile", idleAt(3), courseRead(3, 0, 0, false), idleAt(3), ""},
        {"the start was given up: a stop is pending", stopping(3), courseRead(3, 0), stopping(3), ""},
        {"the retry's wait ran out", idleAt(3), retryDue(3, 1), idleAt(3), "readCourse(try 1)"},
        {"the retry of an earlier start", idleAt(3), retryDue(2, 1), idleAt(3), ""},
        {"the retry after the start was given up", idleAt(3), retryDue(3, 1, false), idleAt(3), ""},
        {"the service took the start", idleAt(3), answered(true), idleAt(3), "markLiving publishForStart"},
        {"took it after the start was given up", idleAt(3), answered(true, false), idleAt(3),
         "markLiving failStart(启动直播间失败)"},
        {"took it but the window is gone", idleAt(3), answered(true, true, false), idleAt(3),
         "markLiving failStart(启动直播间失败)"},
        {"refused while connecting", idleAt(3), answered(false), idleAt(3), "failStart(启动直播间失败)"},
        {"refused after the start was given up", idleAt(3), answered(false, false), idleAt(3), ""},
        {"the live's publisher is lost: one pause, attempts after it", idleAt(3), ev(EventKind::publisherFailed, 0, true),
         reconnecting(3, 0, 1), "pauseForOutage scheduleStopStep"},
        {"while a stop is pending: ignored", stopping(3), ev(EventKind::publisherFailed, 0, true), stopping(3), ""},
        {"an attempt fails: the next one a while later", reconnecting(3, 0), ev(EventKind::publisherFailed, 0, false),
         reconnecting(3, 1), "scheduleReconnect(2000)"},
        {"the wait is capped", reconnecting(3, 6), ev(EventKind::publisherFailed, 0, false), reconnecting(3, 7),
         "scheduleReconnect(4000)"},
        // Attempts.
        {"an attempt is due", reconnecting(3, 1), ev(EventKind::reconnectDue, 3), reconnecting(3, 1), "publish"},
        {"an attempt of an earlier start does nothing", reconnecting(3, 1), ev(EventKind::reconnectDue, 2), reconnecting(3, 1),
         ""},
        {"an attempt after the outage ended does nothing", idleAt(3), ev(EventKind::reconnectDue, 3), idleAt(3), ""},
        // The connection.
        {"reopened with a start owed, live", owed(3), ev(EventKind::connectionOpened, 0, true), idleAt(3), "sendStart"},
        {"reopened with a start owed, no longer live", owed(3), ev(EventKind::connectionOpened, 0, false), idleAt(3), ""},
        {"reopened, nothing owed", idleAt(3), ev(EventKind::connectionOpened, 0, true), idleAt(3), ""},
        // Others and the window.
        {"another teacher takes over an outage", reconnecting(3, 2), ev(EventKind::otherTeacherCommand), idleAt(3), "hideBanner"},
        {"the window closes", reconnecting(3, 2, 1), ev(EventKind::teardown), [] {
             // Closing raises the attempt from 3 to 4 and clears the outage, its failures and the
             // pending stop, so steps still scheduled under 3 are out of date. No effect is
             // expected, not even the hideBanner that a stop would give here.
             State s = idleAt(4);
             s.removed = true;
             return s;
         }(), ""},
        {"after the window closed nothing acts", removed(), ev(EventKind::publisherFailed, 0, true), removed(), ""},
    };
    for (const Case &c : cases) {
        // Puts the row's name into each failure message below, as the line number alone is the
        // same for every row.
        SCOPED_TRACE(c.name);
        const Result r = step(c.before, c.event, config);
        EXPECT_EQ(effectsText(r.effects), QString::fromUtf8(c.effects));
        // The states are compared whole, and a bare EXPECT_TRUE would only report false, so the
        // fields are written out by hand. A field added to State is worth adding to this message
        // as well.
        EXPECT_TRUE(r.state == c.after) << "attempt " << r.state.attempt << " stops " << r.state.stopsPending << " reconnecting "
                                        << r.state.reconnecting << " failures " << r.state.failures << " owed "
                                        << r.state.startOwed;
    }
}

// Pins what each stop reason means as a set of flags returned by stopRequest(). The flags are
// independent: closing the window on the stage both pauses and quits, while a used-up pause
// allowance stops the gain display without quitting.
TEST(LiveSessionCore, EveryStopReasonIsOneWayOfStopping)
{
    // The five flags stand in the rows in this order without names, so inserting or swapping a
    // field here silently shifts the meaning of every row, since they are all bool.
    struct Case {
        StopReason reason;
        bool isPause, sendStopCmd, stopShowGain, quit;
        // Tells only whether there is an alert text; the text itself is compared after the loop.
        bool alert;
    };
    // The loop visits this table, not the enum, so a new StopReason is tested only once it has a
    // row here.
    const QList<Case> cases{
        {StopReason::menuPause, true, false, false, false, false},
        {StopReason::menuStop, false, true, true, true, false},
        {StopReason::menuContinueMicrophoneRefused, true, true, false, false, false},
        {StopReason::microphoneRefused, false, false, false, false, false},
        {StopReason::pauseAllowanceUsedUp, false, true, true, false, false},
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
    // Compares against a filled optional, so a missing alert fails here as well as a changed
    // wording.
    EXPECT_EQ(stopRequest(StopReason::testCourseFinished).alert,
              std::optional<QString>(QStringLiteral("测试直播已达到限长15分钟，系统自动结束了直播")));
}

// Thousands of random sequences of events, each checked after every step against what must
// always hold. A failing sequence is printed so that it can be replayed as a table case.
TEST(LiveSessionCore, InvariantsHoldForRandomSequences)
{
    // A fixed seed gives the same sequences on every run. The draws below use % on the generator's
    // raw output, not the standard distributions, whose results differ between libraries. Adding,
    // removing or reordering a draw changes every sequence that follows it.
    const unsigned seed = 20261215;
    std::printf("live session core: seed %u\n", seed);
    std::mt19937 random(seed);
    Config config;
    // teardown is left out on purpose and is put in by hand as the last event of some runs; drawn
    // like the others it would end most sequences early. A new kind of event has to be listed here
    // to take part.
    const QList<EventKind> kinds{EventKind::teacherStarts,    EventKind::stopRequested,   EventKind::stopStepDue,
                                 EventKind::publisherStarted, EventKind::publisherFailed, EventKind::reconnectDue,
                                 EventKind::connectionOpened, EventKind::otherTeacherCommand, EventKind::courseRead,
                                 EventKind::retryDue,         EventKind::startAnswered};
    for (int run = 0; run < 5000; ++run) {
        // Each run starts from a default state with an empty trail, so a failure can be reproduced
        // from its own trail without the runs before it.
        State state;
        // Grows by one entry for each event, added before step() runs, so the event that breaks a
        // rule is the last one printed.
        QStringList trail;
        // What the outside world saw: an outage's pause, then the live back with its one start.
        bool awaitingBack = false;
        // Counts sendStart effects since the last resume. Together with awaitingBack it models
        // what an observer of the effects alone would know, independently of the fields in State.
        int startsSinceBack = 0;
        // Between 1 and 40 events.
        const int length = 1 + int(random() % 40);
        for (int i = 0; i < length; ++i) {
            // The fields below are filled for every kind of event, including those the kind has no
            // use for, so a decision that wrongly depends on an unrelated field has a chance to
            // show.
            Event e{kinds[int(random() % kinds.size())]};
            // Delayed steps of this start, or of an earlier one.
            e.attempt = state.attempt - (random() % 4 == 0 ? 1 + random() % 2 : 0);
            // live, connectionOpen and connecting are drawn afresh for each event and not kept
            // consistent from one to the next; the rules must hold even for combinations that
            // would be rare in use.
            e.live = random() % 2;
            e.connectionOpen = random() % 3 != 0;
            e.connecting = random() % 3 != 0;
            e.found = random() % 5 != 0;
            // Covers free (0), live elsewhere (1) and two values that are neither, which lead to a
            // retry or, with forceStart, may lead straight to the start command.
            e.serviceStatus = int(random() % 4);
            e.forceStart = random() % 4 == 0;
            // Goes from 0 to 3, past the count of 2 at which the retries are spent, so the upper
            // limit is tried from both sides.
            e.retryCount = int(random() % 4);
            e.success = random() % 2;
            e.hasWindow = random() % 6 != 0;
            // About one run in five ends by closing the window.
            if (i == length - 1 && random() % 5 == 0)
                e.kind = EventKind::teardown;
            // The attempt is shown relative to the state's: 0 is the current start, -1 or -2 an
            // earlier one. Where the attempt is still 0, subtracting 1 wraps to a huge unsigned
            // number, and the signed casts turn it back into -1.
            trail << QStringLiteral("%1(attempt %2%3%4)")
                         .arg(QLatin1String(eventName(e.kind)))
                         .arg(qint64(e.attempt) - qint64(state.attempt))
                         .arg(e.live ? QStringLiteral(", live") : QString())
                         .arg(e.connectionOpen ? QString() : QStringLiteral(", closed"));
            // Kept because many rules compare the two sides of a step. From here on, before is the
            // state the event met and state is the one it left.
            const State before = state;
            const Result r = step(state, e, config);
            state = r.state;
            // Records a failure with everything needed to replay it, but does not stop the step:
            // several broken rules can be reported for one event before the check at the end of
            // the loop leaves the test.
            auto fail = [&](const char *what) {
                ADD_FAILURE() << what << "\nseed " << seed << " run " << run << "\n"
                              << qPrintable(trail.join(QStringLiteral(" -> "))) << "\neffects: " << qPrintable(effectsText(r.effects));
            };
            // Only these four kinds are bound to the start they were scheduled in. An old attempt
            // number on other kinds, such as publisherFailed, does not make them out of date. The
            // comparison uses before, because the step itself may have raised the attempt.
            const bool stale = (e.kind == EventKind::stopStepDue || e.kind == EventKind::reconnectDue || e.kind == EventKind::courseRead
                                || e.kind == EventKind::retryDue)
                               && e.attempt != before.attempt;
            if (stale && !r.effects.isEmpty())
                fail("a step of an earlier start acted");
            if (before.removed && !r.effects.isEmpty())
                fail("something acted after the window closed");
            // A stop step that arrives with no stop pending must not be counted down, or
            // stopsPending would go from 0 to -1 and later checks for "no stop pending" would
            // misjudge it.
            if (state.stopsPending < 0 || state.failures < 0)
                fail("counts below zero");
            // Both describe how the live comes back, at different points: reconnecting means the
            // publisher is still away, startOwed that it is back and only the connection is
            // missing. Holding both could send a start too early.
            if (state.reconnecting && state.startOwed)
                fail("reconnecting and owing a start at once");
            // A start of the teacher's wins over whatever was going on: no outage, no pending
            // stop, and the attempt raised by exactly one, so that steps of the former start no
            // longer match.
            if (e.kind == EventKind::teacherStarts && (state.reconnecting || state.stopsPending != 0 || state.attempt != before.attempt + 1))
                fail("a start did not take over");
            if ((e.kind == EventKind::stopRequested || e.kind == EventKind::otherTeacherCommand) && state.reconnecting)
                fail("publishing again by itself went on after a stop or another teacher's command");
            // Every start that is still wanted goes on or fails visibly; none hangs in "connecting".
            auto has = [&](EffectKind kind) {
                // Looks for a kind anywhere in this step's effects, whatever its place in the
                // list.
                for (const Effect &effect : r.effects) {
                    if (effect.kind == kind)
                        return true;
                }
                return false;
            };
            // A failed read must have an outcome even if the start was given up meanwhile. A read
            // that worked needs one only while the start is connecting and no stop is pending;
            // otherwise silence is right, as in the table row with connecting false.
            if (e.kind == EventKind::courseRead && !stale && !before.removed && (!e.found || (e.connecting && before.stopsPending == 0))
                && !has(EffectKind::sendStartCommand) && !has(EffectKind::failStart) && !has(EffectKind::scheduleRetry))
                fail("a course read left the start hanging");
            // A read with count 0 or 1 may schedule another try; from 2 on it must not, which
            // keeps the retries from going on for ever.
            if (has(EffectKind::scheduleRetry) && e.retryCount > 1)
                fail("a start tried again after its retries were spent");
            // While connecting, an answer has to end in publishing or in a visible failure,
            // whether the service accepted or refused. After the start was given up, a refusal may
            // pass without any effect.
            if (e.kind == EventKind::startAnswered && !before.removed && e.connecting && !has(EffectKind::publishForStart)
                && !has(EffectKind::failStart))
                fail("an answered start left hanging");
            if (has(EffectKind::sendStartCommand) && has(EffectKind::failStart))
                fail("a start both sent and failed");
            // These events end an outage without a resume, so a later pauseForOutage opens a new
            // one and is no second pause. The flag is cleared before the effects are walked, so
            // that this step's own effects are judged by the new situation.
            if ((e.kind == EventKind::teacherStarts || e.kind == EventKind::stopRequested
                 || e.kind == EventKind::otherTeacherCommand) && !before.removed)
                awaitingBack = false; // the teacher (or another teacher) decided
            // Takes the effects in order, since one step can give resume and then sendStart:
            // resume sets the count to 0 and the start after it raises it to 1.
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
                    // Counts first and compares then: the first start after a return gives 1 and
                    // passes, a second gives 2 and fails.
                    if (++startsSinceBack > 1)
                        fail("two starts for one return");
                    // Uses the state after the step, because the step that sends the start is the
                    // one that ends the outage.
                    if (state.reconnecting)
                        fail("a start sent while the server is still away");
                    break;
                case EffectKind::publish:
                    // Uses the state before the step: an attempt may only start the publisher if
                    // an outage was already under way and its stop steps were done, otherwise the
                    // stop could hit the publisher just started.
                    if (!before.reconnecting || before.stopsPending > 0)
                        fail("the publisher was started outside an outage or while it was being stopped");
                    break;
                case EffectKind::tryPushLive:
                    if (before.stopsPending > 0 || before.reconnecting)
                        fail("a start counted while a stop was pending or during an outage");
                    break;
                case EffectKind::scheduleReconnect:
                    // Both bounds are allowed: the first wait equals reconnectFirstMs and the
                    // longest equals reconnectCapMs.
                    if (effect.delayMs < config.reconnectFirstMs || effect.delayMs > config.reconnectCapMs)
                        fail("a wait outside its bounds");
                    break;
                default:
                    break;
                }
            }
            // Leaves the whole test after the first failing step. Going on from a state that
            // already broke a rule would bury the useful trail under failures that merely follow
            // from it.
            if (HasFailure())
                return;
        }
    }
}

} // namespace

namespace {

// Checks what a press of the video control button does, depending on the teacher's role, the three
// status numbers and the network.
TEST(LiveSessionCore, TheVideoControlButton)
{
    // Control status: stoped 0, connecting 1, connected 2, pause 3. Live status: none 0,
    // start 1, pause 2, stop 3. Act status: none 0, invite 1, living 2.
    struct Case {
        const char *name;
        ButtonFacts facts;
        ButtonDecision decision;
    };
    // The last two arguments default to the ordinary case, a working network and a teacher who is
    // in the list, so a row names them only when they decide it.
    auto f = [](int control, int live, int act, bool host, bool network = true, bool listed = true) {
        ButtonFacts facts;
        facts.hasOwnEntry = listed;
        facts.controlStatus = control;
        facts.liveStatus = live;
        facts.ownActStatus = act;
        facts.host = host;
        facts.networkEnabled = network;
        return facts;
    };
    // For the host the live status matters, not just the button's own: control 0 with live 0 or 3
    // starts, but control 0 with live 1 opens the menu. For a co-teacher the act status leads: 1
    // starts, even while the live is paused, and 2 is told to ask the host. With 0 the press asks
    // for an invitation if nothing is live and does nothing if something is.
    const QList<Case> cases{
        {"not in the teacher list", f(0, 0, 0, true, true, false), ButtonDecision::nothing},
        {"while connecting", f(1, 0, 0, true), ButtonDecision::toastConnecting},
        {"host, nothing live", f(0, 0, 0, true), ButtonDecision::start},
        {"host, after a stop", f(0, 3, 0, true), ButtonDecision::start},
        {"host, no network", f(0, 0, 0, true, false), ButtonDecision::toastNoNetwork},
        {"co-teacher without an invitation", f(0, 0, 0, false), ButtonDecision::toastNeedsInvitation},
        {"invited co-teacher", f(0, 0, 1, false), ButtonDecision::start},
        {"invited co-teacher while the live is paused", f(3, 2, 1, false), ButtonDecision::start},
        {"host while live", f(2, 1, 2, true), ButtonDecision::openMenu},
        {"host while paused", f(3, 2, 0, true), ButtonDecision::openMenu},
        {"host, another teacher live, button still stopped", f(0, 1, 0, true), ButtonDecision::openMenu},
        {"co-teacher on the stage", f(2, 1, 2, false), ButtonDecision::toastAskHost},
        {"co-teacher watching", f(2, 1, 0, false), ButtonDecision::nothing},
        {"co-teacher, paused, not invited", f(3, 2, 0, false), ButtonDecision::nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buttonDecision(c.facts), c.decision);
    }
}

// Checks whether the window may close at once, must first decline an invitation, or has to stay
// open, and on which ground it is refused.
TEST(LiveSessionCore, TheWindowCloseQuestion)
{
    struct Case {
        const char *name;
        CloseFacts facts;
        CloseDecision decision;
    };
    // Describes a teacher found in the list. The facts that only one row needs are changed on
    // copies below, which keeps this argument list short.
    auto f = [](bool active, bool host, bool ownIsHost, int act, bool paused = false) {
        CloseFacts facts;
        facts.publisherActive = active;
        facts.host = host;
        facts.hasOwnEntry = true;
        facts.ownIsHostEntry = ownIsHost;
        facts.ownActStatus = act;
        facts.paused = paused;
        return facts;
    };
    // Nothing but the start being prepared speaks against closing here: the same facts without
    // connecting are the row of the watching co-teacher, which closes.
    CloseFacts connecting = f(false, false, false, 0);
    connecting.connecting = true;
    // With an empty list nobody can be recognised as host, yet something is being published; the
    // expected answer is the host's refusal, not the co-teacher's.
    CloseFacts emptyList = f(true, false, false, 0);
    emptyList.teacherListEmpty = true;
    emptyList.hasOwnEntry = false;
    // The act status 2 is chosen deliberately: for a signed-in teacher the same facts refuse the
    // closing, so the row shows that being signed out comes first.
    CloseFacts signedOut = f(false, false, false, 2);
    signedOut.signedIn = false;
    CloseFacts unlisted = f(false, false, false, 0);
    unlisted.hasOwnEntry = false;
    // For the host a paused live blocks closing as much as a running one. For a co-teacher the act
    // status alone is enough: 2 refuses even if this client publishes nothing, 1 declines the
    // invitation and closes, 0 closes.
    const QList<Case> cases{
        {"host, nothing live", f(false, true, true, 0), CloseDecision::close},
        {"host, paused", f(false, true, true, 0, true), CloseDecision::refuseAsHost},
        {"host, publishing", f(true, true, true, 2), CloseDecision::refuseAsHost},
        {"a start being prepared, co-teacher", connecting, CloseDecision::refuseOnStage},
        {"publishing with an empty teacher list", emptyList, CloseDecision::refuseAsHost},
        {"co-teacher on the stage, publishing", f(true, false, false, 2), CloseDecision::refuseOnStage},
        {"co-teacher on the stage by the list only", f(false, false, false, 2), CloseDecision::refuseOnStage},
        {"co-teacher invited", f(false, false, false, 1), CloseDecision::declineInviteAndClose},
        {"co-teacher watching", f(false, false, false, 0), CloseDecision::close},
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

// Checks which live commands arriving from the room are applied, ignored or dropped, above all
// pauses that concern a stream other than the current one.
TEST(LiveSessionCore, LiveCommandsFromTheRoom)
{
    // Only equality between the two sequences matters; their text is arbitrary.
    const auto s1 = std::optional<QString>(QStringLiteral("s1"));
    const auto s2 = std::optional<QString>(QStringLiteral("s2"));
    struct Case {
        const char *name;
        CommandFacts facts;
        CommandDecision decision;
    };
    // hasCurrentStream and currentSequence are separate, so a row can say that there is no stream
    // at all. thisRoom and fromMe keep their defaults and are changed on the two facts built
    // below.
    auto f = [](int command, std::optional<QString> sequence, bool hasCurrent, std::optional<QString> current, int act,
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
    // A pause of the current stream, which would be applied in this room, so only thisRoom can be
    // the cause of the ignore. The next facts do the same for fromMe with an ordinary start.
    CommandFacts otherRoom = f(2, s1, true, s1, 0);
    otherRoom.thisRoom = false;
    CommandFacts mine = f(1, std::nullopt, false, std::nullopt, 2);
    mine.fromMe = true;
    // Going by the rows, 1 is a start, 2 a pause and 3 a stop. A pause that names s1 while s2 is
    // current, or while there is no stream, is out of date, and the act status decides: 0 applies
    // it, 1 drops it, 2 drops it and asserts the start again. A teacher who is not listed drops it
    // even with 0. A pause without a sequence cannot be out of date and is applied.
    const QList<Case> cases{
        {"a start", f(1, std::nullopt, false, std::nullopt, 2), CommandDecision::apply},
        {"a stop", f(3, s1, false, std::nullopt, 2), CommandDecision::apply},
        {"a pause without a stream", f(2, std::nullopt, false, std::nullopt, 2), CommandDecision::apply},
        {"a pause of the current stream", f(2, s1, true, s1, 2), CommandDecision::apply},
        {"a pause of another stream, teacher off the stage", f(2, s1, true, s2, 0), CommandDecision::apply},
        {"a pause of another stream, teacher publishing", f(2, s1, true, s2, 2), CommandDecision::dropAndReassertStart},
        {"a pause of another stream, teacher invited", f(2, s1, true, s2, 1), CommandDecision::drop},
        {"a pause of the stream before a resume (none since)", f(2, s1, false, std::nullopt, 2),
         CommandDecision::dropAndReassertStart},
        {"a pause of another stream, teacher not listed", f(2, s1, true, s2, 0, false), CommandDecision::drop},
        {"another room's", otherRoom, CommandDecision::ignore},
        {"this teacher's own", mine, CommandDecision::ignore},
        {"no command", f(0, std::nullopt, false, std::nullopt, 0), CommandDecision::ignore},
        {"an unknown command", f(7, std::nullopt, false, std::nullopt, 0), CommandDecision::ignore},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(commandDecision(c.facts), c.decision);
    }
}

// Checks when the service's message that the stage has ended is to be disregarded.
TEST(LiveSessionCore, TheServiceEndingTheStage)
{
    const auto s1 = std::optional<QString>(QStringLiteral("s1"));
    const auto s2 = std::optional<QString>(QStringLiteral("s2"));
    // A typed empty optional, so rows can give it for either sequence; it means no sequence was
    // sent or no stream is current.
    const auto none = std::optional<QString>();
    struct Case {
        const char *name;
        bool fromService;
        const char *reason;
        std::optional<QString> sequence, current;
        bool dropped;
    };
    // The reason decides first: "socket disconnect" from the service is dropped whatever the
    // sequences. "stream disconnect" is dropped only if it names a sequence that differs from the
    // current one, and having none current counts as different: s1 against none is dropped, none
    // against s1 is not. The same reasons coming from the host are not dropped.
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

// Checks what this client does once the live has been paused, by its own plan, by another teacher
// or by the service.
TEST(LiveSessionCore, WhatFollowsAPause)
{
    struct Case {
        const char *name;
        AfterPauseFacts facts;
        AfterPause decision;
    };
    auto f = [](int planned, bool fromService, bool publishing, bool host) {
        AfterPauseFacts facts;
        facts.planned = planned;
        facts.fromService = fromService;
        facts.publishing = publishing;
        facts.host = host;
        return facts;
    };
    // A plan outranks the rest: planned 1 gives startOwn even when the service paused and this
    // client publishes. Without a plan only a pause by the service has consequences: a publishing
    // client takes it as serverPaused, a host who is not publishing reloads, and a co-teacher does
    // nothing.
    const QList<Case> cases{
        {"the host asked to stop once the living teacher paused", f(3, false, false, true), AfterPause::stopAndClose},
        {"this teacher waited to go on the stage", f(1, false, false, false), AfterPause::startOwn},
        {"the plan comes first, also for the service's pause", f(1, true, true, true), AfterPause::startOwn},
        {"a teacher's pause, nothing planned", f(0, false, true, true), AfterPause::nothing},
        {"the service paused this client's publication", f(0, true, true, false), AfterPause::serverPaused},
        {"the service paused, host not publishing", f(0, true, false, true), AfterPause::reloadAsAbnormal},
        {"the service paused, co-teacher not publishing", f(0, true, false, false), AfterPause::nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(afterPause(c.facts), c.decision);
    }
}

// Checks one tick of the countdown during a pause. Zero is still shown; only below it do the roles
// part, the host stopping the live and a co-teacher waiting, however far below zero the clock has
// run.
TEST(LiveSessionCore, ThePauseClock)
{
    const QList<std::tuple<qint64, bool, PauseClockTick>> cases{
        {3600, true, PauseClockTick::show}, {0, true, PauseClockTick::show},  {0, false, PauseClockTick::show},
        {-1, true, PauseClockTick::stopLive}, {-1, false, PauseClockTick::wait}, {-5000, false, PauseClockTick::wait},
    };
    // The rows have no names, so the values are written into the message to tell which one failed.
    for (const auto &[remaining, host, tick] : cases)
        EXPECT_EQ(pauseClockTick(remaining, host), tick) << remaining << (host ? " host" : " co-teacher");
}

} // namespace

namespace {

// Checks how a test course is ended at its limit: the live is stopped and a finish is sent, which
// may be refused and sent again later.
TEST(LiveSessionCore, FinishingATestCourse)
{
    using F = TestCourseFinish;
    using E = TestCourseEffect;
    // Unlike the first table, the effects are kept as a list of values, not as text; their order
    // still counts when they are compared.
    struct Case {
        const char *name;
        TestCourseState before;
        TestCourseEvent event;
        bool live;
        TestCourseState after;
        QList<TestCourseEffect> effects;
    };
    // sendFinish appears only when the finish moves to sending, from none or from failed, so a
    // finish under way or taken is not sent twice. stopLive is separate: the first limitReached
    // gives it even if nothing is live, and later ones only while live. A refusal followed by
    // connectionOpened goes from sending to failed and back to sending, with one tellFailed and
    // one more sendFinish.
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
        // State and effects are checked apart, as a step may keep the state and still act: live
        // again with the finish done stays done but gives stopLive.
        EXPECT_TRUE(r.state == c.after);
        EXPECT_EQ(r.effects, c.effects);
    }
}

} // namespace

namespace {

// Checks two small rules together: who may enter the room, and what the badge shows when the
// network goes or returns.
TEST(LiveSessionCore, WhoEntersTheRoomAndWhatTheBadgeSaysOfTheNetwork)
{
    // Two different ids and an empty one; only whether they are equal or missing matters.
    const std::optional<qint64> me = 7, other = 8, none;
    // hasCreater and creater are separate because the list may hold a creater entry that has no
    // id, and that case must not keep anybody out.
    struct Room {
        const char *name;
        bool host;
        std::optional<qint64> me;
        bool hasCreater;
        std::optional<qint64> creater;
        bool allowed;
    };
    // The one refusal needs every condition at once: not the host, signed in, and the same id as
    // the creater. Each of the other rows takes one of them away and is allowed.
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
    // Control status: stoped 0, connecting 1, connected 2, pause 3.
    const QList<std::tuple<bool, int, ReachabilityBadge>> badges{
        {false, 0, ReachabilityBadge::lost},     {false, 2, ReachabilityBadge::lost},
        {true, 0, ReachabilityBadge::restored},  {true, 1, ReachabilityBadge::unchanged},
        {true, 2, ReachabilityBadge::unchanged}, {true, 3, ReachabilityBadge::unchanged},
    };
    for (const auto &[enabled, control, badge] : badges)
        EXPECT_EQ(reachabilityBadge(enabled, control), badge) << enabled << " " << control;
}

} // namespace
