// The live session's core against a small model of the world it talks to: the service's room
// (its live and whose it is), the live status sender with its one held command per room, the
// course reads, the publisher and its server, other teachers' pushes, and a host who presses
// the button, chooses from a menu that may have gone stale, and closes the window. The model
// carries the core's effects out as the live window does and feeds back what follows. Random
// sequences; after every step and whenever nothing is under way, the window and the world
// must agree.
//
// ORVALIS_MODEL_STEPS sets the number of steps (CI sets its budget, five million, through
// ORVALIS_MODEL_CI_STEPS; forty thousand otherwise), ORVALIS_MODEL_SEED the first seed; a failure
// prints its seed and the sequence that led to it.

#include "Live/Session/LiveSessionCore.h"
#include "Live/Session/ZebCourseLiveStatus.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <random>

namespace {

using namespace LiveSessionCore;

enum class Owner { nobody, me, other };
enum class Server { up, down, hangs };

// What a command handed to the sender is for: the start of a start, the start after an outage,
// or a plain pause or stop.
enum class CommandFor { startOfStart, resumedStart, plain };

struct Held {
    LiveStatus command = LiveStatus::none;
    CommandFor what = CommandFor::plain;
    quint64 attempt = 0;
    quint64 seq = 0; // the ask a pause or stop tells
    bool inFlight = false;            // sent and not answered yet
    bool answered = false;            // the service has it: its answer is on the wire
    LiveStatus sent = LiveStatus::none; // what the request under way carries
    // Commands stored, and the one the request under way carries: a command stored while a
    // request is under way goes out after it, even one equal to it.
    int stored = 0;
    int sentStored = 0;
};

// What the service sends, in the order it sends it: answers and pushes share one connection.
struct Message {
    enum Kind { commandAnswer, readAnswer, roomReadAnswer, push } kind = push;
    bool success = false;
    bool lost = false; // a command's answer that never reaches the window
    LiveStatus status = LiveStatus::none; // a read's course status
    bool found = true;
    bool ownLiving = false; // a room read's teacher list has this teacher on the stage
    quint64 attempt = 0;
    int retryCount = 0;
    RoomCommand command = {};
};

struct Timer {
    double due = 0;
    Event event;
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

class World
{
public:
    World(unsigned seed, QStringList &trail)
        : m_random(seed)
        , m_trail(trail)
    {
    }

    // The service's room.
    LiveStatus room = LiveStatus::none;
    Owner owner = Owner::nobody;
    // The sender: one held command for the room.
    std::optional<Held> held;
    bool connectionOpen = true;
    // The publisher and its server.
    Publisher publisher = Publisher::stop;
    Server server = Server::up;
    // Course reads under way: the attempt and try they are for.
    struct Read {
        quint64 attempt;
        int retryCount;
        bool room = false; // a read of the room, not a start's
    };
    std::deque<Read> reads;
    std::deque<Message> wire;      // what the service sent and the window has not read yet
    std::deque<Event> microphone;  // starts waiting for the microphone's answer
    std::deque<Event> soon;        // what the window posts to its own queue
    QList<Timer> timers;
    bool countdown = false;
    ActStatus own = ActStatus::none;
    // The live menu, open with the items made for the button as it was.
    QList<MenuItem> menu;
    bool closeWanted = false; // a close waits for a stop's later steps
    bool alertShown = false;  // the close guard's alert
    bool closedFromElsewhere = false; // the window was closed while it showed another's live
    bool stopAsked = false;   // a stop of this teacher's was asked for and nothing started since
    double now = 1000;
    State state;
    Config config;

    // Feeds one event and carries out its effects and whatever follows at once, as the window does.
    void feed(const Event &event)
    {
        std::deque<Event> queue{event};
        while (!queue.empty()) {
            const Event e = queue.front();
            queue.pop_front();
            stepOne(e, queue);
            if (::testing::Test::HasFailure())
                return;
        }
    }

    std::mt19937 &random() { return m_random; }
    QStringList &trail() { return m_trail; }

    // A push of the service's is on its way: the window has not heard the room's last word.
    bool pushPending() const
    {
        return std::any_of(wire.cbegin(), wire.cend(), [](const Message &m) { return m.kind == Message::push; });
    }

    // Hands a command to the sender, as the window's status sender does.
    void send(LiveStatus command, CommandFor what, quint64 seq = 0);

    std::optional<Held> replaced; // a command a newer one took the place of, to be told so

private:
    bool quitting(const std::deque<Event> &queue) const
    {
        for (const Event &e : queue) {
            if (std::holds_alternative<Teardown>(e))
                return true;
        }
        return false;
    }

    StopRequested stopFor(StopReason reason) const
    {
        return {.reason = reason, .ownListed = true, .host = true, .ownActStatus = own};
    }

