// The live session's core against a model of the world it talks to, as hard as the real one:
// the service's room and its record (a read says only whether a live runs, plus the room's last
// command), the live status sender with its one held command, its 10 s window, its re-sends and
// its resend on reopening, one connection that carries requests, answers and pushes in order and
// that drops, or goes silent until the heartbeat notices, losing whatever was on it; a service
// that refuses a start over another teacher's live and, now and then, a pause or a stop; other
// teachers and the service commanding the room; a teacher who is the host or a co-teacher; a
// publisher whose server goes away. The model carries the core's effects out as the live window
// does and feeds back what follows, on one clock of its own.
//
// Every expectation is taken from the modelled world and from what the window shows, never from
// the core's own idea of the room. Checked at rest (nothing held by the sender, no request, no
// timer of the window's under way, the connection open):
//   - the window shows what the service's room holds;
//   - nothing is published while the room is not this teacher's running live;
//   - no "未直播" is shown over a live that runs;
// and whenever it happens:
//   - the service never takes a pause or stop over another teacher's running live that the window
//     had heard of when the request left;
//   - a close the teacher asked for is done within 10 s of the session's clock;
//   - the room is read at most a bounded number of times in any minute.
//
// ORVALIS_MODEL_STEPS sets the number of steps (CI sets its budget through ORVALIS_MODEL_CI_STEPS;
// forty thousand otherwise), ORVALIS_MODEL_SEED the first seed. Each kind of failure is reported
// once, for the first seed that shows it: that seed is run again with fewer of the teacher's and
// the others' actions, and the shortest run that still fails the same way is printed.

#include "Live/Session/LiveSessionCore.h"
#include "Live/Session/ZebCourseLiveStatus.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

namespace {

using namespace LiveSessionCore;
using Outcome = CourseLiveStatusOutcome::Kind;

// The real durations the world runs on (seconds).
constexpr double kCommandWindow = 10.0;  // the sender re-sends a command for this long after it was stored
constexpr double kResendDelay = 0.5;     // the sender's wait before re-sending a failed command
constexpr double kRequestTimeout = 10.0; // a request without an answer ends by its time-out
constexpr double kStopDelay = 0.8;       // a stop's first step to its later ones
constexpr double kCountdownTick = 0.25;
constexpr double kPauseClockTick = 20.0; // coarser than the window's, which only shows it
constexpr double kCloseWait = 10.0;      // the close waits at most this long for the service
// A close asked for is done within this: the stop's own steps (0.8 s), then the wait.
constexpr double kCloseBound = kCloseWait + 1.0;
// Reads of the room in any minute: a read that fails backs off doubling to 30 s, which is about
// six in a minute; a few more for the reconnections and unknown outcomes that start a read.
constexpr int kReadsPerMinute = 10;

enum class Owner { nobody, me, other };
enum class Server { up, down, hangs };
// The connection as the world has it. A silent one looks open to the window: requests leave and
// are never answered, pushes never come, until the heartbeat notices and the connection closes.
enum class Link { open, silent, closed };

// Whom the sender tells a command's outcome: the window's pause or stop, its start, the start of
// an outage that came back, or nobody (the teacher list's resend after an abnormal stop).
enum class Tell { ownCommand, startOfStart, resumedStart, nobody };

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
};

// A request on the connection, until its answer or its time-out.
struct Request {
    enum Kind { liveCommand, courseRead, roomRead } kind = liveCommand;
    quint64 stored = 0;           // command: the store it was sent for
    LiveStatus command = LiveStatus::none;
    bool knewOthersLive = false;  // command: the window had heard another teacher's live runs when it left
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

const char *statusName(LiveStatus status)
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

const char *ownerName(Owner owner)
{
    return owner == Owner::me ? "this teacher's" : owner == Owner::other ? "another teacher's" : "nobody's";
}

struct Failure {
    QString kind;   // the invariant: failures of one kind count as one
    QString detail;
};

class World
{
public:
    World(unsigned seed, bool trace)
        : m_random(seed)
        , m_trace(trace)
    {
    }

    // ---- the service
    LiveStatus room = LiveStatus::none;
    Owner owner = Owner::nobody;
    quint64 roomGen = 0;      // counts the room's changes
    quint64 heardGen = ~0ull; // the change of another teacher's start the window has heard of
    bool invited = false;     // the service's teacher list has this co-teacher invited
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
    bool removed = false;
    bool closeWanted = false;
    bool closeBoundPassed = false; // the close waited its bound: it waits no more
    std::optional<double> closeWaitAt; // when the close's wait began (a new start gives it up)
    std::optional<double> closeAskedAt;
    bool countdown = false;
    bool pauseTicking = false;
    std::deque<double> roomReads;
    // ---- time
    double now = 1000;

    std::optional<Failure> failure;

    std::mt19937 &random() { return m_random; }
    int roll(int n) { return int(m_random() % unsigned(n)); }
    double between(double low, double high) { return low + (high - low) * double(m_random() % 10000) / 10000.0; }
    const QStringList &trail() const { return m_trail; }

