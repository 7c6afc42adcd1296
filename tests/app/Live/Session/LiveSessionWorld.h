#pragma once

// The world the live session's core talks to, for the tests that drive the core through it: the
// service's room and its record, the live status sender with its one held command (its 10 s
// window, its re-sends after longer and longer waits, its resend on reopening, its read of the
// room before it tells a command handed on), one connection that carries requests, answers and
// pushes in order and that drops, or goes silent until the heartbeat notices, losing whatever was
// on it; the publisher and its server; the teacher list; the window's glue that carries the
// core's effects out as the live window does, with its close guard and timers, on one clock of
// its own. The glue reads the session only where the live window does (its view, its button and
// menu, its close); what the world expects is taken from what the window carried out.
//
// How long things take and what the service makes of a command are the test's to say (drawn at
// random, or fixed by a script): see `delay`, `commandFate` and `serviceFate`.

#include "Live/Session/LiveSessionCore.h"
#include "Live/Session/ZebCourseLiveStatus.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace LiveSessionWorldKit {

using namespace LiveSessionCore;
using Outcome = CourseLiveStatusOutcome::Kind;

// The real durations the world runs on (seconds).
// The world's clock reads seconds since 1970, as the window's does: a time left at 0 shows.
constexpr double kEpochStart = 1.79e9;
constexpr double kCommandWindow = 10.0;  // the sender re-sends a command for this long after it was stored
// The sender's wait before sending a failed command again, or reading the room again after a
// read failed: 1 s, doubled after each failure in a row, at most 30 s.
inline double senderBackoff(int failures)
{
    return std::min(30.0, double(1 << std::clamp(failures - 1, 0, 5)));
}
constexpr double kRequestTimeout = 10.0; // a request without an answer ends by its time-out
constexpr double kStopDelay = 0.8;       // a stop's first step to its later ones
constexpr double kCountdownTick = 0.25;
constexpr double kPauseClockTick = 20.0; // coarser than the window's, which only shows it
constexpr double kCloseWait = 10.0;      // the close waits at most this long for the service
constexpr double kLate = 3.0;            // a command the sender holds a while before it goes out
// A close asked for is done within this: the stop's own steps (0.8 s), then the wait.
constexpr double kCloseBound = kCloseWait + 1.0;
// Reads of the room in any minute: a read that fails backs off doubling to 30 s, which is about
// six in a minute; a few more for the reconnections and unknown outcomes that start a read.
constexpr int kReadsPerMinute = 10;
// A command of the teacher's that the service refused may have the room read twice (its refusal,
// then the failure path's own command's): those reads answer the teacher, not a loop.
constexpr int kReadsPerWord = 2;

enum class Owner { nobody, me, other };
enum class Server { up, down, hangs };
// The connection as the world has it. A silent one looks open to the window: requests leave and
// are never answered, pushes never come, until the heartbeat notices and the connection closes.
enum class Link { open, silent, closed };

// Whom the sender tells a command's outcome: the window's pause or stop, its start, the start of
// an outage that came back, or nobody (the teacher list's resend after an abnormal stop).
enum class Tell { ownCommand, startOfStart, resumedStart, nobody };

// What becomes of one transmission of a command.
enum class Fate {
    taken,       // as the service's rules say (it may still refuse)
    refused,     // refused with a code that ends the command, whatever the rules say
    failed,      // failed without a code: the sender tries again within its window
    answerLost,  // the service acts on it, its answer never comes
    requestLost, // it never reaches the service, and no answer comes
    late,        // the sender holds it a while before it goes out; then as `taken`
};

// The delays the world's parts take, which the test chooses.
enum class Delay {
    leg,         // a request, an answer or a push on its way over the connection
    microphone,  // the microphone's answer
    publisher,   // the publisher reaching its server, or failing to (the server's state decides)
    teacherList, // the teacher list's answer over an open connection
    othersPause, // a teacher whose stage the host ended pauses their live
    sheetRead,   // the teacher reads the stop's statistics sheet, then it closes the window
};

// The sender's one held command for the room.
struct Held {
    LiveStatus command = LiveStatus::none;
    Tell tell = Tell::nobody;
    quint64 attempt = 0;
    quint64 seq = 0;
    double storedAt = 0;
    quint64 stored = 0; // which store this is: a request carries the store it was sent for
    quint64 record = 0; // the record it is held in: a newer command takes the record over
    bool untilTaken = false; // handed over by a window that went: told until the service answers it
    quint64 window = 0;      // the window that stored it: only that one hears its outcome
    int failures = 0;        // failed answers in a row: each waits longer before the next send
    quint64 waiting = 0;     // the wait before the next send, or the room's read, under way (0: none)
    bool reading = false;    // told until taken: the room is being read (or read again later) before it goes
    int readFailures = 0;    // the sender's reads of the room that failed in a row
};

// A request on the connection, until its answer or its time-out.
struct Request {
    enum Kind { liveCommand, courseRead, roomRead, finishAct } kind = liveCommand;
    quint64 stored = 0;           // command: the store it was sent for
    LiveStatus command = LiveStatus::none;
    Fate fate = Fate::taken;      // command: what becomes of this transmission
    bool knewOthersLive = false;  // command: the window had heard another teacher's live runs when it left
    quint64 window = 0;           // command: the window that stored it
    bool handedOn = false;        // command, as the service sees it: handed on by a window that went
    std::pair<double, quint64> timeout{}; // its time-out's timer, cancelled by the answer
};

// The service's answer to a request.
struct Answer {
    bool success = false;
    bool refusedForGood = false;   // a result code that ends the command (the sender does not retry)
    bool recordRuns = false;       // a read: the record's liveStatus 1
    LiveStatus recordCommand = LiveStatus::none; // a read: the record's liveCommand
    bool ownLiving = false;        // a room read: the teacher list has this teacher living
    bool othersLiving = false;     // a room read: the teacher list has another teacher living
};

inline const char *statusName(LiveStatus status)
{
    switch (status) {
    case LiveStatus::none:
        return "none";
    case LiveStatus::start:
        return "start";
    case LiveStatus::pause:
        return "pause";
    case LiveStatus::stop:
        return "stop";
    }
    return "?";
}

