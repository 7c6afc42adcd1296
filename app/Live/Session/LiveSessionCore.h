#pragma once

#include "Course/ZebCourseDefines.h"
#include "Live/Session/LiveClock.h"
#include "Live/Session/ZebLiveDefines.h"
#include "Live/ZebLiveMenuAction.h"
#include "Media/PublishTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <variant>

// The live session's decisions about its publication, free of widgets, timers and the service:
// one value for the state and one function from the state and an event to the next state and
// the effects to carry out. The session object feeds the events in (the teacher's starts and
// stops, the publisher's reports, timers, the connection) and carries the effects out.
namespace LiveSessionCore {

// Why a live is paused or stopped; each reason stands for one way of stopping.
enum class StopReason {
    menuPause,                     // the live menu's pause, while this teacher publishes
    menuStop,                      // the live menu's stop
    menuContinueMicrophoneRefused, // the live menu's continue, microphone refused
    microphoneRefused,             // the video-control button, microphone refused
    pauseAllowanceUsedUp,          // the host's pause clock ran out
    publisherLost,                 // the publisher failed while live
    startFailed,                   // a start that did not complete
    windowClosedByHost,            // the close guard's stop, for the host
    windowClosedOnStage,           // the close guard's stop, for a co-teacher on the stage
    testCourseEnded,               // a test course's limit, or the service ended it
    testCourseFinished,            // the finished test course closes its window
    afterOthersPause,              // this teacher asked to stop once the living teacher paused
    stageEnded,                    // the host or the service ended this teacher's stage
    ownStageAction,                // this teacher left the stage in the on-stage panel
    loggedOutElsewhere,            // the account was signed in on another device
};

// What a stop does: pause or stop, with or without the status command, the statistics sheet
// afterwards, the window closed afterwards, and the alert before the sheet.
struct StopRequest {
    bool isPause = false;
    bool sendStopCmd = false;
    bool stopShowGain = false;
    bool quit = false;
    std::optional<QString> alert;
    friend bool operator==(const StopRequest &, const StopRequest &) = default;
};
StopRequest stopRequest(StopReason reason);
const char *stopReasonName(StopReason reason);
// A pause or stop the teacher chose (the menu, the close guard's alert, their own row): a start
// they asked for before it, whose microphone answer comes after it, starts nothing.
bool teachersOwnStop(StopReason reason);

struct Config {
    int reconnectFirstMs = 1000; // the first wait before publishing again, doubled after each failure
    int reconnectCapMs = 4000;
    int retryDelayMs = 1000; // a start tried again when the service reports the course neither free nor live
    // A room read that failed is tried again after `retryDelayMs`, doubled after each failure up to this.
    int roomReadCapMs = 30000;
    // A test course's live time in all (seconds); none for a course that is no test.
    std::optional<double> testCourseLimit = std::nullopt;
    int clockTickMs = 1000; // the session's clock tick: the test course's limit is checked at least this often
};

// What a failed start tells the teacher.
enum class FailMessage {
    none,
    publisher,       // the publisher failed before the start completed (its microphone decides the text)
    courseUnreadable, // "获取课程状态错误，请检查网络是否正常。"
    liveElsewhere,   // "直播失败：该课程可能正在被人直播，请联系管理员。"
    startFailed,     // "启动直播失败。"
    roomStartFailed, // "启动直播间失败"
};
QString failMessageText(FailMessage message);

// The room's live as this client knows it: the service's own live command values.
using LiveStatus = CourseLiveStatusCommand;
// What the teacher is told when the service refused their pause or stop.
QString refusalText(LiveStatus command);
// The live window's video-control button.
enum class ControlStatus : int { stoped = 0, connecting = 1, connected = 2, pause = 3 };
// Why the live was last stopped without the teacher asking.
enum class Abnormal : int { none = 0, network = 1, server = 2, stream = 3 };
// The publisher's state, as it reports it.
using Publisher = RtmpPublishState;
// The publisher's measure of the link, and what the network badge shows.
using Quality = RtmpNetworkStatus;
// Where a teacher stands with respect to the stage, and a teacher's act of the co-teacher protocol.
using ActStatus = ZebPlayerTeacherActStatus;
using InviteAct = ZebLiveInviteAct;

// A pause the session starts itself may last an hour.
inline constexpr double kPauseAllowance = 3600.999;
// While publishing, the display is kept awake again after this many seconds.
inline constexpr double kKeepAwakeEverySeconds = 30.0;

// The live menu's items.
using MenuItem = ZebLiveMenuAction;
// Whom an effect is about: this teacher, the message's sender or addressee, the course's host.
enum class Teacher : int { own, sender, addressee, host };

// Where the live is, as one value: the room's live as this client knows it (`liveStatus`) and
// the video-control button (`controlStatus`) follow from it. Other teachers and the service
// change the room's live whatever this client does: their word moves the phase
// (`phaseWithStatus`), also in the middle of a start, a stop or an outage.
//
// A pause or stop has two steps: the first is taken at once, the later ones after a delay (the
// step carries the start's attempt). While they are to come the phase says so (`stopping…`,
// `abandoning…` for a start given up, whose button says connecting until then, `losing` for the
// outage's own pause). Two stops may overlap (a pause, then the window's close): each step of
// the current attempt runs in turn; a new start or the window's end makes the attempt and every
// step still to come stale.
enum class Phase {
    idle,             // no live in the room
    live,             // the room's live runs, published from this window
    liveElsewhere,    // the room's live runs, published from elsewhere (another teacher, or before this window opened)
    paused,           // the room's live is paused
    ended,            // the room's live was stopped
    starting,         // this teacher's start is under way; the room has no live that runs or pauses
    resuming,         // this teacher's start is under way from a paused live
    abandoningStart,  // a start given up: its stop's later steps are to come (no live yet)
    abandoningResume, // a resume given up: its stop's later steps are to come (the live paused)
    stoppingLive,     // a pause or stop of a live that runs: its later steps are to come
    stoppingPaused,   // a pause or stop of a paused live: its later steps are to come
    stoppingIdle,     // a stop with no live (a microphone refused before anything ran)
    stoppingEnded,    // a stop of a live that was stopped already
    losing,           // the live's publisher was lost: the outage's pause is to come, then the attempts
    reconnecting,     // the outage's pause is told: publishing again by itself until the server is back
    closed,           // the window is gone: nothing of the session acts any more
};
const char *phaseName(Phase phase);
// The room's live as this client knows it in `phase`.
LiveStatus liveStatus(Phase phase);
// The phase once the room's live is known to be `status`: a start under way ends (as far as the
// button goes), a stop's later steps still come, an outage's pause still to come decides for
// itself, and an outage whose pause was told ends unless the live is still paused.
Phase phaseWithStatus(Phase phase, LiveStatus status);
// The later steps of a pause or stop are to come.
bool stopPending(Phase phase);
// The live's publisher was lost and the session publishes again by itself (its pause told or not).
bool inOutage(Phase phase);
// This teacher's start is under way as far as the button goes (also one given up, until its stop's later steps).
bool startUnderWay(Phase phase);

// Finishing a test course whose time is used up: at most once with the service, told again
// when the connection returns after a failure, while the limit ends every later live too.
enum class TestCourseFinish { none, sending, failed, done };
struct TestCourseState {
    bool started = false; // the limit was reached (or the service ended the course) once
    TestCourseFinish finish = TestCourseFinish::none;
    // When the limit runs out (seconds since 1970); none while the course is not live.
    std::optional<double> fireAt = std::nullopt;
    friend bool operator==(const TestCourseState &, const TestCourseState &) = default;
};

// The teachers' stage records: per teacher id the stage and the presence, each stamped with the change that last set it here. A teacher list is answered
// for the revision current when it was asked for: a field changed here after that keeps its
// value, since the list was made before the change and cannot undo it; a list asked for after
// the change brings the service's word.
struct StageRecord {
    ActStatus actStatus = ActStatus::none;
    bool online = false;
    quint64 stageChangedAt = 0;
    quint64 onlineChangedAt = 0;
    friend bool operator==(const StageRecord &, const StageRecord &) = default;
};
struct StageRecords {
    quint64 revision = 0; // counts the changes made here
    QHash<qint64, StageRecord> byTeacher;
    friend bool operator==(const StageRecords &, const StageRecords &) = default;
};
// What the teacher last asked the service for: a live, a pause or a stop, numbered in the order
// asked. A pause or stop is held until the service confirms it or the room is found not to run
// this teacher's live any more.
enum class Asked { none, live, paused, stopped };
struct Ask {
    Asked what = Asked::none;
    quint64 seq = 0;
    bool confirmed = false; // the service confirmed it (a later reconnection does not undo that)
    // The service refused the last pause or stop: nothing is told again until the teacher asks.
    bool refused = false;
    // The ask is to go to the service now; the decision after the event sends it (or withholds a
    // pause or stop that would go over another teacher's live).
    bool due = false;
    bool resumed = false;     // a live asked for again after an outage: the start of the outage
    bool overAnyLive = false; // a stop that ends whoever's live runs (a test course's end)
    // The decision took it up: sent it, or withheld it over another teacher's live (told later
    // where a read finds the room this teacher's after all).
    bool decided = false;
    // A live asked for again while the connection was closed (the live came back from an
    // outage): it goes out only once the room's word after the reopening allows it.
    bool overACut = false;
    // A transmission of this pause or stop failed (no answer, or the connection closed under it):
    // from then on the window says it is being told again.
    bool failed = false;
    friend bool operator==(const Ask &, const Ask &) = default;
};
// Whose the room's live is, as far as the service said.
enum class Whose { nobody, own, other };
// The room as the service last confirmed it, or unknown: an answer that never came, a refusal
// or a reconnection leaves the window not knowing what the service holds until the room is read.
struct RoomWord {
    bool known = true;
    LiveStatus status = LiveStatus::none;
    Whose whose = Whose::nobody;
    // A pause or stop of this window's that the service may hold without the window showing it
    // (its outcome was lost, or another command took its place while it was on its way): the
    // room is read for its exact word once nothing else is under way.
    LiveStatus maybe = LiveStatus::none;
    friend bool operator==(const RoomWord &, const RoomWord &) = default;
};

// The reads of the room: at most one under way (or waiting to be tried again).
struct RoomReads {
    bool out = false; // a read is under way, or its wait after a failure runs
    quint64 at = 0;   // the commands told when the read under way left (`State::told`)
    // Reads that failed lately: the next waits longer after each, up to a cap. A read answered a
    // minute after the last failure starts the count anew (one answered sooner does not: the
    // service that failed may fail the next one too).
    int failures = 0;
    double failedAt = 0;
    bool due = false; // the wait before the next read ran out, or a new connection asks for one at once
    // A word came after the read under way left that its answer may not know of (a teacher list
    // with another teacher living): the answer is read again.
    bool stale = false;
    friend bool operator==(const RoomReads &, const RoomReads &) = default;
};

// The teacher list is to be loaded again (the connection reopened and pushes about the stage may
// have been missed, the live began or paused, a start failed): the decision asks for it once.
struct TeacherListRead {
    bool due = false;
    bool abnormal = false; // the list ends this teacher's stage, as after an abnormal stop
    LiveStatus command = LiveStatus::none; // the pause or stop the list asks for again then
    friend bool operator==(const TeacherListRead &, const TeacherListRead &) = default;
};

// What the sender holds for the room (one command at a time), and the reads of the room and of
// the teacher list.
struct SenderSlot {
    // The ask whose pause or stop is with the sender, its outcome still to come (0: none).
    quint64 held = 0;
    // This window's start command is out with no answer yet (a newer command of the window's
    // takes its place in the sender, whose answer then never comes).
    bool start = false;
    // This window's last pause or stop, while no answer to it came: a start's command that takes
    // its place in the sender leaves its fate unknown.
    LiveStatus unanswered = LiveStatus::none;
    RoomReads reads;
    TeacherListRead list;
    friend bool operator==(const SenderSlot &, const SenderSlot &) = default;
};

// This window's publisher, as the decision asked it or it last reported, and what the window's
// own activity asks of it. Handlers record; the decision starts and stops it.
struct PublisherSlot {
    bool running = false;     // connecting or publishing, as last asked for or reported
    quint64 taken = 0;        // the start (attempt) whose own start command the service took
    quint64 publishedFor = 0; // the start (attempt) whose publication the decision began
    bool attemptDue = false;  // publishing again by itself: the wait before the next attempt ran out
    friend bool operator==(const PublisherSlot &, const PublisherSlot &) = default;
};

// What another teacher did to this teacher's stage, told in a toast that names them.
enum class StageNews { none, invitationCancelled, stageEnded };
// What the teacher is to hear or see after the event: the decision picks the words and tells it once.
struct Telling {
    std::optional<FailMessage> startFailed = std::nullopt; // the start under way failed, and why
    LiveStatus refused = LiveStatus::none;                 // the service refused this pause or stop
    std::optional<double> countdown = std::nullopt;        // the start's countdown ticked, this many seconds in
    std::optional<qint64> pauseLeft = std::nullopt;        // the pause clock ticked with this many whole seconds left
    StageNews stage = StageNews::none;
    QString stageBy = QString(); // who did it, as the message names them
    friend bool operator==(const Telling &, const Telling &) = default;
};

// One teacher of a list answer, as the service had it.
struct StageListEntry {
    qint64 teacher = 0;
    ActStatus actStatus = ActStatus::none;
    bool online = false;
};
// The teacher's close of the window, while it waits for the service: when it was first asked and
// the bound it waits within. A close asked again keeps its first bound.
struct CloseState {
    bool asked = false;
    double askedAt = 0;
    double boundAt = 0;      // (seconds since 1970)
    bool boundPassed = false; // the bound ran out: the close waits no more
    bool guardsStop = false;  // the close guard's stop (or a co-teacher's pause) was asked for it
    // The service refused the close guard's stop: the teacher asked to stop and leave, the service
    // said no: the window goes, the live left as the service kept it (no command follows it).
    bool guardRefused = false;
    friend bool operator==(const CloseState &, const CloseState &) = default;
};

struct State {
    Ask asked;             // what the teacher last asked the service for
    RoomWord room;         // the room as the service last confirmed it
    SenderSlot sender;     // what the sender holds for the room, and the room's reads
    // The last teacher list had another teacher living (and not this one), and no newer word of
    // the room came since: no pause or stop goes until a read says whose live runs.
    bool listedOthersLive = false;
    // The service connection is open: nothing goes to the sender while it is closed (its
    // reopening would tell it before the window read what the room holds meanwhile).
    bool connected = true;
    quint64 told = 0; // the live commands this window told the service so far
    quint64 attempt = 0;   // the start under way: delayed steps carry it and die with it
    int failures = 0;      // attempts of this outage that failed
    Phase phase = Phase::idle; // where the live is: the room's live status and the button follow from it
    LiveClock clock;
    Abnormal abnormal = Abnormal::none;
    LiveStatus planned = LiveStatus::none;     // what this teacher does once the living teacher pauses
    bool canForceStart = false;   // the teacher asked to resume after an abnormal pause
    // The start under way resumes the teacher's own pause (no outage's, nor a failed start's).
    bool resumesTeachersPause = false;
    // The service knows the live the start under way goes on: it took the start, or the start
    // resumes a pause the service has. A failed start it does not know published nothing.
    bool startKnown = false;
    // The publisher: a start publishes only once the service took its own start command.
    PublisherSlot publisher;
    Telling toTell; // what the teacher is to hear, once
    // The start command's answer was a failure, which may be a refusal or an answer lost on its
    // way: the service may run the live all the same, so the room is read again before the start
    // counts as never taken.
    bool startUnsettled = false;
    // The start's read found the room holding no live; the room's word it was read over (a word
    // of the room since makes it stale).
    std::optional<RoomWord> readNoLiveOver;
    // A start command of this window's got no answer, or a failure that may have been an answer
    // lost, and no read of the room came since: a live found running with nobody else living is
    // this teacher's (a later start try does not undo that).
    bool maybeStarted = false;
    // The pause or stop the teacher had asked for, unconfirmed, when a start replaced it: a start
    // that fails before its command went out gives it back.
    std::optional<Ask> askBeforeStart;
    // The reason of the last pause or stop whose later steps are to come: a window that goes
    // before them tells the service at once what they would have told it.
    std::optional<StopReason> stopToCome;
    // Stops of this start whose later steps are still to come: a second stop asked for before the
    // first one's steps keeps the window owing the service until its own steps ran.
    int stopStepsToCome = 0;
    bool firstEnter = true;       // no teacher list has been looked at since the window opened
    bool badgeMeasured = false;   // a quality report of this publication measured something
    double countdownSince = 0;    // when the start's countdown began (seconds since 1970)
    bool countdownShown = false;  // the "3-2-1" is on the board
    bool bannerShown = false;     // the reconnect banner is on the window (the decision shows it during an outage)
    bool clockTicks = false;      // the window's live clock ticks on its own (the decision starts and ends it)
    std::optional<double> pauseCardUntil; // the pause card is on the window, counting to this (the decision's)
    // The room's stream that started last since this client's last start, and its sequence
    // (which may be missing): pushes about another stream must not change the live.
    bool hasStream = false;
    std::optional<QString> streamSequence;
    // The pause allowance (seconds) a pause card counts down from, and when the shown pause
    // runs out (none while no pause card counts).
    double pauseAllowance = kPauseAllowance;
    std::optional<double> pauseEndsAt;
    double awakeSince = -1e18; // when the display was last kept awake for the publication
    double published = 0;      // the publisher's last reported duration (seconds)
    StageRecords stage;        // the teachers' stage and presence (`stageSet`, `stageListAnswered`)
    TestCourseState testCourse; // a test course's limit and its finish with the service
    CloseState close;           // the teacher's close, while it waits for the service
    // The window took back from the shared sender a stop an earlier window of the course handed
    // on: while the service has not confirmed it, it stays a stop (nothing starts over it).
    bool stopTakenBack = false;
    // A read of the room answered with its teacher list since the window opened.
    bool roomListRead = false;
    friend bool operator==(const State &, const State &) = default;
};

// The room's live as this client knows it.
inline LiveStatus liveStatus(const State &state)
{
    return liveStatus(state.phase);
}
// The video-control button: connecting while this teacher's start is under way, otherwise
// what the room's live status says.
ControlStatus controlStatus(const State &state);

// Whose live the room runs, as the service's own words said it: a read of the room with its
// teacher list, a push naming a teacher, the service taking this window's command while the
// room's last word named nobody else. The window's own asks, its refusals, its finish acts, a
// list that did not load, a late answer and the order answers arrive in are no evidence. While
// it is unknown nothing is sent, published or handed on over that live, and the room is read.
enum class LiveOwner { own, other, nobody, unknown };
LiveOwner whoseLive(const State &state);
const char *liveOwnerName(LiveOwner owner);

// What the window owes the service, as one fact derived from the state: the decision's telling
// again, the close, the hand-over when the window goes, the texts and the quit all read it.
struct Owed {
    // The pause or stop the teacher asked for that the service has not confirmed: the window says
    // so, and keeps telling the service until it does or the room turns out not to be this
    // teacher's. Once the window is gone, only what is handed on.
    std::optional<LiveStatus> ask;
    // It is handed to the shared sender when the window goes, which tells it until taken (never
    // over another teacher's live, nor over one whose teacher the window never learnt).
    bool handedOn = false;
    // Something of the window's decides what the service holds: a stop's later steps, a start
    // whose answer failed being settled, a start command still out, a command the sender holds.
    bool underWay = false;
    // What the room holds is being read.
    bool reading = false;
    // The window shows a live whose teacher it has not learnt: it may be this teacher's, left running.
    bool whoseUnknown = false;
    // The ask is to be told again now: its outcome was lost, nothing of the window's is out, and
    // the room's known word still runs this teacher's live (or is not stopped under a stop).
    bool toTellAgain = false;
    // The ask is being told again after a transmission failed (not before anything failed).
    bool retrying = false;
    bool any() const { return ask || underWay || reading || whoseUnknown; }
};
Owed owed(const State &state);
// A stop an earlier window handed on, taken back here and still unconfirmed: the start button
// says it is still being told, and nothing starts.
bool stopStaysAStop(const State &state);
// The service refused the teacher's last pause or stop, and the window shows the live it kept
// paused, off air: the live menu offers the pause again beside the continue and the stop.
bool offAirAfterRefusal(const State &state);
// Anything at all is owed (the quit waits for it).
bool owesTheService(const State &state);
// The teacher's pause or stop the service has not confirmed, while the window is open.
std::optional<LiveStatus> unconfirmedAsk(const State &state);
// What the shared sender is handed when the window goes.
std::optional<LiveStatus> owedAfterClose(const State &state);
// A start whose answer failed is being settled by reading the room again, the window steady meanwhile.
bool settlingStart(const State &state);
// This window publishes a live that came back from an outage while the connection was closed:
// its start is owed to the service, and goes out once the room's word after the reopening
// allows it.
bool startOwed(const State &state);

enum class EventKind {
    teacherStarts,       // a start of this teacher's (button, menu, stage)
    stopRequested,       // a pause or stop, for `reason` (this teacher: `host`, `ownListed`, `ownActStatus`)
    stopStepDue,         // the delay of a stop of start `attempt` ran out
    publisherStarted,    // the publisher publishes
    publisherFailed,     // the publisher failed (this teacher as for a stop): the phase says whose attempt it was
    reconnectDue,        // the wait before an attempt of start `attempt` ran out
    connectionOpened,    // the service connection reopened; `live`: the live runs
    courseRead,          // the course read again for start `attempt` (`found`, `serviceStatus`, `retryCount`)
    retryDue,            // the wait before reading the course again for start `attempt` ran out
    startAnswered,       // the service answered the start command of start `attempt` (`success`)
    teardown,            // the window closes
    liveStatusSet,       // the room's live is known to be `status` (the course, the service)
    roomCommand,         // another teacher's (or the service's) start, pause or stop applies: `status`
    countdownTick,       // the start's countdown ticks at `now`; the publisher is `publisher`
    pushLiveDue,         // whether the live counts as started is due at `now` (`publisher`)
    qualityReport,       // the publisher measured the link as `quality` (`publisher`)
    reachabilityChanged, // the network became `networkEnabled`
    abnormalNoted,       // the live counts as stopped for `abnormal`
    resumeAnswered,      // the resume card's answer (`success`: resume)
    planAfterPause,      // this teacher does `status` (start or stop) once the living teacher pauses
    courseOpened,        // the window opened on a course whose live is `status`, lived `liveTime`
    streamStarted,       // the room's stream started, the service counting `liveTime`
    resumedStartTaken,   // the service took the start sent when the live of start `attempt` came back
    windowShown,         // the window appears at `now`; a paused course has `remaining` seconds of pause
    windowHidden,        // the window is hidden: no pause clock ticks
    teacherListLoaded,   // the teacher list came (`publisher`; a paused course has `remaining`)
    pauseClockTick,      // the pause clock ticks at `now` (`host`)
    published,           // the publisher (`publisher`) reports `duration` seconds published at `now`
    stageMessage,        // a co-teacher protocol message of the room (`act`, `toMe`, the sender...)
    menuChosen,          // the live menu's `item`, for this teacher (`ownActStatus`, `othersLiving`)
    panelAction,         // this teacher's `act` on their own row of the on-stage panel
    publisherStopped,    // the publisher reports it stopped
    pauseAnswered,       // the service answered this client's pause
    stageSet,            // a teacher's stage or presence changed here
    stageListAnswered,   // a teacher list asked for at `askedAt` came
    testCourseLimitReached, // the service ended the test course
    testCourseCheckDue,     // the wait before checking the test course's limit ran out
    testCourseCountRead,    // the service's count of the test course's live time came (`counted`)
    testCourseFinishAnswered, // the service answered the test course's finish (`taken`)
    testCourseStartRefused, // the service refused a start: the test course's time is used up
    testCourseFinishCounted, // the room's counts came after the finish: the window closes telling why
    commandUnanswered,   // this window's pause or stop ended without the service taking it: refused, or unknown
    roomRead,            // the room read to learn what the service holds (`found`, `status`)
    roomReadDue,         // the wait before reading the room again ran out
    resumedStartRefused, // the start sent when the live of start `attempt` came back was not taken
    connectionClosed,    // the service connection closed (or was found dead)
    resendAsked,         // the teacher list, ending this co-teacher's stage, asks for the held `command` again
    closeAsked,          // the teacher asked the window to close; it may wait for the service within `boundSeconds`
    closeBoundDue,       // the close's bound timer ran out at `now`
    closeSettled,        // the close was answered (the alert shown, or the teacher took the window back): no bound runs
};

// Each kind of event carries what it is about and nothing more: a handler can read only what
// its event brings. Every event carries when it happened (`now`, seconds since 1970): a decision
// that counts from an event's time must never count from a time left unset. The alternatives follow `EventKind`'s order, so the kind follows from the
// alternative (`kindOf`).
struct TeacherStarts {
    double now = 0;
    bool show = false; // the countdown shows on the board
};
// What this teacher's own entry of the teacher list says, for events that may take them off
// the stage: listed, the course's host, and their act status.
struct StopRequested {
    StopReason reason = StopReason::menuPause;
    bool ownListed = false;
    bool host = false;
    ActStatus ownActStatus = ActStatus::none;
    double now = 0;
};
struct StopStepDue {
    quint64 attempt = 0;
    StopReason reason = StopReason::menuPause;
    bool neverTaken = false; // the failed start was never taken by the service
    bool connectionOpen = true;
    double now = 0;
};
struct PublisherStarted {
    double now = 0;
    bool connectionOpen = true;
};
struct PublisherFailed {
    double now = 0;
    bool ownListed = false;
    bool host = false;
    ActStatus ownActStatus = ActStatus::none;
};
struct ReconnectDue {
    quint64 attempt = 0;
    double now = 0;
};
struct ConnectionOpened {
    bool live = false; // the live runs from this client
    double now = 0;
};
// The course as the service has it, read for a start: `found` false when it could not be read.
struct CourseRead {
    quint64 attempt = 0;
    bool found = false;
    LiveStatus serviceStatus = LiveStatus::none;
    bool connecting = false; // the start is still connecting
    bool forceStart = false; // the teacher insisted on resuming
    int retryCount = 0;
    double now = 0;
};
struct RetryDue {
    quint64 attempt = 0;
    bool connecting = false;
    int retryCount = 0;
    double now = 0;
};
// The service's answer to the start command of start `attempt`.
struct StartAnswered {
    quint64 attempt = 0;
    bool success = false;
    bool connecting = false;
    bool hasWindow = true; // the window to publish from is still there
    double now = 0;
    // The service refused it with a code: a no, not an answer lost. It kept what the room held.
    bool refused = false;
};
struct Teardown {
    double now = 0;
};
struct LiveStatusSet {
    LiveStatus status = LiveStatus::none;
    double now = 0;
    // The status is this window's own pause or stop that the service answered as taken.
    bool ownCommand = false;
};
// A room's command: a pause names the service or a teacher, while this client publishes or
// not, this teacher being the host or not. The teacher who gave it is the sender (`senderListed`:
// in the teacher list).
struct RoomCommand {
    LiveStatus status = LiveStatus::none;
    double now = 0;
    bool fromService = false;
    bool publishing = false;
    bool host = false;
    bool senderListed = false;
};
struct CountdownTick {
    double now = 0;
    Publisher publisher = Publisher::stop;
};
struct PushLiveDue {
    double now = 0;
    Publisher publisher = Publisher::stop;
};
struct QualityReport {
    Publisher publisher = Publisher::stop;
    Quality quality = Quality::excellent;
    double now = 0;
};
struct ReachabilityChanged {
    bool networkEnabled = true;
    double now = 0;
};
struct AbnormalNoted {
    Abnormal abnormal = Abnormal::none;
    double now = 0;
};
struct ResumeAnswered {
    bool success = false; // resume
    double now = 0;
};
struct PlanAfterPause {
    LiveStatus status = LiveStatus::none; // start or stop
    double now = 0;
};
struct CourseOpened {
    LiveStatus status = LiveStatus::none;
    double now = 0;
    double liveTime = 0; // what the course has lived so far (seconds)
    // The pause or stop that a window of the course handed on as it went, which the shared
    // sender still tells: it is this teacher's ask, not confirmed yet.
    LiveStatus stillOwed = LiveStatus::none;
};
// A stream's start: its sequence (may be missing), and the live time the service counted.
struct StreamStarted {
    std::optional<QString> sequence = std::nullopt;
    bool counted = false;
    double liveTime = 0;
    double now = 0;
};
struct ResumedStartTaken {
    quint64 attempt = 0;
    double now = 0;
};
struct WindowShown {
    double now = 0;
    double remaining = 0; // a paused course's pause allowance left (seconds)
};
struct WindowHidden {
    double now = 0;
};
struct TeacherListLoaded {
    Publisher publisher = Publisher::stop;
    double remaining = 0; // a paused course's pause allowance left (seconds)
    double now = 0;
    bool ownLiving = false; // the list has this teacher on the stage, publishing
    bool host = false;
    bool othersLiving = false; // the list has another teacher on the stage, publishing
    // The list came from the service (otherwise these are the records held here, which cannot
    // tell whose a live found running is).
    bool loaded = true;
};
struct PauseClockTick {
    double now = 0;
    bool host = false;
};
struct Published {
    Publisher publisher = Publisher::stop;
    double duration = 0; // seconds published
    double now = 0;
};
// A co-teacher message: its act, whether it is to this teacher, the sender (the service, the
// course's leader, listed), the addressee listed, the sender's name, the reason, the stream.
// Another room's message and this teacher's own, which the room echoes back, are no news.
struct StageMessage {
    InviteAct act{};
    bool thisRoom = true;
    bool fromMe = false;
    bool toMe = false;
    bool fromService = false;
    bool fromLeader = false;
    bool senderListed = false;
    bool addresseeListed = false;
    QString senderName = QString();
    QString why = QString();
    std::optional<QString> sequence = std::nullopt;
    bool ownListed = false;
    ActStatus ownActStatus = ActStatus::none;
    bool host = false;
    double now = 0;
};
// The live menu's item, for this teacher; whether another teacher is on the stage.
struct MenuChosen {
    MenuItem item = MenuItem::none;
    bool host = false;
    bool ownListed = false;
    ActStatus ownActStatus = ActStatus::none;
    bool othersLiving = false;
    double now = 0;
};
// This teacher's act on their own row of the on-stage panel.
struct PanelAction {
    InviteAct act{};
    bool ownListed = false;
    ActStatus ownActStatus = ActStatus::none;
    bool othersLiving = false;
    double now = 0;
};
struct PublisherStopped {
    double now = 0;
};
struct PauseAnswered {
    double now = 0;
};
struct StageSet {
    qint64 teacher = 0;
    std::optional<ActStatus> actStatus = std::nullopt;
    std::optional<bool> online = std::nullopt;
    double now = 0;
};
struct StageListAnswered {
    quint64 askedAt = 0; // the stage records' revision when the list was asked for
    QList<StageListEntry> entries;
    double now = 0;
};
// A test course's events: `publisherActive` is this client's publisher connecting or publishing.
struct TestCourseLimitReached {
    double now = 0;
    bool publisherActive = false;
};
struct TestCourseCheckDue {
    double now = 0;
    bool publisherActive = false;
};
struct TestCourseCountRead {
    double counted = 0; // seconds the service counted the course live
    double now = 0;
};
struct TestCourseFinishAnswered {
    bool taken = false;
    bool timedOut = false; // no answer came (not taken)
    double now = 0;
};
struct TestCourseStartRefused {
    double now = 0;
    bool publisherActive = false;
};
struct TestCourseFinishCounted {
    double now = 0;
};
struct CommandUnanswered {
    quint64 seq = 0; // the ask it was sent for
    LiveStatus command = LiveStatus::none; // pause or stop
    bool refused = false; // the service answered it refused (otherwise no answer came in time)
    double now = 0;
};
// The course as the service has it, read to learn what the room holds: its exact word (the
// record's live status says whether the live runs, its live command whether a live that does
// not run is paused or stopped).
struct RoomRead {
    bool found = false;
    LiveStatus status = LiveStatus::none;
    double now = 0;
    // The teacher list read with a live that runs: whether it has this teacher on the stage, and
    // whether another teacher. Neither is known without the list (`listRead` false).
    bool listRead = false;
    bool ownLiving = false;
    bool othersLiving = false;
    bool host = false; // this teacher is the course's host: a live of theirs nothing publishes is theirs to pause
};
struct RoomReadDue {
    double now = 0;
};
struct ResumedStartRefused {
    quint64 attempt = 0;
    double now = 0;
    // No answer came (its outcome is unknown, not a refusal): the room is read before anything fails.
    bool lost = false;
};
struct ConnectionClosed {
    double now = 0;
};
struct ResendAsked {
    LiveStatus command = LiveStatus::none;
    double now = 0;
};
struct CloseAsked {
    double now = 0;
    double boundSeconds = 10.0;
};
struct CloseBoundDue {
    double now = 0;
};
struct CloseSettled {
    double now = 0;
};

using Event = std::variant<TeacherStarts, StopRequested, StopStepDue, PublisherStarted, PublisherFailed, ReconnectDue,
                           ConnectionOpened, CourseRead, RetryDue, StartAnswered, Teardown, LiveStatusSet, RoomCommand,
                           CountdownTick, PushLiveDue, QualityReport, ReachabilityChanged, AbnormalNoted, ResumeAnswered,
                           PlanAfterPause, CourseOpened, StreamStarted, ResumedStartTaken, WindowShown,
                           WindowHidden, TeacherListLoaded, PauseClockTick, Published, StageMessage, MenuChosen,
                           PanelAction, PublisherStopped, PauseAnswered, StageSet, StageListAnswered,
                           TestCourseLimitReached, TestCourseCheckDue, TestCourseCountRead, TestCourseFinishAnswered,
                           TestCourseStartRefused, TestCourseFinishCounted, CommandUnanswered, RoomRead, RoomReadDue,
                           ResumedStartRefused, ConnectionClosed, ResendAsked, CloseAsked, CloseBoundDue, CloseSettled>;
static_assert(std::variant_size_v<Event> == std::size_t(EventKind::closeSettled) + 1,
              "one payload type per event kind, in the kinds' order");
inline EventKind kindOf(const Event &event)
{
    return EventKind(event.index());
}
// The event as it happened at `now` (seconds since 1970).
inline Event at(Event event, double now)
{
    std::visit([now](auto &payload) { payload.now = now; }, event);
    return event;
}

enum class EffectKind {
    scheduleStopStep, // arm the stop's delay for `attempt`
    runStopSteps,     // the stop's later step: the board saved, what belonged to the live off the screen (the decision stops the publisher)
    tryPushLive,      // the start path decides whether the live counts as started
    failStart,        // the start had not completed: it fails visibly, saying `message`
    sendStartCommand, // tell the service the live starts
    stopPublisher,    // stop the publisher before the start is tried again
    scheduleRetry,    // arm the wait of `delayMs` before reading the course again (try `retryCount`)
    readCourse,       // read the course again for try `retryCount` of the start
    markLiving,       // the service took the start: this teacher is on the stage
    publishForStart,  // the publisher connects for the start
    pauseForOutage,   // the live pauses once for the outage: clock paused
    scheduleReconnect, // arm the wait of `delayMs` before the next attempt, for `attempt`
    publish,          // the publisher alone connects again
    resume,           // the live runs again: clock, badge, banner hidden
    sendStart,        // the one start command of the outage
    withdrawCommand,  // the sender's held command is withdrawn (a pause that never reached the service, a pause or stop overtaken by another teacher's live)
    hideBanner,       // the reconnect banner goes
    showBanner,       // the reconnect banner shows: the live publishes again by itself
    startCountdown,   // the countdown's ticks begin; shown: the mask and "3" over the board
    countdownText,    // the countdown reads `text`
    stopCountdown,    // the countdown, its mask and its card go
    pushLiveSoon,     // the start path decides right after this tick
    goLive,           // the live runs from this client: clock, board times, badge shown
    setBadge,         // the network badge shows `quality`
    sendPause,        // tell the service the live pauses
    sendStop,         // tell the service the live stops
    showPause,        // the pause card and its clock, ticking at once (again when its count starts anew)
    hidePause,        // the pause card goes (the pause is over, or an outage counts it without a card)
    finishStop,       // the stop's statistics sheet, alert or closing of the window
    afterPause,       // what follows an applied pause of the room: `next`
    pauseTime,        // the pause card's clock reads `text`
    stopLive,         // stop for `reason` (the stop's first step, then stopRequested)
    liveClock,        // the live clock's ticks begin (a live runs that this client does not publish)
    stopLiveClock,    // the live clock's ticks end (this client publishes, or no live runs)
    keepAwake,        // keep the display awake a while longer
    publishedFor,     // the publication reached `duration` whole seconds: clock and board duration
    setActStatus,     // `who`'s stage status becomes `actStatus`
    inviteCard,       // the invitation card of the message's sender
    refusalAlert,     // "… 拒绝了你的上台邀请。" about the message's sender
    clearCards,       // the stage cards over the live button go
    stageToast,       // the toast `text`
    endOtherStages,   // the host ends the stages of the other teachers
    refreshTeachers,  // the teacher list is loaded again (`abnormal`: this teacher's stage ends; `command`: asked for again then)
    reloadPanel,      // the on-stage panel shows the list again
    invitePrepared,   // the first online teacher prepared in the panel is invited
    askMicrophone,    // the microphone is asked for; granted, the live starts (countdown: `show`)
    pressButton,      // as the video-control button's press
    ignored,          // a message that may not act, logged as `text`
    stageAct,         // this teacher tells `who` the co-teacher act `actStatus` (finish 4, refuse 2)
    testCourseReadCount,  // read the service's count of the test course's live time
    testCourseArmCheck,   // check the test course's limit again in `delayMs`
    testCourseSendFinish, // finish the test course with the service
    testCourseTellFailed, // the finish failed (`text`: why): the teacher is told it is tried again later
    testCourseTellLimitReached, // a start of a course already finished: the reason shown, the button back
    readRoom,         // read the room to learn what the service holds (try `retryCount`)
    scheduleRoomRead, // arm the wait of `delayMs` before reading the room again (try `retryCount`)
    tellRefused,      // the service refused the teacher's `command` (pause or stop): `text` in the failure look; a stop's sheet goes, the window stays
    handOn,           // the window goes: the shared sender is handed the `command` (pause or stop) the service has not confirmed
};

// What follows an applied pause of the room's live.
enum class AfterPause : int {
    nothing,
    stopAndClose,    // this teacher's stop, then the window closes
    startOwn,        // this teacher goes on the stage and starts
    reloadAsAbnormal, // the host reloads the teacher list as after an abnormal stop
    serverPaused,    // this teacher published: the live counts as paused by the server
};

struct Effect {
    EffectKind kind;
    quint64 attempt = 0;
    int delayMs = 0;
    FailMessage message = FailMessage::none;
    int retryCount = 0;
    QString text = QString();
    Quality quality = Quality::excellent;
    bool neverTaken = false; // scheduleStopStep: the failed start was never taken by the service
    // finishStop: nothing of this teacher's was stopped (another teacher's live runs): no
    // statistics sheet, and the window stays.
    bool nothingStopped = false;
    // finishStop: the stop is held until a read says whose live runs: it is shown unconfirmed,
    // never as done (no statistics sheet, and the window stays).
    bool withheld = false;
    StopReason reason = StopReason::menuPause; // scheduleStopStep, finishStop: the stop's reason
    AfterPause next = AfterPause::nothing; // afterPause: what follows
    Teacher who = Teacher::own;    // setActStatus, stageAct
    ActStatus actStatus = ActStatus::none; // setActStatus
    InviteAct act{};                       // stageAct
    bool show = false;             // askMicrophone: the countdown shows
    double duration = 0;           // publishedFor
    quint64 seq = 0;               // sendPause, sendStop: the ask it tells
    bool abnormal = false;         // refreshTeachers: the list ends this teacher's stage as after an abnormal stop
    LiveStatus command = LiveStatus::none; // refreshTeachers: the pause or stop the list asks for again; tellRefused: the one refused
    friend bool operator==(const Effect &, const Effect &) = default;
};

struct Result {
    State state;
    QList<Effect> effects;
};

Result step(const State &state, const Event &event, const Config &config = Config());

// What the video-control button does when pressed.
struct ButtonFacts {
    bool hasOwnEntry = false; // the signed-in teacher is in the course's teacher list
    ControlStatus controlStatus = ControlStatus::stoped;
    LiveStatus liveStatus = LiveStatus::none;
    ActStatus ownActStatus = ActStatus::none;
    bool networkEnabled = true;
    bool host = false;
    // The course can go live from this window: a recorded course (made and kept on this
    // machine, or published as a video) has no live on the service to start.
    bool liveOffered = true;
    // A stop of the teacher's is still being told to the service: it stays a stop, and nothing starts.
    bool stopOwed = false;
    // The service refused the teacher's last command and the window shows the live it kept paused
    // (no resume of the card's under way): the host's button opens the menu.
    bool offAirAfterRefusal = false;
};
enum class ButtonDecision {
    nothing,
    toastConnecting,      // "正在连接中，稍后再试"
    toastNoNetwork,       // "网络异常，请检查网络。"
    toastNeedsInvitation, // "该课程需要主持人邀请你上台才能启动直播。"
    start,                // the microphone is asked for, then the live starts (the host ends other stages first)
    openMenu,             // the live menu under the button
    toastAskHost,         // "请联系主持人结束直播。"
    toastStopOwed,        // the stop is still being told: "停止直播尚未确认，网络恢复后将继续通知服务器"
};
ButtonDecision buttonDecision(const ButtonFacts &facts);

// Whether the live window may close.
struct CloseFacts {
    bool publisherActive = false; // connecting or publishing
    bool connecting = false;      // a start is being prepared
    bool host = false;
    bool teacherListEmpty = false;
    bool signedIn = true;
    bool hasOwnEntry = false;
    bool ownIsHostEntry = false;
    ActStatus ownActStatus = ActStatus::none;
    bool paused = false; // the live status is pause
};
enum class CloseDecision {
    close,
    refuseAsHost,        // the alert; its "停止直播" stops the live and closes
    refuseOnStage,       // the alert; its "停止直播" pauses this co-teacher's live and closes
    declineInviteAndClose, // an invitation is declined to the host, then the window closes
};
CloseDecision closeDecision(const CloseFacts &facts);
// What the window's close does, decided by the session from what it owes the service and the
// close guard's facts: the window goes now (handing on what is owed), waits for the service
// within the close's bound, or answers with the close guard.
enum class CloseAnswer {
    close,
    wait,                  // asked again once it no longer waits, or when the bound has passed
    alertAsHost,           // the alert; its "停止直播" stops the live and closes
    alertOnStage,          // the alert; its "停止直播" pauses this co-teacher's live and closes
    declineInviteAndClose, // an invitation is declined to the host, then the window closes
};
// The close decision reads the state alone: the close asked and its bound are the session's
// (`State::close`). Within the bound it waits for what the service may still change; past it, only
// a stop the service has not confirmed is handed on and the window goes, while a pause not
// confirmed, or a live of the teacher's that they did not stop, gets the close guard's alert.
CloseAnswer closeAnswer(const State &state, const CloseFacts &facts);
// The same, as if the bound had passed when `boundPassed` (the quit's own bound).
CloseAnswer closeAnswer(const State &state, const CloseFacts &facts, bool boundPassed);

// A live command of the room (another teacher's, or the service's) as a push brings it.
struct CommandFacts {
    bool thisRoom = true;
    bool fromMe = false;
    LiveStatus command = LiveStatus::none; // start, pause or stop; anything else is no command
    std::optional<QString> sequence; // the stream the command is about
    bool hasCurrentStream = false;   // a stream start of the room was seen since the last start
    std::optional<QString> currentSequence;
    bool ownListed = false; // the signed-in teacher is in the teacher list
    ActStatus ownActStatus = ActStatus::none;
};
enum class CommandDecision {
    ignore,               // another room's, this teacher's own, or no command
    apply,
    drop,                 // a pause about another stream, for a teacher on the stage or invited
    dropAndReassertStart, // the same, and this teacher publishes: the service hears the start again
};
CommandDecision commandDecision(const CommandFacts &facts);
// Whether the command makes way for the teacher prepared for the stage: any pause of this
// room, also one that is dropped and the living teacher's own, which comes back to it too.
bool invitesPrepared(const CommandFacts &facts);

// Whether the service's end of this teacher's stage is about something else than the stream
// that runs now: a dropped socket, or a stream that is not the current one.
bool dropsServiceFinish(bool fromService, const QString &reason, const std::optional<QString> &sequence,
                        const std::optional<QString> &currentSequence);

// What follows an applied pause of the room's live.
struct AfterPauseFacts {
    LiveStatus planned = LiveStatus::none; // what this teacher asked for once the living teacher pauses: start or stop
    bool fromService = false; // the pause carries no teacher (or "0"): the service paused the live
    bool publishing = false;  // this client's publisher publishes
    bool host = false;
};
AfterPause afterPause(const AfterPauseFacts &facts);

// The pause clock's tick with `remaining` whole seconds of the allowance.
enum class PauseClockAction { show, stopLive, wait };
PauseClockAction pauseClockTick(qint64 remaining, bool host);

enum class TestCourseEvent {
    limitReached,     // the limit ran out, or the service ended the course
    finishRefused,
    finishTaken,
    connectionOpened,
    liveChanged,      // the live status changed; `live`: it is live now
    countRead,        // the service's count of the course's live time came: `counted`
    checkDue,         // the check's wait ran out at `now`
    startRefused,     // the service refused a start: the course's time is used up
};
enum class TestCourseEffect {
    stopLive,
    sendFinish,
    tellFailed,
    readCount, // read the service's count of the live time
    armCheck,  // check again in `checkInMs`: at the limit, at the latest after one clock tick
    tellLimitReached, // a start in a window whose course was already finished: the button is back, the reason shown
};
struct TestCourseFacts {
    bool live = false; // the course is live, being started, publishing or publishing again by itself
    double now = 0;
    double counted = 0;
    int tickMs = 1000;
    double limit = 900;
    bool starting = false; // the teacher's start is under way
};
struct TestCourseResult {
    TestCourseState state;
    QList<TestCourseEffect> effects;
    int checkInMs = 0;
};
TestCourseResult testCourseStep(const TestCourseState &state, TestCourseEvent event, const TestCourseFacts &facts);
// `live`: the course is live, being started, publishing or publishing again by itself.
TestCourseResult testCourseStep(const TestCourseState &state, TestCourseEvent event, bool live);
// Whether a test course counts as live for its limit: at a change of the live status and for
// the service's count, only a live that runs; at the limit, a finish or a check, also a start
// under way, publishing again by itself, or this client's publisher connecting or publishing.
bool testCourseLive(const State &session, TestCourseEvent event, bool publisherActive);

// What the session does with a reloaded teacher list.
struct TeacherListFacts {
    bool othersOnStage = false; // another teacher is on the stage and this one is not
    bool ownListed = false;
    ActStatus ownActStatus = ActStatus::none;
    bool publisherIdle = true;  // this client's publisher is stopped or failed
    bool hostInvites = false;   // the host is another teacher, with an id
};
enum class TeacherListEffect {
    toastOthersStarted, // "其他人已经启动了直播"
    markStageAbnormal,  // the list has this user on the stage while this client does not publish
    resumeCard,         // "当前网络不稳定，已暂停了直播，是否继续直播？"
    hostInviteCard,     // the host's invitation, pending when the window opened
    resume,             // the resume the teacher asked for starts now
};
struct TeacherListResult {
    State state;
    QList<TeacherListEffect> effects;
};
TeacherListResult teacherListStep(const State &state, const TeacherListFacts &facts);

// Whether this client enters and leaves the course's room: all but the course's creater while
// another teacher is the host. `createrID`: the first creater entry of the teacher list, when
// there is one (its id may be missing).
bool roomRuleAllows(bool host, std::optional<qint64> me, bool hasCreaterEntry, std::optional<qint64> createrID);

// What the network badge does when the reachability changes: a loss shows at any time, a
// recovery only while no live is under way (the publisher's measurements speak then).
enum class ReachabilityBadge { unchanged, lost, restored };
ReachabilityBadge reachabilityBadge(bool networkEnabled, ControlStatus controlStatus);

// A change made here: stamped with the next revision.
StageRecords stageChanged(const StageRecords &records, qint64 teacher, std::optional<ActStatus> actStatus,
                          std::optional<bool> online);
// A list asked for at revision `askedAt`: each entry's fields are taken unless changed here since.
StageRecords stageListAnswered(const StageRecords &records, const QList<StageListEntry> &entries, quint64 askedAt);

const char *eventName(EventKind kind);
const char *effectName(EffectKind kind);

} // namespace LiveSessionCore
