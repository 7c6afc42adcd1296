#include "Live/Session/LiveSessionCore.h"

#include "Kit/HoursMinutesSeconds.h"
#include "Live/Session/LiveClock.h"

#include <algorithm>
#include <cmath>

namespace LiveSessionCore {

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
        return {false, true, true, false, QStringLiteral("暂停时间已用完，直播已结束。")};
    case StopReason::windowClosedOnStage:
        return {true, true, false, true, std::nullopt};
    case StopReason::testCourseEnded:
    case StopReason::loggedOutElsewhere:
        return {false, true, false, false, std::nullopt};
    case StopReason::testCourseFinished:
        return {false, false, true, true, QStringLiteral("测试直播已达到限长15分钟，系统自动结束了直播")};
    }
    return {};
}

bool teachersOwnStop(StopReason reason)
{
    switch (reason) {
    case StopReason::menuPause:
    case StopReason::menuStop:
    case StopReason::windowClosedByHost:
    case StopReason::windowClosedOnStage:
    case StopReason::ownStageAction:
        return true;
    default:
        return false;
    }
}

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

QString refusalText(LiveStatus command)
{
    return command == LiveStatus::pause ? QStringLiteral("暂停直播失败，请重试") : QStringLiteral("停止直播失败，请重试");
}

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

// Nothing under way, the room's live being `status`.
Phase steadyPhaseFor(LiveStatus status)
{
    switch (status) {
    case LiveStatus::start:
        return Phase::live;
    case LiveStatus::pause:
        return Phase::paused;
    case LiveStatus::stop:
        return Phase::ended;
    default:
        return Phase::idle;
    }
}

// This window publishes its own live, with no start owed to the service for it.
bool publishesOwnLive(const State &s)
{
    return s.phase == Phase::live && !startOwed(s);
}

// Nothing of this window's is under way: the room's live is as last heard.
bool steady(Phase phase)
{
    return phase == Phase::idle || phase == Phase::liveElsewhere || phase == Phase::paused || phase == Phase::ended;
}

// A pause or stop whose later steps are to come, the room's live being `status` meanwhile.
Phase stoppingPhaseFor(LiveStatus status)
{
    switch (status) {
    case LiveStatus::start:
        return Phase::stoppingLive;
    case LiveStatus::pause:
        return Phase::stoppingPaused;
    case LiveStatus::stop:
        return Phase::stoppingEnded;
    default:
        return Phase::stoppingIdle;
    }
}

// Whether this step already asked for `kind`.
bool asked(const QList<Effect> &effects, EffectKind kind)
{
    return std::any_of(effects.cbegin(), effects.cend(), [kind](const Effect &e) { return e.kind == kind; });
}

// The room runs another teacher's live, as the service last said (also while what it holds
// now is being read again).
bool othersLiveRuns(const State &s)
{
    return s.room.status == LiveStatus::start && s.room.whose == Whose::other;
}

// No teacher's live but this one's may run for a pause or stop of the teacher's to go out: not
// another teacher's, heard or listed, nor one whose teacher the window never learnt (a test
// course's end goes over whoever's live).
bool mayTellOverTheRoom(const State &s)
{
    const LiveOwner owner = whoseLive(s);
    return s.asked.overAnyLive || owner == LiveOwner::own || owner == LiveOwner::nobody;
}

// The room runs this teacher's live, as the service last confirmed.
bool ownLiveRuns(const State &s)
{
    return s.room.known && s.room.status == LiveStatus::start && s.room.whose == Whose::own;
}

// A start found a live running that is not its own start's: the room's word that a live runs,
// unless a command of the window's is out (the read may come before the service took it), the
// room is being read for whose live runs, or a read said it is this teacher's. The course read
// names no teacher: whose it is stays as the room's last word said, or unknown (read).
void heardOthersLive(State &s)
{
    if (s.sender.held != 0 || !s.room.known || ownLiveRuns(s))
        return;
    // With no start of the window's out or lost, the live that began since the room's last word is
    // someone else's; one that may be the window's own start taken is unknown, and read.
    const bool mayBeOwnStart = s.sender.start || s.maybeStarted || s.startUnsettled;
    const bool othersHeard = othersLiveRuns(s) || s.listedOthersLive;
    s.room = {true, LiveStatus::start, mayBeOwnStart && !othersHeard ? Whose::nobody : Whose::other};
}

// The room holds no live and no command, as the service last said, nothing of the window's is
// out and no start of the window's may have been taken.
bool roomHoldsNothing(const State &s)
{
    return s.room.known && s.room.status == LiveStatus::none && s.sender.held == 0 && !s.sender.start && !s.maybeStarted
           && !s.startUnsettled && !s.startKnown && s.publisher.taken == 0;
}

// The room holds nothing and the window shows nothing: a pause has nothing to pause.
bool nothingToPause(const State &s)
{
    return roomHoldsNothing(s) && liveStatus(s) == LiveStatus::none;
}

// The pause or stop the room holds as the service last confirmed it (none if it runs a live,
// holds neither, or is unknown).
LiveStatus roomsWord(const State &s)
{
    const bool word = s.room.known && (s.room.status == LiveStatus::pause || s.room.status == LiveStatus::stop);
    return word ? s.room.status : LiveStatus::none;
}

// A stop of this window's went to the service (and may have been taken already).
bool endsTheCourse(StopReason reason)
{
    return reason == StopReason::testCourseEnded || reason == StopReason::testCourseFinished;
}

bool stopTold(const State &s)
{
    return s.sender.unanswered == LiveStatus::stop || (s.room.status == LiveStatus::stop && s.room.whose == Whose::own);
}

// The teacher's ask that is to go to the service now: the start command of a start, or a pause
// or stop. Handlers only record it; the decision after the event (`decide`) sends it.
void want(State &s, LiveStatus command, bool courseEnds = false)
{
    const Asked what = command == LiveStatus::start   ? Asked::live
                       : command == LiveStatus::pause ? Asked::paused
                                                      : Asked::stopped;
    // (The same pause or stop asked again keeps having failed once: the window goes on saying so.)
    const bool failed = s.asked.failed && s.asked.what == what && !s.asked.confirmed;
    s.asked = {what, s.asked.seq + 1};
    s.asked.due = true;
    s.asked.overAnyLive = courseEnds;
    s.asked.failed = failed;
}

// The start after an outage: the live goes on from the pause the service was told of.
void wantResumedStart(State &s)
{
    want(s, LiveStatus::start);
    s.asked.resumed = true;
}

// The teacher list is to be loaded again once the step is over; asked for twice in one step it is
// loaded once, with what either asked of it.
void wantTeacherList(State &s, bool abnormal, LiveStatus command = LiveStatus::none)
{
    s.sender.list.due = true;
    s.sender.list.abnormal = s.sender.list.abnormal || abnormal;
    if (command != LiveStatus::none)
        s.sender.list.command = command;
}

// Publishing again by itself ends, and so does an attempt under way (the decision stops its
// publisher, and takes the banner that said so away): a start of the teacher's publishes only once the
// service took its own start. The outage's pause, if still to come, is a pause like any other
// then (its later step stops the publisher).
void endReconnect(State &s)
{
    if (startOwed(s)) {
        // The owed start is not told any more: the room's word came first.
        s.asked.overACut = false;
        s.asked.what = Asked::none;
        s.asked.due = false;
    } else if (s.phase == Phase::losing) {
        s.phase = Phase::stoppingLive;
    } else if (s.phase == Phase::reconnecting) {
        s.phase = Phase::paused;
    } else {
        return;
    }
    s.failures = 0;
    s.pauseEndsAt.reset();
    s.publisher.attemptDue = false;
}

// The room's live becomes `status`: the phase follows (publishing again by itself ends with a
// status it does not publish for), a paused live's clock halts and a live that is over has no
// clock. A pause card that counted stops counting (a pause shows its card again).
void setStatus(State &s, LiveStatus status, double now)
{
    // The outage's pause, still to come, decides what the room's live becomes.
    if (s.phase == Phase::losing)
        return;
    const Phase next = phaseWithStatus(s.phase, status);
    // The room's live is no longer the one the outage publishes again for.
    if (s.phase == Phase::reconnecting && next != Phase::reconnecting)
        endReconnect(s);
    s.phase = next;
    // The outage's allowance counts on whatever the room's live is said to be meanwhile.
    if (!inOutage(s.phase))
        s.pauseEndsAt.reset();
    switch (status) {
    case LiveStatus::start:
        break;
    case LiveStatus::pause:
        s.clock.pause(now);
        break;
    default:
        s.clock.reset();
        break;
    }
}

// This window's pause or stop went out and its answer never came: the start that took its
// place in the sender was never taken, and the word of another teacher's that the window shows
// may have reached the service before or after it. The room is read for what it holds.
void settleCommandOut(State &s)
{
    const LiveStatus shown = liveStatus(s);
    if (s.sender.unanswered == LiveStatus::none || shown == LiveStatus::none || shown == s.sender.unanswered)
        return;
    s.room.known = false;
    s.room.maybe = std::exchange(s.sender.unanswered, LiveStatus::none);
}

// The service took the start under way's own start command (no start has number 0).
bool startTaken(const State &s)
{
    return s.attempt != 0 && s.publisher.taken == s.attempt;
}

// The decision had the publisher connect for the start under way, once the service took it.
bool startPublished(const State &s)
{
    return s.attempt != 0 && s.publisher.publishedFor == s.attempt;
}

// A start (or one of its retries) reads the course: what the last one left is forgotten.
void beginStartTry(State &s)
{
    s.abnormal = Abnormal::none;
    s.planned = LiveStatus::none;
    // A start from a pause the service knows resumes it.
    s.startKnown = liveStatus(s) == LiveStatus::pause;
    s.publisher.taken = 0;
    s.publisher.publishedFor = 0;
    s.startUnsettled = false;
    s.readNoLiveOver.reset();
}

// This client publishes: the live runs, its clock counts, the badge shows a fresh measure.
void goLive(State &s, double now, QList<Effect> &effects)
{
    setStatus(s, LiveStatus::start, now);
    s.clock.start(now);
    s.badgeMeasured = false;
    effects.append({EffectKind::setBadge, s.attempt});
    effects.append({EffectKind::goLive, s.attempt});
    // The stage shows this teacher living from now.
    wantTeacherList(s, false);
}

// The room's live runs, published from elsewhere as far as this window knows.
void showLiveElsewhere(State &s)
{
    s.phase = stopPending(s.phase) ? Phase::stoppingLive : Phase::liveElsewhere;
    s.pauseEndsAt.reset();
}

// The pause clock counts the allowance down from `now` (the decision shows its card); while this
// client publishes again by itself the pause is the outage's, which is not over: its allowance
// keeps counting from when the outage began, and no card shows.
void countPause(State &s, double now)
{
    if (inOutage(s.phase)) {
        if (!s.pauseEndsAt)
            s.pauseEndsAt = now + s.pauseAllowance;
        return;
    }
    s.pauseEndsAt = now + s.pauseAllowance;
}

// A new stream is about to begin: pushes about the previous one no longer match.
void forgetStream(State &s)
{
    s.hasStream = false;
    s.streamSequence.reset();
}

Effect effect(const State &s, EffectKind kind)
{
    return {kind, s.attempt};
}

// The live that runs is this teacher's and nothing publishes it (a client of theirs that went
// without stopping it, or a start of this window's whose answer never came): it is paused at the
// service and offered back.
void offerOwnLiveBack(State &s, double now)
{
    s.room = {true, LiveStatus::start, Whose::own};
    s.abnormal = Abnormal::network;
    s.canForceStart = false;
    want(s, LiveStatus::pause);
    setStatus(s, LiveStatus::pause, now);
    s.pauseAllowance = kPauseAllowance;
    countPause(s, now);
}

// The service refused the teacher's pause or stop and kept the live it held: the window stays
// off air as the teacher asked, shows the live paused with its pause clock, and offers the
// continue, the pause and the stop again. Nothing is published or told by itself.
void keepOffAir(State &s, double now)
{
    if (liveStatus(s) == LiveStatus::pause && s.pauseEndsAt)
        return;
    setStatus(s, LiveStatus::pause, now);
    s.pauseAllowance = kPauseAllowance;
    countPause(s, now);
}

// A live the window did not hear of runs: it shows it, its clock counting from now.
void catchUpWithLive(State &s, double now)
{
    setStatus(s, LiveStatus::start, now);
    s.phase = Phase::liveElsewhere;
    s.clock.start(now);
}

// The window shows the pause or stop the room holds: the pause card or none.
void showRoomsWord(State &s, LiveStatus status, double now)
{
    setStatus(s, status, now);
    if (status == LiveStatus::pause)
        countPause(s, now);
}

// The window shows `word` (a stop also where it shows no live at all).
bool windowShows(const State &s, LiveStatus word)
{
    const LiveStatus shown = liveStatus(s);
    return shown == word || (word == LiveStatus::stop && shown == LiveStatus::none);
}

// The room's word as the service last said it, where the window shows something else and nothing
// of this teacher's holds the room: the window follows it. Whether it acted.
bool followKnownRoom(State &s, double now)
{
    if (!s.room.known)
        return false;
    const LiveStatus shown = liveStatus(s);
    // The teacher's pause or stop that the service has not confirmed is newer than the room's
    // word: the window keeps showing it while it is told.
    const std::optional<LiveStatus> ask = unconfirmedAsk(s);
    if (ask && windowShows(s, *ask))
        return false;
    if (othersLiveRuns(s)) {
        if (shown == LiveStatus::start)
            return false;
        catchUpWithLive(s, now);
        return true;
    }
    const bool word = s.room.status == LiveStatus::pause || s.room.status == LiveStatus::stop;
    if (!word || windowShows(s, s.room.status))
        return false;
    showRoomsWord(s, s.room.status, now);
    return true;
}

Effect stopFor(const State &s, StopReason reason)
{
    Effect e{EffectKind::stopLive, s.attempt};
    e.reason = reason;
    return e;
}

Effect textEffect(const State &s, EffectKind kind, const QString &text)
{
    Effect e{kind, s.attempt};
    e.text = text;
    return e;
}

Effect actStatus(const State &s, Teacher who, ActStatus status)
{
    Effect e{EffectKind::setActStatus, s.attempt};
    e.who = who;
    e.actStatus = status;
    return e;
}

// A co-teacher message to this teacher. Acts that change this teacher's own stage are taken
// only from the course's leader or the service: anyone else in the room could otherwise take
// the publishing teacher off the stage.
void stageMessageToMe(State &s, const StageMessage &e, QList<Effect> &effects)
{
    s.abnormal = Abnormal::none;
    if (!e.ownListed)
        return;
    const bool trusted = e.fromService || e.fromLeader;
    switch (e.act) {
    case InviteAct::invite:
        if (!trusted) {
            effects.append(textEffect(s, EffectKind::ignored, QStringLiteral("ignore invite from ")));
            return;
        }
        if (e.ownActStatus == ActStatus::none) {
            effects.append(actStatus(s, Teacher::own, ActStatus::invite));
            effects.append(effect(s, EffectKind::inviteCard));
        }
        break;
    case InviteAct::refuse:
        if (!e.senderListed)
            break;
        effects.append(actStatus(s, Teacher::sender, ActStatus::none));
        if (e.host)
            effects.append(effect(s, EffectKind::refusalAlert));
        break;
    case InviteAct::cancel:
        if (!trusted) {
            effects.append(textEffect(s, EffectKind::ignored, QStringLiteral("ignore cancel from ")));
            return;
        }
        if (e.ownActStatus != ActStatus::invite)
            break;
        effects.append(actStatus(s, Teacher::own, ActStatus::none));
        effects.append(effect(s, EffectKind::clearCards));
        s.toTell.stage = StageNews::invitationCancelled;
        s.toTell.stageBy = e.senderName;
        break;
    case InviteAct::finish:
        // The service's finish about a stream that is no longer the current one (or about a
        // dropped connection) must not stop the live that runs now.
        if (dropsServiceFinish(e.fromService, e.why, e.sequence, s.hasStream ? s.streamSequence : std::nullopt)) {
            effects.append(textEffect(s, EffectKind::ignored, QStringLiteral("drop action ")));
            return;
        }
        if (e.ownActStatus == ActStatus::living) {
            if (!trusted) {
                effects.append(textEffect(s, EffectKind::ignored, QStringLiteral("ignore finish from ")));
                return;
            }
            effects.append(stopFor(s, StopReason::stageEnded));
            s.toTell.stage = StageNews::stageEnded;
            s.toTell.stageBy = e.senderName;
        } else if (e.host && e.why != QLatin1String("user transfer")) {
            effects.append(effect(s, EffectKind::endOtherStages));
        } else {
            wantTeacherList(s, false);
        }
        break;
    case InviteAct::agree:
        if (e.senderListed)
            effects.append(actStatus(s, Teacher::sender, ActStatus::living));
        break;
    default:
        break;
    }
    effects.append(effect(s, EffectKind::reloadPanel));
}

