/*
 * Decides how a live session moves on, while the acting is left to the caller. The centre is
 * step(): it takes the present state and one event and returns the next state with an ordered list
 * of effects, such as publishing, sending a command or setting a timer. The caller has to keep the
 * returned state and pass it in with the next event, and timers and course answers must bring back
 * the attempt number they were given, since that is how outdated ones are recognised. The other
 * functions are independent decisions computed from their arguments alone: button, window closing,
 * incoming commands, pause clock and test course.
 */
#include "LiveSessionCore.h"

#include "LiveClock.h"

namespace LiveSessionCore {

// Reasons that share a row are stopped in exactly the same way. The fifth value is an optional
// text, which only testCourseFinished fills in.
StopRequest stopRequest(StopReason reason)
{
    //                         isPause sendStopCmd stopShowGain quit
    switch (reason) {
    case StopReason::menuPause:
    case StopReason::publisherLost:
    case StopReason::startFailed:
        return {true, false, false, false, std::nullopt};
    case StopReason::menuStop:
    case StopReason::windowClosedByHost:
    case StopReason::afterOthersPause:
        return {false, true, true, true, std::nullopt};
    case StopReason::menuContinueMicrophoneRefused:
    case StopReason::stageEnded:
    case StopReason::ownStageAction:
        return {true, true, false, false, std::nullopt};
    case StopReason::microphoneRefused:
        return {false, false, false, false, std::nullopt};
    case StopReason::pauseAllowanceUsedUp:
        return {false, true, true, false, std::nullopt};
    case StopReason::windowClosedOnStage:
        return {true, true, false, true, std::nullopt};
    case StopReason::testCourseEnded:
    case StopReason::loggedOutElsewhere:
        return {false, true, false, false, std::nullopt};
    case StopReason::testCourseFinished:
        return {false, false, true, true, QStringLiteral("测试直播已达到限长15分钟，系统自动结束了直播")};
    }
    // Reached only by a value outside the enumeration. Without a default label the compiler can
    // warn when a new reason has no row.
    return {};
}

// The names are string literals, so callers may keep the pointer and must not free it.
const char *stopReasonName(StopReason reason)
{
    switch (reason) {
    case StopReason::menuPause:
        return "menuPause";
    case StopReason::menuStop:
        return "menuStop";
    case StopReason::menuContinueMicrophoneRefused:
        return "menuContinueMicrophoneRefused";
    case StopReason::microphoneRefused:
        return "microphoneRefused";
    case StopReason::pauseAllowanceUsedUp:
        return "pauseAllowanceUsedUp";
    case StopReason::publisherLost:
        return "publisherLost";
    case StopReason::startFailed:
        return "startFailed";
    case StopReason::windowClosedByHost:
        return "windowClosedByHost";
    case StopReason::windowClosedOnStage:
        return "windowClosedOnStage";
    case StopReason::testCourseEnded:
        return "testCourseEnded";
    case StopReason::testCourseFinished:
        return "testCourseFinished";
    case StopReason::afterOthersPause:
        return "afterOthersPause";
    case StopReason::stageEnded:
        return "stageEnded";
    case StopReason::ownStageAction:
        return "ownStageAction";
    case StopReason::loggedOutElsewhere:
        return "loggedOutElsewhere";
    }
    return "?";
}

// A null string means there is no text to show from here: either nothing failed or the failure is
// the publisher's.
QString failMessageText(FailMessage message)
{
    switch (message) {
    case FailMessage::none:
    case FailMessage::publisher:
        return QString();
    case FailMessage::courseUnreadable:
        return QStringLiteral("获取课程状态错误，请检查网络是否正常。");
    case FailMessage::liveElsewhere:
        return QStringLiteral("直播失败：该课程可能正在被人直播，请联系管理员。");
    case FailMessage::startFailed:
        return QStringLiteral("启动直播失败。");
    case FailMessage::roomStartFailed:
        return QStringLiteral("启动直播间失败");
    }
    return QString();
}

namespace {

// Publishing again by itself ends; the banner that said so goes with it.
void endReconnect(State &s, QList<Effect> &effects)
{
    // startOwed counts too: once the publisher is back while the connection is still closed,
    // reconnecting is already false but the start command has yet to go out.
    if (!s.reconnecting && !s.startOwed)
        return;
    s.reconnecting = false;
    s.failures = 0;
    s.startOwed = false;
    effects.append({EffectKind::hideBanner});
}

// Leaves the state alone. The wait is worked out from the failures counted so far, so the count
// must be updated before this is called.
Effect nextAttempt(const State &s, const Config &config)
{
    return {EffectKind::scheduleReconnect, s.attempt, ::reconnectDelayMs(s.failures, config.reconnectFirstMs, config.reconnectCapMs)};
}

} // namespace

// Works on a copy of the state, so the caller's own stays as it was until it stores the result.
// The effects are listed in the order in which they are meant to be carried out.
Result step(const State &state, const Event &event, const Config &config)
{
    Result r{state, {}};
    State &s = r.state;
    QList<Effect> &effects = r.effects;
    if (s.removed)
        return r; // nothing of the session acts after its window is gone
    switch (event.kind) {
    case EventKind::teacherStarts:
        // A new start: the later steps of earlier starts and stops die, and so does the
        // publishing again by itself.
        ++s.attempt;
        // Zeroing the count is safe only because the attempt has just moved on. If a stop was
        // scheduled under attempt 4 and this start makes it 5, the old step arrives with 4 and is
        // dropped, so it cannot use up a stop that belongs to attempt 5.
        s.stopsPending = 0;
        endReconnect(s, effects);
        break;
    case EventKind::stopRequested:
        // Must come before the stop step falls due: with reconnecting still set, that step would
        // schedule another attempt and publish again after a requested stop.
        endReconnect(s, effects);
        ++s.stopsPending;
        effects.append({EffectKind::scheduleStopStep, s.attempt});
        break;
    case EventKind::stopStepDue:
        // The count check also keeps stopsPending from going below zero when a step arrives with
        // no stop outstanding.
        if (event.attempt != s.attempt || s.stopsPending <= 0)
            break; // a stop of an earlier start
        --s.stopsPending;
        effects.append({EffectKind::runStopSteps, s.attempt});
        // Only the pause for an outage gets here with reconnecting set, because a requested stop
        // clears it. The first attempt is therefore scheduled after the lost publisher's stop
        // steps, not alongside them.
        if (s.reconnecting)
            effects.append(nextAttempt(s, config));
        break;
    case EventKind::publisherStarted:
        if (s.stopsPending > 0)
            break; // a stop is under way (a given-up start, or the outage's pause): it stops this publisher
        if (s.reconnecting) {
            s.reconnecting = false;
            s.failures = 0;
            // The pause is lifted first. The start command follows at once if the connection is
            // open; otherwise it is owed, and connectionOpened sends it later.
            effects.append({EffectKind::resume, s.attempt});
            if (event.connectionOpen) {
                effects.append({EffectKind::sendStart, s.attempt});
            } else {
                s.startOwed = true;
                effects.append({EffectKind::withdrawPause, s.attempt});
            }
            break;
        }
        // Not a reconnection, so this is the publisher of an ordinary start.
        effects.append({EffectKind::hideBanner});
        effects.append({EffectKind::tryPushLive, s.attempt});
        break;
    case EventKind::publisherFailed:
        if (s.reconnecting) {
            // The server is not back yet: try again a little later, quietly.
            ++s.failures;
            // While the outage's pause is still pending, the failure is only counted. The stop
            // step will schedule the attempt itself, and scheduling here as well would leave two
            // timers running.
            if (s.stopsPending == 0)
                effects.append(nextAttempt(s, config));
            break;
        }
        if (s.stopsPending > 0)
            break; // the publisher is being stopped anyway
        // Nothing was live yet, so there is no outage to bridge and the start itself fails.
        if (!event.live) {
            effects.append({EffectKind::failStart, s.attempt, 0, FailMessage::publisher});
            break;
        }
        // The live's publisher is lost: one pause for the whole outage, then attempts until
        // the server is back, however the failure looked.
        s.reconnecting = true;
        s.failures = 0;
        s.startOwed = false;
        // Counting the pause as a pending stop makes publisherStarted and reconnectDue hold back
        // until its step has run.
        ++s.stopsPending;
        effects.append({EffectKind::pauseForOutage, s.attempt});
        effects.append({EffectKind::scheduleStopStep, s.attempt});
        break;
    case EventKind::reconnectDue:
        // Drops a timer that outlived its purpose: a newer start, a reconnection already ended, or
        // a stop still to run.
        if (event.attempt != s.attempt || !s.reconnecting || s.stopsPending > 0)
            break;
        effects.append({EffectKind::publish, s.attempt});
        break;
    case EventKind::connectionOpened:
        if (!s.startOwed)
            break;
        // The debt is cleared even when the live is over, so a later reopening of the connection
        // cannot send a start for it.
        s.startOwed = false;
        if (event.live)
            effects.append({EffectKind::sendStart, s.attempt});
        break;
    case EventKind::courseRead:
        if (event.attempt != s.attempt)
            break; // the answer for an earlier start
        if (!event.found) {
            effects.append({EffectKind::failStart, s.attempt, 0, FailMessage::courseUnreadable});
            break;
        }
        if (!event.connecting || s.stopsPending > 0)
            break; // the start was given up meanwhile
        // forceStart goes ahead whatever status the service reports, including 1, which otherwise
        // means failure.
        if (event.serviceStatus == 0 || event.forceStart) {
            effects.append({EffectKind::sendStartCommand, s.attempt});
        } else if (event.serviceStatus == 1) {
            effects.append({EffectKind::failStart, s.attempt, 0, FailMessage::liveElsewhere});
        } else if (event.retryCount > 1) {
            // A start must never hang in "connecting": the retries are spent.
            effects.append({EffectKind::failStart, s.attempt, 0, FailMessage::startFailed});
        } else {
            // With retryCount carried along by the timer and the next reading, 0 schedules a retry
            // with 1, 1 schedules one with 2, and 2 ends in startFailed: two retries at most.
            effects.append({EffectKind::stopPublisher, s.attempt});
            effects.append({EffectKind::scheduleRetry, s.attempt, config.retryDelayMs, FailMessage::none, event.retryCount + 1});
        }
        break;
    case EventKind::retryDue:
        if (event.attempt != s.attempt || !event.connecting || s.stopsPending > 0)
            break;
        // Passes the count on unchanged; it is raised only where the retry is scheduled.
        effects.append({EffectKind::readCourse, s.attempt, 0, FailMessage::none, event.retryCount});
        break;
    case EventKind::startAnswered:
        // The sender settles one command per room: an answer always belongs to the latest start.
        if (!event.success) {
            if (event.connecting)
                effects.append({EffectKind::failStart, s.attempt, 0, FailMessage::roomStartFailed});
            break;
        }
        // Comes first even if the start was given up or the window is gone, so the failStart that
        // may follow meets a session already marked as living.
        effects.append({EffectKind::markLiving, s.attempt});
        if (!event.connecting || !event.hasWindow)
            effects.append({EffectKind::failStart, s.attempt, 0, FailMessage::roomStartFailed});
        else
            effects.append({EffectKind::publishForStart, s.attempt});
        break;
    case EventKind::otherTeacherCommand:
        // Another teacher started or stopped the live: no publishing over them.
        endReconnect(s, effects);
        break;
    case EventKind::teardown:
        // Moving the attempt on outdates whatever is still scheduled, and removed makes step()
        // return every later event without effects. The fields are cleared directly, so unlike
        // endReconnect no hideBanner is issued.
        ++s.attempt;
        s.stopsPending = 0;
        s.reconnecting = false;
        s.failures = 0;
        s.startOwed = false;
        s.removed = true;
        break;
    }
    return r;
}

// Checks run from the most specific to the general: connecting, then a possible start, then the
// host's menu. A host in control status 3 who has no act status 1 fails the start check and gets
// the menu.
ButtonDecision buttonDecision(const ButtonFacts &f)
{
    if (!f.hasOwnEntry)
        return ButtonDecision::nothing;
    bool startCheck = false;
    switch (f.controlStatus) {
    case 1: // connecting
        return ButtonDecision::toastConnecting;
    case 0: // stoped: a live that is not under way starts
        startCheck = f.liveStatus == 0 || f.liveStatus == 3;
        break;
    case 3: // pause: an invited co-teacher starts
        startCheck = f.liveStatus == 2 && f.ownActStatus == 1;
        break;
    default:
        break;
    }
    if (startCheck) {
        if (!f.networkEnabled)
            return ButtonDecision::toastNoNetwork;
        // Matters only for control status 0, since the check for status 3 already requires act
        // status 1.
        if (!f.host && f.ownActStatus != 1)
            return ButtonDecision::toastNeedsInvitation;
        return ButtonDecision::start;
    }
    if (f.host) {
        const bool running = f.liveStatus == 2 || f.liveStatus == 1 || f.controlStatus == 3 || f.controlStatus == 2;
        return running ? ButtonDecision::openMenu : ButtonDecision::nothing;
    }
    return f.ownActStatus == 2 ? ButtonDecision::toastAskHost : ButtonDecision::nothing;
}

CloseDecision closeDecision(const CloseFacts &f)
{
    // A publisher that is connecting or publishing keeps the window open whatever the teacher
    // list says: a list that failed to load must not let the stream run on without a window.
    if (f.publisherActive || f.connecting)
        return f.host || f.teacherListEmpty ? CloseDecision::refuseAsHost : CloseDecision::refuseOnStage;
    if (!f.signedIn || !f.hasOwnEntry)
        return CloseDecision::close;
    if (f.ownIsHostEntry) {
        const bool notLiving = f.ownActStatus != 2 || !f.publisherActive;
        // A paused live keeps the host's window open even though no publisher is running.
        return notLiving && !f.paused ? CloseDecision::close : CloseDecision::refuseAsHost;
    }
    switch (f.ownActStatus) {
    case 2:
        return CloseDecision::refuseOnStage;
    case 1:
        return CloseDecision::declineInviteAndClose;
    default:
        return CloseDecision::close;
    }
}

CommandDecision commandDecision(const CommandFacts &f)
{
    if (!f.thisRoom || f.fromMe || f.command < 1 || f.command > 3)
        return CommandDecision::ignore;
    // A pause about a stream: applied when it is the stream that runs now; otherwise only a
    // teacher who is not on the stage (nor invited) takes it.
    if (f.command == 2 && f.sequence) {
        // The flag is tested as well, so a missing current stream never counts as the same one.
        const bool sameStream = f.hasCurrentStream && f.currentSequence == f.sequence;
        if (!sameStream && !(f.ownListed && f.ownActStatus == 0))
            return f.ownActStatus == 2 ? CommandDecision::dropAndReassertStart : CommandDecision::drop;
    }
    return CommandDecision::apply;
}

bool dropsServiceFinish(bool fromService, const QString &reason, const std::optional<QString> &sequence,
                        const std::optional<QString> &currentSequence)
{
    if (!fromService)
        return false;
    if (reason == QLatin1String("socket disconnect"))
        return true;
    // A finish that names a stream is dropped unless that stream is the current one, so also when
    // there is no current stream. Without a sequence it is kept.
    if (reason == QLatin1String("stream disconnect") && sequence)
        return !(currentSequence && *currentSequence == *sequence);
    return false;
}

AfterPause afterPause(const AfterPauseFacts &f)
{
    // A planned follow-up wins over everything below, whoever sent the pause.
    if (f.planned == 3)
        return AfterPause::stopAndClose;
    if (f.planned == 1)
        return AfterPause::startOwn;
    if (!f.fromService)
        return AfterPause::nothing;
    if (f.publishing)
        return AfterPause::serverPaused;
    return f.host ? AfterPause::reloadAsAbnormal : AfterPause::nothing;
}

PauseClockTick pauseClockTick(qint64 remaining, bool host)
{
    // Zero is still shown; -1 is the first value that counts as used up.
    if (remaining >= 0)
        return PauseClockTick::show;
    // The allowance is used up: the host's client ends the live; a co-teacher's waits.
    return host ? PauseClockTick::stopLive : PauseClockTick::wait;
}

TestCourseResult testCourseStep(const TestCourseState &state, TestCourseEvent event, bool live)
{
    TestCourseResult r{state, {}};
    TestCourseState &s = r.state;
    switch (event) {
    case TestCourseEvent::limitReached: {
        const bool first = !s.started;
        s.started = true;
        // The first time the limit is reached the live is stopped regardless of `live`; repeats
        // act only while it is live.
        if (!first && !live)
            break;
        r.effects.append(TestCourseEffect::stopLive);
        // Finish is not sent again while it is sending or done. After a refusal, either the next
        // limit event or a reopened connection sends it once more.
        if (s.finish == TestCourseFinish::none || s.finish == TestCourseFinish::failed) {
            s.finish = TestCourseFinish::sending;
            r.effects.append(TestCourseEffect::sendFinish);
        }
        break;
    }
    case TestCourseEvent::finishRefused:
        s.finish = TestCourseFinish::failed;
        r.effects.append(TestCourseEffect::tellFailed);
        break;
    case TestCourseEvent::finishTaken:
        s.finish = TestCourseFinish::done;
        break;
    case TestCourseEvent::connectionOpened:
        if (s.finish == TestCourseFinish::failed) {
            s.finish = TestCourseFinish::sending;
            r.effects.append(TestCourseEffect::sendFinish);
        }
        break;
    }
    return r;
}

bool roomRuleAllows(bool host, std::optional<qint64> me, bool hasCreaterEntry, std::optional<qint64> createrID)
{
    if (host || !me || !hasCreaterEntry)
        return true;
    // Refuses only a non-host whose number equals the creater's: with me 7, creater 7 is refused
    // and creater 9 allowed. Any missing fact allows.
    return !createrID || *createrID != *me;
}

ReachabilityBadge reachabilityBadge(bool networkEnabled, int controlStatus)
{
    if (!networkEnabled)
        return ReachabilityBadge::lost;
    // Restored is reported only in control status 0; in other states a working network changes
    // nothing.
    return controlStatus == 0 ? ReachabilityBadge::restored : ReachabilityBadge::unchanged;
}

const char *eventName(EventKind kind)
{
    switch (kind) {
    case EventKind::teacherStarts:
        return "teacherStarts";
    case EventKind::stopRequested:
        return "stopRequested";
    case EventKind::stopStepDue:
        return "stopStepDue";
    case EventKind::publisherStarted:
        return "publisherStarted";
    case EventKind::publisherFailed:
        return "publisherFailed";
    case EventKind::reconnectDue:
        return "reconnectDue";
    case EventKind::connectionOpened:
        return "connectionOpened";
    case EventKind::courseRead:
        return "courseRead";
    case EventKind::retryDue:
        return "retryDue";
    case EventKind::startAnswered:
        return "startAnswered";
    case EventKind::otherTeacherCommand:
        return "otherTeacherCommand";
    case EventKind::teardown:
        return "teardown";
    }
    return "?";
}

// Like the other name functions, it needs a new case for each added kind, or that kind reads as
// "?".
const char *effectName(EffectKind kind)
{
    switch (kind) {
    case EffectKind::scheduleStopStep:
        return "scheduleStopStep";
    case EffectKind::runStopSteps:
        return "runStopSteps";
    case EffectKind::tryPushLive:
        return "tryPushLive";
    case EffectKind::failStart:
        return "failStart";
    case EffectKind::sendStartCommand:
        return "sendStartCommand";
    case EffectKind::stopPublisher:
        return "stopPublisher";
    case EffectKind::scheduleRetry:
        return "scheduleRetry";
    case EffectKind::readCourse:
        return "readCourse";
    case EffectKind::markLiving:
        return "markLiving";
    case EffectKind::publishForStart:
        return "publishForStart";
    case EffectKind::pauseForOutage:
        return "pauseForOutage";
    case EffectKind::scheduleReconnect:
        return "scheduleReconnect";
    case EffectKind::publish:
        return "publish";
    case EffectKind::resume:
        return "resume";
    case EffectKind::sendStart:
        return "sendStart";
    case EffectKind::withdrawPause:
        return "withdrawPause";
    case EffectKind::hideBanner:
        return "hideBanner";
    }
    return "?";
}

} // namespace LiveSessionCore