    template <typename Text>
    void note(Text &&text)
    {
        if (m_trace)
            m_trail << QStringLiteral("%1s  ").arg(now - 1000, 8, 'f', 2) + text();
    }
    void fail(const QString &kind, const QString &detail)
    {
        if (!failure)
            failure = Failure{kind, detail};
    }

    // ---- timers: `work` ones keep the world from rest; the pause clock does not
    using TimerKey = std::pair<double, quint64>;
    TimerKey after(double seconds, bool work, std::function<void()> fire)
    {
        const TimerKey key{now + seconds, ++m_timerSeq};
        m_timers.emplace(key, Timer{work, std::move(fire)});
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
        m_timers.erase(it);
        fire();
    }

    // At rest: nothing of the window's is under way and the connection is open.
    bool atRest() const { return !held && link == Link::open && !workPending(); }

    // ---- the window's glue, as the live window has it
    void feed(const Event &event);
    void carry(const Effect &effect);
    void stopLive(StopReason reason)
    {
        if (stopRequest(reason).quit)
            askClose(); // the stop closes the window: the close is asked now
        if (reason == StopReason::windowClosedByHost || reason == StopReason::windowClosedOnStage)
            armCloseWait();
        feed(StopRequested{.reason = reason, .ownListed = true, .host = host, .ownActStatus = own});
    }
    void pressButton();
    void chooseFromMenu();
    void tryClose();
    void askClose()
    {
        if (!closeAskedAt) {
            closeAskedAt = now;
            const double asked = now;
            after(kCloseBound + 0.001, true, [this, asked] {
                if (!removed && closeAskedAt == asked)
                    fail(QStringLiteral("a close waits past its bound"),
                         QStringLiteral("the close asked at %1s is not done 10 s later").arg(asked - 1000, 0, 'f', 2));
            });
        }
    }
    // The window waits at most this long for the service once the teacher asked it to close
    // (the close itself, or the close guard's stop), then goes whatever the service said.
    void armCloseWait()
    {
        if (closeWaitAt)
            return;
        const double armed = now;
        closeWaitAt = armed;
        after(kCloseWait, true, [this, armed] {
            if (removed || closeWaitAt != armed)
                return;
            note([] { return QStringLiteral("the close's wait ran out: the window closes all the same"); });
            closeBoundPassed = true;
            closeWanted = false;
            tryClose();
        });
    }
    void microphone(bool show, StopReason refused);
    void countdownTick()
    {
        if (!countdown || removed)
            return;
        feed(CountdownTick{.now = now, .publisher = publisher});
        after(kCountdownTick, true, [this] { countdownTick(); });
    }
    void pauseClockTick()
    {
        if (!state.pauseEndsAt || removed) {
            pauseTicking = false;
            return;
        }
        feed(PauseClockTick{.now = now, .host = host});
        after(kPauseClockTick, false, [this] { pauseClockTick(); });
    }
    // The other teachers' stages end: the living one's client pauses the live a moment later.
    void endOtherStages();
    void publish();
    void stopPublisher();
    void refreshTeachers(bool abnormal, LiveStatus pending);
    void teacherListCame();
    void readRoom(int retryCount);
    void readCourse(quint64 attempt, int retryCount);
    // ---- the sender
    void store(LiveStatus command, Tell tell, quint64 seq = 0);
    void withdraw();
    void transmit();
    void commandAnswered(quint64 stored, const Answer &answer);
    void commandTimedOut(quint64 stored);
    void finish(Outcome outcome);
    void tell(const Held &h, Outcome outcome);
    // ---- the connection
    void request(Request r, std::function<void(const Answer &)> answered, std::function<void()> timedOut);
    void push(Event event, const QString &what, std::function<void()> heard = {});
    void drop(const char *how);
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
    void othersCommand(LiveStatus status, bool fromService);

    void checkAtRest();

private:
    struct Timer {
        bool work = true;
        std::function<void()> fire;
    };
    void apply(const Event &event);
    void afterFeed();

    std::mt19937 m_random;
    bool m_trace;
    QStringList m_trail;
    std::map<std::pair<double, quint64>, Timer> m_timers;
    quint64 m_timerSeq = 0;
    bool m_feeding = false;
    std::deque<Event> m_fedMeanwhile;
};

// ---- the window

void World::feed(const Event &event)
{
    if (removed && !std::holds_alternative<Teardown>(event))
        return;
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
    afterFeed();
}

void World::apply(const Event &event)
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
                .arg(QLatin1String(phaseName(before)), QLatin1String(eventName(kindOf(event))),
                     QLatin1String(phaseName(state.phase)), names.join(QLatin1Char(' ')));
        });
    }
    for (const Effect &effect : r.effects) {
        if (removed && !std::holds_alternative<Teardown>(event))
            break; // an effect closed the window: the rest has nothing left to act on
        carry(effect);
    }
    if (std::holds_alternative<Teardown>(event)) {
        // What the service has not confirmed is told on by the sender until it answers.
        if (const std::optional<LiveStatus> owed = owedAfterClose(state)) {
            if (!held || held->command != *owed)
                store(*owed, Tell::nobody, 0);
            if (held)
                held->untilTaken = true;
            note([] { return QStringLiteral("the window hands its unconfirmed command to the sender"); });
        }
        stopPublisher();
        countdown = false;
        alertShown = false;
        menu.clear();
        closeWanted = false;
    }
    // The pause clock ticks while a pause counts.
    if (state.pauseEndsAt && !pauseTicking && !removed) {
        pauseTicking = true;
        after(kPauseClockTick, false, [this] { pauseClockTick(); });
    }
}