// A co-teacher message between others: the list follows it.
void stageMessageToOthers(State &s, const StageMessage &e, QList<Effect> &effects)
{
    if (e.senderListed) {
        if (e.fromLeader)
            s.abnormal = Abnormal::none;
        switch (e.act) {
        case InviteAct::agree:
            effects.append(actStatus(s, Teacher::sender, ActStatus::living));
            break;
        case InviteAct::invite:
            // Someone else is invited: a pending invitation of this teacher is void. A teacher
            // on the stage stays there until the finish for them arrives.
            if (e.ownListed && e.ownActStatus == ActStatus::invite)
                effects.append(actStatus(s, Teacher::own, ActStatus::none));
            effects.append(effect(s, EffectKind::clearCards));
            break;
        case InviteAct::refuse:
            if (e.host) {
                effects.append(actStatus(s, Teacher::sender, ActStatus::none));
                effects.append(effect(s, EffectKind::refusalAlert));
            }
            break;
        default:
            break;
        }
    } else if (e.fromService && e.addresseeListed) {
        if (e.act == InviteAct::cancel) {
            effects.append(actStatus(s, Teacher::addressee, ActStatus::none));
        } else if (e.act == InviteAct::finish) {
            effects.append(actStatus(s, Teacher::addressee, ActStatus::none));
            // The teacher on the stage was taken off by the service: the course counts as paused.
            if (liveStatus(s) == LiveStatus::start && e.ownListed && e.ownActStatus != ActStatus::living)
                setStatus(s, LiveStatus::pause, e.now);
        }
    }
    effects.append(effect(s, EffectKind::reloadPanel));
}

// A stop (or a lost publisher) takes this teacher off the stage: the host tells their own
// stage's end; a co-teacher whose start failed tells the host they leave the stage, or refuse
// the invitation they were starting from.
template<typename OwnEntryEvent>
void leaveStage(const State &s, const OwnEntryEvent &e, StopReason reason, QList<Effect> &effects)
{
    if (!e.ownListed)
        return;
    auto act = [&](InviteAct code, Teacher who) {
        Effect a{EffectKind::stageAct, s.attempt};
        a.act = code;
        a.who = who;
        effects.append(a);
    };
    if (e.host)
        act(InviteAct::finish, Teacher::own);
    else if (reason == StopReason::startFailed && e.ownActStatus == ActStatus::living)
        act(InviteAct::finish, Teacher::host);
    else if (reason == StopReason::startFailed && e.ownActStatus == ActStatus::invite)
        act(InviteAct::refuse, Teacher::host);
    effects.append(actStatus(s, Teacher::own, ActStatus::none));
}

Effect nextAttempt(const State &s, const Config &config)
{
    return {EffectKind::scheduleReconnect, s.attempt, ::reconnectDelayMs(s.failures, config.reconnectFirstMs, config.reconnectCapMs)};
}

} // namespace