// An event with its payload, as the trace shows it (times since the world's start).
inline QString describe(const Event &event)
{
    const auto t = [](double at) { return at == 0 ? QStringLiteral("0") : QStringLiteral("T+%1").arg(at - kEpochStart, 0, 'f', 2); };
    const auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    const auto st = [](LiveStatus v) { return QLatin1String(statusName(v)); };
    QString p;
    if (const auto *e = std::get_if<TeacherStarts>(&event))
        p = QStringLiteral("now=%1 show=%2").arg(t(e->now), b(e->show));
    else if (const auto *e = std::get_if<StopRequested>(&event))
        p = QStringLiteral("reason=%1 host=%2 ownActStatus=%3").arg(QLatin1String(stopReasonName(e->reason)), b(e->host)).arg(int(e->ownActStatus));
    else if (const auto *e = std::get_if<StopStepDue>(&event))
        p = QStringLiteral("attempt=%1 reason=%2 neverTaken=%3 connectionOpen=%4 now=%5")
                .arg(e->attempt)
                .arg(QLatin1String(stopReasonName(e->reason)), b(e->neverTaken), b(e->connectionOpen), t(e->now));
    else if (const auto *e = std::get_if<PublisherStarted>(&event))
        p = QStringLiteral("now=%1 connectionOpen=%2").arg(t(e->now), b(e->connectionOpen));
    else if (const auto *e = std::get_if<PublisherFailed>(&event))
        p = QStringLiteral("now=%1 host=%2 ownActStatus=%3").arg(t(e->now), b(e->host)).arg(int(e->ownActStatus));
    else if (const auto *e = std::get_if<ReconnectDue>(&event))
        p = QStringLiteral("attempt=%1").arg(e->attempt);
    else if (const auto *e = std::get_if<ConnectionOpened>(&event))
        p = QStringLiteral("live=%1").arg(b(e->live));
    else if (const auto *e = std::get_if<CourseRead>(&event))
        p = QStringLiteral("attempt=%1 found=%2 serviceStatus=%3 connecting=%4 retryCount=%5 now=%6")
                .arg(e->attempt)
                .arg(b(e->found), st(e->serviceStatus), b(e->connecting))
                .arg(e->retryCount)
                .arg(t(e->now));
    else if (const auto *e = std::get_if<StartAnswered>(&event))
        p = QStringLiteral("attempt=%1 success=%2 refused=%3 connecting=%4 now=%5")
                .arg(e->attempt)
                .arg(b(e->success), b(e->refused), b(e->connecting), t(e->now));
    else if (const auto *e = std::get_if<LiveStatusSet>(&event))
        p = QStringLiteral("status=%1 ownCommand=%2 now=%3").arg(st(e->status), b(e->ownCommand), t(e->now));
    else if (const auto *e = std::get_if<RoomCommand>(&event))
        p = QStringLiteral("status=%1 fromService=%2 publishing=%3 host=%4 now=%5")
                .arg(st(e->status), b(e->fromService), b(e->publishing), b(e->host), t(e->now));
    else if (const auto *e = std::get_if<PushLiveDue>(&event))
        p = QStringLiteral("now=%1 publisher=%2").arg(t(e->now)).arg(int(e->publisher));
    else if (const auto *e = std::get_if<CourseOpened>(&event))
        p = QStringLiteral("status=%1 now=%2").arg(st(e->status), t(e->now));
    else if (const auto *e = std::get_if<ResumedStartTaken>(&event))
        p = QStringLiteral("attempt=%1 now=%2").arg(e->attempt).arg(t(e->now));
    else if (const auto *e = std::get_if<ResumedStartRefused>(&event))
        p = QStringLiteral("attempt=%1 lost=%2").arg(e->attempt).arg(b(e->lost));
    else if (const auto *e = std::get_if<WindowShown>(&event))
        p = QStringLiteral("now=%1 remaining=%2").arg(t(e->now)).arg(e->remaining);
    else if (const auto *e = std::get_if<TeacherListLoaded>(&event))
        p = QStringLiteral("publisher=%1 remaining=%2 now=%3 ownLiving=%4 host=%5 othersLiving=%6")
                .arg(int(e->publisher))
                .arg(e->remaining)
                .arg(t(e->now), b(e->ownLiving), b(e->host), b(e->othersLiving));
    else if (const auto *e = std::get_if<PauseClockTick>(&event))
        p = QStringLiteral("now=%1 host=%2").arg(t(e->now), b(e->host));
    else if (const auto *e = std::get_if<StageMessage>(&event))
        p = QStringLiteral("act=%1 toMe=%2 fromLeader=%3 ownActStatus=%4 host=%5 now=%6")
                .arg(int(e->act))
                .arg(b(e->toMe), b(e->fromLeader))
                .arg(int(e->ownActStatus))
                .arg(b(e->host), t(e->now));
    else if (const auto *e = std::get_if<MenuChosen>(&event))
        p = QStringLiteral("item=%1 host=%2 ownActStatus=%3 othersLiving=%4").arg(int(e->item)).arg(b(e->host)).arg(int(e->ownActStatus)).arg(b(e->othersLiving));
    else if (const auto *e = std::get_if<PanelAction>(&event))
        p = QStringLiteral("act=%1 ownActStatus=%2 othersLiving=%3").arg(int(e->act)).arg(int(e->ownActStatus)).arg(b(e->othersLiving));
    else if (const auto *e = std::get_if<CommandUnanswered>(&event))
        p = QStringLiteral("seq=%1 command=%2 refused=%3").arg(e->seq).arg(st(e->command), b(e->refused));
    else if (const auto *e = std::get_if<RoomRead>(&event))
        p = QStringLiteral("found=%1 status=%2 listRead=%3 ownLiving=%4 othersLiving=%5 host=%6 now=%7")
                .arg(b(e->found), st(e->status), b(e->listRead), b(e->ownLiving), b(e->othersLiving), b(e->host), t(e->now));
    else if (const auto *e = std::get_if<ResendAsked>(&event))
        p = QStringLiteral("command=%1").arg(st(e->command));
    return QStringLiteral("%1{%2}").arg(QLatin1String(eventName(kindOf(event))), p);
}

struct Failure {
    QString kind;   // the invariant: failures of one kind count as one
    QString detail;
};

class LiveSessionWorld
{
public:
    explicit LiveSessionWorld(bool trace)
        : m_trace(trace)
    {
    }
    virtual ~LiveSessionWorld() = default;

    // ---- the service
    LiveStatus room = LiveStatus::none;
    Owner owner = Owner::nobody;
    // Whom the service's teacher list has living: a start taken makes its teacher living, a pause
    // or stop taken ends everybody's stage, and so does the finish act for the teacher it names.
    Owner living = Owner::nobody;
    quint64 roomGen = 0;      // counts the room's changes
    quint64 heardGen = ~0ull; // the change of another teacher's start the window has heard of
    bool invited = false;     // the service's teacher list has this co-teacher invited
    QStringList received;     // the commands that reached the service, in order ("stop(refused)" for a refusal)
    QStringList overOthers;   // pauses or stops the service took over another teacher's running live
    // ---- the connection
    Link link = Link::open;
    quint64 epoch = 0; // counts the closes: what was on the old connection never arrives
    double upDue = 0;
    double downDue = 0;
    // ---- the sender
    std::optional<Held> held;
    quint64 stores = 0;
    std::map<quint64, Request> requests;
    quint64 lastRequest = 0;
    // ---- the publisher and its server
    Publisher publisher = Publisher::stop;
    quint64 publishGen = 0;
    Server server = Server::up;
    bool microphoneOk = true;
    // ---- the window
    State state;
    Config config;
    bool host = true;
    ActStatus own = ActStatus::none;
    bool heardOthersLiving = false; // the window's teacher list has another teacher living
    QList<MenuItem> menu;
    bool alertShown = false;
    bool stopWhenAlerted = false; // the teacher asked to close: the close guard's alert is answered with its stop
    bool offeredBack = false;     // the resume card offers this teacher's live back
    bool removed = false;
    bool closeWanted = false;     // the close waits for the service: it is asked again once it no longer does
    quint64 closeBounds = 0;      // the close bounds armed: only the last one's timer counts
    std::optional<double> closeAskedAt;
    std::optional<LiveStatus> handedOn; // what the window handed to the sender as it went
    bool countdown = false;
    bool pauseTicking = false;
    std::deque<double> roomReads;
    std::deque<double> words; // when the teacher said something in the window
    // The teacher's last say about the live was for it (a start, 继续直播), not a pause or stop.
    bool wantsLive = false;
    // ---- time
    double now = kEpochStart;
    // ---- what the world saw of the window (its outputs, never its core's state)
    quint64 windowGen = 0;        // counts the windows opened: a gone window's callbacks act no more
    bool stopGiven = false;       // the teacher gave a stop in this window
    std::optional<double> pauseShownSince; // the window shows the live paused since
    quint64 ownCommandsStored = 0; // pauses and stops this window handed to the sender
    // A pause or stop the teacher chose over their own running live that the window published:
    // the stores counted when it was chosen.
    std::optional<quint64> chosenOverOwnLive;
    bool stopRefused = false;     // the service refused this window's stop, and took none since
    int sheetsToCome = 0;         // stops asked for whose steps (and sheet, if any) are still to come
    int sheetsToComeAtRefusal = 0; // of those, the ones asked for before the refusal (their steps still to come)
    bool sheetShown = false;      // the statistics sheet of a stop was shown since the last start
    quint64 sheetGen = 0;         // the sheet shown last: a sheet taken away closes nothing
    bool sheetOpen = false;       // the teacher is reading the statistics sheet
    bool roomReadsUnanswered = false; // the service takes the room's reads and never answers them
    std::optional<LiveStatus> handedOnOwed; // handed on at a close, and not taken by the service yet
    bool handedOnReached = false; // a command handed on by a window that went reached the service while this one is open
    bool handedOnRefused = false; // the service refused a command handed on by a window that went
    bool windowCommanded = false; // the window open now gave the service a start, pause or stop
    // What the window shows, as its view takes it after every event, and its cards.
    LiveStatus shown = LiveStatus::none;
    LiveStatus shownWhenGone = LiveStatus::none; // what the window showed as it went
    bool pauseCard = false;       // the pause card (with its clock) is on the window
    // A stop this window handed to the sender (or took back from it at its opening) that the
    // sender has not told it was taken.
    bool stopAwaited = false;
    // The service refused a pause or stop of this window's and the teacher has said nothing since:
    // nothing may put them back on air.
    bool refusedOffAir = false;
    // The window heard this teacher's live as theirs: a list or read had them living, or the
    // service took a start of the window's.
    bool heardOwnLive = false;
    // Every word of the teacher's goes through `teacherSays`: the world then judges that every
    // command the service receives has its cause, and that no refusal puts the teacher back on air.
    bool judgesCauses = false;
    // The things since the world was last at rest that may each ask the service for one command
    // (a word of the teacher's, an outage or its end, an opening, a lost outcome, another's word),
    // less the commands the service received since.
    int causes = 0;
    quint64 lastServedStore = 0;
    bool outage = false;          // the publisher was lost: its coming back ends the outage
    std::set<quint64> outagePauses; // the asks of the pauses told during an outage (its publisher lost)
    // The room changed by another teacher's or the service's doing since the window went.
    bool changedSinceGone = false;
    // The teacher's last word was the close guard's 停止直播, and the service refused it: the
    // window goes leaving the live as the service kept it.
    bool guardStopAsked = false;
    bool guardStopRefused = false;

    std::optional<Failure> failure;

    const QStringList &trail() const { return m_trail; }

    template <typename Text>
    void note(Text &&text)
    {
        if (m_trace)
            m_trail << QStringLiteral("%1s  ").arg(now - kEpochStart, 8, 'f', 2) + text();
    }
    void fail(const QString &kind, const QString &detail)
    {
        if (!failure)
            failure = Failure{kind, detail};
    }
    // Something that may ask the service for a command happened: the next command has its cause.
    void cause() { ++causes; }
    // The teacher says something in the window (a press, a menu item, the close, the alert).
    void teacherSays()
    {
        words.push_back(now);
        refusedOffAir = false;
        cause();
    }