// A close that waited for the service is asked again once the window owes it nothing.
void World::afterFeed()
{
    if (closeWanted && !removed && !owesTheService(state)) {
        closeWanted = false;
        after(0, true, [this] {
            note([] { return QStringLiteral("the window asks its close again"); });
            tryClose();
        });
    }
}

void World::carry(const Effect &effect)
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
        stopPublisher();
        countdown = false;
        break;
    case EffectKind::sendPause:
        store(LiveStatus::pause, Tell::ownCommand, effect.seq);
        break;
    case EffectKind::sendStop:
        store(LiveStatus::stop, Tell::ownCommand, effect.seq);
        break;
    case EffectKind::readRoom:
        readRoom(effect.retryCount);
        break;
    case EffectKind::scheduleRoomRead:
        feedLater(effect.delayMs, RoomReadDue{.retryCount = effect.retryCount});
        break;
    case EffectKind::failStart:
        countdown = false;
        stopLive(StopReason::startFailed);
        refreshTeachers(false, LiveStatus::none);
        break;
    case EffectKind::sendStartCommand:
        store(LiveStatus::start, Tell::startOfStart);
        break;
    case EffectKind::stopPublisher:
        stopPublisher();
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
        refreshTeachers(false, LiveStatus::none);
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
            refreshTeachers(true, LiveStatus::none);
            break;
        case AfterPause::serverPaused:
            if (link != Link::closed)
                refreshTeachers(false, LiveStatus::none);
            break;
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
    case EffectKind::askMicrophone:
        microphone(effect.show, effect.reason);
        break;
    case EffectKind::pressButton:
        pressButton();
        break;
    case EffectKind::finishStop:
        if (stopRequest(effect.reason).quit) {
            askClose();
            tryClose();
        }
        break;
    case EffectKind::refreshTeachers:
        refreshTeachers(false, LiveStatus::none);
        break;
    case EffectKind::endOtherStages:
        endOtherStages();
        break;
    default:
        break;
    }
}

void World::endOtherStages()
{
    heardOthersLiving = false;
    if (!othersLiveRuns())
        return;
    const quint64 gen = roomGen;
    after(between(0.3, 2.0), true, [this, gen] {
        if (roomGen == gen && othersLiveRuns()) {
            note([] { return QStringLiteral("the teacher on the stage pauses, as told"); });
            othersCommand(LiveStatus::pause, false);
        }
    });
}

// The live button: a start asks for the microphone first; a live under way opens the menu,
// whose items are made for the button as it is now.
void World::pressButton()
{
    if (removed)
        return;
    ButtonFacts facts;
    facts.hasOwnEntry = true;
    facts.controlStatus = controlStatus(state);
    facts.liveStatus = liveStatus(state);
    facts.ownActStatus = own;
    facts.host = host;
    switch (buttonDecision(facts)) {
    case ButtonDecision::start:
        note([] { return QStringLiteral("button: start"); });
        closeAskedAt.reset(); // the teacher's new word: a close asked before is given up
        closeWaitAt.reset();
        if (host)
            endOtherStages();
        microphone(true, StopReason::microphoneRefused);
        break;
    case ButtonDecision::openMenu:
        menu.clear();
        if (facts.controlStatus == ControlStatus::connected)
            menu << MenuItem::pause;
        else if (facts.controlStatus == ControlStatus::pause)
            menu << MenuItem::continous;
        if (!menu.isEmpty())
            menu << MenuItem::stop;
        note([&] { return QStringLiteral("button: a menu of %1 items").arg(menu.size()); });
        break;
    default:
        note([] { return QStringLiteral("button: nothing to do"); });
        break;
    }
}

void World::chooseFromMenu()
{
    const MenuItem item = menu[roll(int(menu.size()))];
    menu.clear();
    note([&] {
        return QStringLiteral("menu: %1").arg(item == MenuItem::pause ? QStringLiteral("pause") : item == MenuItem::stop ? QStringLiteral("stop") : QStringLiteral("continue"));
    });
    if (item == MenuItem::continous) {
        closeAskedAt.reset(); // the teacher's new word: a close asked before is given up
        closeWaitAt.reset();
    }
    feed(MenuChosen{.item = item, .host = host, .ownListed = true, .ownActStatus = own, .othersLiving = heardOthersLiving});
}