namespace {

// Every event has its own handler; `step` picks it by the event's type. A handler reads only
// the payload its event carries.
using Effects = QList<Effect>;

// The teacher's start: the course read, the start command, the countdown and counting the live as started.

void on(State &s, const TeacherStarts &event, const Config &, Effects &effects)
{
    // A start asked for before this window's live ran (a menu, a microphone's answer) has
    // nothing to start once it runs: it would only end the live it meant to bring back. One
    // asked for twice (a second microphone answer) is the start under way: starting anew would
    // orphan a start command the service may be taking.
    if (s.phase == Phase::live || s.phase == Phase::losing || s.phase == Phase::starting || s.phase == Phase::resuming)
        return;
    // A stop of the teacher's that the service has not confirmed stays a stop: nothing starts
    // over it (a start would turn it into a pause, or end in another teacher's toast).
    if (stopStaysAStop(s))
        return;
    // A new start: the later steps of earlier starts and stops die, and so does the
    // publishing again by itself. A close asked before is given up.
    const bool outagesPause = inOutage(s.phase);
    ++s.attempt;
    s.close = {};
    s.stopToCome.reset();
    s.stopStepsToCome = 0;
    endReconnect(s);
    // A start begun while an earlier one is being given up finds the room as that one knew it.
    const bool again = s.phase == Phase::abandoningStart;
    const bool known = s.startKnown;
    const bool unsettled = s.startUnsettled;
    const bool abnormalPause = s.abnormal != Abnormal::none;
    // (A start given up for this one keeps what it replaced.)
    if (owed(s).ask)
        s.askBeforeStart = s.asked;
    else if (!again)
        s.askBeforeStart.reset();
    s.asked = {Asked::live, s.asked.seq + 1};
    beginStartTry(s);
    // The service took the start given up: its live runs, and this start goes on with it (a
    // failure pauses it with the service like any start the service knows).
    if (again && known)
        s.startKnown = true;
    // An earlier start whose answer failed may run at the service: this start's read finds out.
    s.startUnsettled = unsettled;
    // A start from a paused live resumes it; any other begins where no live runs as far as the
    // button and the room's status go (the clock of a live that ran halts meanwhile).
    if (liveStatus(s) == LiveStatus::pause) {
        s.phase = Phase::resuming;
        s.resumesTeachersPause = !abnormalPause && !outagesPause && !s.canForceStart;
    } else {
        s.clock.pause(event.now);
        s.phase = Phase::starting;
    }
    // Without the "3-2-1" the countdown is over at once.
    s.countdownSince = event.show ? event.now : event.now - 3.5;
    s.countdownShown = event.show;
    s.pauseEndsAt.reset();
    forgetStream(s);
    effects.append({EffectKind::startCountdown, s.attempt});
    effects.append({EffectKind::readCourse, s.attempt, 0, FailMessage::none, 0});
}

void on(State &s, const CourseRead &event, const Config &config, Effects &effects)
{
    if (event.attempt != s.attempt)
        return; // the answer for an earlier start
    // A course read with no live running is newer than a list that had another teacher living,
    // and than any word that their live runs: it ended before the read (a live of theirs begun
    // since is pushed after its answer).
    if (event.found && event.serviceStatus != LiveStatus::start) {
        s.listedOthersLive = false;
        if (othersLiveRuns(s))
            s.room = {s.room.known, event.serviceStatus, Whose::nobody, s.room.maybe};
    }
    // The start's read found the room holding no live with nothing of this window's out: kept
    // with the room's word of that moment, to settle a refusal of the start that follows.
    // (The course's live status does not tell a pause from no live: only where the room's known
    // word is not a pause.)
    const bool pauseMayHold = !s.room.known || s.room.status == LiveStatus::pause;
    if (event.found && event.serviceStatus == LiveStatus::none && s.sender.held == 0 && startUnderWay(s.phase) && !pauseMayHold)
        s.readNoLiveOver = s.room;
    if (settlingStart(s)) {
        // The room read again after a start whose answer failed. A live that runs is the
        // start's (the room was free when it began): it is paused with the service as a start
        // that the service took and that failed, and the teacher goes on or stops it from there.
        if (!event.found && liveStatus(s) == LiveStatus::start) {
            // Another teacher's live is shown: nothing of this window's goes over it unread.
            effects.append({EffectKind::scheduleRetry, s.attempt, config.retryDelayMs, FailMessage::none, event.retryCount + 1});
            return;
        }
        s.startUnsettled = false;
        if (!event.found && unconfirmedAsk(s) == LiveStatus::stop)
            return; // a stop of the teacher's is held until the service has it: no pause takes its place
        if (!event.found) {
            // The room could not be read: a pause or stop ends a live the start may have left
            // running (the sender keeps the command over an outage), and the window shows it.
            if (liveStatus(s) == LiveStatus::pause) {
                want(s, LiveStatus::pause);
            } else {
                setStatus(s, LiveStatus::stop, event.now);
                want(s, LiveStatus::stop);
            }
            return;
        }
        if (event.serviceStatus == LiveStatus::start && othersLiveRuns(s)) {
            // The live that runs is the one another teacher started since.
            showLiveElsewhere(s);
            return;
        }
        if (event.serviceStatus == LiveStatus::start && unconfirmedAsk(s) == LiveStatus::stop) {
            // A stop of the teacher's is on its way and held until the service has it: the
            // start's live ends with it, and no pause may take its place. Until the service
            // answers the stop, the room runs the teacher's live (a refusal keeps it so).
            s.startKnown = true;
            s.room = {true, LiveStatus::start, Whose::own};
            return;
        }
        if (event.serviceStatus == LiveStatus::start) {
            s.startKnown = true;
            s.room = {true, LiveStatus::start, Whose::own};
            s.abnormal = Abnormal::network;
            s.pauseAllowance = kPauseAllowance;
            want(s, LiveStatus::pause);
            setStatus(s, LiveStatus::pause, event.now);
            countPause(s, event.now);
        }
        return;
    }
    // The room's word came before this read did: a start still unsettled is settled by it.
    if (!startUnderWay(s.phase) && !stopPending(s.phase))
        s.startUnsettled = false;
    if (!event.connecting || stopPending(s.phase))
        return; // the start was given up meanwhile, or the room's live moved on
    if (!event.found) {
        s.toTell.startFailed = FailMessage::courseUnreadable;
        return;
    }
    // A live that runs where an earlier start's answer failed is that start's (the room was free
    // when it began): this start goes on with it.
    // So is one the service's last word of the room says is this teacher's (a live it kept when
    // it refused the teacher's pause or stop).
    const bool lastWordOwn = whoseLive(s) == LiveOwner::own;
    const bool ownLive = (s.startUnsettled || lastWordOwn) && event.serviceStatus == LiveStatus::start && !othersLiveRuns(s);
    s.startUnsettled = false;
    // (The service ran the start whose answer failed while the room's last word named nobody else.)
    if (ownLive)
        s.room = {true, LiveStatus::start, Whose::own};
    if (event.serviceStatus == LiveStatus::none || event.forceStart || ownLive) {
        if (event.serviceStatus == LiveStatus::start && !ownLive)
            heardOthersLive(s);
        want(s, LiveStatus::start);
    } else if (event.serviceStatus == LiveStatus::start) {
        heardOthersLive(s);
        s.toTell.startFailed = FailMessage::liveElsewhere;
    } else if (event.retryCount > 1) {
        // A start must never hang in "connecting": the retries are spent.
        s.toTell.startFailed = FailMessage::startFailed;
    } else {
        effects.append({EffectKind::scheduleRetry, s.attempt, config.retryDelayMs, FailMessage::none, event.retryCount + 1});
    }
}

void on(State &s, const RetryDue &event, const Config &, Effects &effects)
{
    if (event.attempt == s.attempt && settlingStart(s)) {
        effects.append({EffectKind::readCourse, s.attempt, 0, FailMessage::none, event.retryCount});
        return;
    }
    if (event.attempt != s.attempt || !event.connecting || stopPending(s.phase))
        return;
    beginStartTry(s);
    forgetStream(s);
    effects.append({EffectKind::readCourse, s.attempt, 0, FailMessage::none, event.retryCount});
}

void on(State &s, const StartAnswered &event, const Config &, Effects &effects)
{
    s.sender.start = false; // (also an earlier start's: a newer start's command replaced it)
    if (event.refused && event.attempt == s.attempt && !event.success) {
        // The service said no to the start under way: it kept what the room held, and the start
        // fails telling it nothing (a start it refused has no live to pause). Nothing is told
        // again until the teacher asks.
        s.asked = {Asked::none, s.asked.seq, false, true};
        s.askBeforeStart.reset();
        s.startKnown = false;
        s.startUnsettled = false;
        // A start it replaced may have been taken (its fate untold): the room is read for it.
        if (s.maybeStarted)
            s.room.known = false;
        if (event.connecting && !stopPending(s.phase))
            s.toTell.startFailed = FailMessage::roomStartFailed;
        return;
    }
    if (!event.success)
        s.maybeStarted = true;
    // The service took a start of this window's: the room runs this teacher's live from then on.
    // A start not taken may have been taken all the same (its answer lost), after another
    // teacher's word the window heard since: whose live runs is read.
    // (Its answer is newer than any teacher list that had another teacher living.)
    // The service taking it while the room's last word named another teacher's live does not say
    // which came last: whose live runs is read.
    if (event.success && whoseLive(s) == LiveOwner::other) {
        s.room.known = false;
        s.maybeStarted = true; // (until the read, the live may be this start's)
    } else if (event.success) {
        s.room = {true, LiveStatus::start, Whose::own};
        s.listedOthersLive = false;
    } else if (s.room.whose == Whose::other)
        s.room.known = false;
    if (event.attempt != s.attempt) {
        // A start of an earlier attempt that failed came after whatever it replaced in the
        // sender, which the service may have taken meanwhile: once nothing is under way, the
        // room is read.
        if (!event.success && steady(s.phase))
            s.room.known = false;
        // Under a newer start, that start's reads and its stop settle it like one of its own.
        if (!event.success && !s.startKnown && startUnderWay(s.phase))
            s.startUnsettled = true;
        // The answer for a start given up for a later one must not act on that one. But a start
        // command the sender held (the connection closed) may reach the service long after, and
        // a failed answer may be a lost one: once nothing is under way, the room is told again
        // what the window shows.
        if (!startUnderWay(s.phase) && !stopPending(s.phase) && !inOutage(s.phase)) {
            if (event.success && s.phase == Phase::liveElsewhere) {
                // The live the window shows as another teacher's is this teacher's by now, and
                // nothing publishes it: a read (with its teacher list) has the window follow it.
                s.room.known = false;
            } else if (liveStatus(s) == LiveStatus::stop) {
                want(s, LiveStatus::stop);
            } else if (liveStatus(s) == LiveStatus::pause) {
                want(s, LiveStatus::pause);
            } else if (liveStatus(s) == LiveStatus::none && event.success) {
                s.startKnown = true;
                s.toTell.startFailed = FailMessage::roomStartFailed;
            }
        } else if (event.success && stopPending(s.phase) && s.stopToCome == StopReason::startFailed) {
            // A failed start's steps are to come: the live the service took runs, and the
            // failure's stop pauses it like any start the service knows.
            s.startKnown = true;
        }
        return;
    }
    const bool underWay = event.connecting && !stopPending(s.phase);
    if (!event.success) {
        // A failed answer may be a lost one: the start is settled by reading the room again
        // once its failure's steps are done (or at once when they are done already).
        // Another teacher's live heard of meanwhile may have ended before the service took this
        // start: the room is read before the window lets the start go.
        // So may a resume's over a room stopped meanwhile: its failure tells the service nothing.
        const bool resumeOverStop = s.phase == Phase::resuming && s.room.status == LiveStatus::stop;
        if ((!s.startKnown || resumeOverStop)
            && (underWay || stopPending(s.phase) || s.phase == Phase::idle || s.phase == Phase::liveElsewhere))
            s.startUnsettled = true;
        if (underWay) {
            s.toTell.startFailed = FailMessage::roomStartFailed;
        } else if (settlingStart(s)) {
            effects.append({EffectKind::readCourse, s.attempt, 0, FailMessage::none, 0});
        } else if (!stopPending(s.phase) && !inOutage(s.phase)) {
            // The room moved on meanwhile; a start that went through all the same is told
            // again what the window shows.
            if (liveStatus(s) == LiveStatus::pause)
                want(s, LiveStatus::pause);
            else if (liveStatus(s) == LiveStatus::stop)
                want(s, LiveStatus::stop);
            else
                settleCommandOut(s);
        }
        return;
    }
    s.startKnown = true;
    if (!underWay) {
        // The service took a start the window no longer has under way. A live that runs (this
        // window's, or another teacher's) stays as it is; a room stopped meanwhile is stopped
        // again; a stop of the start's own still to come tells the service; anything else ends
        // as a failed start that the service took.
        // The service took it while the room's last word named nobody else: the live is this
        // teacher's, which nothing publishes: paused and offered back. Over another teacher's
        // live heard meanwhile the answer's order does not say which the service took last: a
        // read (with its teacher list) says whose live runs, and the window follows it.
        if (s.phase == Phase::liveElsewhere && s.sender.held == 0) {
            if (whoseLive(s) == LiveOwner::own)
                offerOwnLiveBack(s, event.now);
            else
                s.room.known = false;
            return;
        }
        if (liveStatus(s) == LiveStatus::start || stopPending(s.phase))
            return;
        if (liveStatus(s) == LiveStatus::stop) {
            want(s, LiveStatus::stop);
            return;
        }
        effects.append({EffectKind::markLiving, s.attempt});
        s.toTell.startFailed = FailMessage::roomStartFailed;
        return;
    }
    effects.append({EffectKind::markLiving, s.attempt});
    if (!event.hasWindow) {
        s.toTell.startFailed = FailMessage::roomStartFailed;
        return;
    }
    // The decision has the publisher connect for it (again, for an answer that came twice).
    s.publisher.taken = s.attempt;
    s.publisher.publishedFor = 0;
    // A start answered late gets five more seconds from the countdown's time-out.
    if (s.countdownSince + 8.0 < event.now)
        s.countdownSince = event.now - 5.0;
}

void on(State &s, const ResumedStartTaken &event, const Config &, Effects &effects)
{
    s.sender.start = false;
    if (event.attempt != s.attempt) {
        // A start of an earlier attempt the service took all the same: the room runs this
        // teacher's live, which nothing of this window's may publish now. A read says what the
        // window makes of it (a close's stop goes to it meanwhile).
        s.room = {false, LiveStatus::start, Whose::own};
        return;
    }
    s.startKnown = true;
    s.room = {true, LiveStatus::start, Whose::own};
    s.listedOthersLive = false;
    // The service has this teacher on the stage again from now on: a teacher list asked
    // for before (the one the publication's return asked for) must not take it back.
    effects.append({EffectKind::markLiving, s.attempt});
    // Its answer comes after every word pushed before it: a window that stopped publishing
    // meanwhile (another teacher's pause or stop heard) leaves this live running unpublished.
    // (A pause or stop of the teacher's own after it goes on as asked.)
    const bool othersWordHeard = s.phase == Phase::paused || s.phase == Phase::liveElsewhere || s.phase == Phase::ended
                                 || s.phase == Phase::idle;
    if (othersWordHeard && s.sender.held == 0 && s.asked.what != Asked::stopped && s.asked.what != Asked::paused)
        offerOwnLiveBack(s, event.now);
}

// The start's countdown, and counting the live as started when it is over.

void on(State &s, const CountdownTick &event, const Config &, Effects &effects)
{
    const double e = std::abs(s.countdownSince - event.now);
    s.toTell.countdown = e;
    if (e <= 3.0)
        return;
    switch (event.publisher) {
    case Publisher::stop:
    case Publisher::failed:
        s.countdownShown = false;
        effects.append({EffectKind::stopCountdown, s.attempt});
        break;
    case Publisher::connect:
        // The publisher did not get through in ten seconds: the start fails visibly.
        if (e >= 10.0 && startUnderWay(s.phase) && !stopPending(s.phase))
            s.toTell.startFailed = FailMessage::startFailed;
        break;
    case Publisher::start:
        // A given-up start's publisher is the stop's to stop.
        if (s.countdownShown && !stopPending(s.phase) && !inOutage(s.phase))
            effects.append({EffectKind::pushLiveSoon, s.attempt});
        break;
    }
}

void on(State &s, const PushLiveDue &event, const Config &, Effects &effects)
{
    if (stopPending(s.phase) || inOutage(s.phase))
        return; // the start was given up: a publisher that connected meanwhile is stopped by the stop
    if (std::abs(s.countdownSince - event.now) < 3.0)
        return; // the countdown is not over: it decides when it is
    // Only a start of this teacher's that is still under way counts as started: once the room's
    // live moved on meanwhile (another teacher started, paused or stopped it), it is not this
    // window's to publish.
    const bool ownStart = s.phase == Phase::starting || s.phase == Phase::resuming;
    if (ownStart && !startTaken(s)) {
        // A publisher before the service took the start (one left over from an outage) counts
        // for nothing: the students would see a live the service holds paused or free. The
        // decision stops it; the start publishes once its command is taken.
        return;
    }
    s.canForceStart = false;
    s.countdownShown = false;
    effects.append({EffectKind::stopCountdown, s.attempt});
    switch (event.publisher) {
    case Publisher::stop:
    case Publisher::failed:
        if (ownStart)
            s.toTell.startFailed = FailMessage::none;
        break;
    case Publisher::connect:
        break;
    case Publisher::start:
        // (A publisher that publishes in any other phase is the decision's to stop.)
        if (ownStart)
            goLive(s, event.now, effects);
        break;
    }
}

// A pause or stop: its first step, its later step after the delay, and the window's end.

void on(State &s, const StopRequested &event, const Config &, Effects &effects)
{
    // A stop asked while the teacher's stop is on its way and unconfirmed (the quit's, say) goes
    // the way of that stop: the teacher left the stage with it, and no second finish act goes out.
    const StopRequest asked = stopRequest(event.reason);
    const bool stopUnderWay = asked.sendStopCmd && !asked.isPause && s.asked.what == Asked::stopped && !s.asked.confirmed;
    if (!stopUnderWay)
        leaveStage(s, event, event.reason, effects);
    endReconnect(s);
    if (!startUnderWay(s.phase))
        s.phase = stoppingPhaseFor(liveStatus(s));
    else if (s.phase == Phase::resuming)
        s.phase = Phase::abandoningResume;
    else if (s.phase == Phase::starting)
        s.phase = Phase::abandoningStart;
    s.stopToCome = event.reason;
    ++s.stopStepsToCome;
    if (event.reason == StopReason::windowClosedByHost || event.reason == StopReason::windowClosedOnStage)
        s.close.guardsStop = s.close.asked;
    // What the teacher asks for from now on (a pause does not undo a stop asked for before).
    const StopRequest request = stopRequest(event.reason);
    // (A co-teacher's pause as they leave the stage, over a room that holds nothing, asks the
    // service nothing.)
    const bool idlePause = request.isPause && request.sendStopCmd && s.asked.what != Asked::stopped && nothingToPause(s);
    if (event.reason != StopReason::startFailed && (request.isPause || request.sendStopCmd) && !idlePause) {
        s.asked = {request.isPause && s.asked.what != Asked::stopped ? Asked::paused : Asked::stopped, s.asked.seq + 1};
        // (Asked while the connection is closed, it cannot go yet: said unconfirmed at once.)
        s.asked.failed = !s.connected;
        // The teacher's new word replaces whatever an earlier start replaced: nothing older is
        // given back in its place.
        s.askBeforeStart.reset();
    }
    // The teacher's own pause is no abnormal stop, whatever stopped the live before.
    if (event.reason == StopReason::menuPause)
        s.abnormal = Abnormal::none;
    Effect stop{EffectKind::scheduleStopStep, s.attempt};
    stop.reason = event.reason;
    if (event.reason == StopReason::startFailed) {
        // A start the service never accepted published nothing: nothing is paused, told,
        // counted or offered to be resumed.
        stop.neverTaken = !s.startKnown;
        // A failed resume of the teacher's own pause leaves that pause, refused or unanswered
        // alike: it is no network pause, and the card says so.
        const bool teachersPause = s.phase == Phase::abandoningResume && s.resumesTeachersPause;
        if (!stop.neverTaken && !teachersPause)
            s.abnormal = Abnormal::network;
        wantTeacherList(s, false);
    }
    effects.append(stop);
}

// The pause or stop the teacher had asked for, unconfirmed, when a start replaced it that never
// went out: it is the teacher's ask again.
void giveBackAskBeforeStart(State &s)
{
    if (!s.askBeforeStart)
        return;
    const quint64 seq = s.asked.seq;
    s.asked = *std::exchange(s.askBeforeStart, std::nullopt);
    s.asked.seq = seq;
    // (One whose steps died with the start before it went out is due now.)
    if (!s.asked.decided)
        s.asked.due = true;
}

void on(State &s, const StopStepDue &event, const Config &config, Effects &effects)
{
    // A stop of an earlier start, or nothing asked for: no stop's steps are to come while a
    // start is under way, during an outage whose pause is told, or with a start owed. A step
    // found with nothing under way (idle, live, paused, ended) is the later of two overlapping stops.
    if (event.attempt != s.attempt || s.phase == Phase::starting || s.phase == Phase::resuming
        || s.phase == Phase::reconnecting || startOwed(s))
        return;
    if (s.stopStepsToCome > 0)
        --s.stopStepsToCome;
    // A read found the start's live running at the service after all: it is paused like any
    // start the service took.
    // (Not a start the service refused: the live that runs is the one it kept.)
    if (event.neverTaken && ownLiveRuns(s) && !s.asked.refused)
        s.startKnown = true;
    s.phase = s.phase == Phase::losing ? Phase::reconnecting : steadyPhaseFor(liveStatus(s));
    s.canForceStart = false;
    s.countdownShown = false;
    // After an abnormal stop the stream is still the one the room's pushes talk about.
    if (s.abnormal == Abnormal::none)
        forgetStream(s);
    effects.append({EffectKind::runStopSteps, s.attempt});
    const StopRequest request = stopRequest(event.reason);
    // A start given up before its command went out (the microphone refused) asked the service
    // nothing: the pause or stop it replaced is still owed.
    if (!request.isPause && !request.sendStopCmd && event.reason != StopReason::startFailed)
        giveBackAskBeforeStart(s);
    bool nothingStopped = false;
    bool withheld = false;
    // A start the service took after it was given up is paused like one it took before.
    if (event.neverTaken && event.reason == StopReason::startFailed && !s.startKnown) {
        // A start that never went out gives back the pause or stop it replaced, still unconfirmed.
        giveBackAskBeforeStart(s);
        // The window stays as it was before the start: closable, with the button usable; or it
        // shows the room's live that the start found running, with its pause and stop. A word
        // about the room that came meanwhile (another teacher's start or pause, or a stop of this
        // window's that the service took last) stands.
        // A start the service refused over a room read holding no live leaves no live: nothing is
        // shown paused (the pause the window showed was refused over nothing).
        const bool overEmptyRoom = s.asked.refused && s.readNoLiveOver == s.room && s.sender.held == 0;
        if ((overEmptyRoom || roomHoldsNothing(s)) && liveStatus(s) == LiveStatus::pause)
            setStatus(s, LiveStatus::none, event.now);
        const LiveStatus heard = liveStatus(s);
        // A room whose live runs elsewhere settles a start whose answer failed; a pause or stop
        // heard since may have been the service's word before it took the start, so the room is
        // read again.
        // (A live the start found running that is not this teacher's, whoever's it is.)
        const LiveOwner owner = whoseLive(s);
        const bool othersOrUnknown = owner == LiveOwner::other || owner == LiveOwner::unknown;
        if (heard == LiveStatus::start || othersOrUnknown)
            s.startUnsettled = false;
        if (heard == LiveStatus::start || (heard == LiveStatus::none && othersOrUnknown)) {
            showLiveElsewhere(s);
            settleCommandOut(s);
        } else if (heard == LiveStatus::pause) {
            settleCommandOut(s);
            // (The pause the start meant to end shows with its clock again, unless the room's
            // known word since is another.)
            if (!followKnownRoom(s, event.now) && !s.pauseEndsAt && liveStatus(s) == LiveStatus::pause)
                countPause(s, event.now);
        } else if (heard == LiveStatus::none) {
            // A pause or stop of the window's whose answer never came (the start's command took
            // its place in the sender) is told again; a pause has nothing to pause in a room
            // stopped since.
            const LiveStatus word = roomsWord(s);
            const LiveStatus owed = s.sender.unanswered;
            const bool owedAgain = word == LiveStatus::none && owed != LiveStatus::none
                                   && !(owed == LiveStatus::pause && (s.room.status == LiveStatus::stop || overEmptyRoom));
            setStatus(s, owedAgain ? owed : word, event.now);
            if (owedAgain)
                want(s, owed);
            if (liveStatus(s) == LiveStatus::pause)
                countPause(s, event.now);
            // A start whose answer failed is settled by reading the room again.
            if (s.startUnsettled)
                effects.append({EffectKind::readCourse, s.attempt, 0, FailMessage::none, 0});
        }
        // A start the service refused over the teacher's own live that runs (nothing publishing
        // it): the window shows it paused, off air, with the pause, the continue and the stop.
        // So does one refused over the teacher's pause the room last held (the connection closing
        // since leaves that word unread, not undone).
        const bool roomsPauseHeld = s.room.status == LiveStatus::pause && s.room.whose != Whose::other && !overEmptyRoom;
        if (s.asked.refused && (whoseLive(s) == LiveOwner::own || roomsPauseHeld) && steady(s.phase))
            keepOffAir(s, event.now);
    } else if ((request.isPause || request.sendStopCmd) && othersLiveRuns(s) && !endsTheCourse(event.reason)) {
        // Another teacher's live runs now: the window shows it, and tells the service nothing.
        s.asked.what = Asked::none;
        showLiveElsewhere(s);
        nothingStopped = true;
    } else if (request.isPause && !request.sendStopCmd
               && (liveStatus(s) == LiveStatus::stop || s.room.status == LiveStatus::stop) && !ownLiveRuns(s)) {
        // The room was stopped meanwhile: a pause has nothing left to pause (unless the service
        // took this teacher's start after that stop).
        if (liveStatus(s) != LiveStatus::stop)
            setStatus(s, LiveStatus::stop, event.now);
    } else if (request.isPause && request.sendStopCmd && s.asked.what != Asked::stopped && nothingToPause(s)) {
        // A co-teacher leaves the stage (the close guard's stop, the stage ended) while nothing
        // runs or pauses in the room and no start of the window's may have been taken: nothing is
        // paused, shown or told.
    } else if (request.isPause && !(s.asked.what == Asked::stopped && stopTold(s))) {
        s.pauseAllowance = kPauseAllowance;
        // Publishing again does not wait for the pause's answer (the connection may be down too).
        // The sender keeps a command decided while the connection is closed, and the teacher's
        // ask holds it until the service confirms it.
        want(s, LiveStatus::pause);
        setStatus(s, LiveStatus::pause, event.now);
        countPause(s, event.now);
    } else if ((request.sendStopCmd || request.isPause) && whoseLive(s) == LiveOwner::unknown && !endsTheCourse(event.reason)) {
        // A stop over a live whose teacher the window has not learnt: held until a read says
        // whose it is, shown unconfirmed meanwhile, never as done.
        want(s, LiveStatus::stop);
        s.asked.failed = true; // (said unconfirmed at once)
        s.room.known = false;  // (read until the service names whose live it is)
        withheld = true;
        if (liveStatus(s) == LiveStatus::start)
            s.phase = Phase::liveElsewhere;
    } else if (request.sendStopCmd || request.isPause) {
        // A stop, or a pause after a stop the teacher asked for: the stop stands.
        setStatus(s, LiveStatus::stop, event.now);
        want(s, LiveStatus::stop, endsTheCourse(event.reason));
    } else if (event.reason == StopReason::microphoneRefused && ownLiveRuns(s)) {
        // The start was given up after the service took it: its live, which nothing publishes,
        // is paused (and offered back) like any start the service knew.
        s.abnormal = Abnormal::network;
        s.pauseAllowance = kPauseAllowance;
        want(s, LiveStatus::pause);
        setStatus(s, LiveStatus::pause, event.now);
        countPause(s, event.now);
    } else if (s.asked.refused && event.reason != StopReason::startFailed && !othersLiveRuns(s)
               && (s.room.status == LiveStatus::pause || (s.room.status == LiveStatus::start && s.room.whose != Whose::other))) {
        // The teacher's last pause or stop was refused and the service kept the live it held: a
        // stop telling nothing since (a microphone refused) leaves it shown paused, off air.
        keepOffAir(s, event.now);
    } else if (followKnownRoom(s, event.now)) {
        // A stop that tells the service nothing leaves the window showing what the room holds,
        // as the service last said (a read or a word heard during the stop's steps).
    } else if (liveStatus(s) != LiveStatus::pause
               && !(liveStatus(s) == LiveStatus::start && s.room.whose == Whose::other)) {
        // A stop that tells the service nothing leaves a paused live, and another teacher's
        // that runs, as they are.
        setStatus(s, LiveStatus::none, event.now);
    } else if (liveStatus(s) == LiveStatus::start) {
        s.phase = Phase::liveElsewhere;
    }
    // An open on-stage panel shows the stage as the stop left it.
    effects.append({EffectKind::reloadPanel, s.attempt});
    Effect finish{EffectKind::finishStop, s.attempt};
    finish.reason = event.reason;
    finish.nothingStopped = nothingStopped;
    finish.withheld = withheld;
    effects.append(finish);
    if (s.phase == Phase::reconnecting)
        effects.append(nextAttempt(s, config));
    // Another stop asked for meanwhile still has its steps to come: the window keeps owing it.
    if (s.stopStepsToCome > 0 && !stopPending(s.phase) && s.phase != Phase::reconnecting)
        s.phase = stoppingPhaseFor(liveStatus(s));
    if (!stopPending(s.phase))
        s.stopToCome.reset();
    // A start whose answer failed is still to be settled (a read of it came during the stop's
    // steps, or none was asked for): the room is read again.
    if (settlingStart(s) && !asked(effects, EffectKind::readCourse))
        effects.append({EffectKind::readCourse, s.attempt, 0, FailMessage::none, 0});
}

// The window goes: a pause or stop whose later steps were to come is told at once (a start the
// service never took has nothing to tell).
void on(State &s, const Teardown &, const Config &, Effects &)
{
    bool told = false;
    if (stopPending(s.phase) && s.stopToCome) {
        const StopRequest request = stopRequest(*s.stopToCome);
        const bool neverTaken = *s.stopToCome == StopReason::startFailed && !s.startKnown;
        // (A co-teacher leaving the stage over a room that holds nothing has nothing to tell.)
        const bool nothing = neverTaken || (request.isPause && request.sendStopCmd && s.asked.what != Asked::stopped && nothingToPause(s));
        told = !nothing && (request.isPause || request.sendStopCmd);
        // (A pause does not undo a stop the teacher asked for before.)
        const bool stopAsked = s.asked.what == Asked::stopped && !s.asked.confirmed;
        if (!nothing && request.isPause && !stopAsked)
            want(s, LiveStatus::pause);
        else if (!nothing && request.sendStopCmd)
            want(s, LiveStatus::stop, endsTheCourse(*s.stopToCome));
    }
    // A start command still out may be taken after the window went: a stop follows it, unless the
    // room's live is another teacher's (which the stop would end) or paused.
    const LiveStatus shown = liveStatus(s);
    if (!told && s.sender.start && (shown == LiveStatus::none || shown == LiveStatus::stop))
        want(s, LiveStatus::stop);
    s.stopToCome.reset();
    s.stopStepsToCome = 0;
    ++s.attempt;
    s.failures = 0;
    s.pauseEndsAt.reset();
    s.phase = Phase::closed;
}

// The live's publisher lost and back: one pause for the outage, attempts until the server is back.

void on(State &s, const PublisherStarted &event, const Config &, Effects &effects)
{
    s.publisher.running = true;
    switch (s.phase) {
    case Phase::starting:
    case Phase::resuming:
        // (One the service's start did not ask for is the decision's to stop.)
        if (startTaken(s))
            effects.append({EffectKind::tryPushLive, s.attempt});
        return;
    case Phase::reconnecting:
        break;
    default:
        // This window publishes the live already; or a phase that asked for no publisher (the
        // room's live is another's, over, paused, or being stopped): the decision stops it, and
        // the service hears nothing of it.
        return;
    }
    s.phase = Phase::paused;
    s.failures = 0;
    // The live goes on from the pause the service was told of.
    s.canForceStart = false;
    s.abnormal = Abnormal::none;
    s.startKnown = true;
    effects.append({EffectKind::resume, s.attempt});
    goLive(s, event.now, effects);
    if (event.connectionOpen) {
        wantResumedStart(s);
    } else {
        // The pause never reached the service: the live is what the window asks for again (the
        // start goes out when the connection opens, if the room's word then allows it).
        s.asked = {Asked::live, s.asked.seq + 1};
        s.asked.overACut = true;
    }
}

void on(State &s, const PublisherFailed &event, const Config &config, Effects &effects)
{
    s.publisher.running = false;
    if (inOutage(s.phase)) {
        // The server is not back yet: try again a little later, quietly (once the outage's
        // pause is told).
        ++s.failures;
        if (s.phase == Phase::reconnecting)
            effects.append(nextAttempt(s, config));
        return;
    }
    if (stopPending(s.phase))
        return; // the publisher is being stopped anyway
    if (startUnderWay(s.phase)) {
        s.toTell.startFailed = FailMessage::publisher;
        return;
    }
    // Only this window's live has an outage: a publisher that failed in a phase that asked for
    // none (another teacher's live, a live paused or over) leaves it as it is, telling nothing.
    if (s.phase != Phase::live)
        return;
    // The live's publisher is lost: one pause for the whole outage, then attempts until
    // the server is back, however the failure looked.
    s.phase = Phase::losing;
    s.failures = 0;
    // The outage's pause shows no card, but its allowance counts from now: an outage that
    // lasts ends the live as a pause that lasts does.
    s.pauseAllowance = kPauseAllowance;
    s.pauseEndsAt = event.now + s.pauseAllowance;
    s.clock.pause(event.now);
    leaveStage(s, event, StopReason::publisherLost, effects);
    s.abnormal = Abnormal::none;
    effects.append({EffectKind::pauseForOutage, s.attempt});
    // The outage's pause ends this teacher's stage in the list (a closed connection reads it
    // when it reopens).
    if (s.connected)
        wantTeacherList(s, true);
    s.stopToCome = StopReason::publisherLost;
    ++s.stopStepsToCome;
    Effect stop{EffectKind::scheduleStopStep, s.attempt};
    stop.reason = StopReason::publisherLost;
    effects.append(stop);
}

void on(State &s, const ReconnectDue &event, const Config &, Effects &)
{
    if (event.attempt != s.attempt || s.phase != Phase::reconnecting)
        return;
    s.publisher.attemptDue = true;
}

void on(State &s, const PublisherStopped &, const Config &, Effects &)
{
    s.publisher.running = false;
}

// The pause was answered (publishing again does not wait for that answer, the connection may be
// down too).
void on(State &s, const PauseAnswered &, const Config &, Effects &)
{
    if (s.sender.unanswered == LiveStatus::pause)
        s.sender.unanswered = LiveStatus::none;
}

void on(State &s, const StageSet &event, const Config &, Effects &)
{
    s.stage = stageChanged(s.stage, event.teacher, event.actStatus, event.online);
}

void on(State &s, const StageListAnswered &event, const Config &, Effects &)
{
    s.stage = stageListAnswered(s.stage, event.entries, event.askedAt);
}

void on(State &s, const ConnectionOpened &event, const Config &, Effects &)
{
    // Pushes may have been missed while the connection was down: the room and the teacher list
    // are read, at once.
    s.connected = true;
    s.room.known = false;
    s.sender.reads.due = true;
    // A live that came back while the connection was down goes on once the read says the room
    // still holds its pause.
    if (startOwed(s) && event.live) {
        wantResumedStart(s);
        s.asked.overACut = true;
    } else if (startOwed(s)) {
        s.asked.overACut = false;
    }
    // The list says whether this teacher's stage ended abnormally meanwhile, and asks for the
    // pause or stop the service has not confirmed again.
    wantTeacherList(s, s.abnormal != Abnormal::none, unconfirmedAsk(s).value_or(LiveStatus::none));
}

void on(State &s, const ConnectionClosed &, const Config &, Effects &)
{
    s.connected = false;
    s.room.known = false;
    // A pause or stop not confirmed when the connection went is told again once it is back.
    if (s.asked.what == Asked::paused || s.asked.what == Asked::stopped)
        s.asked.failed = true;
}

// The held pause or stop, if still the teacher's unconfirmed ask with nothing out, is due again:
// the decision tells it once it may.
void on(State &s, const ResendAsked &event, const Config &, Effects &)
{
    if (unconfirmedAsk(s) == event.command && s.sender.held == 0 && s.asked.decided)
        s.asked.due = true;
}

// The room's live as the course, the service and the other teachers say it is.

// The service answered this window's pause or stop as taken. Its answer comes after everything
// the service pushed before, and no newer command of this window's was stored since (the sender
// would have sent that one instead): the room's live is as the command left it, unless a start
// of this window's is about to send a command of its own.
bool commandTakenApplies(const State &state, LiveStatus command)
{
    // An outage decides its pause itself. A stop whose later steps are to come (a start given up
    // too) takes the word: those steps may tell the service nothing (a start it never took) and
    // must not undo it.
    if (startOwed(state))
        return false;
    switch (state.phase) {
    case Phase::closed:
    case Phase::starting:
    case Phase::resuming:
    case Phase::losing:
    case Phase::reconnecting:
        return false;
    default:
        return liveStatus(state) != command;
    }
}

void on(State &s, const LiveStatusSet &event, const Config &, Effects &)
{
    if (event.ownCommand) {
        if (event.status == s.sender.unanswered)
            s.sender.unanswered = LiveStatus::none;
        // The service confirmed this window's pause or stop. A pause it takes over a stopped
        // room leaves the room stopped, unless a start of this window's came between (its answer
        // may have been lost, or taken over by this pause in the sender): the room is read for
        // its exact word.
        s.sender.held = 0;
        if (event.status == LiveStatus::pause && (liveStatus(s) == LiveStatus::stop || s.room.status == LiveStatus::stop)) {
            s.room = {false, LiveStatus::stop, s.room.whose};
            s.room.maybe = LiveStatus::pause;
            return;
        }
        if ((event.status == LiveStatus::pause && s.asked.what == Asked::paused)
            || (event.status == LiveStatus::stop && s.asked.what == Asked::stopped))
            s.asked.confirmed = true;
        // A stop taken last is what the room holds; a pause taken may sit on a stop of the
        // window's that the service took before it, or on one the window did not hear of while
        // it did not know what the room held. (Over a live the window knew to run, it is a pause.)
        const bool stopMayBeUnder = !s.room.known || stopTold(s) || s.room.maybe == LiveStatus::stop;
        const LiveStatus maybe = event.status == LiveStatus::pause && stopMayBeUnder ? LiveStatus::stop : LiveStatus::none;
        s.room = {true, event.status, Whose::own};
        s.room.maybe = maybe;
        if (!commandTakenApplies(s, event.status))
            return;
    }
    setStatus(s, event.status, event.now);
}

void on(State &s, const CourseOpened &event, const Config &, Effects &effects)
{
    // Whose a live found on opening is, the teacher list tells.
    s.room = {true, event.status, Whose::nobody};
    setStatus(s, event.status, event.now);
    // A live that ran before the window opened is not published from it.
    if (publishesOwnLive(s))
        s.phase = Phase::liveElsewhere;
    s.clock.reset();
    s.clock.lived = event.liveTime;
    if (event.status == LiveStatus::start)
        s.clock.start(event.now);
    if (event.stillOwed == LiveStatus::pause || event.stillOwed == LiveStatus::stop) {
        // The teacher's pause or stop is still on its way: the window takes it back from the
        // shared sender (which would tell it over whatever live runs by then), shows it
        // unconfirmed, and tells it itself once it knows the live is the teacher's (nothing offers
        // that live back meanwhile).
        effects.append(effect(s, EffectKind::withdrawCommand));
        s.stopTakenBack = event.stillOwed == LiveStatus::stop;
        s.asked = {event.stillOwed == LiveStatus::pause ? Asked::paused : Asked::stopped, s.asked.seq + 1};
        s.asked.due = true;
        s.asked.failed = true;
        if (event.status == LiveStatus::start || event.status == LiveStatus::pause)
            showRoomsWord(s, event.stillOwed, event.now);
    }
}

void on(State &s, const StreamStarted &event, const Config &, Effects &)
{
    s.hasStream = true;
    s.streamSequence = event.sequence;
    if (event.counted)
        s.clock.atLeast(event.liveTime, event.now);
}

// The teacher who gave the command is on the stage while the live runs, off it otherwise; the
// stage cards go when the live starts or stops.
void on(State &s, const RoomCommand &event, const Config &, Effects &effects)
{
    // A word of the room pushed since the start's read makes that read stale.
    s.readNoLiveOver.reset();
    // The room's last word is another teacher's (or the service's): a pause or stop this teacher
    // asked for is no longer theirs to hold. A start is newer than any list; a pause or stop
    // pushed after a list may be older than the live the list had (its push came late), so the
    // list's word stands until a read says whose live runs.
    if (event.status == LiveStatus::start)
        s.listedOthersLive = false;
    s.room.status = event.status;
    s.room.known = true;
    // (One still with the sender reaches the service after this word: its outcome decides.)
    if (!event.fromService) {
        s.room.whose = Whose::other;
        // (A pause or stop of this window's still with the sender is withdrawn by the decision.)
        if ((s.asked.what == Asked::paused || s.asked.what == Asked::stopped) && s.sender.held == 0)
            s.asked.what = Asked::none;
    }
    switch (event.status) {
    case LiveStatus::start:
        // Another teacher publishes from now: a resume asked for is given up, and the issuing
        // teacher is the one living (the button names them).
        if (event.senderListed && !event.fromService) {
            s.canForceStart = false;
            // This window published its live until now: this teacher is off the stage.
            if (publishesOwnLive(s) || inOutage(s.phase))
                effects.append(actStatus(s, Teacher::own, ActStatus::none));
        }
        if (event.senderListed)
            effects.append(actStatus(s, Teacher::sender, ActStatus::living));
        // Another teacher publishes: no publishing over them, nor beside them.
        endReconnect(s);
        setStatus(s, event.status, event.now);
        if (s.phase == Phase::live)
            s.phase = Phase::liveElsewhere;
        s.clock.start(event.now);
        effects.append(effect(s, EffectKind::clearCards));
        break;
    case LiveStatus::stop:
        if (event.senderListed)
            effects.append(actStatus(s, Teacher::sender, ActStatus::none));
        // The room's live is over: nothing of it is published from here any more.
        endReconnect(s);
        setStatus(s, event.status, event.now);
        effects.append(effect(s, EffectKind::clearCards));
        break;
    case LiveStatus::pause: {
        // A stop of the teacher's still on its way is newer than any pause: the window keeps
        // showing it while it is told, and the room's word is recorded for the decision.
        if (unconfirmedAsk(s) == LiveStatus::stop && windowShows(s, LiveStatus::stop) && steady(s.phase)) {
            if (event.senderListed)
                effects.append(actStatus(s, Teacher::sender, ActStatus::none));
            break;
        }
        // A paused room is published from nowhere, whoever paused it: an outage publishing
        // again ends (its pause, if still to come, is told, and no attempt follows).
        endReconnect(s);
        setStatus(s, event.status, event.now);
        if (event.senderListed)
            effects.append(actStatus(s, Teacher::sender, ActStatus::none));
        countPause(s, event.now);
        AfterPauseFacts facts;
        facts.planned = s.planned;
        facts.fromService = event.fromService;
        facts.publishing = event.publishing;
        facts.host = event.host;
        const AfterPause next = afterPause(facts);
        if (next == AfterPause::serverPaused)
            s.abnormal = Abnormal::server;
        // The host's list ends the stage as after an abnormal stop; this teacher's own publication
        // paused by the server is looked at again in the list.
        if (next == AfterPause::reloadAsAbnormal)
            wantTeacherList(s, true);
        else if (next == AfterPause::serverPaused && s.connected)
            wantTeacherList(s, false);
        if (next != AfterPause::nothing) {
            Effect after{EffectKind::afterPause, s.attempt};
            after.next = next;
            effects.append(after);
        }
        break;
    }
    default:
        setStatus(s, event.status, event.now);
        break;
    }
}

void on(State &s, const AbnormalNoted &event, const Config &, Effects &)
{
    s.abnormal = event.abnormal;
}

void on(State &s, const ResumeAnswered &event, const Config &, Effects &)
{
    s.canForceStart = event.success;
    // Resuming: the pause card goes while the teacher list is looked at (an outage's
    // allowance counts on).
    if (event.success && !inOutage(s.phase))
        s.pauseEndsAt.reset();
    if (event.success)
        wantTeacherList(s, false);
}

void on(State &s, const PlanAfterPause &event, const Config &, Effects &)
{
    s.planned = event.status;
}

// The window, the clocks, the teacher list and the publisher's measures.

void on(State &s, const WindowShown &event, const Config &, Effects &)
{
    if (inOutage(s.phase))
        return; // the outage's allowance counts whether the window shows or not
    s.pauseEndsAt.reset();
    // A resume under way (or a stop's steps to come) keeps its phase: only a steady pause shows the card.
    if (s.phase == Phase::paused && event.remaining > 0) {
        s.pauseAllowance = event.remaining;
        setStatus(s, LiveStatus::pause, event.now);
        countPause(s, event.now);
    }
}

void on(State &s, const WindowHidden &, const Config &, Effects &)
{
    if (!inOutage(s.phase))
        s.pauseEndsAt.reset();
}

void on(State &s, const TeacherListLoaded &event, const Config &, Effects &)
{
    // (Records held here when the list could not be loaded say nothing new about the room.)
    const bool othersListed = event.loaded && event.othersLiving && !event.ownLiving;
    // A list that did not load says nothing of the room: what the window knew of another
    // teacher's live stands.
    if (event.loaded)
        s.listedOthersLive = othersListed;
    // The list has another teacher publishing, and the service never confirmed a live of this
    // window's that would make the list stale: until a read says whose live runs, another
    // teacher's is what was last heard. No pause or stop of this window's goes over it meanwhile
    // (the decision withdraws one still with the sender).
    // (Only where something of the window's may be told: a pause or stop held or unanswered, a
    // stop's steps or a start under way or being settled, a live whose start is still out.)
    const bool ownLiveTaken = ownLiveRuns(s) || (publishesOwnLive(s) && !s.sender.start)
                              || (startUnderWay(s.phase) && startTaken(s));
    const bool mayTell = ((s.asked.what == Asked::paused || s.asked.what == Asked::stopped) && !s.asked.confirmed)
                         || s.sender.unanswered != LiveStatus::none || startUnderWay(s.phase) || stopPending(s.phase)
                         || publishesOwnLive(s) || settlingStart(s);
    if (othersListed && mayTell && !ownLiveTaken && !(s.room.known && othersLiveRuns(s))) {
        // (A pause or stop of this window's that the room may hold still has its read to come.)
        s.room.known = false;
        s.room.status = LiveStatus::start;
        s.room.whose = Whose::other;
        s.sender.reads.stale = s.sender.reads.out;
    }
    // A read under way may have left before their live began (its own list still having this
    // teacher living): its answer would offer back, and pause, a live that is theirs by now.
    if (othersListed && s.sender.reads.out)
        s.sender.reads.stale = true;
    const bool publisherIdle = event.publisher == Publisher::stop || event.publisher == Publisher::failed;
    // A list that has this teacher living where the room's last word is another teacher's live
    // may be older than that word (or be the records held here, when the list could not be
    // loaded): the room is read (with a list of its own) before anything is paused, also when a
    // read is under way already.
    if (event.ownLiving && othersLiveRuns(s)) {
        s.room.known = false;
        return;
    }
    // A list with nobody living where the room's last word is another teacher's start: their
    // push may be older than a stop or pause the service took since. The room is read.
    if (event.loaded && !event.ownLiving && !event.othersLiving && othersLiveRuns(s) && s.room.known)
        s.room.known = false;
    if (event.loaded && event.ownLiving && publisherIdle && s.phase == Phase::liveElsewhere && !s.asked.refused
        && !unconfirmedAsk(s)) {
        offerOwnLiveBack(s, event.now);
        return;
    }
    // A live found running when the window opened: the list says whose it is. With nobody living,
    // it is this teacher's where a pause or stop of theirs is still on its way (its finish act
    // took them off the stage) or their own start went out (a start given up sends one too).
    if (event.loaded && s.room.status == LiveStatus::start && s.room.whose == Whose::nobody) {
        // (Nobody living: whose it is stays unknown, and the room is read. The window's own
        // asks say nothing of it.)
        if (event.ownLiving || event.othersLiving)
            s.room.whose = event.ownLiving ? Whose::own : Whose::other;
        else
            s.room.known = false;
    }
    if (s.canForceStart)
        return; // the resume asked for decides (teacherListStep)
    if (s.phase == Phase::paused && event.remaining > 0 && !s.pauseEndsAt) {
        // A pause clock already counting keeps its own count; a resume under way (or a stop's
        // steps to come) keeps its phase.
        s.pauseAllowance = event.remaining;
        setStatus(s, LiveStatus::pause, event.now);
        countPause(s, event.now);
    }
}

void on(State &s, const PauseClockTick &event, const Config &, Effects &effects)
{
    if (!s.pauseEndsAt)
        return;
    const qint64 remaining = qint64(std::trunc(*s.pauseEndsAt - event.now));
    switch (pauseClockTick(remaining, event.host)) {
    case PauseClockAction::stopLive:
        s.pauseEndsAt.reset();
        effects.append(stopFor(s, StopReason::pauseAllowanceUsedUp));
        break;
    case PauseClockAction::wait:
        break;
    case PauseClockAction::show:
        s.toTell.pauseLeft = remaining;
        break;
    }
}

void on(State &s, const Published &event, const Config &, Effects &effects)
{
    if (event.publisher != Publisher::start)
        return;
    if (event.now - s.awakeSince >= kKeepAwakeEverySeconds) {
        s.awakeSince = event.now;
        effects.append(effect(s, EffectKind::keepAwake));
    }
    if (qint64(event.duration) != qint64(s.published)) {
        s.published = event.duration;
        Effect e = effect(s, EffectKind::publishedFor);
        e.duration = event.duration;
        effects.append(e);
    }
}

void on(State &s, const QualityReport &event, const Config &, Effects &effects)
{
    if (event.publisher != Publisher::start)
        return;
    if (!s.badgeMeasured) {
        // The first count of a publication began before it published: it measures nothing.
        s.badgeMeasured = true;
        return;
    }
    Effect badge{EffectKind::setBadge, s.attempt};
    badge.quality = event.quality;
    effects.append(badge);
}

void on(State &s, const ReachabilityChanged &event, const Config &, Effects &effects)
{
    switch (reachabilityBadge(event.networkEnabled, controlStatus(s))) {
    case ReachabilityBadge::lost: {
        Effect badge{EffectKind::setBadge, s.attempt};
        badge.quality = Quality::bad;
        effects.append(badge);
        break;
    }
    case ReachabilityBadge::restored:
        effects.append({EffectKind::setBadge, s.attempt});
        break;
    case ReachabilityBadge::unchanged:
        break;
    }
}

// The co-teacher protocol, the live menu and the on-stage panel.

void on(State &s, const StageMessage &event, const Config &, Effects &effects)
{
    if (!event.thisRoom || event.fromMe)
        return;
    if (event.toMe)
        stageMessageToMe(s, event, effects);
    else
        stageMessageToOthers(s, event, effects);
}

// The menu is the host's.
void on(State &s, const MenuChosen &event, const Config &, Effects &effects)
{
    if (!event.host || !event.ownListed)
        return;
    // An item acts only while the button is as it was when the item was offered: the pause
    // while the live runs, the continue while it is paused, the stop in either.
    const ControlStatus button = controlStatus(s);
    const bool offered = event.item == MenuItem::pause       ? button == ControlStatus::connected || offAirAfterRefusal(s)
                         : event.item == MenuItem::continous ? button == ControlStatus::pause
                                                             : button == ControlStatus::connected || button == ControlStatus::pause;
    if (!offered) {
        effects.append(textEffect(s, EffectKind::ignored, QStringLiteral("menu item no longer offered")));
        return;
    }
    switch (event.item) {
    case MenuItem::stop:
        if (event.ownActStatus != ActStatus::living && event.othersLiving) {
            // Another teacher is on the stage: the stop follows that teacher's pause.
            s.planned = LiveStatus::stop;
            effects.append(effect(s, EffectKind::endOtherStages));
            break;
        }
        effects.append(stopFor(s, StopReason::menuStop));
        break;
    case MenuItem::continous: {
        effects.append(effect(s, EffectKind::endOtherStages));
        Effect ask = effect(s, EffectKind::askMicrophone);
        ask.show = s.abnormal != Abnormal::none;
        ask.reason = StopReason::menuContinueMicrophoneRefused;
        effects.append(ask);
        break;
    }
    case MenuItem::pause:
        // (This window publishing its own live is on the stage, whatever a list made before its
        // last start says.)
        // (Nor is a live the service kept when it refused the teacher's pause or stop off the
        // stage for that: its finish act went with the refused command.)
        if ((event.ownActStatus == ActStatus::living || publishesOwnLive(s) || offAirAfterRefusal(s)) && !event.othersLiving)
            effects.append(stopFor(s, StopReason::menuPause));
        else
            effects.append(effect(s, EffectKind::endOtherStages));
        break;
    case MenuItem::none:
        break;
    }
}

void on(State &s, const PanelAction &event, const Config &, Effects &effects)
{
    if (!event.ownListed)
        return;
    if (event.act == InviteAct::finish) {
        // A teacher prepared in the panel gets the invitation when the pause has gone through.
        effects.append(event.ownActStatus == ActStatus::living ? stopFor(s, StopReason::ownStageAction) : effect(s, EffectKind::invitePrepared));
    } else if (event.act == InviteAct::invite) {
        s.planned = LiveStatus::start;
        // Someone on the stage: this client starts when that teacher's pause arrives.
        if (!event.othersLiving && event.ownActStatus != ActStatus::living)
            effects.append(effect(s, EffectKind::pressButton));
    }
}

// What the service holds: the outcomes of this window's pause or stop, and the room read.

// The pause or stop ended without the service taking it (refused, or no answer in its window):
// what the room holds is unknown until it is read. An outcome of an earlier ask says nothing.
void on(State &s, const CommandUnanswered &event, const Config &, Effects &)
{
    // The teacher's pause or stop asked again while the same command was still with the sender
    // (a second stop's steps, the close guard's stop behind the menu's) waits behind it: the
    // service's no to the one it holds is its answer to this ask too, as its yes would be.
    const Asked refusedAsk = event.command == LiveStatus::pause ? Asked::paused : Asked::stopped;
    const bool sameAskBehind = event.seq == s.sender.held && s.asked.what == refusedAsk && !s.asked.confirmed;
    if (event.seq == s.sender.held) {
        // The window's last pause or stop got no answer: the service may hold it or not.
        s.sender.held = 0;
        s.sender.unanswered = event.command;
    }
    if (event.refused && (event.seq == s.asked.seq || sameAskBehind)) {
        // The service refused the teacher's last pause or stop: it keeps what it held. Telling
        // it again by itself would be refused again, for ever; the teacher is told and may ask
        // again. The room is read so that the window shows what the service holds.
        s.asked = {Asked::none, s.asked.seq, false, true};
        s.sender.unanswered = LiveStatus::none;
        s.room.known = false;
        s.room.maybe = LiveStatus::none;
        s.toTell.refused = event.command;
        // A close that waited for it is over: the teacher may close again. The close guard's own
        // stop refused lets the window go (the teacher asked to leave; nothing is told again).
        if (s.close.asked && s.close.guardsStop)
            s.close.guardRefused = true;
        else
            s.close = {};
        // The window stays off air as the teacher asked, the live the room last held shown paused
        // with its clock (a room that held none shows none; the read says the rest).
        if (steady(s.phase) && (s.room.status == LiveStatus::start || s.room.status == LiveStatus::pause))
            keepOffAir(s, event.now);
        else if (steady(s.phase))
            setStatus(s, s.room.status == LiveStatus::stop ? LiveStatus::stop : LiveStatus::none, event.now);
        return;
    }
    if (!event.refused && event.seq == s.asked.seq)
        s.asked.failed = true;
    if (s.room.maybe != LiveStatus::stop)
        s.room.maybe = event.command;
    // A command the service may have taken, however old, leaves the room unknown; a refused
    // one says nothing unless it was the teacher's last ask.
    if (event.seq != s.asked.seq && event.refused)
        return;
    s.room.known = false;
}

// Seconds after the last failed read when an answered one starts the backoff anew.
constexpr double kReadFailuresForgottenAfter = 60.0;

// Whose live runs, as a read found it: the teacher list read with it says. Without a teacher on
// the stage, a live runs for this teacher where the service took a start of the window's while
// the room's last word named nobody else (its publication, a start whose answer was lost), or
// where the room's last word was that it is theirs (the finish act of their own pause or stop
// took them off the stage). Anything else is unknown (`Whose::nobody`), read again: the
// window's own asks and refusals say nothing of whose live runs.
Whose whoseLiveRuns(const State &s, const RoomRead &e)
{
    if (e.listRead && e.ownLiving)
        return Whose::own;
    if (e.listRead && e.othersLiving)
        return Whose::other;
    // (Without a list, another teacher's live last heard or listed stands. A list naming nobody
    // living is newer than their push: their live would have them listed.)
    if (!e.listRead && (othersLiveRuns(s) || s.listedOthersLive))
        return Whose::other;
    if (s.maybeStarted || s.startUnsettled || publishesOwnLive(s))
        return Whose::own;
    if (s.room.status == LiveStatus::start && s.room.whose == Whose::own)
        return Whose::own;
    // A live read with its teacher list naming nobody living is nobody else's: the teacher's own
    // pause or stop still owed is told over it (as the shared sender tells what it was handed).
    if (e.listRead && unconfirmedAsk(s))
        return Whose::own;
    return Whose::nobody;
}

// What the room holds, read while nothing of the window's is held or out, and the window steady
// or publishing: the window follows it as it would have followed the pushes that said it.
void followRoomRead(State &s, const RoomRead &event, Whose whose, Effects &effects)
{
    const bool runs = event.status == LiveStatus::start;
    const LiveStatus shown = liveStatus(s);
    // ("No live command" cannot tell a pause or stop heard from none: a pause or stop heard stands.)
    if (runs || event.status != LiveStatus::none || (s.room.status != LiveStatus::pause && s.room.status != LiveStatus::stop))
        s.room.status = runs ? LiveStatus::start : event.status;
    if (runs && whose == Whose::own) {
        s.room.whose = Whose::own;
        // The teacher's pause the service confirmed, read back as running (the record's live
        // status is coarser than its word): the pause stands, with its clock.
        if (s.phase == Phase::paused && s.asked.what == Asked::paused && s.asked.confirmed) {
            s.room.status = LiveStatus::pause;
            return;
        }
        if (s.asked.refused && !publishesOwnLive(s)) {
            // The service refused the teacher's pause or stop and kept their live running: the
            // window stays off air, showing it paused; the pause, the continue and the stop are
            // the teacher's to give again.
            if (steady(s.phase))
                keepOffAir(s, event.now);
            return;
        }
        // The live that runs is this teacher's and this window does not publish it: it is
        // paused and offered back (a co-teacher's too: the card says it was paused), unless the
        // service just refused the teacher's own pause or stop of it, which the teacher asks again.
        if (!publishesOwnLive(s) && !s.asked.refused) {
            offerOwnLiveBack(s, event.now);
        } else if (!publishesOwnLive(s) && shown != LiveStatus::start) {
            catchUpWithLive(s, event.now);
        }
        return;
    }
    if (runs) {
        s.room.whose = Whose::other;
        if (publishesOwnLive(s)) {
            // Another teacher's live took the room while this window did not hear it: it no
            // longer publishes, and shows theirs.
            on(s, RoomCommand{.status = LiveStatus::start, .now = event.now}, Config(), effects);
        } else if (shown != LiveStatus::start) {
            catchUpWithLive(s, event.now);
        }
        return;
    }
    if (publishesOwnLive(s)) {
        // The room no longer runs the live this window publishes (another teacher's pause or
        // stop it did not hear): it stops publishing and shows the room's word.
        const LiveStatus word = event.status == LiveStatus::pause ? LiveStatus::pause : LiveStatus::stop;
        on(s, RoomCommand{.status = word, .now = event.now}, Config(), effects);
        return;
    }
    if ((event.status == LiveStatus::pause || event.status == LiveStatus::stop) && !windowShows(s, event.status)) {
        // The room holds another word than the window shows (a word the window did not hear).
        showRoomsWord(s, event.status, event.now);
        return;
    }
    if (event.status == LiveStatus::none && shown == LiveStatus::pause && s.room.whose != Whose::other) {
        // The record names no live and no command: the room holds nothing to pause, whatever the
        // window showed (a refused pause, a start given up over a pause the service no longer has).
        s.room.status = LiveStatus::none;
        setStatus(s, LiveStatus::none, event.now);
        return;
    }
    if (s.phase == Phase::liveElsewhere) {
        // The live no longer runs, and the record names no command: this window's own pause or
        // stop whose answer never came ended it (the only word since that the window did not
        // hear), or a stop did.
        const LiveStatus now = s.sender.unanswered == LiveStatus::pause ? LiveStatus::pause : LiveStatus::stop;
        setStatus(s, now, event.now);
        if (now == LiveStatus::pause)
            countPause(s, event.now);
    }
}

// A read found the room stopped during an outage (the stop's push was not heard): publishing
// again ends, as the push would have ended it.
bool endOutageOverStop(State &s, LiveStatus read, double now, Effects &effects)
{
    if (s.phase != Phase::reconnecting || read != LiveStatus::stop)
        return false;
    setStatus(s, LiveStatus::stop, now);
    effects.append(effect(s, EffectKind::clearCards));
    return true;
}

void on(State &s, const RoomRead &event, const Config &, Effects &effects)
{
    s.sender.reads.out = false;
    const bool stale = std::exchange(s.sender.reads.stale, false);
    // The answer comes after everything the service pushed or answered before it: it is the
    // room's newest word, also where a push came while it was on its way. A read answered while
    // a command of the window's is out may come before that command was taken, or an older one
    // it replaced: the room is read again once its answer came.
    if (s.sender.held != 0 || s.sender.start) {
        // A command of the window's is out again. A stopped room stays stopped under a pause or
        // stop, taken before or after this read: that much of its word stands.
        if (event.found && event.status == LiveStatus::stop && !s.sender.start)
            s.room.status = LiveStatus::stop;
        return;
    }
    if (!event.found) {
        // Tried again later, after each failure longer (a service that does not answer is not
        // asked once a second for ever).
        s.room.known = false;
        ++s.sender.reads.failures;
        s.sender.reads.failedAt = event.now;
        return;
    }
    if (event.now - s.sender.reads.failedAt >= kReadFailuresForgottenAfter)
        s.sender.reads.failures = 0;
    // A command of the window's told after the read left (one withdrawn since may still have been
    // taken) may have reached the service after the read, and a list may have said more since:
    // the room is read again behind it.
    if (s.sender.reads.at != s.told || stale) {
        s.room.known = false;
        return;
    }
    const bool runs = event.status == LiveStatus::start;
    s.roomListRead = s.roomListRead || event.listRead;
    s.room.maybe = LiveStatus::none;
    s.listedOthersLive = runs && event.listRead && event.othersLiving && !event.ownLiving;
    const Whose whose = whoseLiveRuns(s, event);
    // The read settles whatever start of the window's went unanswered before it left.
    const bool maybeStarted = std::exchange(s.maybeStarted, false);
    const bool nobodyElseListed = event.listRead && !event.othersLiving;
    // A live that runs and is another teacher's: nothing of this teacher's is left to hold.
    if (runs && whose == Whose::other && (s.asked.what == Asked::paused || s.asked.what == Asked::stopped))
        s.asked.what = Asked::none;
    const std::optional<LiveStatus> held = unconfirmedAsk(s);
    if (runs && whose == Whose::nobody) {
        // Whose live runs is not known yet: nothing goes over it, and the room is read again, as
        // often as a read that failed (a list that names nobody may name someone later), for
        // about a minute; then only the next word of the room, the teacher's or the connection's
        // has it read again.
        constexpr int kUnknownReads = 6;
        s.room = {s.sender.reads.failures >= kUnknownReads, LiveStatus::start, Whose::nobody};
        ++s.sender.reads.failures;
        s.sender.reads.failedAt = event.now;
        if (steady(s.phase) && liveStatus(s) == LiveStatus::none && !held)
            catchUpWithLive(s, event.now);
        return;
    }
    s.room.known = true;
    if (held && (runs || (*held == LiveStatus::stop && event.status != LiveStatus::stop))) {
        // The service has not got this teacher's pause or stop (over their own live, as read):
        // the decision tells it again. A window that shows another teacher's word heard since
        // (which the live outlasted) shows the ask again, as it is what is told.
        s.room = {true, runs ? LiveStatus::start : event.status, Whose::own};
        if (steady(s.phase) && !windowShows(s, *held))
            showRoomsWord(s, *held, event.now);
        return;
    }
    if (held == LiveStatus::pause && event.status == LiveStatus::none && s.room.status == LiveStatus::none) {
        // The room holds no live and no command, and held none as far as the window ever heard:
        // the service did not take the pause, and there is nothing to pause (a start of the
        // window's that may have run did not). The window shows the room's nothing.
        s.asked.what = Asked::none;
        s.room = {true, LiveStatus::none, Whose::nobody};
        if ((steady(s.phase) || s.phase == Phase::stoppingPaused) && liveStatus(s) != LiveStatus::none)
            setStatus(s, LiveStatus::none, event.now);
        return;
    }
    if (held) {
        // The room no longer runs the live: a pause stands, a stop the read shows stands too.
        // A window that shows a live, or that the read's word contradicts, shows what stands.
        s.asked.confirmed = true;
        // A room read holding it already, or stopped, leaves nothing of it to tell, also where it
        // waited to go (the connection was closed). (One that never went out over a room read
        // holding nothing goes, and the service's answer says the rest.)
        if (event.status == LiveStatus::stop || event.status == *held)
            s.asked.due = false;
        const LiveStatus holds = event.status == LiveStatus::stop ? LiveStatus::stop : *held;
        s.room = {true, holds, Whose::own};
        // An outage whose pause is still unanswered (or still to go), over a room read stopped:
        // publishing again ends, as the stop's push would have ended it.
        if (endOutageOverStop(s, holds, event.now, effects))
            return;
        const bool shownRuns = liveStatus(s) == LiveStatus::start;
        if ((steady(s.phase) || publishesOwnLive(s)) && liveStatus(s) != holds
            && (shownRuns || event.status != LiveStatus::none)) {
            showRoomsWord(s, holds, event.now);
        }
        return;
    }
    if (!steady(s.phase) && !publishesOwnLive(s)) {
        // Something of the window's is under way: it decides what the window shows; the room's
        // word is recorded for it. A live that runs where the last word was not a start is this
        // window's own start whose answer never came, if it has one.
        if (runs && event.listRead && event.othersLiving && !event.ownLiving) {
            s.room.whose = Whose::other;
            // The service took this teacher's start before the read left, and another teacher's
            // live runs since (its push lost): the start is over, as the push would have ended it.
            // So is an outage's publishing again: nothing publishes over their live.
            if (((s.phase == Phase::starting || s.phase == Phase::resuming) && startTaken(s)) || inOutage(s.phase)) {
                on(s, RoomCommand{.status = LiveStatus::start, .now = event.now}, Config(), effects);
                return;
            }
        } else if (runs
                   && ((s.room.status != LiveStatus::start
                        && (s.startUnsettled || s.sender.start
                            || (nobodyElseListed && (maybeStarted || (startUnderWay(s.phase) && s.asked.what == Asked::live)))))
                       || (nobodyElseListed && maybeStarted) || event.ownLiving)) {
            // (A start of the window's whose answer was lost, over a room where nobody lives, is
            // what runs: its failure's own finish act took the teacher off the stage. That holds
            // also where the last word was a live whose teacher the window never learnt, or
            // another teacher's that the list no longer has living: the start came after it.)
            s.room.whose = Whose::own;
        }
        // "No live command" cannot tell a pause or stop heard from none: a pause or stop heard stands.
        if (runs || event.status != LiveStatus::none || s.room.status == LiveStatus::start)
            s.room.status = runs ? LiveStatus::start : event.status;
        // The room's live was stopped during an outage whose pause was told (a word the window
        // did not hear): publishing again ends, as the stop's push would have ended it.
        endOutageOverStop(s, event.status, event.now, effects);
        return;
    }
    followRoomRead(s, event, whose, effects);
}

void on(State &s, const RoomReadDue &, const Config &, Effects &)
{
    // The wait ran out: the decision reads now, unless the service's word came meanwhile and
    // leaves nothing to read for.
    s.sender.reads.out = false;
    s.sender.reads.due = true;
}

// The start after an outage was not taken: only a live this window publishes fails with it (the
// room's live may be another teacher's meanwhile, which is not this window's to pause).
void on(State &s, const ResumedStartRefused &event, const Config &, Effects &)
{
    s.sender.start = false;
    s.maybeStarted = true; // (its outcome may be unknown)
    // Its outcome may be unknown, and a pause or stop it replaced in the sender may have reached
    // the service after another teacher's word the window heard since: whose live runs is read.
    if (s.room.whose == Whose::other)
        s.room.known = false;
    if (event.lost) {
        // No answer came: the service may have taken it and run the live this window publishes.
        // A read settles it; the window goes on publishing meanwhile and follows what it finds.
        s.room.known = false;
        return;
    }
    if (event.attempt != s.attempt || !publishesOwnLive(s))
        return;
    s.toTell.startFailed = FailMessage::roomStartFailed;
}

// The close: asked once (asked again, it keeps its first bound), its bound, and its answer.
void on(State &s, const CloseAsked &event, const Config &, Effects &)
{
    if (s.close.asked)
        return;
    s.close = {true, event.now, event.now + event.boundSeconds, false};
}

void on(State &s, const CloseBoundDue &event, const Config &, Effects &)
{
    // (The window's timer for the bound is the close's clock.)
    (void)event;
    if (s.close.asked)
        s.close.boundPassed = true;
}

void on(State &s, const CloseSettled &, const Config &, Effects &)
{
    s.close = {};
}

// When an event happened: every event says.
template<typename Payload>
double timeOf(const Payload &payload)
{
    return payload.now;
}

// The decision after every event, from three facts: what the teacher asked for (`asked`), the
// room as the service last confirmed it (`room`), and what the sender holds for the room (the
// pause or stop `sender.held`, the start `sender.start`, a read `sender.reads.out`). Handlers only
// record what their event says; only this tells the service anything, withdraws, or reads.
void tellTheService(State &s, double now, const Config &config, Effects &effects)
{
    auto send = [&](EffectKind kind) {
        Effect e{kind, s.attempt};
        e.seq = s.asked.seq;
        ++s.told;
        effects.append(e);
    };
    // The pause or stop of the current ask goes to the sender, taking the place of whatever it
    // held: a start command still out may have been taken or not, so the room's last word no
    // longer stands.
    auto sendPauseOrStop = [&](LiveStatus command) {
        // (A start it replaces may have been taken: a live found running with nobody else named
        // is that start's.)
        if (s.sender.start) {
            s.room.known = false;
            s.maybeStarted = true;
        }
        s.sender.start = false;
        s.sender.held = s.asked.seq;
        s.sender.unanswered = command;
        send(command == LiveStatus::pause ? EffectKind::sendPause : EffectKind::sendStop);
    };
    const bool stopAsked = s.asked.what == Asked::paused || s.asked.what == Asked::stopped;
    // A pause or stop still with the sender never goes over another teacher's live that runs:
    // it is withdrawn (one already on its way decides by its answer, so the room is read behind
    // it). A pushed start of theirs ends this teacher's hold on the room; a list's word is read.
    // So is a pause the service never had once the live came back while the connection was down.
    // A pause or stop the sender holds while the connection is closed is withdrawn too: its
    // reopening would tell it before the window read what the room holds now. (One that was on
    // its way may have been taken: the read after the reopening says.)
    // A teacher list naming another teacher living withdraws it as their push would (its push
    // may come late, or not at all): a read says whose live runs before anything is told again.
    const bool overtaken = othersLiveRuns(s) && !(stopAsked && s.asked.overAnyLive);
    const bool listedOver = s.listedOthersLive && !s.asked.overAnyLive;
    const bool overtakenByOwnLive = startOwed(s);
    if (s.sender.held != 0 && (overtaken || listedOver || overtakenByOwnLive || !s.connected)) {
        effects.append(effect(s, EffectKind::withdrawCommand));
        if (overtaken && s.room.known && stopAsked)
            s.asked.what = Asked::none;
        s.sender.held = 0;
        if (s.connected)
            s.sender.unanswered = LiveStatus::none;
        s.room.known = s.room.known && !overtaken && !listedOver && s.connected;
    }
    // What the teacher asked for goes out now: a start's command, an outage's start, or a pause
    // or stop, unless another teacher's live runs, or a live whose teacher the window does not
    // know yet (except a test course's end, which ends whoever's live).
    const bool whoseUnknown = whoseLive(s) == LiveOwner::unknown && !s.asked.overAnyLive;
    const bool mayTell = mayTellOverTheRoom(s);
    // No pause or stop goes out while the connection is closed (a window that goes hands what it
    // owes to the sender, which tells it once the connection is back). A start after an outage
    // waits for the room's word after the reopening, and a pause or stop for any read under way:
    // what the room holds now decides. (A start's own command goes at once: its course read was
    // just answered.)
    const bool closing = s.phase == Phase::closed;
    const bool owedOverACut = startOwed(s);
    bool owedDropped = false;
    // (A pause or stop that waited goes once the window shows what it asks.)
    const LiveStatus askedFor = s.asked.what == Asked::paused ? LiveStatus::pause : LiveStatus::stop;
    const bool shown = closing || windowShows(s, askedFor);
    // (The close guard's stop over the teacher's own live goes at once: the teacher is closing,
    // and a read under way may take until its time-out.)
    const bool closeGuardsStop = s.close.asked && s.asked.what == Asked::stopped && whoseLive(s) == LiveOwner::own;
    const bool readUnderWay = !closing && !s.room.known && (s.sender.reads.out || s.sender.reads.due) && !closeGuardsStop;
    const bool waits = (stopAsked && (!s.connected || readUnderWay || !shown)) || (owedOverACut && (!s.connected || !s.room.known));
    if (s.asked.due && !waits) {
        s.asked.due = false;
        s.asked.decided = true;
        const bool ownPauseHeld = s.room.status == LiveStatus::pause
                                  || (s.room.status == LiveStatus::start && s.room.whose == Whose::own);
        if (owedOverACut && !ownPauseHeld) {
            // The room moved on while the connection was down (another teacher's stop or live):
            // there is nothing to go on with; the window follows the room below.
            s.asked.what = Asked::none;
            owedDropped = true;
        } else if (s.asked.what == Asked::live) {
            // A start still out is replaced in the sender, which tells nothing more of it: the
            // service may have taken it all the same.
            if (s.sender.start)
                s.maybeStarted = true;
            s.sender.start = true;
            s.askBeforeStart.reset(); // the start is out: what it replaced is over
            send(s.asked.resumed ? EffectKind::sendStart : EffectKind::sendStartCommand);
        } else if (stopAsked && mayTell) {
            sendPauseOrStop(askedFor);
        } else if (stopAsked && (whoseUnknown || listedOver)) {
            // Held until a read (with its teacher list) says whose live runs: said unconfirmed.
            s.room.known = false;
            s.asked.failed = true;
        }
    }
    // A pause or stop taken up once that the service has not got is told again where the owed
    // fact says so (the window shows what was asked meanwhile).
    if (const Owed o = owed(s); o.toTellAgain) {
        const LiveStatus held = *o.ask;
        want(s, held);
        s.asked.failed = true;
        s.asked.due = false;
        s.asked.decided = true;
        s.room.known = false;
        sendPauseOrStop(held);
    }
    if (s.phase == Phase::closed || !s.connected || s.sender.reads.out || s.sender.held != 0 || s.sender.start)
        return;
    // A window that publishes over a room the service last said is paused or stopped (a word
    // heard or read while its start was under way, after the service took it, or while the
    // connection was down during an outage) no longer publishes and shows the room's word; over
    // another teacher's live it shows theirs.
    const bool owedNotTold = owedDropped || (startOwed(s) && !s.asked.due);
    if (s.phase == Phase::live && !(startOwed(s) && s.asked.due) && s.room.known
        && (s.room.status == LiveStatus::pause || s.room.status == LiveStatus::stop)) {
        showRoomsWord(s, s.room.status, now);
    } else if (owedNotTold && s.room.known && othersLiveRuns(s)) {
        catchUpWithLive(s, now);
    }
    // The room may hold a pause or stop of the window's that the window does not show: once the
    // window is steady, the room is read for it. That includes another teacher's live heard
    // meanwhile: its push may be older at the service than the pause or stop that was on its way.
    if (s.room.known && s.room.maybe != LiveStatus::none && steady(s.phase) && liveStatus(s) != s.room.maybe)
        s.room.known = false;
    if (s.room.known) {
        s.sender.reads.due = false;
        return;
    }
    // One read at a time; after a failure the next waits, doubling up to the cap.
    s.sender.reads.out = true;
    const int tries = s.sender.reads.failures;
    if (tries > 0 && !s.sender.reads.due) {
        const int delayMs = ::reconnectDelayMs(tries - 1, config.retryDelayMs, config.roomReadCapMs);
        effects.append({EffectKind::scheduleRoomRead, s.attempt, delayMs, FailMessage::none, tries});
        return;
    }
    s.sender.reads.due = false;
    s.sender.reads.at = s.told;
    effects.append({EffectKind::readRoom, s.attempt, 0, FailMessage::none, tries});
}

// Whether this window's publisher may run now, from what the window does and what the room holds.
bool mayPublish(const State &s)
{
    switch (s.phase) {
    case Phase::live:
        return true;
    case Phase::reconnecting:
        // Publishing again by itself never goes over another teacher's live (listed or read).
        return whoseLive(s) != LiveOwner::other;
    case Phase::starting:
    case Phase::resuming:
        // Publishing before the service took the start would show the students a live the
        // service holds paused or free.
        return startTaken(s);
    case Phase::stoppingLive:
    case Phase::abandoningStart:
    case Phase::abandoningResume:
        // The stop's later step stops the publication its start began; another teacher's live
        // heard meanwhile stops it at once.
        return startPublished(s) && whoseLive(s) != LiveOwner::other;
    default:
        // Another teacher's live, a live paused or over, a stop of either, an outage whose pause
        // is still to come (its attempts publish after it), the window gone.
        return false;
    }
}

// Whether the publisher connects, connects again or stops: a start the service took publishes
// once, an outage's attempt goes when its wait ran out, and a publisher that may not run stops.
void decidePublisher(State &s, Effects &effects)
{
    if (s.phase == Phase::closed)
        return; // the window's end takes its publisher with it
    // A start the service took while the room's last word named another teacher's live does not
    // say which came last: it publishes once a read says the live is this teacher's.
    if ((s.phase == Phase::starting || s.phase == Phase::resuming) && startTaken(s)
        && !startPublished(s) && whoseLive(s) != LiveOwner::other) {
        s.publisher.publishedFor = s.attempt;
        s.publisher.running = true;
        effects.append(effect(s, EffectKind::publishForStart));
    }
    if (s.phase == Phase::reconnecting && mayPublish(s) && std::exchange(s.publisher.attemptDue, false)) {
        s.publisher.running = true;
        effects.append(effect(s, EffectKind::publish));
    }
    if (s.publisher.running && !mayPublish(s)) {
        s.publisher.running = false;
        effects.append(effect(s, EffectKind::stopPublisher));
    }
}

// What the window shows of the live's own state: its clock ticking over a live published
// elsewhere, the pause card, and the reconnect banner while the live publishes again by itself
// (its pause told or still to come).
void showTheWindow(State &s, double now, Effects &effects)
{
    if (s.phase == Phase::closed) {
        // The window's end takes its banner and its clock with it.
        s.bannerShown = false;
        s.clockTicks = false;
        s.pauseCardUntil.reset();
        return;
    }
    // A live that runs published from elsewhere (another teacher's, or one found running): the
    // window's clock ticks on its own, counting from when it is seen, and goes on through the
    // later steps of a pause or stop until the room's word changes. This window's own live is
    // counted by its publisher, and an outage holds the clock.
    const bool ticks = s.phase == Phase::liveElsewhere || (s.phase == Phase::stoppingLive && s.clockTicks);
    if (ticks)
        s.clock.start(now);
    if (ticks != s.clockTicks) {
        s.clockTicks = ticks;
        effects.append(effect(s, ticks ? EffectKind::liveClock : EffectKind::stopLiveClock));
    }
    // The pause card while the pause clock counts for one (none during an outage); shown again
    // when its count starts anew.
    const std::optional<double> card = inOutage(s.phase) ? std::nullopt : s.pauseEndsAt;
    if (card != s.pauseCardUntil) {
        if (card || s.pauseCardUntil)
            effects.append(effect(s, card ? EffectKind::showPause : EffectKind::hidePause));
        s.pauseCardUntil = card;
    }
    const bool banner = inOutage(s.phase);
    if (banner == s.bannerShown)
        return;
    s.bannerShown = banner;
    effects.append(effect(s, banner ? EffectKind::showBanner : EffectKind::hideBanner));
}

// The teacher list, as a step asked for it: a stage this teacher lost abnormally ends on it, and a
// pause or stop the service has not confirmed is asked for again (the decision tells it once it
// may).
void readTeacherList(State &s, Effects &effects)
{
    const TeacherListRead read = std::exchange(s.sender.list, {});
    if (!read.due || s.phase == Phase::closed)
        return;
    Effect e = effect(s, EffectKind::refreshTeachers);
    e.abnormal = read.abnormal;
    e.command = read.command;
    effects.append(e);
}

// What the teacher hears and reads after the event, in words picked here: the countdown, why a
// start failed (which ends it visibly), that the service refused a pause or stop (which is not
// told again until they ask), what another teacher did to their stage, and the pause clock.
void tellTheTeacher(State &s, Effects &effects)
{
    const Telling told = std::exchange(s.toTell, {});
    // The countdown's digits for its first three seconds, then dots while the publisher connects.
    if (told.countdown) {
        const double e = *told.countdown;
        static const char *const dots[] = {".", "..", "..."};
        const QString text = e <= 1.0   ? QStringLiteral("3")
                             : e <= 2.0 ? QStringLiteral("2")
                             : e <= 3.0 ? QStringLiteral("1")
                                        : QString::fromLatin1(dots[qint64(e) % 3]);
        effects.append(textEffect(s, EffectKind::countdownText, text));
    }
    if (told.startFailed) {
        Effect e = effect(s, EffectKind::failStart);
        e.message = *told.startFailed;
        effects.append(e);
    }
    if (told.refused != LiveStatus::none) {
        Effect e = textEffect(s, EffectKind::tellRefused, refusalText(told.refused));
        e.command = told.refused;
        effects.append(e);
    }
    if (told.stage == StageNews::invitationCancelled)
        effects.append(textEffect(s, EffectKind::stageToast, told.stageBy + QStringLiteral("取消邀请你上台。")));
    else if (told.stage == StageNews::stageEnded)
        effects.append(textEffect(s, EffectKind::stageToast, told.stageBy + QStringLiteral("结束了你的直播。")));
    if (told.pauseLeft)
        effects.append(textEffect(s, EffectKind::pauseTime, hoursMinutesSeconds(double(*told.pauseLeft))));
}

// The decision after every event: what the service is told or asked, the publisher, and what
// the teacher hears.
void decide(State &s, double now, const Config &config, Effects &effects)
{
    readTeacherList(s, effects);
    tellTheService(s, now, config, effects);
    decidePublisher(s, effects);
    tellTheTeacher(s, effects);
    showTheWindow(s, now, effects);
    // A start is owed only while the window still publishes the live it is owed for.
    if (s.phase != Phase::live)
        s.asked.overACut = false;
}

// A test course's limit and its finish: `testCourseStep` decides, on the facts the session has.

void testCourseFollows(State &s, TestCourseEvent event, const Config &config, Effects &effects, double now,
                       bool publisherActive, double counted = 0, const QString &why = QString())
{
    if (!config.testCourseLimit)
        return; // a course that is no test has no limit
    TestCourseFacts facts;
    facts.live = testCourseLive(s, event, publisherActive);
    facts.now = now;
    facts.counted = counted;
    facts.tickMs = config.clockTickMs;
    facts.limit = *config.testCourseLimit;
    facts.starting = startUnderWay(s.phase);
    const TestCourseResult result = testCourseStep(s.testCourse, event, facts);
    s.testCourse = result.state;
    for (const TestCourseEffect kind : result.effects) {
        switch (kind) {
        case TestCourseEffect::stopLive:
            effects.append(stopFor(s, StopReason::testCourseEnded));
            break;
        case TestCourseEffect::sendFinish:
            effects.append(effect(s, EffectKind::testCourseSendFinish));
            break;
        case TestCourseEffect::tellFailed: {
            Effect told = effect(s, EffectKind::testCourseTellFailed);
            told.text = why;
            effects.append(told);
            break;
        }
        case TestCourseEffect::readCount:
            effects.append(effect(s, EffectKind::testCourseReadCount));
            break;
        case TestCourseEffect::armCheck: {
            Effect check = effect(s, EffectKind::testCourseArmCheck);
            check.delayMs = result.checkInMs;
            effects.append(check);
            break;
        }
        case TestCourseEffect::tellLimitReached:
            effects.append(effect(s, EffectKind::testCourseTellLimitReached));
            break;
        }
    }
}

void on(State &s, const TestCourseLimitReached &event, const Config &config, Effects &effects)
{
    testCourseFollows(s, TestCourseEvent::limitReached, config, effects, event.now, event.publisherActive);
}

void on(State &s, const TestCourseCheckDue &event, const Config &config, Effects &effects)
{
    testCourseFollows(s, TestCourseEvent::checkDue, config, effects, event.now, event.publisherActive);
}

void on(State &s, const TestCourseCountRead &event, const Config &config, Effects &effects)
{
    testCourseFollows(s, TestCourseEvent::countRead, config, effects, event.now, false, event.counted);
}

void on(State &s, const TestCourseFinishAnswered &event, const Config &config, Effects &effects)
{
    if (event.taken)
        testCourseFollows(s, TestCourseEvent::finishTaken, config, effects, 0, false);
    else
        testCourseFollows(s, TestCourseEvent::finishRefused, config, effects, 0, false, 0,
                          event.timedOut ? QStringLiteral("course finish timed out") : QStringLiteral("course finish refused"));
}

void on(State &s, const TestCourseStartRefused &event, const Config &config, Effects &effects)
{
    testCourseFollows(s, TestCourseEvent::startRefused, config, effects, event.now, event.publisherActive);
}

// The service finished the course and its counts came: the live stops and the window closes
// telling why.
void on(State &s, const TestCourseFinishCounted &, const Config &config, Effects &effects)
{
    if (config.testCourseLimit && s.testCourse.finish == TestCourseFinish::done)
        effects.append(stopFor(s, StopReason::testCourseFinished));
}

// What every event may bring about for a test course: its limit suspended or counted again
// when the live status changed, a finish that failed sent again when the connection reopens.
void testCourseAfterStep(const State &before, const Event &event, const Config &config, Result &r)
{
    if (r.state.phase == Phase::closed) {
        r.state.testCourse.fireAt.reset();
        return;
    }
    if (liveStatus(r.state) != liveStatus(before))
        testCourseFollows(r.state, TestCourseEvent::liveChanged, config, r.effects, 0, false);
    if (std::holds_alternative<ConnectionOpened>(event))
        testCourseFollows(r.state, TestCourseEvent::connectionOpened, config, r.effects, 0, false);
}
} // namespace