    // ---- timers: `work` ones keep the world from rest; the pause clock does not
    using TimerKey = std::pair<double, quint64>;
    TimerKey after(double seconds, bool work, std::function<void()> fire)
    {
        const TimerKey key{now + seconds, ++m_timerSeq};
        m_timers.emplace(key, Timer{work, m_current.value_or(windowGen), std::move(fire)});
        return key;
    }
    void cancel(const TimerKey &key) { m_timers.erase(key); }
    void feedLater(int ms, const Event &event)
    {
        after(ms / 1000.0, true, [this, event] { feed(event); });
    }
    bool workPending() const
    {
        return std::any_of(m_timers.cbegin(), m_timers.cend(), [](const auto &t) { return t.second.work; });
    }
    std::optional<double> nextDue() const
    {
        if (m_timers.empty())
            return std::nullopt;
        return m_timers.begin()->first.first;
    }
    void fireNext()
    {
        auto it = m_timers.begin();
        now = std::max(now, it->first.first);
        const auto fire = std::move(it->second.fire);
        const quint64 window = it->second.window;
        m_timers.erase(it);
        // What a timer of a window that went does no longer reaches the window open now.
        m_current = window;
        fire();
        m_current.reset();
    }
    // Runs `f` as the world's own doing, which the window open now hears (the connection, a push).
    template <typename F>
    void asCurrent(F &&f)
    {
        const auto saved = m_current;
        m_current = windowGen;
        f();
        m_current = saved;
    }
    // The code running now belongs to the window open now (or to the world).
    bool currentWindow() const { return !m_current || *m_current == windowGen; }

    // At rest: nothing of the window's is under way and the connection is open.
    bool atRest() const { return !held && link == Link::open && !workPending(); }

    // ---- the window's glue, as the live window has it
    void feed(const Event &untimed)
    {
        if ((removed && !std::holds_alternative<Teardown>(untimed)) || !currentWindow())
            return;
        // The window stamps every event with its clock as it arrives.
        const Event event = at(untimed, now);
        if (m_feeding) {
            m_fedMeanwhile.push_back(event);
            return;
        }
        m_feeding = true;
        apply(event);
        while (!m_fedMeanwhile.empty() && !failure) {
            const Event next = m_fedMeanwhile.front();
            m_fedMeanwhile.pop_front();
            apply(next);
        }
        m_fedMeanwhile.clear();
        m_feeding = false;
        // The close's bound runs only while the close waits; a close that waited is asked again
        // once it no longer does.
        const bool closeWaits = !removed && closeAnswer(state, closeFacts()) == CloseAnswer::wait;
        if (closeWanted && !closeWaits) {
            closeWanted = false;
            after(0, true, [this] {
                note([] { return QStringLiteral("the window asks its close again"); });
                tryClose();
            });
        }
    }
    void stopLive(StopReason reason)
    {
        const StopRequest request = stopRequest(reason);
        ++m_stopsAsked;
        if (teachersOwnStop(reason))
            ++m_teachersStops;
        if (reason == StopReason::pauseAllowanceUsedUp)
            cause(); // the pause's hour is over
        if (request.sendStopCmd && !request.isPause) {
            stopGiven = true;
            stopRefused = false; // a new stop, with its own outcome to come
        }
        if (request.stopShowGain || request.sendStopCmd)
            ++sheetsToCome;
        // A pause the window counts may last an hour; one that came with the window open may
        // have less left (the window was told 1800 s at most), never less than that.
        if (reason == StopReason::pauseAllowanceUsedUp && (!pauseShownSince || now - *pauseShownSince < 1800 - 2 * kPauseClockTick))
            fail(QStringLiteral("the pause allowance runs out early"),
                 QStringLiteral("the live ends for its pause allowance %1 s after the window showed it paused")
                     .arg(pauseShownSince ? now - *pauseShownSince : 0.0, 0, 'f', 1));
        if (stopRequest(reason).quit)
            askClose(); // the stop closes the window: the close is asked now
        if (reason == StopReason::windowClosedByHost || reason == StopReason::windowClosedOnStage)
            closeAsked();
        feed(StopRequested{.reason = reason, .ownListed = true, .host = host, .ownActStatus = own});
    }
    void pressButton();
    // The teacher presses the live button.
    void teacherPresses()
    {
        teacherSays();
        m_teacherPresses = true;
        pressButton();
        m_teacherPresses = false;
    }
    // The course's live window opens on the room as the service holds it, and loads the teacher
    // list as it opens; the sender and the connection are the process's, shared with any window
    // that went before.
    void openWindow()
    {
        ++windowGen;
        removed = false;
        state = State{};
        own = ActStatus::none;
        heardOthersLiving = false;
        heardGen = ~0ull;
        menu.clear();
        alertShown = stopWhenAlerted = offeredBack = false;
        closeWanted = false;
        closeAskedAt.reset();
        handedOn.reset();
        countdown = pauseTicking = false;
        roomReads.clear();
        words.clear();
        wantsLive = false;
        stopGiven = stopRefused = sheetShown = sheetOpen = handedOnReached = handedOnRefused = false;
        windowCommanded = false;
        shown = shownWhenGone = LiveStatus::none;
        pauseCard = stopAwaited = refusedOffAir = heardOwnLive = outage = changedSinceGone = false;
        guardStopAsked = guardStopRefused = false;
        outagePauses.clear();
        cause(); // an opening may find the teacher's live running with nothing publishing it
        sheetsToCome = sheetsToComeAtRefusal = 0;
        pauseShownSince.reset();
        chosenOverOwnLive.reset();
        asCurrent([&] {
            // The window hears what the shared sender still tells for the room.
            const LiveStatus stillOwed = held && held->untilTaken ? held->command : LiveStatus::none;
            stopAwaited = stillOwed == LiveStatus::stop;
            feed(CourseOpened{.status = room, .now = now, .stillOwed = stillOwed});
            feed(WindowShown{.now = now, .remaining = 1800});
            refreshTeachers(false, LiveStatus::none);
        });
    }
    // The teacher's choice from the live button's menu (offered or not: the core judges).
    void choose(MenuItem item)
    {
        teacherSays();
        if (item == MenuItem::stop)
            stopGiven = true;
        handedOnOwed.reset(); // the teacher's new word
        // Chosen at rest over this teacher's running live that the window publishes: the
        // command must reach the sender.
        if ((item == MenuItem::pause || item == MenuItem::stop) && atRest() && room == LiveStatus::start && owner == Owner::me
            && publisher == Publisher::start)
            chosenOverOwnLive = ownCommandsStored;
        if (item == MenuItem::continous)
            wantsLive = true;
        const quint64 stopsBefore = m_stopsAsked;

        if (item == MenuItem::continous) {
            closeAskedAt.reset(); // the teacher's new word: a close asked before is given up
        }
        feed(MenuChosen{.item = item, .host = host, .ownListed = true, .ownActStatus = own, .othersLiving = heardOthersLiving});
        // A pause or stop the window took up is the teacher's say against the live (one chosen
        // from a menu made for an earlier phase is ignored).
        if (m_stopsAsked != stopsBefore)
            wantsLive = false;
    }
    void tryClose();
    CloseFacts closeFacts() const;
    // The teacher answers the close guard's alert: "停止直播" (`stop`) or "取消".
    void answerAlert(bool stop)
    {
        teacherSays();
        alertShown = false;
        if (!stop) {
            note([] { return QStringLiteral("alert: 取消"); });
            return;
        }
        note([] { return QStringLiteral("alert: 停止直播"); });
        wantsLive = false;
        guardStopAsked = true;
        askClose();
        stopLive(host ? StopReason::windowClosedByHost : StopReason::windowClosedOnStage);
    }
    void askClose()
    {
        if (!closeAskedAt) {
            closeAskedAt = now;
            const double asked = now;
            after(kCloseBound + 0.001, true, [this, asked] {
                if (!removed && currentWindow() && closeAskedAt == asked)
                    fail(QStringLiteral("a close waits past its bound"),
                         QStringLiteral("the close asked at %1s is not done 10 s later").arg(asked - kEpochStart, 0, 'f', 2));
            });
        }
    }
    // The window tells the session that the teacher asked it to close (the close itself, or the
    // close guard's stop), once: the session keeps the close and its bound. The bound's timer
    // tells the session it ran out, and a close that still waits is answered then.
    void closeAsked()
    {
        if (state.close.asked)
            return;
        feed(CloseAsked{.boundSeconds = kCloseWait});
        const quint64 bound = ++closeBounds;
        after(kCloseWait, true, [this, bound] {
            if (removed || !currentWindow() || bound != closeBounds || !state.close.asked)
                return;
            feed(CloseBoundDue{});
            if (!std::exchange(closeWanted, false))
                return;
            note([] { return QStringLiteral("the close's bound ran out: the close is answered now"); });
            tryClose();
        });
    }
    void microphone(bool show, StopReason refused);
    void countdownTick()
    {
        if (!countdown || removed || !currentWindow())
            return;
        feed(CountdownTick{.now = now, .publisher = publisher});
        after(kCountdownTick, true, [this] { countdownTick(); });
    }
    void pauseClockTick()
    {
        if (!currentWindow())
            return;
        if (!state.pauseEndsAt || removed) {
            pauseTicking = false;
            return;
        }
        feed(PauseClockTick{.now = now, .host = host});
        after(kPauseClockTick, false, [this] { pauseClockTick(); });
    }
    void endOtherStages();
    void publish();
    void stopPublisher()
    {
        const bool reported = publisher != Publisher::stop;
        publisher = Publisher::stop;
        ++publishGen;
        if (reported && !removed)
            feed(PublisherStopped{});
    }
    void publisherLost()
    {
        if (publisher != Publisher::start)
            return;
        publisher = Publisher::failed;
        ++publishGen;
        outage = true;
        cause();
        note([] { return QStringLiteral("the publisher is dropped"); });
        feed(PublisherFailed{.now = now, .ownListed = true, .host = host, .ownActStatus = own});
    }
    void refreshTeachers(bool abnormal, LiveStatus pending);
    void teacherListCame();
    void teacherListDecision();
    void readRoom();
    // The window tells the service this teacher's stage is finished (Teachercontrol act 4).
    void sendFinishAct()
    {
        note([] { return QStringLiteral("the window sends the finish act of its own stage"); });
        request(Request{.kind = Request::finishAct}, [](const Answer &) {}, [] {});
    }
    void readCourse(quint64 attempt, int retryCount);
    // ---- the sender
    void store(LiveStatus command, Tell tell, quint64 seq = 0, bool untilTaken = false);
    void withdraw();
    void transmit();
    void transmitNow();
    void readThenTell();
    void sendersRead(bool found, const Answer &a);
    void commandAnswered(quint64 stored, const Answer &answer);
    void commandTimedOut(quint64 stored);
    void finish(Outcome outcome)
    {
        const Held h = *held;
        held.reset();
        tell(h, outcome);
    }
    void tell(const Held &h, Outcome outcome);
    void tellWindow(const Held &h, Outcome outcome);
    // ---- the connection
    void request(Request r, std::function<void(const Answer &)> answered, std::function<void()> timedOut);
    void push(Event event, const QString &what, std::function<void()> heard = {});
    void drop(const char *how)
    {
        link = Link::closed;
        ++epoch;
        cause();
        note([&] { return QStringLiteral("the connection %1").arg(QLatin1String(how)); });
        // Every request out on the connection fails at its close, not at its time-out.
        for (auto &entry : requests) {
            const auto timer = m_timers.find(entry.second.timeout);
            if (timer == m_timers.end())
                continue;
            Timer fire = std::move(timer->second);
            m_timers.erase(timer);
            entry.second.timeout = {now, ++m_timerSeq};
            m_timers.emplace(entry.second.timeout, std::move(fire));
        }
        if (!removed)
            asCurrent([&] { feed(ConnectionClosed{}); });
    }
    void reopen();
    // ---- the service
    Answer serve(const Request &r);
    void setRoom(LiveStatus status, Owner by)
    {
        room = status;
        owner = by;
        ++roomGen;
    }
    bool othersLiveRuns() const { return room == LiveStatus::start && owner == Owner::other; }
    // The window heard of the live that runs now as another teacher's: their start's push, or a
    // teacher list that came while it ran.
    bool windowKnowsOthersLive() const { return othersLiveRuns() && heardGen == roomGen; }
    // Another teacher (or the service) commands the room; `heard`: its push reaches the window.
    void othersCommand(LiveStatus status, bool fromService, bool heard = true);

protected:
    // How long `which` takes this time.
    virtual double delay(Delay which) = 0;
    // What becomes of the transmission of `command` about to leave the sender.
    virtual Fate commandFate(LiveStatus) { return Fate::taken; }
    // What the service makes of command request `r` that reached it (its rules still apply).
    virtual Fate serviceFate(const Request &r) { return r.fate; }

private:
    struct Timer {
        bool work = true;
        quint64 window = 0; // the window open when it was armed
        std::function<void()> fire;
    };
    void apply(const Event &event);
    void carry(const Effect &effect);
    void send(Fate fate);