    void publish()
    {
        publisher = Publisher::connect;
    }

    void stopPublisher(std::deque<Event> &queue)
    {
        const bool reported = publisher != Publisher::stop;
        publisher = Publisher::stop;
        if (reported)
            queue.push_back(PublisherStopped{});
    }

    void stepOne(const Event &event, std::deque<Event> &queue);
    void check(const State &before, const Event &event, const Result &r);

    std::mt19937 m_random;
    QStringList &m_trail;
};

using Outcome = CourseLiveStatusOutcome::Kind;

// What the window feeds the core when the sender tells it what became of command `h`.
QList<Event> outcomeEvents(const World &w, const Held &h, Outcome outcome)
{
    const bool taken = outcome == Outcome::taken;
    const bool replaced = outcome == Outcome::replaced;
    QList<Event> events;
    switch (h.what) {
    case CommandFor::plain:
        if (h.command == LiveStatus::pause && !replaced)
            events << PauseAnswered{};
        if (taken)
            events << LiveStatusSet{.status = h.command, .now = w.now, .ownCommand = true};
        else
            events << CommandUnanswered{.seq = h.seq, .command = h.command, .refused = outcome == Outcome::refused};
        break;
    case CommandFor::startOfStart:
        if (!replaced)
            events << StartAnswered{.attempt = h.attempt, .success = taken, .connecting = startUnderWay(w.state.phase), .now = w.now};
        break;
    case CommandFor::resumedStart:
        if (taken)
            events << ResumedStartTaken{.attempt = h.attempt, .now = w.now};
        else if (!replaced)
            events << ResumedStartRefused{.attempt = h.attempt};
        break;
    }
    return events;
}

// The sender tells the window what became of its command `h`.
void commandAnswered(World &w, Held h, Outcome outcome)
{
    h.command = h.sent == LiveStatus::none ? h.command : h.sent;
    w.trail() << QStringLiteral("outcome of %1: %2").arg(QLatin1String(statusName(h.command))).arg(int(outcome));
    for (const Event &e : outcomeEvents(w, h, outcome)) {
        if (w.state.phase != Phase::closed)
            w.feed(e);
    }
}

void World::send(LiveStatus command, CommandFor what, quint64 seq)
{
    // This window never pauses or stops a live that runs and that it has heard is another teacher's.
    if (command != LiveStatus::start && room == LiveStatus::start && owner == Owner::other && !pushPending())
        ADD_FAILURE() << "the window " << (command == LiveStatus::pause ? "pauses" : "stops") << " another teacher's live";
    if (held) {
        // The request under way delivers the newer command when it ends; the older one is told
        // at once that it was replaced.
        replaced = *held;
        held->command = command;
        held->what = what;
        held->attempt = state.attempt;
        held->seq = seq;
        ++held->stored;
        return;
    }
    held = Held{command, what, state.attempt, seq, false, false, LiveStatus::none};
    if (connectionOpen) {
        held->inFlight = true;
        held->sent = command;
    }
}

bool stale(const State &before, const Event &event)
{
    quint64 attempt = before.attempt;
    if (const auto *e = std::get_if<CourseRead>(&event))
        attempt = e->attempt;
    else if (const auto *e = std::get_if<StartAnswered>(&event))
        attempt = e->attempt;
    else if (const auto *e = std::get_if<StopStepDue>(&event))
        attempt = e->attempt;
    else if (const auto *e = std::get_if<RetryDue>(&event))
        attempt = e->attempt;
    else if (const auto *e = std::get_if<ReconnectDue>(&event))
        attempt = e->attempt;
    else if (const auto *e = std::get_if<ResumedStartTaken>(&event))
        attempt = e->attempt;
    else if (const auto *e = std::get_if<ResumedStartRefused>(&event))
        attempt = e->attempt;
    return attempt != before.attempt;
}

void World::stepOne(const Event &event, std::deque<Event> &queue)
{
    const State before = state;
    const Result r = step(state, event, config);
    state = r.state;
    m_trail << QStringLiteral("[%1] %2 -> %3 {%4}")
                   .arg(QLatin1String(phaseName(before.phase)), QLatin1String(eventName(kindOf(event))),
                        QLatin1String(phaseName(state.phase)))
                   .arg([&] {
                       QStringList names;
                       for (const Effect &e : r.effects)
                           names << QLatin1String(effectName(e.kind));
                       return names.join(QLatin1Char(' '));
                   }());
    if (std::holds_alternative<TeacherStarts>(event) && state.attempt != before.attempt)
        stopAsked = false;
    if (const auto *e = std::get_if<StopRequested>(&event)) {
        // (A stop asked for while another teacher's live runs, in the world or as the window
        // last heard, is not this window's to tell.)
        const bool othersRuns = (room == LiveStatus::start && owner == Owner::other)
                                || (before.room.status == LiveStatus::start && before.room.whose == Whose::other);
        if (before.phase != Phase::closed && stopRequest(e->reason).sendStopCmd && !othersRuns)
            stopAsked = true;
    }
    for (const Effect &effect : r.effects) {
        if (quitting(queue))
            break; // the window is going: the rest has nothing to act on
        switch (effect.kind) {
        case EffectKind::scheduleStopStep:
            timers.append({now + 0.8, StopStepDue{.attempt = effect.attempt, .reason = effect.reason, .neverTaken = effect.neverTaken}});
            break;
        case EffectKind::runStopSteps:
            stopPublisher(queue);
            countdown = false;
            break;
        case EffectKind::sendPause:
            send(LiveStatus::pause, CommandFor::plain, effect.seq);
            break;
        case EffectKind::sendStop:
            send(LiveStatus::stop, CommandFor::plain, effect.seq);
            break;
        case EffectKind::readRoom:
            reads.push_back({effect.attempt, effect.retryCount, true});
            break;
        case EffectKind::scheduleRoomRead:
            timers.append({now + effect.delayMs / 1000.0, RoomReadDue{.retryCount = effect.retryCount}});
            break;
        case EffectKind::failStart:
            countdown = false;
            queue.push_back(stopFor(StopReason::startFailed));
            break;
        case EffectKind::sendStartCommand:
            send(LiveStatus::start, CommandFor::startOfStart);
            break;
        case EffectKind::stopPublisher:
            stopPublisher(queue);
            break;
        case EffectKind::scheduleRetry:
            timers.append({now + 1.0, RetryDue{.attempt = effect.attempt, .retryCount = effect.retryCount}});
            break;
        case EffectKind::readCourse:
            reads.push_back({effect.attempt, effect.retryCount});
            break;
        case EffectKind::markLiving:
            own = ActStatus::living;
            break;
        case EffectKind::publishForStart:
        case EffectKind::publish:
            publish();
            break;
        case EffectKind::scheduleReconnect:
            timers.append({now + effect.delayMs / 1000.0, ReconnectDue{.attempt = effect.attempt}});
            break;
        case EffectKind::resume:
            own = ActStatus::living;
            break;
        case EffectKind::sendStart:
            send(LiveStatus::start, CommandFor::resumedStart);
            break;
        case EffectKind::withdrawCommand:
            if (held && !held->inFlight)
                held.reset();
            break;
        case EffectKind::startCountdown:
            countdown = true;
            break;
        case EffectKind::stopCountdown:
            countdown = false;
            break;
        case EffectKind::pushLiveSoon:
            soon.push_back(PushLiveDue{});
            break;
        case EffectKind::tryPushLive:
            queue.push_back(PushLiveDue{.now = now, .publisher = publisher});
            break;
        case EffectKind::afterPause:
            if (effect.next == AfterPause::stopAndClose)
                queue.push_back(stopFor(StopReason::afterOthersPause));
            break;
        case EffectKind::stopLive:
            queue.push_back(stopFor(effect.reason));
            break;
        case EffectKind::setActStatus:
            if (effect.who == Teacher::own)
                own = effect.actStatus;
            break;
        case EffectKind::askMicrophone:
            microphone.push_back(TeacherStarts{.show = effect.show});
            break;
        case EffectKind::finishStop:
            // The window closes through its close guard, which waits while the service has yet
            // to confirm what the window told it.
            if (stopRequest(effect.reason).quit) {
                if (owesTheService(state))
                    closeWanted = true;
                else
                    queue.push_back(Teardown{});
            }
            break;
        default:
            break;
        }
        if (replaced) {
            // The sender tells the command that was replaced at once (after this step's effects).
            Held h = *replaced;
            replaced.reset();
            for (const Event &e : outcomeEvents(*this, h, Outcome::replaced))
                queue.push_back(e);
        }
    }
    if (std::holds_alternative<Teardown>(event)) {
        publisher = Publisher::stop; // the window's teardown ends its publisher
        countdown = false;
        alertShown = false; // the window's alerts go with it
        menu.clear();
    }
    check(before, event, r);
}

void World::check(const State &before, const Event &event, const Result &r)
{
    auto fail = [&](const char *what) { ADD_FAILURE() << what; };
    auto has = [&](EffectKind kind) {
        for (const Effect &e : r.effects) {
            if (e.kind == kind)
                return true;
        }
        return false;
    };
    // No stale answer acts; an earlier start's answer that comes late only has the room told
    // again what the window shows, or read (its outcome says what the room may now hold).
    bool settlesOnly = std::holds_alternative<StartAnswered>(event) || std::holds_alternative<ResumedStartTaken>(event)
                       || std::holds_alternative<ResumedStartRefused>(event);
    for (const Effect &e : r.effects)
        settlesOnly = settlesOnly && (e.kind == EffectKind::sendStop || e.kind == EffectKind::sendPause || e.kind == EffectKind::failStart
                                      || e.kind == EffectKind::readRoom);
    // (What the service holds, or may hold, and whether a command is still out, is news whenever it comes.)
    auto apart = [](State s) {
        s.asked = {};
        s.room = {};
        s.askOut = 0;
        s.startUnsettled = false;
        s.startCommandOut = false;
        return s;
    };
    if (before.phase != Phase::closed && stale(before, event) && (!r.effects.isEmpty() || !(apart(r.state) == apart(before))) && !settlesOnly)
        fail("an answer or step of an earlier start acted");
    // Only a publisher that publishes counts as live.
    if (has(EffectKind::goLive) && publisher != Publisher::start)
        fail("live without a publisher that publishes");
    // Nothing is published while the window shows paused, idle or ended, nor over another
    // teacher's live.
    const Phase p = state.phase;
    if (publisher == Publisher::start
        && (p == Phase::paused || p == Phase::idle || p == Phase::ended || p == Phase::liveElsewhere || p == Phase::closed))
        fail("a window that shows no live of its own publishes");
    // A live counts as this window's only once the service took its start (as far as the window
    // can have heard).
    if (has(EffectKind::goLive) && !has(EffectKind::resume) && !(room == LiveStatus::start && owner == Owner::me) && !pushPending())
        fail("live before the service took the start");
}

struct Checker {
    World &world;
    bool underWay() const
    {
        const Phase p = world.state.phase;
        return world.held || !world.reads.empty() || !world.wire.empty() || !world.microphone.empty() || !world.soon.empty()
               || world.alertShown || world.closeWanted
               || std::any_of(world.timers.cbegin(), world.timers.cend(),
                              [](const Timer &t) { return !std::holds_alternative<ReconnectDue>(t.event); })
               || startUnderWay(p) || stopPending(p) || p == Phase::startOwed
               || (world.publisher == Publisher::connect && world.server == Server::up);
    }
    // Nothing is under way: the window and the service agree.
    void settled()
    {
        const World &w = world;
        const LiveStatus shown = liveStatus(w.state);
        const bool nothingShown = shown == LiveStatus::none || shown == LiveStatus::stop;
        const bool nothingHeld = w.room == LiveStatus::none || w.room == LiveStatus::stop;
        if (w.state.phase != Phase::closed && shown != w.room && !(nothingShown && nothingHeld))
            ADD_FAILURE() << "the window shows " << statusName(shown) << " while the service holds " << statusName(w.room);
        if (w.state.phase == Phase::live && w.owner != Owner::me)
            ADD_FAILURE() << "the window publishes a live the service holds as another's";
        const bool ownRuns = w.room == LiveStatus::start && w.owner == Owner::me;
        if (ownRuns && (w.state.phase == Phase::idle || w.state.phase == Phase::ended))
            ADD_FAILURE() << "the service runs this teacher's live while the window offers no stop";
        if (ownRuns && w.state.phase == Phase::closed && !w.closedFromElsewhere)
            ADD_FAILURE() << "the service runs this teacher's live after the window closed";
        if (w.state.phase == Phase::closed && w.publisher != Publisher::stop)
            ADD_FAILURE() << "a closed window publishes";
        if (w.stopAsked && (w.publisher != Publisher::stop || w.room != LiveStatus::stop))
            ADD_FAILURE() << "a stop ended with a publisher, or without the stop told";
        if (w.state.phase != Phase::closed && w.room == LiveStatus::start && controlStatus(w.state) == ControlStatus::stoped)
            ADD_FAILURE() << "the window shows no live over a room that runs one";
        if (unconfirmedAsk(w.state))
            ADD_FAILURE() << "a pause or stop is held with nothing under way to settle it";
    }
};

void reopen(World &w);
void tryClose(World &w);
void pressButton(World &w);

// The window reads one message of the service's, and the sender or the session acts on it.
void deliver(World &w, const Message &m)
{
    switch (m.kind) {
    case Message::commandAnswer: {
        Held h = *w.held;
        const bool newer = h.command != h.sent || h.stored != h.sentStored;
        if (m.lost && !newer && w.random()() % 2 == 0) {
            // The request times out after the command's window: the sender gives it up, its
            // outcome unknown, and sends nothing more of it.
            w.held.reset();
            w.trail() << QStringLiteral("the sender gives %1 up: no answer in its window").arg(QLatin1String(statusName(h.command)));
            commandAnswered(w, h, Outcome::unknown);
            return;
        }
        if (m.lost && !newer) {
            // The request times out inside the window and the sender sends the command again (a
            // closed connection holds it for the reopening instead).
            w.held->answered = false;
            w.held->inFlight = w.connectionOpen;
            w.trail() << QStringLiteral("the sender sends %1 again").arg(QLatin1String(statusName(h.command)));
            return;
        }
        if (newer) {
            // A newer command was stored while this one was under way: it goes out now, and
            // only its answer is told.
            w.held->sent = h.command;
            w.held->sentStored = h.stored;
            w.held->answered = false;
            w.held->inFlight = w.connectionOpen;
            w.trail() << QStringLiteral("the sender sends %1 now").arg(QLatin1String(statusName(h.command)));
            return;
        }
        w.held.reset();
        w.trail() << QStringLiteral("answer to %1: %2").arg(QLatin1String(statusName(h.sent)), m.success ? QStringLiteral("taken") : QStringLiteral("failed"));
        commandAnswered(w, h, m.success ? Outcome::taken : Outcome::refused);
        return;
    }
    case Message::roomReadAnswer: {
        w.trail() << QStringLiteral("room read: %1%2").arg(QLatin1String(statusName(m.status)), m.found ? QString() : QStringLiteral(" (failed)"));
        w.feed(RoomRead{.found = m.found,
                        .status = m.status,
                        .retryCount = m.retryCount,
                        .now = w.now,
                        .listRead = m.status == LiveStatus::start,
                        .ownLiving = m.ownLiving,
                        .othersLiving = m.status == LiveStatus::start && !m.ownLiving,
                        .host = true});
        return;
    }
    case Message::readAnswer: {
        CourseRead e{.attempt = m.attempt, .found = m.found, .serviceStatus = m.status, .connecting = startUnderWay(w.state.phase),
                     .retryCount = m.retryCount, .now = w.now};
        w.trail() << QStringLiteral("course read: %1%2").arg(QLatin1String(statusName(m.status)), m.found ? QString() : QStringLiteral(" (failed)"));
        w.feed(e);
        return;
    }
    case Message::push: {
        RoomCommand c = m.command;
        // Another teacher's word, heard after this teacher asked to stop, overtakes the stop.
        if (!c.fromService)
            w.stopAsked = false;
        c.now = w.now;
        c.publishing = w.publisher == Publisher::start;
        w.feed(c);
        return;
    }
    }
}

// One random step of the world: what happens next; `calm`: only what lets the world settle
// (answers, timers, the server and the connection back), nothing new from the teacher or others.
void worldStep(World &w, bool calm)
{
    std::mt19937 &random = w.random();
    auto roll = [&](int n) { return int(random() % unsigned(n)); };
    // The teacher and the others act only while the world is not being calmed down.
    for (int tries = 0; tries < 40; ++tries) {
        const int choice = roll(calm ? 9 : 20);
        switch (choice) {
        case 0: // the service takes the sender's request
            if (w.held && w.held->inFlight && !w.held->answered) {
                Held &h = *w.held;
                // The service refuses a start while another teacher's live runs, and now and then
                // for reasons of its own; it takes every pause and stop, but a pause leaves a
                // stopped room stopped.
                const int fate = roll(8);
                const bool othersLive = w.room == LiveStatus::start && w.owner == Owner::other;
                const bool refused = h.sent == LiveStatus::start && (fate == 0 || othersLive);
                const bool lost = fate == 1 && !calm;
                if (!refused && !(h.sent == LiveStatus::pause && w.room == LiveStatus::stop)) {
                    w.room = h.sent;
                    w.owner = Owner::me;
                }
                h.answered = true;
                Message m{.kind = Message::commandAnswer, .success = !refused && !lost, .lost = lost};
                w.wire.push_back(m);
                w.trail() << QStringLiteral("service %1 %2").arg(refused ? QStringLiteral("refuses") : lost ? QStringLiteral("takes (its answer will be lost)") : QStringLiteral("takes"), QLatin1String(statusName(h.sent)));
                return;
            }
            break;
        case 1: // the service answers a course read
            if (!w.reads.empty()) {
                const World::Read read = w.reads.front();
                w.reads.pop_front();
                // A read fails now and then, and always while the connection is closed.
                Message m{.kind = read.room ? Message::roomReadAnswer : Message::readAnswer,
                          .found = (roll(8) != 0 || calm) && w.connectionOpen,
                          .attempt = read.attempt,
                          .retryCount = read.retryCount};
                // The course says 1 while the room's live runs, 0 otherwise; now and then what the room
                // holds besides (2 paused, 3 stopped).
                // A room read takes the live command from the same record: the exact word.
                m.status = w.room == LiveStatus::start ? LiveStatus::start
                           : read.room || roll(6) == 0 ? w.room
                                                       : LiveStatus::none;
                m.ownLiving = w.room == LiveStatus::start && w.owner == Owner::me;
                w.wire.push_back(m);
                return;
            }
            break;
        case 2: // time passes to the next timer
            if (!w.timers.isEmpty()) {
                std::size_t first = 0;
                for (qsizetype i = 1; i < w.timers.size(); ++i) {
                    if (w.timers[i].due < w.timers[first].due)
                        first = std::size_t(i);
                }
                Timer t = w.timers.takeAt(qsizetype(first));
                w.now = std::max(w.now, t.due);
                if (auto *step = std::get_if<StopStepDue>(&t.event)) {
                    step->connectionOpen = w.connectionOpen;
                    step->now = w.now;
                } else if (auto *retry = std::get_if<RetryDue>(&t.event)) {
                    retry->connecting = startUnderWay(w.state.phase);
                }
                w.feed(t.event);
                return;
            }
            break;
        case 3: // the publisher reaches its server, or fails to
            if (w.publisher == Publisher::connect && w.server != Server::hangs) {
                if (w.server == Server::up) {
                    w.publisher = Publisher::start;
                    w.feed(PublisherStarted{.now = w.now, .connectionOpen = w.connectionOpen});
                } else {
                    w.publisher = Publisher::failed;
                    w.feed(PublisherFailed{.now = w.now, .ownListed = true, .host = true, .ownActStatus = w.own});
                }
                return;
            }
            break;
        case 4: // the window reads what the service sent
            if (!w.wire.empty()) {
                const Message m = w.wire.front();
                w.wire.pop_front();
                deliver(w, m);
                return;
            }
            break;
        case 5: // the microphone answers
            if (!w.microphone.empty()) {
                Event e = w.microphone.front();
                w.microphone.pop_front();
                std::get<TeacherStarts>(e).now = w.now;
                w.trail() << QStringLiteral("microphone granted");
                w.feed(e);
                return;
            }
            break;
        case 6: // the window's own queue
            if (!w.soon.empty()) {
                w.soon.pop_front();
                w.feed(PushLiveDue{.now = w.now, .publisher = w.publisher});
                return;
            }
            break;
        case 7: // the countdown ticks, or the pause clock
            if (w.countdown) {
                w.now += 0.25 * (1 + roll(8));
                w.feed(CountdownTick{.now = w.now, .publisher = w.publisher});
                return;
            }
            if (w.state.pauseEndsAt && roll(4) == 0) {
                w.now += roll(3) == 0 ? 1900 : 1;
                w.feed(PauseClockTick{.now = w.now, .host = true});
                return;
            }
            break;
        case 8: // the close waits no longer, or the teacher answers the close guard's alert
            if (w.closeWanted && !owesTheService(w.state)) {
                w.closeWanted = false;
                w.trail() << QStringLiteral("the close is asked again");
                tryClose(w);
                return;
            }
            if (w.alertShown) {
                w.alertShown = false;
                if (roll(2) == 0) {
                    w.trail() << QStringLiteral("alert: 停止直播");
                    w.feed(StopRequested{.reason = StopReason::windowClosedByHost, .ownListed = true, .host = true, .ownActStatus = w.own});
                } else {
                    w.trail() << QStringLiteral("alert: 取消");
                }
                return;
            }
            if (calm && w.server != Server::up) {
                w.server = Server::up;
                w.trail() << QStringLiteral("server up");
                return;
            }
            if (calm && !w.connectionOpen) {
                reopen(w);
                return;
            }
            break;
        case 9: // the host presses the live button
            pressButton(w);
            return;
        case 10: // the host chooses from the open menu
            if (!w.menu.isEmpty()) {
                const MenuItem item = w.menu[roll(int(w.menu.size()))];
                w.menu.clear();
                w.trail() << QStringLiteral("menu: %1").arg(int(item));
                // The teacher list has another teacher on the stage while their live runs.
                w.feed(MenuChosen{.item = item, .host = true, .ownListed = true, .ownActStatus = w.own,
                                  .othersLiving = w.room == LiveStatus::start && w.owner == Owner::other});
                return;
            }
            break;
        case 11: // the server goes away, hangs or comes back; the live's publisher is dropped
            if (w.publisher == Publisher::start && roll(2) == 0) {
                w.publisher = Publisher::failed;
                w.trail() << QStringLiteral("publisher dropped");
                w.feed(PublisherFailed{.now = w.now, .ownListed = true, .host = true, .ownActStatus = w.own});
            } else {
                w.server = Server(roll(3));
                w.trail() << QStringLiteral("server %1").arg(int(w.server));
            }
            return;
        case 12: { // another teacher, or the service, commands the room's live
            if (w.state.phase == Phase::closed)
                break;
            const int kind = roll(4);
            RoomCommand c;
            c.host = true;
            if (kind == 3) {
                if (w.room != LiveStatus::start)
                    break;
                c.status = LiveStatus::pause;
                c.fromService = true;
                w.room = LiveStatus::pause;
            } else {
                c.status = kind == 0 ? LiveStatus::start : kind == 1 ? LiveStatus::pause : LiveStatus::stop;
                c.senderListed = true;
                w.room = c.status;
                w.owner = Owner::other;
                // Another teacher on the stage takes this one off it.
                if (c.status == LiveStatus::start)
                    w.own = ActStatus::none;
            }
            w.trail() << QStringLiteral("%1 %2s the room").arg(c.fromService ? QStringLiteral("the service") : QStringLiteral("another teacher"), QLatin1String(statusName(c.status)));
            w.stopAsked = false; // the room's last word is theirs
            w.wire.push_back(Message{.kind = Message::push, .command = c});
            return;
        }
        case 13: // the connection drops or comes back
            if (w.connectionOpen) {
                // The sender gives a command up only after its window: what the service sent
                // before the close was read long before.
                while (!w.wire.empty() && !::testing::Test::HasFailure()) {
                    const Message m = w.wire.front();
                    w.wire.pop_front();
                    deliver(w, m);
                }
                w.connectionOpen = false;
                w.trail() << QStringLiteral("connection closed");
                if (w.held && w.held->inFlight && !w.held->answered) {
                    // The request under way may have reached the service (under its rules); its
                    // answer is lost. The sender sends it again when the connection is back, or,
                    // when the outage outlasts the command's window, gives it up as unknown.
                    const Held h = *w.held;
                    const bool othersLive = w.room == LiveStatus::start && w.owner == Owner::other;
                    if (roll(2) == 0 && !(h.sent == LiveStatus::start && othersLive)
                        && !(h.sent == LiveStatus::pause && w.room == LiveStatus::stop)) {
                        w.room = h.sent;
                        w.owner = Owner::me;
                    }
                    const bool newer = h.command != h.sent || h.stored != h.sentStored;
                    if (!newer && roll(2) == 0) {
                        w.held.reset();
                        w.trail() << QStringLiteral("the sender gives %1 up: the outage outlasts its window").arg(QLatin1String(statusName(h.sent)));
                        commandAnswered(w, h, Outcome::unknown);
                    } else {
                        w.held->inFlight = false;
                    }
                }
            } else {
                reopen(w);
            }
            return;
        case 14: // a teacher list comes
            // The list has this teacher on the stage while the service runs their live.
            w.feed(TeacherListLoaded{.publisher = w.publisher,
                                     .remaining = 1800,
                                     .now = w.now,
                                     .ownLiving = w.room == LiveStatus::start && w.owner == Owner::me,
                                     .host = true});
            return;
        case 15: // the window hides and shows again
            w.feed(WindowHidden{});
            w.feed(WindowShown{.now = w.now, .remaining = 1800});
            return;
        case 16: // the host closes the window
            if (roll(3) == 0) {
                w.trail() << QStringLiteral("the host closes the window");
                tryClose(w);
                return;
            }
            break;
        case 17: // the host opens the menu only to look
        case 18:
        case 19:
            w.now += 0.1 * roll(20);
            if (roll(2) == 0)
                pressButton(w);
            return;
        default:
            break;
        }
    }
}

void reopen(World &w)
{
    // What the service sent before the connection closed was read before the window heard of
    // the close (what it pushed meanwhile stands for what the window learns on reopening).
    while (!w.wire.empty() && !::testing::Test::HasFailure()) {
        const Message m = w.wire.front();
        w.wire.pop_front();
        deliver(w, m);
    }
    w.connectionOpen = true;
    w.trail() << QStringLiteral("connection open");
    // The sender sends a pause or stop it holds again, and drops a start from before the outage,
    // telling it failed; the teacher list's refresh repeats a pause or stop decided while the
    // connection was closed.
    if (w.held && !w.held->inFlight && w.held->command == LiveStatus::start) {
        const Held h = *w.held;
        w.held.reset();
        w.trail() << QStringLiteral("the sender drops start");
        commandAnswered(w, h, Outcome::unknown);
    } else if (w.held && !w.held->inFlight) {
        w.held->inFlight = true;
        w.held->answered = false;
        w.held->sent = w.held->command;
        w.held->sentStored = w.held->stored;
    }
    w.feed(ConnectionOpened{.live = liveStatus(w.state) == LiveStatus::start});
}

// The close guard, as the window has it: a stop's later steps are waited for, then the
// teacher's rules decide.
void tryClose(World &w)
{
    if (w.state.phase == Phase::closed)
        return;
    if (owesTheService(w.state)) {
        w.closeWanted = true;
        return;
    }
    CloseFacts facts;
    facts.publisherActive = w.publisher == Publisher::connect || w.publisher == Publisher::start;
    facts.connecting = startUnderWay(w.state.phase);
    facts.host = true;
    facts.hasOwnEntry = true;
    facts.ownIsHostEntry = true;
    facts.ownActStatus = w.own;
    facts.paused = liveStatus(w.state) == LiveStatus::pause;
    switch (closeDecision(facts)) {
    case CloseDecision::close:
    case CloseDecision::declineInviteAndClose:
        w.closedFromElsewhere = w.state.phase == Phase::liveElsewhere;
        w.trail() << QStringLiteral("the window closes");
        w.feed(Teardown{});
        break;
    case CloseDecision::refuseAsHost:
    case CloseDecision::refuseOnStage:
        w.alertShown = true;
        break;
    }
}

// The live button: a start asks for the microphone first; a live under way opens the menu,
// whose items are made for the button as it is now.
void pressButton(World &w)
{
    if (w.state.phase == Phase::closed)
        return;
    ButtonFacts facts;
    facts.hasOwnEntry = true;
    facts.controlStatus = controlStatus(w.state);
    facts.liveStatus = liveStatus(w.state);
    facts.ownActStatus = w.own;
    facts.host = true;
    switch (buttonDecision(facts)) {
    case ButtonDecision::start:
        w.trail() << QStringLiteral("button: start");
        w.microphone.push_back(TeacherStarts{.show = true});
        break;
    case ButtonDecision::openMenu:
        w.menu.clear();
        if (facts.controlStatus == ControlStatus::connected)
            w.menu << MenuItem::pause;
        else if (facts.controlStatus == ControlStatus::pause)
            w.menu << MenuItem::continous;
        if (!w.menu.isEmpty())
            w.menu << MenuItem::stop;
        w.trail() << QStringLiteral("button: menu of %1 items").arg(w.menu.size());
        break;
    default:
        break;
    }
}

int envNumber(const char *name, int fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const int n = value.toInt(&ok);
    return ok && n > 0 ? n : fallback;
}

TEST(LiveSessionModel, TheWindowAndTheWorldAgree)
{
    const int steps = envNumber("ORVALIS_MODEL_STEPS", envNumber("ORVALIS_MODEL_CI_STEPS", 40000));
    const unsigned firstSeed = unsigned(envNumber("ORVALIS_MODEL_SEED", 20261216));
    int done = 0;
    int runs = 0;
    for (unsigned seed = firstSeed; done < steps; ++seed) {
        ++runs;
        QStringList trail;
        World w(seed, trail);
        // The window opens on a room that is free, paused by this teacher, live elsewhere, or
        // running this teacher's own live that nothing publishes (a client that went away).
        const int start = int(w.random()() % 4);
        w.room = start == 0 ? LiveStatus::none : start == 1 ? LiveStatus::pause : LiveStatus::start;
        w.owner = start == 0 ? Owner::nobody : start == 2 ? Owner::other : Owner::me;
        if (start == 3)
            w.own = ActStatus::living;
        w.feed(CourseOpened{.status = w.room, .now = w.now});
        w.feed(WindowShown{.now = w.now, .remaining = 1800});
        Checker checker{w};
        const int length = 20 + int(w.random()() % 80);
        for (int i = 0; i < length && !::testing::Test::HasFailure(); ++i, ++done) {
            worldStep(w, false);
            if (!checker.underWay())
                checker.settled();
        }
        // The world settles: every answer comes, the server and the connection come back.
        for (int i = 0; i < 400 && checker.underWay() && !::testing::Test::HasFailure(); ++i, ++done)
            worldStep(w, true);
        if (!::testing::Test::HasFailure()) {
            if (checker.underWay())
                ADD_FAILURE() << "the world never settled" << (w.held ? " (a command held)" : "") << (w.closeWanted ? " (a close waits)" : "")
                              << (w.reads.empty() ? "" : " (reads)") << (w.timers.isEmpty() ? "" : " (timers)")
                              << " owes " << owesTheService(w.state) << " start out " << w.state.startCommandOut
                              << " room known " << w.state.room.known << " reading " << w.state.room.readOut << " settling " << settlingStart(w.state) << " unconfirmed " << unconfirmedAsk(w.state).has_value() << " asked " << int(w.state.asked.what) << " room " << statusName(w.state.room.status) << " whose " << int(w.state.room.whose) << " askOut " << w.state.askOut;
            else
                checker.settled();
        }
        if (::testing::Test::HasFailure()) {
            std::printf("live session model: seed %u failed\n%s\n", seed,
                        qPrintable(trail.mid(std::max<qsizetype>(0, trail.size() - 100)).join(QLatin1Char('\n'))));
            return;
        }
    }
    std::printf("live session model: %d steps in %d runs from seed %u\n", done, runs, firstSeed);
}

} // namespace