ControlStatus controlStatus(const State &state)
{
    if (startUnderWay(state.phase))
        return ControlStatus::connecting;
    switch (liveStatus(state)) {
    case LiveStatus::start:
        return ControlStatus::connected;
    case LiveStatus::pause:
        return ControlStatus::pause;
    default:
        return ControlStatus::stoped;
    }
}

Result step(const State &state, const Event &event, const Config &config)
{
    Result r{state, {}};
    if (r.state.phase == Phase::closed)
        return r; // nothing of the session acts after its window is gone
    std::visit([&](const auto &payload) { on(r.state, payload, config, r.effects); }, event);
    testCourseAfterStep(state, event, config, r);
    // What the decision tells the service goes out before the stop's sheet or the window's close.
    Effects decided;
    decide(r.state, std::visit([](const auto &payload) { return timeOf(payload); }, event), config, decided);
    qsizetype at = std::find_if(r.effects.cbegin(), r.effects.cend(),
                                [](const Effect &e) { return e.kind == EffectKind::finishStop; })
                   - r.effects.cbegin();
    for (const Effect &e : decided)
        r.effects.insert(at++, e);
    // The window goes: what it owes and hands on goes to the shared sender after everything the
    // teardown itself told.
    if (std::holds_alternative<Teardown>(event)) {
        if (const std::optional<LiveStatus> owedOn = owedAfterClose(r.state)) {
            Effect handOn{EffectKind::handOn, r.state.attempt};
            handOn.command = *owedOn;
            r.effects.append(handOn);
        }
    }
    return r;
}