    bool m_trace;
    QStringList m_trail;
    std::map<std::pair<double, quint64>, Timer> m_timers;
    quint64 m_timerSeq = 0;
    bool m_feeding = false;
    bool m_teacherPresses = false;
    quint64 m_stopsAsked = 0;
    quint64 m_teachersStops = 0; // pauses and stops the teacher chose
    quint64 m_startsBegun = 0;   // starts the window began (their countdown)
    quint64 m_waits = 0;
    std::optional<quint64> m_current; // the window the timer firing now was armed in
    std::deque<Event> m_fedMeanwhile;
};

// ---- the window

inline void LiveSessionWorld::apply(const Event &event)
{
    if (state.phase == Phase::closed)
        return;
    const Phase before = state.phase;
    const Result r = step(state, event, config);
    state = r.state;
    // (A countdown's tick that only shows its text says nothing worth reading.)
    const bool quietTick = std::holds_alternative<CountdownTick>(event) && r.effects.size() == 1
                           && r.effects.front().kind == EffectKind::countdownText;
    if (!quietTick) {
        note([&] {
            QStringList names;
            for (const Effect &e : r.effects)
                names << QLatin1String(effectName(e.kind));
            return QStringLiteral("    core [%1] %2 -> %3 {%4}")
                .arg(QLatin1String(phaseName(before)), describe(event),
                     QLatin1String(phaseName(state.phase)), names.join(QLatin1Char(' ')));
        });
    }
    for (const Effect &effect : r.effects) {
        if (removed && !std::holds_alternative<Teardown>(event))
            break; // an effect closed the window: the rest has nothing left to act on
        carry(effect);
    }
    if (std::holds_alternative<Teardown>(event)) {
        shownWhenGone = shown;
        stopPublisher();
        countdown = false;
        alertShown = false;
        menu.clear();
        closeWanted = false;
    }
    // What the window shows: its view takes the room's live from the session after every event,
    // as the live window's does.
    shown = liveStatus(state);
    // What the window shows: since when it shows the live paused.
    if (shown != LiveStatus::pause)
        pauseShownSince.reset();
    else if (!pauseShownSince)
        pauseShownSince = now;
    // The pause clock ticks while a pause counts.
    if (state.pauseEndsAt && !pauseTicking && !removed) {
        pauseTicking = true;
        after(kPauseClockTick, false, [this] { pauseClockTick(); });
    }
}