// The close guard, as the window has it: what the service is owed is waited for, then the
// teacher's rules decide; a refusal is an alert, which answers the teacher at once.
void World::tryClose()
{
    if (removed)
        return;
    if (closeBoundPassed) {
        // The teacher asked to leave and the window waited its bound: it goes now.
        note([] { return QStringLiteral("the window closes"); });
        removed = true;
        feed(Teardown{});
        return;
    }
    if (owesTheService(state)) {
        note([] { return QStringLiteral("the close waits for the service"); });
        closeWanted = true;
        askClose();
        armCloseWait();
        return;
    }
    CloseFacts facts;
    facts.publisherActive = publisher == Publisher::connect || publisher == Publisher::start;
    facts.connecting = startUnderWay(state.phase);
    facts.host = host;
    facts.hasOwnEntry = true;
    facts.ownIsHostEntry = host;
    facts.ownActStatus = own;
    facts.paused = liveStatus(state) == LiveStatus::pause;
    switch (closeDecision(facts)) {
    case CloseDecision::close:
    case CloseDecision::declineInviteAndClose:
        note([] { return QStringLiteral("the window closes"); });
        removed = true;
        feed(Teardown{});
        break;
    case CloseDecision::refuseAsHost:
    case CloseDecision::refuseOnStage:
        note([] { return QStringLiteral("the close guard's alert: 正在直播中，无法关闭窗口"); });
        alertShown = true;
        closeAskedAt.reset();
        closeWaitAt.reset();
        break;
    }
}

void World::microphone(bool show, StopReason refused)
{
    after(between(0.1, 1.5), true, [this, show, refused] {
        if (removed)
            return;
        if (!microphoneOk) {
            note([] { return QStringLiteral("the microphone is refused"); });
            stopLive(refused);
            return;
        }
        note([] { return QStringLiteral("the microphone is granted"); });
        // A start of the teacher's gives up a close asked before (as the window's start does).
        closeAskedAt.reset();
        closeWaitAt.reset();
        feed(TeacherStarts{.now = now, .show = show});
    });
}

void World::publish()
{
    publisher = Publisher::connect;
    const quint64 gen = ++publishGen;
    const double wait = server == Server::hangs ? between(5, 20) : between(0.2, 2.0);
    after(wait, true, [this, gen] {
        if (removed || gen != publishGen || publisher != Publisher::connect)
            return;
        if (server == Server::up) {
            publisher = Publisher::start;
            note([] { return QStringLiteral("the publisher publishes"); });
            feed(PublisherStarted{.now = now, .connectionOpen = link != Link::closed});
        } else {
            publisher = Publisher::failed;
            note([] { return QStringLiteral("the publisher fails to reach its server"); });
            feed(PublisherFailed{.now = now, .ownListed = true, .host = host, .ownActStatus = own});
        }
    });
}

void World::stopPublisher()
{
    const bool reported = publisher != Publisher::stop;
    publisher = Publisher::stop;
    ++publishGen;
    if (reported && !removed)
        feed(PublisherStopped{});
}

// The teacher list is walked again; with `abnormal` the own stage ends (a co-teacher living
// tells the host and sends the pause or stop still unconfirmed again, with no one to tell).
void World::refreshTeachers(bool abnormal, LiveStatus pending)
{
    const double wait = link == Link::open ? between(0.1, 1.0) : link == Link::silent ? kRequestTimeout : 0.05;
    after(wait, true, [this, abnormal, pending] {
        if (removed)
            return;
        if (link == Link::open)
            teacherListCame();
        if (abnormal && own != ActStatus::none) {
            // Through the window's slot, and only while it is still owed.
            if (!host && own == ActStatus::living && (pending == LiveStatus::pause || pending == LiveStatus::stop)
                && unconfirmedAsk(state) == pending && state.sender.held == 0) {
                note([&] { return QStringLiteral("the list's refresh asks for %1 again").arg(QLatin1String(statusName(pending))); });
                feed(ResendAsked{.command = pending});
            }
            own = ActStatus::none;
        }
        feed(TeacherListLoaded{.publisher = publisher,
                               .remaining = 1800,
                               .now = now,
                               .ownLiving = own == ActStatus::living,
                               .host = host,
                               .othersLiving = heardOthersLiving});
    });
}

// The service's teacher list as it is now.
void World::teacherListCame()
{
    own = room == LiveStatus::start && owner == Owner::me ? ActStatus::living : invited ? ActStatus::invite : ActStatus::none;
    heardOthersLiving = othersLiveRuns();
    if (othersLiveRuns())
        heardGen = roomGen;
    note([&] { return QStringLiteral("the teacher list comes (own stage %1)").arg(int(own)); });
}

void World::readRoom(int retryCount)
{
    roomReads.push_back(now);
    while (!roomReads.empty() && roomReads.front() <= now - 60.0)
        roomReads.pop_front();
    if (int(roomReads.size()) > kReadsPerMinute)
        fail(QStringLiteral("too many reads of the room"), QStringLiteral("%1 room reads within a minute").arg(roomReads.size()));
    request(
        Request{.kind = Request::roomRead},
        [this, retryCount](const Answer &a) {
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
            RoomRead read{.found = true,
                          .status = a.recordRuns ? LiveStatus::start : command,
                          .retryCount = retryCount,
                          .now = now,
                          .listRead = a.recordRuns,
                          .ownLiving = a.recordRuns && a.ownLiving,
                          .othersLiving = a.recordRuns && a.othersLiving,
                          .host = host};
            feed(read);
        },
        [this, retryCount] {
            if (removed)
                return;
            note([] { return QStringLiteral("room read failed"); });
            feed(RoomRead{.found = false, .retryCount = retryCount, .now = now});
        });
}