ButtonDecision buttonDecision(const ButtonFacts &f)
{
    if (!f.hasOwnEntry || !f.liveOffered)
        return ButtonDecision::nothing;
    // The host off air after the service's no: the button offers the menu (continue, pause, stop).
    if (f.offAirAfterRefusal && f.host)
        return ButtonDecision::openMenu;
    if (f.stopOwed && f.controlStatus == ControlStatus::stoped)
        return ButtonDecision::toastStopOwed;
    bool startCheck = false;
    switch (f.controlStatus) {
    case ControlStatus::connecting:
        return ButtonDecision::toastConnecting;
    case ControlStatus::stoped: // a live that is not under way starts
        startCheck = f.liveStatus == LiveStatus::none || f.liveStatus == LiveStatus::stop;
        break;
    case ControlStatus::pause: // an invited co-teacher starts
        startCheck = f.liveStatus == LiveStatus::pause && f.ownActStatus == ActStatus::invite;
        break;
    default:
        break;
    }
    if (startCheck) {
        if (!f.networkEnabled)
            return ButtonDecision::toastNoNetwork;
        if (!f.host && f.ownActStatus != ActStatus::invite)
            return ButtonDecision::toastNeedsInvitation;
        return ButtonDecision::start;
    }
    if (f.host) {
        const bool running = f.liveStatus == LiveStatus::pause || f.liveStatus == LiveStatus::start
                             || f.controlStatus == ControlStatus::pause || f.controlStatus == ControlStatus::connected;
        return running ? ButtonDecision::openMenu : ButtonDecision::nothing;
    }
    return f.ownActStatus == ActStatus::living ? ButtonDecision::toastAskHost : ButtonDecision::nothing;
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
        const bool notLiving = f.ownActStatus != ActStatus::living || !f.publisherActive;
        return notLiving && !f.paused ? CloseDecision::close : CloseDecision::refuseAsHost;
    }
    switch (f.ownActStatus) {
    case ActStatus::living:
        return CloseDecision::refuseOnStage;
    case ActStatus::invite:
        return CloseDecision::declineInviteAndClose;
    default:
        return CloseDecision::close;
    }
}