inline void LiveSessionWorld::carry(const Effect &effect)
{
    switch (effect.kind) {
    case EffectKind::scheduleStopStep: {
        StopStepDue due{.attempt = effect.attempt, .reason = effect.reason, .neverTaken = effect.neverTaken};
        after(kStopDelay, true, [this, due]() mutable {
            due.connectionOpen = link != Link::closed;
            due.now = now;
            feed(due);
        });
        break;
    }
    case EffectKind::runStopSteps:
        countdown = false;
        break;
    case EffectKind::sendPause:
        // A pause told while the publisher is lost and not back is the outage's (told at once, or
        // once the connection came back), whatever the teacher chose from a menu meanwhile.
        if (outage)
            outagePauses.insert(effect.seq);
        store(LiveStatus::pause, Tell::ownCommand, effect.seq);
        break;
    case EffectKind::sendStop:
        store(LiveStatus::stop, Tell::ownCommand, effect.seq);
        break;
    case EffectKind::readRoom:
        readRoom();
        break;
    case EffectKind::scheduleRoomRead:
        feedLater(effect.delayMs, RoomReadDue{});
        break;
    case EffectKind::failStart:
        if (publisher != Publisher::start)
            cause(); // the publisher did not reach its server in time: the start's failure path
        countdown = false;
        stopLive(StopReason::startFailed);
        break;
    case EffectKind::sendStartCommand:
        store(LiveStatus::start, Tell::startOfStart);
        break;
    case EffectKind::stopPublisher:
        stopPublisher();
        break;
    case EffectKind::showPause:
        pauseCard = true;
        break;
    case EffectKind::hidePause:
        pauseCard = false;
        break;
    case EffectKind::scheduleRetry: {
        const quint64 attempt = effect.attempt;
        const int retryCount = effect.retryCount;
        after(effect.delayMs / 1000.0, true, [this, attempt, retryCount] {
            feed(RetryDue{.attempt = attempt, .connecting = startUnderWay(state.phase), .retryCount = retryCount});
        });
        break;
    }
    case EffectKind::readCourse:
        readCourse(state.attempt, effect.retryCount);
        break;
    case EffectKind::markLiving:
    case EffectKind::resume:
        own = ActStatus::living;
        break;
    case EffectKind::publishForStart:
    case EffectKind::publish:
        publish();
        break;
    case EffectKind::scheduleReconnect:
        feedLater(effect.delayMs, ReconnectDue{.attempt = effect.attempt});
        break;
    case EffectKind::sendStart:
        store(LiveStatus::start, Tell::resumedStart);
        break;
    case EffectKind::withdrawCommand:
        withdraw();
        break;
    case EffectKind::startCountdown:
        ++m_startsBegun;
        if (!countdown) {
            countdown = true;
            after(kCountdownTick, true, [this] { countdownTick(); });
        }
        break;
    case EffectKind::stopCountdown:
        countdown = false;
        break;
    case EffectKind::pushLiveSoon:
        after(0, true, [this] { feed(PushLiveDue{.now = now, .publisher = publisher}); });
        break;
    case EffectKind::tryPushLive:
        feed(PushLiveDue{.now = now, .publisher = publisher});
        break;
    case EffectKind::goLive:
        if (publisher != Publisher::start)
            fail(QStringLiteral("live without a publisher that publishes"), QStringLiteral("goLive while the publisher does not publish"));
        break;
    case EffectKind::afterPause:
        switch (effect.next) {
        case AfterPause::stopAndClose:
            stopLive(StopReason::afterOthersPause);
            break;
        case AfterPause::startOwn:
            own = ActStatus::invite;
            pressButton();
            break;
        case AfterPause::reloadAsAbnormal:
        case AfterPause::serverPaused:
        case AfterPause::nothing:
            break;
        }
        break;
    case EffectKind::stopLive:
        stopLive(effect.reason);
        break;
    case EffectKind::setActStatus:
        if (effect.who == Teacher::own)
            own = effect.actStatus;
        break;
    case EffectKind::stageAct:
        if (effect.act == InviteAct::finish && effect.who == Teacher::own)
            sendFinishAct();
        break;
    case EffectKind::askMicrophone:
        microphone(effect.show, effect.reason);
        break;
    case EffectKind::pressButton:
        pressButton();
        break;
    case EffectKind::finishStop: {
        // A stop held until whose live runs is known is shown unconfirmed, not as done.
        // A stop that closes the window waits for it within the close's bound.
        if (effect.withheld) {
            if (stopRequest(effect.reason).quit) {
                closeWanted = true;
                askClose();
                closeAsked();
            }
            break;
        }
        // A stop that ended nothing of this teacher's shows no sheet and keeps the window, unless
        // the teacher was closing it.
        if (effect.nothingStopped) {
            if (effect.reason == StopReason::windowClosedByHost || effect.reason == StopReason::windowClosedOnStage) {
                tryClose();
            } else {
                closeAskedAt.reset();
            }
            break;
        }
        const StopRequest request = stopRequest(effect.reason);
        if (request.stopShowGain || request.sendStopCmd)
            sheetsToCome = std::max(0, sheetsToCome - 1);
        if (request.stopShowGain) {
            // (A stop asked for before the refusal whose steps come after it is a stop of its own.)
            if (stopRefused && sheetsToComeAtRefusal == 0)
                fail(QStringLiteral("a refused stop is shown as finished"),
                     QStringLiteral("the statistics sheet shows after the service refused the stop"));
            sheetsToComeAtRefusal = std::max(0, sheetsToComeAtRefusal - 1);
            sheetShown = true;
        }
        if (!request.quit)
            break;
        // With the statistics sheet the window closes once the teacher has read it: the close
        // is asked, and bounded, from then.
        const double reading = request.stopShowGain ? delay(Delay::sheetRead) : 0;
        if (reading > 0) {
            closeAskedAt.reset();
            const quint64 sheet = ++sheetGen;
            sheetOpen = true;
            after(reading, true, [this, sheet] {
                if (sheet != sheetGen)
                    return; // the sheet was taken away
                sheetOpen = false;
                askClose();
                tryClose();
            });
        } else {
            askClose();
            tryClose();
        }
        break;
    }
    case EffectKind::refreshTeachers:
        refreshTeachers(effect.abnormal, effect.command);
        break;
    case EffectKind::tellRefused:
        // A refused stop's sheet goes, and a close that waited for the command is over: the
        // window stays.
        if (effect.command == LiveStatus::stop) {
            sheetShown = sheetOpen = false;
            ++sheetGen;
        }
        closeWanted = false;
        closeAskedAt.reset();
        // The close guard's stop refused: the window goes with the live as the service kept it.
        if (state.close.guardRefused)
            after(0, true, [this] {
                if (!removed)
                    tryClose();
            });
        break;
    case EffectKind::handOn:
        // What the service has not confirmed is told on by the sender until it answers.
        handedOn = effect.command;
        handedOnOwed = handedOn;
        store(*handedOn, Tell::nobody, 0, true);
        note([] { return QStringLiteral("the window hands its unconfirmed command to the sender"); });
        break;
    case EffectKind::endOtherStages:
        endOtherStages();
        break;
    default:
        break;
    }
}

// The host ends the stages of the other teachers its list has on the stage: the one whose live
// runs pauses a moment later.
inline void LiveSessionWorld::endOtherStages()
{
    if (!heardOthersLiving)
        return;
    heardOthersLiving = false;
    if (!othersLiveRuns())
        return;
    const quint64 gen = roomGen;
    after(delay(Delay::othersPause), true, [this, gen] {
        if (roomGen == gen && othersLiveRuns()) {
            note([] { return QStringLiteral("the teacher on the stage pauses, as told"); });
            othersCommand(LiveStatus::pause, false);
        }
    });
}

// The live button: a start asks for the microphone first; a live under way opens the menu,
// whose items are made for the button as it is now.
inline void LiveSessionWorld::pressButton()
{
    if (removed)
        return;
    ButtonFacts facts;
    facts.hasOwnEntry = true;
    facts.controlStatus = controlStatus(state);
    facts.liveStatus = liveStatus(state);
    facts.ownActStatus = own;
    facts.host = host;
    facts.stopOwed = stopStaysAStop(state);
    facts.offAirAfterRefusal = offAirAfterRefusal(state) && !state.canForceStart;
    switch (buttonDecision(facts)) {
    case ButtonDecision::start:
        note([] { return QStringLiteral("button: start"); });
        if (m_teacherPresses)
            wantsLive = true;
        closeAskedAt.reset(); // the teacher's new word: a close asked before is given up
        if (host)
            endOtherStages();
        microphone(true, StopReason::microphoneRefused);
        break;
    case ButtonDecision::openMenu:
        menu.clear();
        if (facts.controlStatus == ControlStatus::connected)
            menu << MenuItem::pause;
        else if (facts.controlStatus == ControlStatus::pause) {
            menu << MenuItem::continous;
            // The service refused the pause or stop and kept the live: the pause is offered again.
            if (offAirAfterRefusal(state))
                menu << MenuItem::pause;
        }
        if (!menu.isEmpty())
            menu << MenuItem::stop;
        note([&] { return QStringLiteral("button: a menu of %1 items").arg(menu.size()); });
        break;
    default:
        note([] { return QStringLiteral("button: nothing to do"); });
        break;
    }
}

// The close guard, as the window has it: what the service is owed is waited for, then the
// teacher's rules decide; a refusal is an alert, which the teacher answers.
inline CloseFacts LiveSessionWorld::closeFacts() const
{
    CloseFacts facts;
    facts.publisherActive = publisher == Publisher::connect || publisher == Publisher::start;
    facts.connecting = startUnderWay(state.phase);
    facts.host = host;
    facts.hasOwnEntry = true;
    facts.ownIsHostEntry = host;
    facts.ownActStatus = own;
    facts.paused = liveStatus(state) == LiveStatus::pause;
    return facts;
}

inline void LiveSessionWorld::tryClose()
{
    if (removed)
        return;
    switch (closeAnswer(state, closeFacts())) {
    case CloseAnswer::wait:
        note([] { return QStringLiteral("the close waits for the service"); });
        closeWanted = true;
        askClose();
        closeAsked();
        return;
    case CloseAnswer::close:
    case CloseAnswer::declineInviteAndClose:
        note([] { return QStringLiteral("the window closes"); });
        // Only a stop the service has not confirmed may take the sheet away before its 确定.
        if (sheetOpen && !stopAwaited)
            fail(QStringLiteral("the sheet is taken away"),
                 QStringLiteral("the window closes under the statistics sheet, nothing left to confirm"));
        sheetOpen = false;
        removed = true;
        feed(Teardown{});
        return;
    case CloseAnswer::alertAsHost:
    case CloseAnswer::alertOnStage:
        note([] { return QStringLiteral("the close guard's alert: 正在直播中，无法关闭窗口"); });
        alertShown = true;
        closeAskedAt.reset();
        // The close is answered: the teacher decides in the alert, and no bound closes it later.
        closeWanted = false;
        feed(CloseSettled{});
        if (stopWhenAlerted) {
            stopWhenAlerted = false;
            answerAlert(true);
        }
        return;
    }
}