void World::readCourse(quint64 attempt, int retryCount)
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

void World::store(LiveStatus command, Tell tell, quint64 seq)
{
    Held fresh{command, tell, state.attempt, seq, now, ++stores, stores};
    if (held) {
        fresh.record = held->record;
        // The request under way delivers the newer command when it ends; the older one is told
        // at once that it was replaced.
        const Held earlier = *held;
        held = fresh;
        this->tell(earlier, Outcome::replaced);
        return;
    }
    held = fresh;
    transmit();
}

void World::withdraw()
{
    if (!held)
        return;
    const Held earlier = *held;
    held.reset();
    note([&] { return QStringLiteral("the sender withdraws %1").arg(QLatin1String(statusName(earlier.command))); });
    tell(earlier, Outcome::replaced);
}

// Sends the held command once, when the connection looks open.
void World::transmit()
{
    if (!held || link == Link::closed)
        return;
    const quint64 stored = held->stored;
    Request r{.kind = Request::liveCommand, .stored = stored, .command = held->command, .knewOthersLive = windowKnowsOthersLive()};
    note([&] { return QStringLiteral("the sender sends %1").arg(QLatin1String(statusName(r.command))); });
    request(
        r, [this, stored](const Answer &a) { commandAnswered(stored, a); }, [this, stored] { commandTimedOut(stored); });
}

void World::commandAnswered(quint64 stored, const Answer &a)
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
        // The re-send delivers whatever the record holds by then.
        const quint64 record = held->record;
        const double delay = now - held->storedAt < kCommandWindow ? kResendDelay : kCommandWindow;
        after(delay, true, [this, record] {
            if (held && held->record == record)
                transmit();
        });
        return;
    }
    finish(Outcome::unknown);
}

void World::commandTimedOut(quint64 stored)
{
    if (!held)
        return;
    if (held->stored != stored || held->untilTaken || now - held->storedAt < kCommandWindow) {
        transmit();
        return;
    }
    finish(Outcome::unknown);
}

void World::finish(Outcome outcome)
{
    const Held h = *held;
    held.reset();
    tell(h, outcome);
}

// The window hears what became of command `h`.
void World::tell(const Held &h, Outcome outcome)
{
    note([&] {
        static const char *const names[] = {"taken", "refused", "replaced", "unknown"};
        return QStringLiteral("the sender tells %1: %2").arg(QLatin1String(statusName(h.command)), QLatin1String(names[int(outcome)]));
    });
    if (removed)
        return;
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
            feed(StartAnswered{.attempt = h.attempt, .success = taken, .connecting = startUnderWay(state.phase), .now = now});
        break;
    case Tell::resumedStart:
        if (taken)
            feed(ResumedStartTaken{.attempt = h.attempt, .now = now});
        else if (!replaced)
            feed(ResumedStartRefused{.attempt = h.attempt});
        break;
    case Tell::nobody:
        break;
    }
}

// ---- the connection: requests, answers and pushes in order, lost with the connection