CloseAnswer closeAnswer(const State &state, const CloseFacts &facts, bool boundPassed)
{
    State s = state;
    s.close.boundPassed = s.close.boundPassed || boundPassed;
    return closeAnswer(s, facts);
}

CloseAnswer closeAnswer(const State &state, const CloseFacts &facts)
{
    if (state.phase == Phase::closed || state.close.guardRefused)
        return CloseAnswer::close;
    const bool boundPassed = state.close.boundPassed;
    const Owed o = owed(state);
    CloseDecision guard = closeDecision(facts);
    // A pause or stop of the window's that the service has not confirmed, or whose later steps
    // are still to come: the close waits for it. Past the bound a stop goes on without the
    // window (handed on); a pause the service has not confirmed leaves the teacher's live to the
    // close guard, whose alert asks for the stop.
    const bool stopSteps = state.phase == Phase::stoppingLive || state.phase == Phase::stoppingPaused
                           || state.phase == Phase::stoppingIdle || state.phase == Phase::stoppingEnded;
    // A start of the window's whose answer was lost and that no read has settled, or one still out
    // whose answer did not come within the bound, may run the teacher's live after the window went
    // (the service may take it whatever word of another teacher's the window heard meanwhile).
    const bool startUnsettled = state.startUnsettled || state.maybeStarted || state.sender.start;
    // (Past the bound, stop steps that tell the service nothing, a microphone refused say, do not
    // answer for such a start: the close guard below does.)
    if (o.ask || (stopSteps && !(boundPassed && startUnsettled))) {
        if (!boundPassed)
            return CloseAnswer::wait;
        const bool stopOwed = o.ask ? *o.ask == LiveStatus::stop : state.asked.what == Asked::stopped;
        // (A co-teacher's close guard pauses their live and lets the window go: that pause is
        // handed on like a stop.)
        if (stopOwed || !facts.host || !facts.hasOwnEntry || !facts.signedIn)
            return CloseAnswer::close;
        return facts.host ? CloseAnswer::alertAsHost : CloseAnswer::alertOnStage;
    }
    auto letsGo = [](CloseDecision d) { return d == CloseDecision::close || d == CloseDecision::declineInviteAndClose; };
    // The room's last word is this teacher's running live, which nothing here publishes, or the
    // window publishes it again by itself between its publisher's attempts: the teacher is asked
    // to stop it, as over one this window publishes.
    // Past the bound, a live found running that nothing of the service's has named since the window
    // opened (no read with its list answered) may be the teacher's, left running: the close guard
    // asks for its stop. One a read found with nobody named is not taken for the teacher's: the
    // window goes, and the course's next opening offers it back if it is theirs.
    const LiveOwner owner = whoseLive(state);
    const bool neverAsked = owner == LiveOwner::unknown && !state.roomListRead;
    // So may a start of the window's not settled (`startUnsettled`).
    const bool ownLiveHere = owner == LiveOwner::own || inOutage(state.phase) || (boundPassed && (neverAsked || startUnsettled));
    if (letsGo(guard) && ownLiveHere && facts.hasOwnEntry && facts.signedIn)
        guard = facts.host ? CloseDecision::refuseAsHost : CloseDecision::refuseOnStage;
    // Whatever else is under way (a read, a start being settled, an outage's pause, a live whose
    // teacher is unknown) may turn out to hold a live of this teacher's: a close the guard would
    // let go waits for it within the bound; one the guard refuses is refused at once.
    if (letsGo(guard) && o.any() && !boundPassed)
        return CloseAnswer::wait;
    switch (guard) {
    case CloseDecision::refuseAsHost:
        return CloseAnswer::alertAsHost;
    case CloseDecision::refuseOnStage:
        return CloseAnswer::alertOnStage;
    case CloseDecision::declineInviteAndClose:
        return CloseAnswer::declineInviteAndClose;
    case CloseDecision::close:
        break;
    }
    return CloseAnswer::close;
}