inline void LiveSessionWorld::microphone(bool show, StopReason refused)
{
    // The teacher grants the microphone for a start they asked for: their say for the live again.
    // A pause or stop they chose while it was asked for is their later word: the window drops the
    // answer, and nothing starts.
    const bool teachers = wantsLive;
    const quint64 stopsBefore = m_teachersStops;
    after(delay(Delay::microphone), true, [this, show, refused, teachers, stopsBefore] {
        if (removed)
            return;
        if (m_teachersStops != stopsBefore) {
            note([] { return QStringLiteral("the microphone answers after a pause or stop: nothing starts"); });
            return;
        }
        if (!microphoneOk) {
            note([] { return QStringLiteral("the microphone is refused"); });
            cause(); // the microphone's refusal ends the start
            stopLive(refused);
            return;
        }
        note([] { return QStringLiteral("the microphone is granted"); });
        // A start of the teacher's gives up a close asked before (as the window's start does).
        closeAskedAt.reset();
        sheetShown = false;
        stopRefused = false;
        chosenOverOwnLive.reset(); // a pause or stop chosen before is given up for this start
        handedOnOwed.reset(); // the teacher's new word
        const quint64 startsBefore = m_startsBegun;
        // (A start the window does not begin, over a stop still owed, changes nothing of what
        // the teacher last asked.)
        const bool wanted = wantsLive, offAir = refusedOffAir, guardAsked = guardStopAsked;
        if (teachers) {
            wantsLive = true;
            refusedOffAir = guardStopAsked = false;
        }
        feed(TeacherStarts{.now = now, .show = show});
        if (teachers && m_startsBegun == startsBefore) {
            wantsLive = wanted;
            refusedOffAir = offAir;
            guardStopAsked = guardAsked;
        }
    });
}

inline void LiveSessionWorld::publish()
{
    if (refusedOffAir && judgesCauses)
        fail(QStringLiteral("a refusal puts the teacher back on air"),
             QStringLiteral("the window publishes after the service refused its pause or stop, the teacher silent since"));
    if (windowKnowsOthersLive())
        fail(QStringLiteral("published over another teacher's live"),
             QStringLiteral("the window publishes while another teacher's live runs, which it has heard of"));
    publisher = Publisher::connect;
    const quint64 gen = ++publishGen;
    after(delay(Delay::publisher), true, [this, gen] {
        if (removed || gen != publishGen || publisher != Publisher::connect)
            return;
        if (server == Server::up) {
            publisher = Publisher::start;
            if (outage) {
                outage = false;
                cause(); // the outage ends
            }
            note([] { return QStringLiteral("the publisher publishes"); });
            feed(PublisherStarted{.now = now, .connectionOpen = link != Link::closed});
        } else {
            publisher = Publisher::failed;
            outage = true;
            cause();
            note([] { return QStringLiteral("the publisher fails to reach its server"); });
            feed(PublisherFailed{.now = now, .ownListed = true, .host = host, .ownActStatus = own});
        }
    });
}

// The teacher list is walked again; with `abnormal` the own stage ends (a co-teacher living
// tells the host and sends the pause or stop still unconfirmed again, with no one to tell).
// Once loaded, the window decides from the list what the stage asks of it.
inline void LiveSessionWorld::refreshTeachers(bool abnormal, LiveStatus pending)
{
    const double wait = link == Link::open ? delay(Delay::teacherList) : link == Link::silent ? kRequestTimeout : 0.05;
    after(wait, true, [this, abnormal, pending] {
        if (removed)
            return;
        const bool loaded = link == Link::open;
        if (loaded)
            teacherListCame();
        if (abnormal && own != ActStatus::none) {
            // Through the window's slot, and only while it is still owed.
            // A co-teacher living tells its own stage's finish, then asks for the pending pause
            // or stop again through the window, whatever the window holds (its core judges).
            if (!host && own == ActStatus::living) {
                sendFinishAct();
                if (pending == LiveStatus::pause || pending == LiveStatus::stop) {
                    note([&] { return QStringLiteral("the list's refresh asks for %1 again").arg(QLatin1String(statusName(pending))); });
                    feed(ResendAsked{.command = pending});
                }
            }
            own = ActStatus::none;
        }
        feed(TeacherListLoaded{.publisher = publisher,
                               .remaining = 1800,
                               .now = now,
                               .ownLiving = own == ActStatus::living,
                               .host = host,
                               .othersLiving = heardOthersLiving,
                               .loaded = loaded});
        after(0, true, [this] { teacherListDecision(); });
    });
}

// The service's teacher list as it is now.
inline void LiveSessionWorld::teacherListCame()
{
    own = room == LiveStatus::start && living == Owner::me ? ActStatus::living : invited ? ActStatus::invite : ActStatus::none;
    heardOthersLiving = room == LiveStatus::start && living == Owner::other;
    if (othersLiveRuns())
        heardGen = roomGen;
    if (own == ActStatus::living)
        heardOwnLive = true;
    note([&] { return QStringLiteral("the teacher list comes (own stage %1)").arg(int(own)); });
}

// What the loaded list asks of the window: a stage of this teacher's that nothing publishes is
// ended and its live offered back; a resume the teacher asked for starts.
inline void LiveSessionWorld::teacherListDecision()
{
    if (removed)
        return;
    const TeacherListFacts facts{.othersOnStage = heardOthersLiving && own != ActStatus::living,
                                 .ownListed = true,
                                 .ownActStatus = own,
                                 .publisherIdle = publisher == Publisher::stop || publisher == Publisher::failed,
                                 .hostInvites = !host};
    const TeacherListResult r = teacherListStep(state, facts);
    state = r.state;
    for (const TeacherListEffect effect : r.effects) {
        switch (effect) {
        case TeacherListEffect::markStageAbnormal:
            refreshTeachers(true, LiveStatus::pause);
            break;
        case TeacherListEffect::resumeCard:
            note([] { return QStringLiteral("the resume card offers the live back"); });
            offeredBack = true;
            break;
        case TeacherListEffect::resume:
            offeredBack = false;
            own = ActStatus::invite;
            pressButton();
            break;
        default:
            break;
        }
    }
}

inline void LiveSessionWorld::readRoom()
{
    roomReads.push_back(now);
    while (!roomReads.empty() && roomReads.front() <= now - 60.0)
        roomReads.pop_front();
    while (!words.empty() && words.front() <= now - 60.0)
        words.pop_front();
    if (int(roomReads.size()) > kReadsPerMinute + kReadsPerWord * int(words.size()))
        fail(QStringLiteral("too many reads of the room"), QStringLiteral("%1 room reads within a minute").arg(roomReads.size()));
    request(
        Request{.kind = Request::roomRead, .fate = roomReadsUnanswered ? Fate::answerLost : Fate::taken},
        [this](const Answer &a) {
            if (removed)
                return;
            note([&] {
                return QStringLiteral("room read: liveStatus %1, liveCommand %2%3")
                    .arg(a.recordRuns ? 1 : 0)
                    .arg(int(a.recordCommand))
                    .arg(a.ownLiving ? QStringLiteral(", own on the stage") : QString());
            });
            // The window reads the record's live status and live command together, and the
            // teacher list with a live that runs.
            const LiveStatus command = a.recordCommand == LiveStatus::pause || a.recordCommand == LiveStatus::stop
                                           ? a.recordCommand
                                           : LiveStatus::none;
            if (a.recordRuns && a.ownLiving)
                heardOwnLive = true;
            RoomRead read{.found = true,
                          .status = a.recordRuns ? LiveStatus::start : command,
                          .now = now,
                          .listRead = a.recordRuns,
                          .ownLiving = a.recordRuns && a.ownLiving,
                          .othersLiving = a.recordRuns && a.othersLiving,
                          .host = host};
            feed(read);
        },
        [this] {
            if (removed)
                return;
            note([] { return QStringLiteral("room read failed"); });
            feed(RoomRead{.found = false, .now = now});
        });
}

inline void LiveSessionWorld::readCourse(quint64 attempt, int retryCount)
{
    auto deliver = [this, attempt, retryCount](bool found, bool runs) {
        if (removed)
            return;
        note([&] { return found ? QStringLiteral("course read: liveStatus %1").arg(runs ? 1 : 0) : QStringLiteral("course read failed"); });
        feed(CourseRead{.attempt = attempt,
                        .found = found,
                        .serviceStatus = runs ? LiveStatus::start : LiveStatus::none,
                        .connecting = startUnderWay(state.phase),
                        .forceStart = state.canForceStart,
                        .retryCount = retryCount,
                        .now = now});
    };
    request(Request{.kind = Request::courseRead}, [deliver](const Answer &a) { deliver(true, a.recordRuns); },
            [deliver] { deliver(false, false); });
}

// ---- the sender, as ZebCourseLiveStatusObject has it

inline void LiveSessionWorld::store(LiveStatus command, Tell tell, quint64 seq, bool untilTaken)
{
    if (command == LiveStatus::start && refusedOffAir && tell != Tell::nobody && judgesCauses)
        fail(QStringLiteral("a refusal puts the teacher back on air"),
             QStringLiteral("the window sends a start after the service refused its pause or stop, the teacher silent since"));
    if (tell == Tell::ownCommand && command == LiveStatus::stop)
        stopAwaited = true;
    if (tell == Tell::ownCommand)
        ++ownCommandsStored;
    if (tell != Tell::nobody)
        windowCommanded = true;
    if (tell == Tell::ownCommand && command == LiveStatus::stop) {
        sheetShown = false;  // a new stop: its own sheet is to come
        stopRefused = false; // and its own outcome
    }
    if (held && untilTaken && held->command == command) {
        // The same command handed over to be told until taken: the one held is that command.
        held->untilTaken = true;
        return;
    }
    Held fresh{command, tell, state.attempt, seq, now, ++stores, stores};
    fresh.window = windowGen;
    fresh.untilTaken = untilTaken;
    if (held) {
        fresh.record = held->record;
        fresh.waiting = held->waiting;
        fresh.reading = held->reading;
        // The request under way delivers the newer command when it ends; the older one is told
        // at once that it was replaced. Nothing is under way while a handed-on command waits for
        // its read: a window's command goes now.
        const Held earlier = *held;
        held = fresh;
        this->tell(earlier, Outcome::replaced);
        if (held && held->stored == fresh.stored && !untilTaken && held->reading) {
            held->reading = false;
            held->waiting = 0;
            transmit();
        }
        return;
    }
    held = fresh;
    transmit();
}