void World::request(Request r, std::function<void(const Answer &)> answered, std::function<void()> timedOut)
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
    upDue = std::max(upDue, now + between(0.02, 0.6));
    after(upDue - now, true, [this, id, at, answered] {
        if (link != Link::open || epoch != at || !requests.count(id))
            return; // lost on the way
        const Answer a = serve(requests[id]);
        downDue = std::max(downDue, now + between(0.02, 0.6));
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
void World::push(Event event, const QString &what, std::function<void()> heard)
{
    if (link != Link::open) {
        note([&] { return QStringLiteral("  (the push of %1 is lost: the connection is down)").arg(what); });
        return;
    }
    const quint64 at = epoch;
    downDue = std::max(downDue, now + between(0.02, 0.6));
    after(downDue - now, true, [this, event, what, at, heard]() mutable {
        if (link != Link::open || epoch != at) {
            note([&] { return QStringLiteral("  (the push of %1 is lost with the connection)").arg(what); });
            return;
        }
        note([&] { return QStringLiteral("the window hears %1").arg(what); });
        if (heard)
            heard();
        if (auto *c = std::get_if<RoomCommand>(&event)) {
            c->now = now;
            c->publishing = publisher == Publisher::start;
        } else if (auto *m = std::get_if<StageMessage>(&event)) {
            m->ownActStatus = own;
            m->now = now;
        }
        feed(event);
    });
}

void World::drop(const char *how)
{
    link = Link::closed;
    ++epoch;
    note([&] { return QStringLiteral("the connection %1").arg(QLatin1String(how)); });
    if (!removed)
        feed(ConnectionClosed{});
    // The connection manager reconnects on its schedule: at once, 5 s, 15 s, then every 30 s.
    const double waits[] = {0.5, 5, 15, 30};
    after(waits[roll(4)], true, [this] { reopen(); });
}

void World::reopen()
{
    if (link != Link::closed)
        return;
    link = Link::open;
    upDue = downDue = now;
    note([] { return QStringLiteral("the connection reopens"); });
    // The sender sends its held pause or stop again and drops a start from before.
    if (held) {
        if (held->command == LiveStatus::start)
            finish(Outcome::unknown);
        else
            transmit();
    }
    if (removed)
        return;
    // The window refreshes the teacher list (which asks for an unconfirmed pause or stop again
    // after an abnormal stop, through the core: it tells it once it read the room), then tells
    // its core.
    const LiveStatus pending = unconfirmedAsk(state).value_or(LiveStatus::none);
    refreshTeachers(state.abnormal != Abnormal::none, pending);
    feed(ConnectionOpened{.live = liveStatus(state) == LiveStatus::start});
}

// ---- the service

Answer World::serve(const Request &r)
{
    Answer a;
    switch (r.kind) {
    case Request::courseRead:
    case Request::roomRead:
        a.success = true;
        a.recordRuns = room == LiveStatus::start;
        a.recordCommand = room;
        a.ownLiving = room == LiveStatus::start && owner == Owner::me;
        a.othersLiving = room == LiveStatus::start && owner == Owner::other;
        return a;
    case Request::liveCommand:
        break;
    }
    const int fate = roll(10);
    if (r.command == LiveStatus::start) {
        if (othersLiveRuns() || fate == 0) {
            note([] { return QStringLiteral("the service refuses the start"); });
            a.refusedForGood = true;
            return a;
        }
    } else {
        // A co-teacher may not command a live that is not theirs; a pause needs a live to pause;
        // and now and then the service refuses for reasons of its own.
        const bool notTheirs = !host && owner != Owner::me && room != LiveStatus::none;
        const bool nothingToPause = r.command == LiveStatus::pause && room != LiveStatus::start && room != LiveStatus::pause;
        if (notTheirs || nothingToPause || fate == 0) {
            note([&] { return QStringLiteral("the service refuses %1").arg(QLatin1String(statusName(r.command))); });
            a.refusedForGood = true;
            return a;
        }
    }
    if (fate == 1) {
        note([&] { return QStringLiteral("the service fails %1 without a code").arg(QLatin1String(statusName(r.command))); });
        return a;
    }
    if (r.command != LiveStatus::start && othersLiveRuns() && r.knewOthersLive)
        fail(QStringLiteral("a pause or stop goes over another teacher's live"),
             QStringLiteral("the service takes %1 over another teacher's running live the window had heard of when it was sent")
                 .arg(QLatin1String(statusName(r.command))));
    setRoom(r.command, Owner::me);
    if (r.command == LiveStatus::start)
        invited = false;
    note([&] { return QStringLiteral("the service takes %1").arg(QLatin1String(statusName(r.command))); });
    a.success = true;
    return a;
}

void World::othersCommand(LiveStatus status, bool fromService)
{
    setRoom(status, fromService ? owner : Owner::other);
    RoomCommand c{.status = status, .fromService = fromService, .host = host, .senderListed = !fromService};
    const quint64 gen = roomGen;
    const QString what = QStringLiteral("%1 %2").arg(fromService ? QStringLiteral("the service's") : QStringLiteral("another teacher's"),
                                                     QLatin1String(statusName(status)));
    note([&] { return what + QStringLiteral(" of the room"); });
    push(c, what, [this, status, fromService, gen] {
        // A window that went has left the room: the process hears nothing of it any more.
        if (fromService || removed)
            return;
        heardOthersLiving = status == LiveStatus::start;
        if (status == LiveStatus::start)
            heardGen = gen;
    });
}

void World::checkAtRest()
{
    if (removed || failure)
        return;
    const LiveStatus shown = liveStatus(state);
    const bool nothingShown = shown == LiveStatus::none || shown == LiveStatus::stop;
    const bool nothingHeld = room == LiveStatus::none || room == LiveStatus::stop;
    if (room == LiveStatus::start && nothingShown)
        fail(QStringLiteral("未直播 over a running live"),
             QStringLiteral("the window shows %1 while %2 live runs").arg(QLatin1String(statusName(shown)), QLatin1String(ownerName(owner))));
    else if (shown != room && !(nothingShown && nothingHeld))
        fail(QStringLiteral("the window does not match the service"),
             QStringLiteral("the window shows %1 while the service holds %2 (%3)")
                 .arg(QLatin1String(statusName(shown)), QLatin1String(statusName(room)), QLatin1String(ownerName(owner))));
    else if (publisher == Publisher::start && !(room == LiveStatus::start && owner == Owner::me))
        fail(QStringLiteral("published while the room is not this teacher's live"),
             QStringLiteral("the publisher publishes while the service holds %1 (%2)").arg(QLatin1String(statusName(room)), QLatin1String(ownerName(owner))));
}

// ---- one random step

// What the teacher, the others and the network do next, at the next moment something happens;
// `calm`: nothing new, only what lets the world come to rest.
void worldStep(World &w, bool calm, double &nextAction)
{
    if (calm) {
        w.server = Server::up;
        if (w.alertShown) {
            w.alertShown = false;
            w.note([] { return QStringLiteral("alert: 取消"); });
        }
        w.menu.clear();
        if (const auto due = w.nextDue()) {
            w.fireNext();
            return;
        }
        w.now += 1;
        return;
    }
    if (const auto due = w.nextDue(); due && *due <= nextAction) {
        w.fireNext();
        return;
    }
    w.now = std::max(w.now, nextAction);
    // Mostly quick moments, now and then a while, rarely an hour (a pause's allowance runs out).
    const int gap = w.roll(200);
    nextAction = w.now + (gap < 140 ? w.between(0.05, 1.5) : gap < 190 ? w.between(1.5, 15) : gap < 199 ? w.between(15, 90) : w.between(600, 4000));
    for (int tries = 0; tries < 20; ++tries) {
        switch (w.roll(16)) {
        case 0: // the teacher presses the live button
        case 1:
            if (w.removed)
                break;
            w.pressButton();
            return;
        case 2: // the teacher chooses from the open menu
            if (w.menu.isEmpty() || w.removed)
                break;
            w.chooseFromMenu();
            return;
        case 3: // the teacher closes the window
            if (w.removed || w.roll(3) != 0)
                break;
            w.note([] { return QStringLiteral("the teacher closes the window"); });
            w.askClose();
            w.tryClose();
            return;
        case 4: // the teacher answers the close guard's alert
            if (!w.alertShown)
                break;
            w.alertShown = false;
            if (w.roll(2) == 0) {
                w.note([] { return QStringLiteral("alert: 停止直播"); });
                w.askClose();
                w.stopLive(w.host ? StopReason::windowClosedByHost : StopReason::windowClosedOnStage);
            } else {
                w.note([] { return QStringLiteral("alert: 取消"); });
            }
            return;
        case 5: // another teacher, or the service, commands the room
        case 6: {
            const int kind = w.roll(4);
            if (kind == 3) {
                if (w.room != LiveStatus::start)
                    break;
                w.othersCommand(LiveStatus::pause, true);
            } else if (kind == 0) {
                if (w.room == LiveStatus::start)
                    break; // the service refuses another's start over a live that runs
                w.othersCommand(LiveStatus::start, false);
            } else {
                // Another teacher pauses or stops their own live; the host any live.
                const bool theirs = w.owner == Owner::other || !w.host;
                if ((w.room != LiveStatus::start && w.room != LiveStatus::pause) || !theirs)
                    break;
                w.othersCommand(kind == 1 ? LiveStatus::pause : LiveStatus::stop, false);
            }
            return;
        }
        case 7: // the course's host invites this co-teacher, or ends its stage
            if (w.host)
                break;
            if (w.room == LiveStatus::start && w.owner == Owner::me) {
                w.invited = false;
                w.note([] { return QStringLiteral("the host ends this co-teacher's stage"); });
                w.push(StageMessage{.act = InviteAct::finish, .toMe = true, .fromLeader = true, .senderListed = true,
                                    .addresseeListed = true, .ownListed = true, .host = false},
                       QStringLiteral("the host's finish of this stage"));
            } else if (!w.invited && w.room != LiveStatus::start) {
                w.invited = true;
                w.note([] { return QStringLiteral("the host invites this co-teacher"); });
                w.push(StageMessage{.act = InviteAct::invite, .toMe = true, .fromLeader = true, .senderListed = true,
                                    .addresseeListed = true, .ownListed = true, .host = false},
                       QStringLiteral("the host's invitation"));
            } else {
                break;
            }
            return;
        case 8: // the co-teacher leaves the stage in the on-stage panel
            if (w.host || w.removed || w.own != ActStatus::living)
                break;
            w.note([] { return QStringLiteral("panel: this co-teacher finishes its stage"); });
            w.feed(PanelAction{.act = InviteAct::finish, .ownListed = true, .ownActStatus = w.own, .othersLiving = w.heardOthersLiving});
            return;
        case 9: // the publisher's link or server, or the microphone
            if (w.roll(6) == 0) {
                w.microphoneOk = !w.microphoneOk;
                w.note([&] { return QStringLiteral("the microphone is %1").arg(w.microphoneOk ? "back" : "gone"); });
            } else if (w.publisher == Publisher::start && w.roll(2) == 0) {
                w.publisher = Publisher::failed;
                w.note([] { return QStringLiteral("the publisher is dropped"); });
                w.feed(PublisherFailed{.now = w.now, .ownListed = true, .host = w.host, .ownActStatus = w.own});
            } else {
                w.server = Server(w.roll(3));
                w.note([&] { return QStringLiteral("the publisher's server is %1").arg(w.server == Server::up ? "up" : w.server == Server::down ? "down" : "hanging"); });
            }
            return;
        case 10: // the connection drops, or goes silent
            if (w.link != Link::open || w.roll(2) != 0)
                break;
            if (w.roll(2) == 0) {
                w.drop("drops");
            } else {
                w.link = Link::silent;
                w.note([] { return QStringLiteral("the connection goes silent"); });
                w.after(w.between(5, 45), true, [&w] { w.drop("is noticed dead by its heartbeat and closes"); });
            }
            return;
        case 11: // a teacher list comes
            if (w.removed || w.link != Link::open)
                break;
            w.teacherListCame();
            w.feed(TeacherListLoaded{.publisher = w.publisher,
                                     .remaining = 1800,
                                     .now = w.now,
                                     .ownLiving = w.own == ActStatus::living,
                                     .host = w.host,
                                     .othersLiving = w.heardOthersLiving});
            return;
        case 12: // the window hides and shows again
            if (w.removed)
                break;
            w.feed(WindowHidden{});
            w.feed(WindowShown{.now = w.now, .remaining = 1800});
            return;
        default: // nothing happens but time
            return;
        }
    }
}

int envNumber(const char *name, int fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

struct Outcomes {
    std::optional<Failure> failure;
    int steps = 0;
    int actions = 0; // the teacher's and the others' actions the run had
    QStringList trail;
};

// One run of seed `seed`: the window opens, `actions` moments of the teacher's and the others'
// (none: as many as the seed draws), then the world calms down and comes to rest.
Outcomes runSeed(unsigned seed, bool trace, std::optional<int> actions = std::nullopt)
{
    World w(seed, trace);
    Outcomes run;
    w.host = w.roll(3) != 0;
    // The window opens on a room that is free, paused by this teacher, live elsewhere, or
    // running this teacher's own live that nothing publishes (a client that went away).
    const int start = w.roll(4);
    w.room = start == 0 ? LiveStatus::none : start == 1 ? LiveStatus::pause : LiveStatus::start;
    w.owner = start == 0 ? Owner::nobody : start == 2 ? Owner::other : Owner::me;
    if (start == 3)
        w.own = ActStatus::living;
    if (start == 2) {
        w.heardGen = w.roomGen;
        w.heardOthersLiving = true;
    }
    const int drawn = 10 + w.roll(90);
    run.actions = actions.value_or(drawn);
    w.note([&] {
        return QStringLiteral("the window opens as %1 on a room holding %2 (%3)")
            .arg(w.host ? QStringLiteral("the host") : QStringLiteral("a co-teacher"), QLatin1String(statusName(w.room)), QLatin1String(ownerName(w.owner)));
    });
    w.feed(CourseOpened{.status = w.room, .now = w.now});
    w.feed(WindowShown{.now = w.now, .remaining = 1800});
    double nextAction = w.now;
    int done = 0;
    while (done < run.actions && !w.failure) {
        const double before = nextAction;
        worldStep(w, false, nextAction);
        ++run.steps;
        if (nextAction != before)
            ++done;
        if (w.atRest())
            w.checkAtRest();
    }
    // The world settles: every answer comes, the server and the connection come back.
    w.note([] { return QStringLiteral("-- the world calms down --"); });
    for (int i = 0; i < 5000 && !w.atRest() && !w.failure; ++i, ++run.steps)
        worldStep(w, true, nextAction);
    if (!w.failure && !w.atRest())
        w.fail(QStringLiteral("the world never comes to rest"),
               QStringLiteral("%1%2%3").arg(w.held ? QStringLiteral("a command held; ") : QString(),
                                            w.link != Link::open ? QStringLiteral("the connection down; ") : QString(),
                                            w.workPending() ? QStringLiteral("timers running") : QString()));
    if (!w.failure)
        w.checkAtRest();
    run.failure = w.failure;
    if (w.failure)
        w.note([&] { return QStringLiteral("FAILS: %1: %2").arg(w.failure->kind, w.failure->detail); });
    run.trail = w.trail();
    return run;
}

TEST(LiveSessionModel, TheWindowAndTheWorldAgree)
{
    const int steps = envNumber("ORVALIS_MODEL_STEPS", envNumber("ORVALIS_MODEL_CI_STEPS", 40000));
    const unsigned firstSeed = unsigned(envNumber("ORVALIS_MODEL_SEED", 20261216));
    int done = 0;
    int runs = 0;
    std::set<QString> found;
    for (unsigned seed = firstSeed; done < steps; ++seed) {
        ++runs;
        const Outcomes run = runSeed(seed, false);
        done += run.steps;
        if (!run.failure || found.count(run.failure->kind))
            continue;
        found.insert(run.failure->kind);
        // The shortest prefix of this seed's actions that still fails the same way.
        Outcomes shortest = runSeed(seed, true);
        for (int actions = 1; actions < run.actions; ++actions) {
            Outcomes shorter = runSeed(seed, true, actions);
            if (shorter.failure && shorter.failure->kind == run.failure->kind) {
                shortest = shorter;
                break;
            }
        }
        ADD_FAILURE() << "seed " << seed << " (ORVALIS_MODEL_SEED=" << seed << "), " << shortest.actions
                      << " actions: " << qPrintable(shortest.failure ? shortest.failure->kind : run.failure->kind) << "\n"
                      << qPrintable(shortest.trail.join(QLatin1Char('\n')));
    }
    std::printf("live session model: %d steps in %d runs from seed %u\n", done, runs, firstSeed);
}

} // namespace