CommandDecision commandDecision(const CommandFacts &f)
{
    if (!f.thisRoom || f.fromMe
        || (f.command != LiveStatus::start && f.command != LiveStatus::pause && f.command != LiveStatus::stop))
        return CommandDecision::ignore;
    // A pause about a stream: applied when it is the stream that runs now; otherwise only a
    // teacher who is not on the stage (nor invited) takes it.
    if (f.command == LiveStatus::pause && f.sequence) {
        const bool sameStream = f.hasCurrentStream && f.currentSequence == f.sequence;
        if (!sameStream && !(f.ownListed && f.ownActStatus == ActStatus::none))
            return f.ownActStatus == ActStatus::living ? CommandDecision::dropAndReassertStart : CommandDecision::drop;
    }
    return CommandDecision::apply;
}

bool invitesPrepared(const CommandFacts &f)
{
    return f.thisRoom && f.command == LiveStatus::pause;
}

bool dropsServiceFinish(bool fromService, const QString &reason, const std::optional<QString> &sequence,
                        const std::optional<QString> &currentSequence)
{
    if (!fromService)
        return false;
    if (reason == QLatin1String("socket disconnect"))
        return true;
    if (reason == QLatin1String("stream disconnect") && sequence)
        return !(currentSequence && *currentSequence == *sequence);
    return false;
}

AfterPause afterPause(const AfterPauseFacts &f)
{
    if (f.planned == LiveStatus::stop)
        return AfterPause::stopAndClose;
    if (f.planned == LiveStatus::start)
        return AfterPause::startOwn;
    if (!f.fromService)
        return AfterPause::nothing;
    if (f.publishing)
        return AfterPause::serverPaused;
    return f.host ? AfterPause::reloadAsAbnormal : AfterPause::nothing;
}

PauseClockAction pauseClockTick(qint64 remaining, bool host)
{
    if (remaining >= 0)
        return PauseClockAction::show;
    // The allowance is used up: the host's client ends the live; a co-teacher's waits.
    return host ? PauseClockAction::stopLive : PauseClockAction::wait;
}