inline void LiveSessionWorld::withdraw()
{
    if (!held)
        return;
    const Held earlier = *held;
    held.reset();
    // A command handed on that the course's next window takes back is that window's to deliver.
    if (earlier.untilTaken && earlier.window != windowGen)
        handedOnOwed.reset();
    note([&] { return QStringLiteral("the sender withdraws %1").arg(QLatin1String(statusName(earlier.command))); });
    tell(earlier, Outcome::replaced);
}

// Sends the held command once, when the connection looks open; one handed on by a window that
// went goes only after a read of the room.
inline void LiveSessionWorld::transmit()
{
    if (!held || link == Link::closed)
        return;
    if (held->untilTaken) {
        readThenTell();
        return;
    }
    transmitNow();
}

// The sender reads the room (its record and, where a live runs or pauses, its teacher list)
// before it tells a command handed on: whose live runs there is the service's word.
inline void LiveSessionWorld::readThenTell()
{
    if (held->reading)
        return;
    held->reading = true;
    const quint64 wait = ++m_waits;
    held->waiting = wait;
    const quint64 record = held->record;
    note([] { return QStringLiteral("the sender reads the room before telling"); });
    auto current = [this, record, wait] { return held && held->record == record && held->waiting == wait; };
    request(
        Request{.kind = Request::roomRead},
        [this, current](const Answer &a) {
            if (!current())
                return;
            held->reading = false;
            held->waiting = 0;
            sendersRead(true, a);
        },
        [this, current] {
            if (!current())
                return;
            held->reading = false;
            held->waiting = 0;
            sendersRead(false, Answer{});
        });
}

inline void LiveSessionWorld::sendersRead(bool found, const Answer &a)
{
    if (!held->untilTaken) {
        transmit(); // a window's command took its place meanwhile
        return;
    }
    if (!found) {
        // Read again later, after each failure longer; nothing is told meanwhile.
        const double wait = senderBackoff(++held->readFailures);
        const quint64 id = ++m_waits;
        held->waiting = id;
        held->reading = true;
        const quint64 record = held->record;
        after(wait, true, [this, record, id] {
            if (!held || held->record != record || held->waiting != id)
                return;
            held->reading = false;
            held->waiting = 0;
            transmit();
        });
        return;
    }
    held->readFailures = 0;
    const bool runs = a.recordRuns;
    const bool paused = !runs && a.recordCommand == LiveStatus::pause;
    if (!runs && !paused) {
        note([] { return QStringLiteral("the sender finds the live over: nothing is sent"); });
        finish(Outcome::taken);
        return;
    }
    if (a.othersLiving && !a.ownLiving) {
        note([] { return QStringLiteral("the sender finds another teacher's live: nothing is sent"); });
        if (handedOnOwed == held->command)
            handedOnOwed.reset();
        finish(Outcome::replaced);
        return;
    }
    if (paused && held->command == LiveStatus::pause) {
        note([] { return QStringLiteral("the sender finds the live paused: nothing is sent"); });
        finish(Outcome::taken);
        return;
    }
    transmitNow();
}

inline void LiveSessionWorld::transmitNow()
{
    if (!held || link == Link::closed)
        return;
    const Fate fate = commandFate(held->command);
    if (fate != Fate::late) {
        send(fate);
        return;
    }
    // Held a while before it goes: what the record holds by then goes, as a request under way
    // delivers it.
    note([&] { return QStringLiteral("the sender holds %1 a while").arg(QLatin1String(statusName(held->command))); });
    const quint64 record = held->record;
    after(kLate, true, [this, record] {
        if (held && held->record == record && link != Link::closed)
            send(Fate::taken);
    });
}

inline void LiveSessionWorld::send(Fate fate)
{
    const quint64 stored = held->stored;
    const quint64 record = held->record;
    Request r{.kind = Request::liveCommand,
              .stored = stored,
              .command = held->command,
              .fate = fate,
              .knewOthersLive = windowKnowsOthersLive(),
              .window = held->window};
    note([&] {
        return QStringLiteral("the sender sends %1%2").arg(QLatin1String(statusName(r.command)),
                                                           held->seq ? QStringLiteral(" (ask %1)").arg(held->seq) : QString());
    });
    // A request of a command that ended since (a later one went out on a request of its own)
    // speaks for none of the room's later commands.
    request(
        r,
        [this, record, stored](const Answer &a) {
            if (held && held->record == record)
                commandAnswered(stored, a);
        },
        [this, record, stored] {
            if (held && held->record == record)
                commandTimedOut(stored);
        });
}

inline void LiveSessionWorld::commandAnswered(quint64 stored, const Answer &a)
{
    if (!held)
        return;
    if (held->stored != stored) {
        transmit(); // a newer command was stored meanwhile: it goes out now
        return;
    }
    if (a.success) {
        finish(Outcome::taken);
        return;
    }
    if (a.refusedForGood) {
        finish(Outcome::refused);
        return;
    }
    if (held->untilTaken || now - held->storedAt < kCommandWindow) {
        // The re-send delivers whatever the record holds by then; each failure in a row waits
        // longer.
        const quint64 record = held->record;
        const quint64 wait = ++m_waits;
        held->waiting = wait;
        after(senderBackoff(++held->failures), true, [this, record, wait] {
            if (held && held->record == record && held->waiting == wait) {
                held->waiting = 0;
                transmit();
            }
        });
        return;
    }
    finish(Outcome::unknown);
}

inline void LiveSessionWorld::commandTimedOut(quint64 stored)
{
    if (!held)
        return;
    if (held->stored != stored || held->untilTaken || now - held->storedAt < kCommandWindow) {
        transmit();
        return;
    }
    finish(Outcome::unknown);
}

// The window hears what became of command `h`.
inline void LiveSessionWorld::tell(const Held &h, Outcome outcome)
{
    note([&] {
        static const char *const names[] = {"taken", "refused", "replaced", "unknown"};
        return QStringLiteral("the sender tells %1: %2").arg(QLatin1String(statusName(h.command)), QLatin1String(names[int(outcome)]));
    });
    // A command handed on is delivered once the service answered it (it may have been on its
    // way before the window handed it on).
    if (h.untilTaken && handedOnOwed == h.command && (outcome == Outcome::taken || outcome == Outcome::refused))
        handedOnOwed.reset();
    // (A command refused once its window went has nobody left to act on the refusal.)
    if (h.untilTaken && outcome == Outcome::refused)
        handedOnRefused = true;
    // The window that stored the command hears its outcome, and only while it is open.
    if (removed || h.window != windowGen)
        return;
    // A lost outcome may be told again; a start not taken may pause through the failure path.
    if (outcome == Outcome::unknown || (h.command == LiveStatus::start && outcome != Outcome::taken && outcome != Outcome::replaced))
        cause();
    if (h.command == LiveStatus::start && outcome == Outcome::taken && h.tell != Tell::nobody)
        heardOwnLive = true;
    if (h.tell == Tell::ownCommand && h.command == LiveStatus::stop && outcome == Outcome::taken)
        stopAwaited = false;
    // (A start the teacher asked for since their last pause or stop is theirs to keep; an
    // outage's own pause refused leaves the outage publishing again, as it would.)
    const bool outagesOwn = h.command == LiveStatus::pause && outagePauses.count(h.seq);
    if (h.tell == Tell::ownCommand && outcome == Outcome::refused && !wantsLive && !outagesOwn)
        refusedOffAir = true;
    if (h.tell == Tell::ownCommand && outcome == Outcome::refused && guardStopAsked)
        guardStopRefused = true;
    if (h.tell == Tell::ownCommand && h.command == LiveStatus::stop && outcome == Outcome::taken)
        sheetShown = false;
    const bool stopRefusedNow = h.tell == Tell::ownCommand && h.command == LiveStatus::stop && outcome == Outcome::refused;
    if (stopRefusedNow) {
        stopRefused = true;
        sheetsToComeAtRefusal = sheetsToCome;
    }
    asCurrent([&] { tellWindow(h, outcome); });
    // Once the window heard the refusal, no sheet is left saying the live was stopped.
    // (A stop asked for since, whose steps are still to come, may still be taken: its sheet stands.)
    if (stopRefusedNow && sheetShown && !removed && sheetsToCome == 0)
        fail(QStringLiteral("a refused stop is shown as finished"),
             QStringLiteral("the statistics sheet is still shown after the service refused the stop"));
}