TestCourseResult testCourseStep(const TestCourseState &state, TestCourseEvent event, const TestCourseFacts &facts)
{
    TestCourseResult r{state, {}};
    TestCourseState &s = r.state;
    // Wakes at the fire date, at the latest after one clock tick: the session's clock, not the
    // timer, decides when the limit is reached.
    auto armCheck = [&] {
        const double remainingMs = std::max(0.0, (*s.fireAt - facts.now) * 1000.0);
        r.checkInMs = int(std::min<double>(remainingMs, facts.tickMs));
        r.effects.append(TestCourseEffect::armCheck);
    };
    switch (event) {
    case TestCourseEvent::limitReached: {
        s.fireAt.reset();
        const bool first = !s.started;
        s.started = true;
        if (!first && !facts.live)
            break;
        r.effects.append(TestCourseEffect::stopLive);
        if (s.finish == TestCourseFinish::none || s.finish == TestCourseFinish::failed) {
            s.finish = TestCourseFinish::sending;
            r.effects.append(TestCourseEffect::sendFinish);
        }
        break;
    }
    case TestCourseEvent::startRefused: {
        // The first refusal finishes the course (the window then closes telling why); a later
        // start in the same window ends with the button usable again and the reason shown.
        TestCourseResult reached = testCourseStep(s, TestCourseEvent::limitReached, facts);
        if (state.started && facts.starting)
            reached.effects.append(TestCourseEffect::tellLimitReached);
        return reached;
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
    case TestCourseEvent::liveChanged:
        // Suspended while the course is not live; counted from the service's count when it is.
        s.fireAt.reset();
        if (facts.live)
            r.effects.append(TestCourseEffect::readCount);
        break;
    case TestCourseEvent::countRead:
        if (!facts.live)
            break;
        s.fireAt = facts.now + facts.limit - facts.counted;
        armCheck();
        break;
    case TestCourseEvent::checkDue:
        if (!s.fireAt)
            break;
        if (facts.now < *s.fireAt) {
            armCheck();
            break;
        }
        return testCourseStep(s, TestCourseEvent::limitReached, facts);
    }
    return r;
}

bool testCourseLive(const State &session, TestCourseEvent event, bool publisherActive)
{
    const bool runs = liveStatus(session) == LiveStatus::start;
    // A count read for a status that has changed meanwhile counts nothing.
    if (event == TestCourseEvent::liveChanged || event == TestCourseEvent::countRead)
        return runs;
    return runs || startUnderWay(session.phase) || inOutage(session.phase) || publisherActive;
}

TestCourseResult testCourseStep(const TestCourseState &state, TestCourseEvent event, bool live)
{
    TestCourseFacts facts;
    facts.live = live;
    return testCourseStep(state, event, facts);
}

TeacherListResult teacherListStep(const State &state, const TeacherListFacts &f)
{
    TeacherListResult r{state, {}};
    State &s = r.state;
    // While this client publishes again by itself, the list cannot tell it anything new: the
    // pause was told once and the start follows when the server is back.
    if (inOutage(s.phase) || s.phase == Phase::closed)
        return r;
    const bool ownLiving = f.ownListed && f.ownActStatus == ActStatus::living;
    auto resumeCard = [&] {
        s.abnormal = Abnormal::none;
        s.firstEnter = false;
        r.effects.append(TeacherListEffect::resumeCard);
    };
    // The teacher stopped the live: a list that still has this teacher on the stage (the stop
    // not yet through at the service) offers nothing to go on with.
    if (s.asked.what == Asked::stopped) {
        s.abnormal = Abnormal::none;
        s.canForceStart = false;
        s.firstEnter = false;
        return r;
    }
    // The teacher paused the live: a list made before the pause reached the service still has
    // them on the stage. That is no network pause to offer back.
    if (s.asked.what == Asked::paused && s.abnormal == Abnormal::none && !s.canForceStart && !f.othersOnStage) {
        s.firstEnter = false;
        return r;
    }
    // Someone else is on the stage: no card, and a resume asked for is given up.
    if (f.othersOnStage) {
        if (s.canForceStart)
            r.effects.append(TeacherListEffect::toastOthersStarted);
        s.abnormal = Abnormal::none;
        s.canForceStart = false;
        s.firstEnter = false;
        return r;
    }
    if (s.abnormal != Abnormal::none) {
        resumeCard();
        return r;
    }
    // While this client starts (or resumes) its own publisher, the publisher is still stopped
    // for a moment: the list is right to put this user on the stage then.
    if (!s.canForceStart && ownLiving && !startUnderWay(s.phase) && f.publisherIdle) {
        r.effects.append(TeacherListEffect::markStageAbnormal);
        s.abnormal = Abnormal::stream;
        resumeCard();
        return r;
    }
    if (!s.canForceStart) {
        // Only the first list after opening can show the host's pending invitation.
        if (!s.firstEnter)
            return r;
        s.firstEnter = false;
        if (f.ownListed && f.ownActStatus == ActStatus::invite && f.hostInvites)
            r.effects.append(TeacherListEffect::hostInviteCard);
        return r;
    }
    // The teacher asked to resume and nobody else is on the stage: start.
    s.firstEnter = false;
    r.effects.append(TeacherListEffect::resume);
    return r;
}

bool roomRuleAllows(bool host, std::optional<qint64> me, bool hasCreaterEntry, std::optional<qint64> createrID)
{
    if (host || !me || !hasCreaterEntry)
        return true;
    return !createrID || *createrID != *me;
}

ReachabilityBadge reachabilityBadge(bool networkEnabled, ControlStatus controlStatus)
{
    if (!networkEnabled)
        return ReachabilityBadge::lost;
    return controlStatus == ControlStatus::stoped ? ReachabilityBadge::restored : ReachabilityBadge::unchanged;
}

const char *phaseName(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return "idle";
    case Phase::live:
        return "live";
    case Phase::liveElsewhere:
        return "liveElsewhere";
    case Phase::paused:
        return "paused";
    case Phase::ended:
        return "ended";
    case Phase::starting:
        return "starting";
    case Phase::resuming:
        return "resuming";
    case Phase::abandoningStart:
        return "abandoningStart";
    case Phase::abandoningResume:
        return "abandoningResume";
    case Phase::stoppingLive:
        return "stoppingLive";
    case Phase::stoppingPaused:
        return "stoppingPaused";
    case Phase::stoppingIdle:
        return "stoppingIdle";
    case Phase::stoppingEnded:
        return "stoppingEnded";
    case Phase::losing:
        return "losing";
    case Phase::reconnecting:
        return "reconnecting";
    case Phase::closed:
        return "closed";
    }
    return "?";
}

LiveStatus liveStatus(Phase phase)
{
    switch (phase) {
    case Phase::live:
    case Phase::liveElsewhere:
    case Phase::stoppingLive:
    case Phase::losing:
        return LiveStatus::start;
    case Phase::paused:
    case Phase::resuming:
    case Phase::abandoningResume:
    case Phase::stoppingPaused:
    case Phase::reconnecting:
        return LiveStatus::pause;
    case Phase::ended:
    case Phase::stoppingEnded:
        return LiveStatus::stop;
    case Phase::idle:
    case Phase::starting:
    case Phase::abandoningStart:
    case Phase::stoppingIdle:
    case Phase::closed:
        return LiveStatus::none;
    }
    return LiveStatus::none;
}

Phase phaseWithStatus(Phase phase, LiveStatus status)
{
    switch (phase) {
    case Phase::abandoningStart:
    case Phase::abandoningResume:
    case Phase::stoppingLive:
    case Phase::stoppingPaused:
    case Phase::stoppingIdle:
    case Phase::stoppingEnded:
        return stoppingPhaseFor(status);
    case Phase::losing:
    case Phase::closed:
        return phase;
    case Phase::reconnecting:
        return status == LiveStatus::pause ? phase : steadyPhaseFor(status);
    case Phase::liveElsewhere:
        return status == LiveStatus::start ? phase : steadyPhaseFor(status);
    default:
        return steadyPhaseFor(status);
    }
}

bool stopPending(Phase phase)
{
    switch (phase) {
    case Phase::abandoningStart:
    case Phase::abandoningResume:
    case Phase::stoppingLive:
    case Phase::stoppingPaused:
    case Phase::stoppingIdle:
    case Phase::stoppingEnded:
    case Phase::losing:
        return true;
    default:
        return false;
    }
}

LiveOwner whoseLive(const State &state)
{
    // A teacher list naming another teacher living, newer than any word of the room since.
    if (state.listedOthersLive)
        return LiveOwner::other;
    if (state.room.status != LiveStatus::start)
        return LiveOwner::nobody;
    switch (state.room.whose) {
    case Whose::own:
        return LiveOwner::own;
    case Whose::other:
        return LiveOwner::other;
    case Whose::nobody:
        break;
    }
    return LiveOwner::unknown;
}

const char *liveOwnerName(LiveOwner owner)
{
    switch (owner) {
    case LiveOwner::own:
        return "own";
    case LiveOwner::other:
        return "other";
    case LiveOwner::nobody:
        return "nobody";
    case LiveOwner::unknown:
        return "unknown";
    }
    return "?";
}

Owed owed(const State &state)
{
    Owed o;
    const bool closed = state.phase == Phase::closed;
    if (!state.asked.confirmed && (state.asked.what == Asked::paused || state.asked.what == Asked::stopped)) {
        const LiveStatus command = state.asked.what == Asked::paused ? LiveStatus::pause : LiveStatus::stop;
        const RoomWord &room = state.room;
        const bool confirmed = state.sender.held == 0 && room.known
                               && (room.whose == Whose::other || room.status == LiveStatus::stop
                                   || (command == LiveStatus::pause && room.status == LiveStatus::pause));
        if (!confirmed) {
            o.ask = command;
            // Not handed on over another teacher's live, unless a start of this window's may
            // have been taken since and made the live the teacher's: the shared sender reads the
            // room before it tells, and drops it over another teacher's live.
            const bool ownStartMayRun = state.maybeStarted || state.startUnsettled || state.sender.start;
            o.handedOn = whoseLive(state) != LiveOwner::other || ownStartMayRun;
        }
    }
    // A start command the window no longer has under way may still be taken (its answer decides
    // whether a stop must follow it), and a command held by the sender decides what the room holds.
    // So does a start whose answer was lost (another command took its place) while no word of the
    // room came since: it is settled by the read that comes next, also after a reopening.
    o.underWay = stopPending(state.phase) || settlingStart(state) || (state.sender.start && steady(state.phase))
                 || state.sender.held != 0 || (state.maybeStarted && !state.room.known);
    o.reading = !state.room.known && state.sender.reads.out;
    // A live whose teacher the window does not know yet may be this teacher's, left running with
    // nothing publishing it, which the teacher list tells.
    o.whoseUnknown = state.phase == Phase::liveElsewhere && whoseLive(state) == LiveOwner::unknown;
    // The ask taken up once that the service has not got, with nothing of the window's out, where
    // the room's known word still runs this teacher's live (or is not stopped under a stop): it is
    // told again, once the window shows what it asks.
    const RoomWord &room = state.room;
    o.toTellAgain = o.ask && !closed && state.connected && state.asked.decided && state.sender.held == 0
                    && !state.sender.start && !state.sender.reads.out && room.known && mayTellOverTheRoom(state)
                    && windowShows(state, *o.ask)
                    && ((room.status == LiveStatus::start && room.whose == Whose::own)
                        || (*o.ask == LiveStatus::stop && room.status != LiveStatus::stop));
    o.retrying = o.ask && (state.asked.failed || !state.connected);
    if (closed) {
        // The window is gone: only what is handed on is still owed, by the shared sender.
        if (!o.handedOn)
            o.ask.reset();
        o.underWay = o.reading = o.whoseUnknown = false;
    }
    return o;
}

bool stopStaysAStop(const State &state)
{
    return state.stopTakenBack && owed(state).ask == LiveStatus::stop;
}

bool offAirAfterRefusal(const State &state)
{
    return state.asked.refused && state.asked.what == Asked::none && state.phase == Phase::paused
           && whoseLive(state) == LiveOwner::own;
}

bool owesTheService(const State &state)
{
    return owed(state).any();
}

std::optional<LiveStatus> unconfirmedAsk(const State &state)
{
    if (state.phase == Phase::closed)
        return std::nullopt;
    return owed(state).ask;
}

std::optional<LiveStatus> owedAfterClose(const State &state)
{
    const Owed o = owed(state);
    return o.handedOn ? o.ask : std::nullopt;
}

bool startOwed(const State &state)
{
    return state.phase == Phase::live && state.asked.what == Asked::live && state.asked.overACut && !state.asked.decided;
}

bool settlingStart(const State &state)
{
    return state.startUnsettled
           && (state.phase == Phase::idle || state.phase == Phase::paused || state.phase == Phase::ended
               || state.phase == Phase::liveElsewhere);
}

bool inOutage(Phase phase)
{
    return phase == Phase::losing || phase == Phase::reconnecting;
}

bool startUnderWay(Phase phase)
{
    return phase == Phase::starting || phase == Phase::resuming || phase == Phase::abandoningStart
           || phase == Phase::abandoningResume;
}

StageRecords stageChanged(const StageRecords &records, qint64 teacher, std::optional<ActStatus> actStatus,
                          std::optional<bool> online)
{
    StageRecords next = records;
    ++next.revision;
    StageRecord &record = next.byTeacher[teacher];
    if (actStatus) {
        record.actStatus = *actStatus;
        record.stageChangedAt = next.revision;
    }
    if (online) {
        record.online = *online;
        record.onlineChangedAt = next.revision;
    }
    return next;
}

StageRecords stageListAnswered(const StageRecords &records, const QList<StageListEntry> &entries, quint64 askedAt)
{
    StageRecords next = records;
    for (const StageListEntry &entry : entries) {
        StageRecord &record = next.byTeacher[entry.teacher];
        if (record.stageChangedAt <= askedAt)
            record.actStatus = entry.actStatus;
        if (record.onlineChangedAt <= askedAt)
            record.online = entry.online;
    }
    return next;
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
    case EventKind::teardown:
        return "teardown";
    case EventKind::liveStatusSet:
        return "liveStatusSet";
    case EventKind::roomCommand:
        return "roomCommand";
    case EventKind::countdownTick:
        return "countdownTick";
    case EventKind::pushLiveDue:
        return "pushLiveDue";
    case EventKind::qualityReport:
        return "qualityReport";
    case EventKind::reachabilityChanged:
        return "reachabilityChanged";
    case EventKind::abnormalNoted:
        return "abnormalNoted";
    case EventKind::resumeAnswered:
        return "resumeAnswered";
    case EventKind::planAfterPause:
        return "planAfterPause";
    case EventKind::courseOpened:
        return "courseOpened";
    case EventKind::streamStarted:
        return "streamStarted";
    case EventKind::resumedStartTaken:
        return "resumedStartTaken";
    case EventKind::windowShown:
        return "windowShown";
    case EventKind::windowHidden:
        return "windowHidden";
    case EventKind::teacherListLoaded:
        return "teacherListLoaded";
    case EventKind::pauseClockTick:
        return "pauseClockTick";
    case EventKind::published:
        return "published";
    case EventKind::stageMessage:
        return "stageMessage";
    case EventKind::menuChosen:
        return "menuChosen";
    case EventKind::panelAction:
        return "panelAction";
    case EventKind::publisherStopped:
        return "publisherStopped";
    case EventKind::pauseAnswered:
        return "pauseAnswered";
    case EventKind::stageSet:
        return "stageSet";
    case EventKind::stageListAnswered:
        return "stageListAnswered";
    case EventKind::testCourseLimitReached:
        return "testCourseLimitReached";
    case EventKind::testCourseCheckDue:
        return "testCourseCheckDue";
    case EventKind::testCourseCountRead:
        return "testCourseCountRead";
    case EventKind::testCourseFinishAnswered:
        return "testCourseFinishAnswered";
    case EventKind::testCourseStartRefused:
        return "testCourseStartRefused";
    case EventKind::testCourseFinishCounted:
        return "testCourseFinishCounted";
    case EventKind::commandUnanswered:
        return "commandUnanswered";
    case EventKind::roomRead:
        return "roomRead";
    case EventKind::roomReadDue:
        return "roomReadDue";
    case EventKind::resumedStartRefused:
        return "resumedStartRefused";
    case EventKind::connectionClosed:
        return "connectionClosed";
    case EventKind::resendAsked:
        return "resendAsked";
    case EventKind::closeAsked:
        return "closeAsked";
    case EventKind::closeBoundDue:
        return "closeBoundDue";
    case EventKind::closeSettled:
        return "closeSettled";
    }
    return "?";
}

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
    case EffectKind::withdrawCommand:
        return "withdrawCommand";
    case EffectKind::hideBanner:
        return "hideBanner";
    case EffectKind::showBanner:
        return "showBanner";
    case EffectKind::startCountdown:
        return "startCountdown";
    case EffectKind::countdownText:
        return "countdownText";
    case EffectKind::stopCountdown:
        return "stopCountdown";
    case EffectKind::pushLiveSoon:
        return "pushLiveSoon";
    case EffectKind::goLive:
        return "goLive";
    case EffectKind::setBadge:
        return "setBadge";
    case EffectKind::sendPause:
        return "sendPause";
    case EffectKind::sendStop:
        return "sendStop";
    case EffectKind::showPause:
        return "showPause";
    case EffectKind::hidePause:
        return "hidePause";
    case EffectKind::finishStop:
        return "finishStop";
    case EffectKind::afterPause:
        return "afterPause";
    case EffectKind::pauseTime:
        return "pauseTime";
    case EffectKind::stopLive:
        return "stopLive";
    case EffectKind::liveClock:
        return "liveClock";
    case EffectKind::stopLiveClock:
        return "stopLiveClock";
    case EffectKind::keepAwake:
        return "keepAwake";
    case EffectKind::publishedFor:
        return "publishedFor";
    case EffectKind::setActStatus:
        return "setActStatus";
    case EffectKind::inviteCard:
        return "inviteCard";
    case EffectKind::refusalAlert:
        return "refusalAlert";
    case EffectKind::clearCards:
        return "clearCards";
    case EffectKind::stageToast:
        return "stageToast";
    case EffectKind::endOtherStages:
        return "endOtherStages";
    case EffectKind::refreshTeachers:
        return "refreshTeachers";
    case EffectKind::reloadPanel:
        return "reloadPanel";
    case EffectKind::invitePrepared:
        return "invitePrepared";
    case EffectKind::askMicrophone:
        return "askMicrophone";
    case EffectKind::pressButton:
        return "pressButton";
    case EffectKind::ignored:
        return "ignored";
    case EffectKind::stageAct:
        return "stageAct";
    case EffectKind::testCourseReadCount:
        return "testCourseReadCount";
    case EffectKind::testCourseArmCheck:
        return "testCourseArmCheck";
    case EffectKind::testCourseSendFinish:
        return "testCourseSendFinish";
    case EffectKind::testCourseTellFailed:
        return "testCourseTellFailed";
    case EffectKind::testCourseTellLimitReached:
        return "testCourseTellLimitReached";
    case EffectKind::readRoom:
        return "readRoom";
    case EffectKind::scheduleRoomRead:
        return "scheduleRoomRead";
    case EffectKind::tellRefused:
        return "tellRefused";
    case EffectKind::handOn:
        return "handOn";
    }
    return "?";
}

} // namespace LiveSessionCore