inline void LiveSessionWorld::tellWindow(const Held &h, Outcome outcome)
{
    const bool taken = outcome == Outcome::taken;
    const bool replaced = outcome == Outcome::replaced;
    switch (h.tell) {
    case Tell::ownCommand:
        if (h.command == LiveStatus::pause && !replaced)
            feed(PauseAnswered{});
        if (taken)
            feed(LiveStatusSet{.status = h.command, .now = now, .ownCommand = true});
        else
            feed(CommandUnanswered{.seq = h.seq, .command = h.command, .refused = outcome == Outcome::refused});
        break;
    case Tell::startOfStart:
        if (!replaced)
            feed(StartAnswered{.attempt = h.attempt,
                               .success = taken,
                               .connecting = startUnderWay(state.phase),
                               .now = now,
                               .refused = outcome == Outcome::refused});
        break;
    case Tell::resumedStart:
        if (taken)
            feed(ResumedStartTaken{.attempt = h.attempt, .now = now});
        else if (!replaced)
            feed(ResumedStartRefused{.attempt = h.attempt, .now = now, .lost = outcome == Outcome::unknown});
        break;
    case Tell::nobody:
        break;
    }
}

// ---- the connection: requests, answers and pushes in order, lost with the connection

inline void LiveSessionWorld::request(Request r, std::function<void(const Answer &)> answered, std::function<void()> timedOut)
{
    const quint64 id = ++lastRequest;
    requests[id] = r;
    auto timeOut = [this, id, timedOut] {
        if (requests.erase(id))
            timedOut();
    };
    // A closed connection ends the request by its time-out at once.
    requests[id].timeout = after(link == Link::closed ? 0 : kRequestTimeout, true, timeOut);
    if (link == Link::closed)
        return;
    if (link != Link::open)
        return; // a silent connection swallows it
    const quint64 at = epoch;
    upDue = std::max(upDue, now + delay(Delay::leg));
    after(upDue - now, true, [this, id, at, answered] {
        if (link != Link::open || epoch != at || !requests.count(id))
            return; // lost on the way
        if (requests[id].fate == Fate::requestLost) {
            note([] { return QStringLiteral("the request is lost on its way"); });
            return;
        }
        const Answer a = serve(requests[id]);
        if (requests[id].fate == Fate::answerLost) {
            note([] { return QStringLiteral("the answer is lost on its way"); });
            return;
        }
        downDue = std::max(downDue, now + delay(Delay::leg));
        after(downDue - now, true, [this, id, at, a, answered] {
            auto it = requests.find(id);
            if (link != Link::open || epoch != at || it == requests.end())
                return; // the answer is lost, or comes after the time-out
            cancel(it->second.timeout);
            requests.erase(it);
            answered(a);
        });
    });
}

// Another teacher's or the service's message to the window: heard only over an open connection.
inline void LiveSessionWorld::push(Event event, const QString &what, std::function<void()> heard)
{
    if (link != Link::open) {
        note([&] { return QStringLiteral("  (the push of %1 is lost: the connection is down)").arg(what); });
        return;
    }
    const quint64 at = epoch;
    downDue = std::max(downDue, now + delay(Delay::leg));
    after(downDue - now, true, [this, event, what, at, heard]() mutable {
        if (link != Link::open || epoch != at) {
            note([&] { return QStringLiteral("  (the push of %1 is lost with the connection)").arg(what); });
            return;
        }
        note([&] { return QStringLiteral("the window hears %1").arg(what); });
        if (!removed)
            cause(); // another's word the window follows
        if (heard)
            asCurrent(heard);
        if (auto *c = std::get_if<RoomCommand>(&event)) {
            c->now = now;
            c->publishing = publisher == Publisher::start;
        } else if (auto *m = std::get_if<StageMessage>(&event)) {
            m->ownActStatus = own;
            m->now = now;
        }
        asCurrent([&] { feed(event); });
    });
}

inline void LiveSessionWorld::reopen()
{
    if (link != Link::closed)
        return;
    link = Link::open;
    upDue = downDue = now;
    cause();
    note([] { return QStringLiteral("the connection reopens"); });
    // The sender sends its held pause or stop again and drops a start from before.
    if (held) {
        if (held->command == LiveStatus::start) {
            finish(Outcome::unknown);
        } else {
            // A read or a wait from before the outage is not waited for.
            held->reading = false;
            held->waiting = 0;
            transmit();
        }
    }
    if (removed)
        return;
    // The window tells its core, which reads the room and the teacher list again (the list asks
    // for an unconfirmed pause or stop again after an abnormal stop, through the core: it tells
    // it once it read the room).
    asCurrent([&] { feed(ConnectionOpened{.live = liveStatus(state) == LiveStatus::start}); });
}

// ---- the service: a start over another teacher's running live is refused; a co-teacher may
// pause or stop only a live of their own; a pause needs a live to pause.

inline Answer LiveSessionWorld::serve(const Request &r)
{
    Answer a;
    switch (r.kind) {
    case Request::courseRead:
    case Request::roomRead:
        a.success = true;
        a.recordRuns = room == LiveStatus::start;
        a.recordCommand = room;
        a.ownLiving = room == LiveStatus::start && living == Owner::me;
        a.othersLiving = room == LiveStatus::start && living == Owner::other;
        return a;
    case Request::finishAct:
        // The finish act ends the named teacher's stage in the service's list, whatever the live.
        note([] { return QStringLiteral("the service ends this teacher's stage (finish act)"); });
        if (living == Owner::me)
            living = Owner::nobody;
        invited = false;
        a.success = true;
        return a;
    case Request::liveCommand:
        break;
    }
    // A command the window handed on as it went (the window is gone, or another one is open now).
    Request seen = r;
    seen.handedOn = handedOnOwed == r.command && (removed || r.window != windowGen);
    const Fate fate = serviceFate(seen);
    const QLatin1String name(statusName(r.command));
    // Every command the service receives answers something that may ask for one; a command told
    // again on its own request (the sender's re-send) is the same command.
    if (r.stored != lastServedStore) {
        lastServedStore = r.stored;
        if (--causes < 0 && judgesCauses)
            fail(QStringLiteral("commands repeat without a cause"),
                 QStringLiteral("the service receives %1 after another command, with no word of the teacher's, outage, opening, "
                                "lost outcome or other's word between them")
                     .arg(name));
    }
    const bool refuse = r.command == LiveStatus::start
                            ? othersLiveRuns()
                            : (!host && owner != Owner::me && room != LiveStatus::none) // not theirs
                                  || (r.command == LiveStatus::pause && room != LiveStatus::start && room != LiveStatus::pause);
    // A command handed on reached the service: it was delivered, whatever the service makes of it.
    if (seen.handedOn && fate != Fate::failed) {
        handedOnOwed.reset();
        handedOnReached = !removed;
    }
    // Nothing of the window's goes over another teacher's live it has heard of, taken or not.
    if (r.command != LiveStatus::start && othersLiveRuns() && r.knewOthersLive)
        fail(QStringLiteral("a pause or stop goes over another teacher's live"),
             QStringLiteral("the service receives %1 over another teacher's running live the window had heard of when it was sent").arg(name));
    if (refuse || fate == Fate::refused) {
        note([&] { return QStringLiteral("the service refuses %1").arg(name); });
        received << QStringLiteral("%1(refused)").arg(name);
        a.refusedForGood = true;
        return a;
    }
    if (fate == Fate::failed) {
        note([&] { return QStringLiteral("the service fails %1 without a code").arg(name); });
        received << QStringLiteral("%1(failed)").arg(name);
        return a;
    }
    if (r.command != LiveStatus::start && othersLiveRuns())
        overOthers << name;
    // A start makes the live this teacher's; a pause or stop leaves it whose it was. The list has
    // the starting teacher living, and nobody once a pause or stop is taken.
    setRoom(r.command, r.command == LiveStatus::start ? Owner::me : owner);
    living = r.command == LiveStatus::start ? Owner::me : Owner::nobody;
    if (r.command == LiveStatus::start)
        invited = false;
    if (r.command == LiveStatus::stop)
        stopRefused = false;
    if (handedOnOwed == r.command)
        handedOnOwed.reset();
    note([&] { return QStringLiteral("the service takes %1").arg(name); });
    received << name;
    a.success = true;
    return a;
}

inline void LiveSessionWorld::othersCommand(LiveStatus status, bool fromService, bool heard)
{
    if (removed)
        changedSinceGone = true;
    setRoom(status, fromService ? owner : Owner::other);
    living = status == LiveStatus::start ? Owner::other : Owner::nobody;
    RoomCommand c{.status = status, .fromService = fromService, .host = host, .senderListed = !fromService};
    const quint64 gen = roomGen;
    const QString what = QStringLiteral("%1 %2").arg(fromService ? QStringLiteral("the service's") : QStringLiteral("another teacher's"),
                                                     QLatin1String(statusName(status)));
    note([&] { return what + QStringLiteral(" of the room"); });
    if (!heard) {
        note([&] { return QStringLiteral("  (the push of %1 never comes)").arg(what); });
        return;
    }
    push(c, what, [this, status, fromService, gen] {
        // A window that went has left the room: the process hears nothing of it any more.
        if (fromService || removed)
            return;
        heardOthersLiving = status == LiveStatus::start;
        if (status == LiveStatus::start)
            heardGen = gen;
    });
}

} // namespace LiveSessionWorldKit
