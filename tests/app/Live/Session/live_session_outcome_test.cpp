// The live session's core through short scripted sequences, judged only by their outcomes: the
// commands the service received, what its room ends with, what the window shows once everything
// has settled, and whether this window is left publishing. Which step of the core sends what,
// and in which order its effects come, is the core's own business and is never looked at.
//
// A small deterministic world carries the core's effects out as the live window does: a service
// holding the room (its status and whose live it is), one connection that can be cut, a live
// status sender holding one command at a time, a publisher, the teacher list and the timers, on
// one clock. Each row opens the window on a room, plays a script of the teacher's and the other
// teachers' acts, then lets every answer come and every timer run.

#include "Live/Session/LiveSessionCore.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace {

using namespace LiveSessionCore;

// The world's delays (seconds).
constexpr double kLeg = 0.1;             // a request or an answer on its way over the connection
constexpr double kRequestTimeout = 10.0; // a command without an answer ends unknown
constexpr double kLate = 3.0;            // a command the sender holds a while before it goes out
constexpr double kStopDelay = 0.8;       // a stop's first step to its later ones
constexpr double kCountdownTick = 0.25;
constexpr double kPublisherConnects = 0.3;
constexpr double kTeacherList = 0.2;
constexpr double kMicrophone = 0.1;
constexpr double kOthersPauseWhenEnded = 0.5; // a teacher whose stage the host ended pauses
constexpr double kCloseWait = 10.0;           // a close waits at most this long for the service
constexpr double kSheetRead = 2.0;            // the teacher reads the stop's statistics sheet, then it closes the window

// Whose the room's live is.
enum class Whose { nobody, mine, other };
struct Room {
    LiveStatus status = LiveStatus::none;
    Whose whose = Whose::nobody;
};

// How the service deals with one command the sender transmits.
enum class Fate {
    taken,       // as the service's rules say (it may still refuse)
    refused,     // refused whatever the rules say
    answerLost,  // the service acts on it, its answer never comes
    requestLost, // it never reaches the service, and no answer comes
    late,        // the sender holds it a while before it goes out; then as `taken`
};
// The fate of the next transmission of `command`; transmissions without one are `taken`.
using Fates = QList<std::pair<LiveStatus, Fate>>;

// Whom the sender tells a command's outcome.
enum class Tell { ownCommand, startOfStart, resumedStart, nobody };
enum class Outcome { taken, refused, replaced, unknown };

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

const char *whoseName(Whose whose)
{
    return whose == Whose::mine ? "mine" : whose == Whose::other ? "other" : "nobody";
}

const char *controlName(ControlStatus status)
{
    switch (status) {
    case ControlStatus::stoped:
        return "stoped";
    case ControlStatus::connecting:
        return "connecting";
    case ControlStatus::connected:
        return "connected";
    case ControlStatus::pause:
        return "pause";
    }
    return "?";
}

class World
{
public:
    World(Room opening, bool host, Fates fates)
        : room(opening)
        , host(host)
        , m_fates(std::move(fates))
    {
    }

    // ---- the service
    Room room;
    QStringList received;     // the commands that reached the service, in order
    QStringList overOthers;   // pauses or stops the service took over another teacher's running live
    // ---- the connection
    bool linkOpen = true;
    quint64 epoch = 0; // counts the cuts: what was on the old connection never arrives
    // ---- the sender's one held command
    struct Held {
        LiveStatus command = LiveStatus::none;
        Tell tell = Tell::nobody;
        quint64 attempt = 0;
        quint64 seq = 0;
        quint64 stored = 0;
        bool inFlight = false;   // on the wire, or waiting to go out
        bool untilTaken = false; // handed on by a window that went
    };
    std::optional<Held> held;
    quint64 stores = 0;
    // ---- the publisher
    Publisher publisher = Publisher::stop;
    quint64 publishGen = 0;
    bool publisherServerUp = true;
    // ---- the window
    State state;
    Config config;
    bool host = true;
    ActStatus own = ActStatus::none;
    bool heardOthersLiving = false;
    bool countdown = false;
    bool offeredBack = false; // the resume card offers this teacher's live back
    bool removed = false;
    bool closeWanted = false;
    bool closeBoundPassed = false;
    std::optional<LiveStatus> handedOn; // what the window handed to the sender as it went
    // ---- time
    double now = 1000;
    QStringList trail;

    // ---- timers
    void after(double seconds, std::function<void()> fire)
    {
        m_timers.emplace(std::make_pair(now + seconds, ++m_timerSeq), std::move(fire));
    }
    // Runs every timer due up to `until` (all of them without), in time order.
    void run(std::optional<double> until = std::nullopt)
    {
        for (int fired = 0; !m_timers.empty() && fired < 20000; ++fired) {
            auto it = m_timers.begin();
            if (until && it->first.first > *until)
                break;
            now = std::max(now, it->first.first);
            const auto fire = std::move(it->second);
            m_timers.erase(it);
            fire();
        }
        if (until)
            now = std::max(now, *until);
    }
    bool atRest() const { return m_timers.empty() && !held && linkOpen; }

    // ---- the window, as the live window carries the core's effects out
    void open()
    {
        note(QStringLiteral("the window opens as %1 on a room holding %2 (%3)")
                 .arg(host ? QStringLiteral("the host") : QStringLiteral("a co-teacher"), QLatin1String(statusName(room.status)),
                      QLatin1String(whoseName(room.whose))));
        if (room.status == LiveStatus::start && room.whose == Whose::mine)
            own = ActStatus::living; // the list still has this teacher on the stage
        refreshTeachers(false, LiveStatus::none);
        feed(CourseOpened{.status = room.status, .now = now});
        feed(WindowShown{.now = now, .remaining = 1800});
    }

    void feed(const Event &event)
    {
        if (removed && !std::holds_alternative<Teardown>(event))
            return;
        if (m_feeding) {
            m_fedMeanwhile.push_back(event);
            return;
        }
        m_feeding = true;
        apply(event);
        while (!m_fedMeanwhile.empty()) {
            const Event next = m_fedMeanwhile.front();
            m_fedMeanwhile.pop_front();
            apply(next);
        }
        m_feeding = false;
        // A close that waited for the service is asked again once the window owes it nothing.
        if (closeWanted && !removed && !owesTheService(state)) {
            closeWanted = false;
            after(0, [this] { tryClose(); });
        }
    }

    void pressButton()
    {
        if (removed)
            return;
        const ButtonFacts facts{.hasOwnEntry = true,
                                .controlStatus = controlStatus(state),
                                .liveStatus = liveStatus(state),
                                .ownActStatus = own,
                                .host = host};
        if (buttonDecision(facts) != ButtonDecision::start) {
            note(QStringLiteral("the button starts nothing"));
            return;
        }
        if (host)
            endOtherStages();
        microphone(true);
    }
    void choose(MenuItem item)
    {
        feed(MenuChosen{.item = item, .host = host, .ownListed = true, .ownActStatus = own, .othersLiving = heardOthersLiving});
    }
    void leaveStage()
    {
        feed(PanelAction{.act = InviteAct::finish, .ownListed = true, .ownActStatus = own, .othersLiving = heardOthersLiving});
    }
    // The teacher closes the window; the close guard's alert is answered with "停止直播".
    void closeByTeacher()
    {
        note(QStringLiteral("the teacher closes the window"));
        m_stopWhenAlerted = true;
        tryClose();
    }
    void acceptResume()
    {
        feed(ResumeAnswered{.success = true});
        refreshTeachers(false, LiveStatus::none);
    }

    // ---- the others and the world
    void othersCommand(LiveStatus status, bool heard)
    {
        room = {status, Whose::other};
        note(QStringLiteral("another teacher's %1 of the room%2").arg(QLatin1String(statusName(status)),
                                                                      heard && linkOpen ? QString() : QStringLiteral(" (unheard)")));
        if (!heard || !linkOpen)
            return;
        const quint64 at = epoch;
        after(kLeg, [this, status, at] {
            if (!linkOpen || epoch != at || removed)
                return;
            heardOthersLiving = status == LiveStatus::start;
            feed(RoomCommand{.status = status,
                             .now = now,
                             .publishing = publisher == Publisher::start,
                             .host = host,
                             .senderListed = true});
        });
    }
    void cut()
    {
        linkOpen = false;
        ++epoch;
        if (held)
            held->inFlight = false; // the request on the old connection is gone: sent again on reopening
        note(QStringLiteral("the connection is cut"));
        if (!removed)
            feed(ConnectionClosed{});
    }
    void reopen()
    {
        linkOpen = true;
        note(QStringLiteral("the connection reopens"));
        // The sender sends its held pause or stop again and drops a start from before.
        if (held) {
            if (held->command == LiveStatus::start)
                finish(Outcome::unknown);
            else
                transmit();
        }
        if (removed)
            return;
        const LiveStatus pending = unconfirmedAsk(state).value_or(LiveStatus::none);
        refreshTeachers(state.abnormal != Abnormal::none, pending);
        feed(ConnectionOpened{.live = liveStatus(state) == LiveStatus::start});
    }
    void publisherLost()
    {
        if (publisher != Publisher::start)
            return;
        publisher = Publisher::failed;
        ++publishGen;
        note(QStringLiteral("the publisher is lost"));
        feed(PublisherFailed{.now = now, .ownListed = true, .host = host, .ownActStatus = own});
    }

private:
    void note(const QString &text) { trail << QStringLiteral("%1s  ").arg(now - 1000, 7, 'f', 2) + text; }

    void apply(const Event &event)
    {
        if (state.phase == Phase::closed)
            return;
        const Phase before = state.phase;
        const Result r = step(state, event, config);
        state = r.state;
        if (!std::holds_alternative<CountdownTick>(event) || r.effects.size() > 1) {
            QStringList names;
            for (const Effect &e : r.effects)
                names << QLatin1String(effectName(e.kind));
            note(QStringLiteral("  core [%1] %2 -> %3 {%4}")
                     .arg(QLatin1String(phaseName(before)), QLatin1String(eventName(kindOf(event))),
                          QLatin1String(phaseName(state.phase)), names.join(QLatin1Char(' '))));
        }
        for (const Effect &effect : r.effects) {
            if (removed && !std::holds_alternative<Teardown>(event))
                break; // an effect closed the window: the rest has nothing left to act on
            carry(effect);
        }
        if (std::holds_alternative<Teardown>(event)) {
            // What the service has not confirmed is told on by the sender until it is taken.
            handedOn = owedAfterClose(state);
            if (handedOn) {
                if (!held || held->command != *handedOn)
                    store(*handedOn, Tell::nobody, 0);
                if (held)
                    held->untilTaken = true;
            }
            stopPublisher();
            countdown = false;
        }
    }

    void carry(const Effect &effect)
    {
        switch (effect.kind) {
        case EffectKind::scheduleStopStep: {
            StopStepDue due{.attempt = effect.attempt, .reason = effect.reason, .neverTaken = effect.neverTaken};
            after(kStopDelay, [this, due]() mutable {
                due.connectionOpen = linkOpen;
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
        case EffectKind::scheduleRoomRead: {
            const int retryCount = effect.retryCount;
            after(effect.delayMs / 1000.0, [this, retryCount] { feed(RoomReadDue{.retryCount = retryCount}); });
            break;
        }
        case EffectKind::failStart:
            countdown = false;
            stopLive(StopReason::startFailed);
            refreshTeachers(false, LiveStatus::none);
            break;
        case EffectKind::sendStartCommand:
            store(LiveStatus::start, Tell::startOfStart, 0);
            break;
        case EffectKind::stopPublisher:
            stopPublisher();
            break;
        case EffectKind::scheduleRetry: {
            const quint64 attempt = effect.attempt;
            const int retryCount = effect.retryCount;
            after(effect.delayMs / 1000.0, [this, attempt, retryCount] {
                feed(RetryDue{.attempt = attempt, .connecting = startUnderWay(state.phase), .retryCount = retryCount});
            });
            break;
        }
        case EffectKind::readCourse:
            readCourse(effect.retryCount);
            break;
        case EffectKind::markLiving:
        case EffectKind::resume:
            own = ActStatus::living;
            break;
        case EffectKind::publishForStart:
        case EffectKind::publish:
            publish();
            break;
        case EffectKind::pauseForOutage:
            if (linkOpen)
                refreshTeachers(true, LiveStatus::none);
            break;
        case EffectKind::scheduleReconnect: {
            const quint64 attempt = effect.attempt;
            after(effect.delayMs / 1000.0, [this, attempt] { feed(ReconnectDue{.attempt = attempt}); });
            break;
        }
        case EffectKind::sendStart:
            store(LiveStatus::start, Tell::resumedStart, 0);
            break;
        case EffectKind::withdrawCommand:
            withdraw();
            break;
        case EffectKind::startCountdown:
            if (!countdown) {
                countdown = true;
                after(kCountdownTick, [this] { countdownTick(); });
            }
            break;
        case EffectKind::stopCountdown:
            countdown = false;
            break;
        case EffectKind::pushLiveSoon:
            after(0, [this] { feed(PushLiveDue{.now = now, .publisher = publisher}); });
            break;
        case EffectKind::tryPushLive:
            feed(PushLiveDue{.now = now, .publisher = publisher});
            break;
        case EffectKind::goLive:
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
                if (linkOpen)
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
            microphone(effect.show);
            break;
        case EffectKind::pressButton:
            pressButton();
            break;
        case EffectKind::finishStop: {
            const StopRequest request = stopRequest(effect.reason);
            if (request.quit)
                after(request.stopShowGain ? kSheetRead : 0, [this] { tryClose(); });
            break;
        }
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

    void stopLive(StopReason reason)
    {
        feed(StopRequested{.reason = reason, .ownListed = true, .host = host, .ownActStatus = own});
    }

    // The close guard: what the service is owed is waited for (at most `kCloseWait`), then the
    // teacher's rules decide. A refusal is the alert, which the teacher who asked to close
    // answers with its stop; the alert ends the wait's bound, and the stop begins a new one.
    void tryClose()
    {
        if (removed)
            return;
        if (!closeBoundPassed && owesTheService(state)) {
            note(QStringLiteral("the close waits for the service"));
            closeWanted = true;
            armCloseWait();
            return;
        }
        const CloseFacts facts{.publisherActive = publisher == Publisher::connect || publisher == Publisher::start,
                               .connecting = startUnderWay(state.phase),
                               .host = host,
                               .hasOwnEntry = true,
                               .ownIsHostEntry = host,
                               .ownActStatus = own,
                               .paused = liveStatus(state) == LiveStatus::pause};
        const CloseDecision decision = closeBoundPassed ? CloseDecision::close : closeDecision(facts);
        if (decision == CloseDecision::close || decision == CloseDecision::declineInviteAndClose) {
            note(QStringLiteral("the window closes"));
            removed = true;
            feed(Teardown{});
            return;
        }
        ++m_closeWait;
        m_closeWaitArmed = false;
        if (!m_stopWhenAlerted) {
            note(QStringLiteral("the close guard refuses"));
            return;
        }
        m_stopWhenAlerted = false;
        note(QStringLiteral("the close guard's alert: 停止直播"));
        armCloseWait();
        stopLive(host ? StopReason::windowClosedByHost : StopReason::windowClosedOnStage);
    }
    void armCloseWait()
    {
        if (m_closeWaitArmed)
            return;
        m_closeWaitArmed = true;
        const quint64 armed = ++m_closeWait;
        after(kCloseWait, [this, armed] {
            if (removed || armed != m_closeWait)
                return;
            note(QStringLiteral("the close's wait ran out"));
            closeBoundPassed = true;
            closeWanted = false;
            tryClose();
        });
    }

    void microphone(bool show)
    {
        after(kMicrophone, [this, show] {
            if (!removed)
                feed(TeacherStarts{.now = now, .show = show});
        });
    }
    void countdownTick()
    {
        if (!countdown || removed)
            return;
        feed(CountdownTick{.now = now, .publisher = publisher});
        after(kCountdownTick, [this] { countdownTick(); });
    }
    // The host ends the stages of the other teachers its list has on the stage: the one whose
    // live runs pauses a moment later.
    void endOtherStages()
    {
        if (!heardOthersLiving)
            return;
        heardOthersLiving = false;
        if (room.status != LiveStatus::start || room.whose != Whose::other)
            return;
        after(kOthersPauseWhenEnded, [this] {
            if (room.status == LiveStatus::start && room.whose == Whose::other)
                othersCommand(LiveStatus::pause, true);
        });
    }

    void publish()
    {
        publisher = Publisher::connect;
        const quint64 gen = ++publishGen;
        after(kPublisherConnects, [this, gen] {
            if (removed || gen != publishGen || publisher != Publisher::connect)
                return;
            if (publisherServerUp) {
                publisher = Publisher::start;
                feed(PublisherStarted{.now = now, .connectionOpen = linkOpen});
            } else {
                publisher = Publisher::failed;
                feed(PublisherFailed{.now = now, .ownListed = true, .host = host, .ownActStatus = own});
            }
        });
    }
    void stopPublisher()
    {
        const bool reported = publisher != Publisher::stop;
        publisher = Publisher::stop;
        ++publishGen;
        if (reported && !removed)
            feed(PublisherStopped{});
    }

    // The teacher list is walked again; `abnormal`: this teacher's own stage ends (a co-teacher
    // on the stage tells the pause or stop still unconfirmed again).
    void refreshTeachers(bool abnormal, LiveStatus pending)
    {
        after(kTeacherList, [this, abnormal, pending] {
            if (removed)
                return;
            if (linkOpen) {
                own = room.status == LiveStatus::start && room.whose == Whose::mine ? ActStatus::living
                      : own == ActStatus::invite                                    ? ActStatus::invite
                                                                                    : ActStatus::none;
                heardOthersLiving = room.status == LiveStatus::start && room.whose == Whose::other;
            }
            if (abnormal && own != ActStatus::none) {
                if (!host && own == ActStatus::living && (pending == LiveStatus::pause || pending == LiveStatus::stop))
                    feed(ResendAsked{.command = pending});
                own = ActStatus::none;
            }
            feed(TeacherListLoaded{.publisher = publisher,
                                   .remaining = 1800,
                                   .now = now,
                                   .ownLiving = own == ActStatus::living,
                                   .host = host,
                                   .othersLiving = heardOthersLiving});
            after(0, [this] { teacherListDecision(); });
        });
    }
    void teacherListDecision()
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
                note(QStringLiteral("the resume card offers the live back"));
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

    // A read of the course or the room: answered from the room as it is when the request arrives.
    void request(std::function<void(bool found)> answered)
    {
        if (!linkOpen) {
            after(0, [answered] { answered(false); });
            return;
        }
        const quint64 at = epoch;
        after(2 * kLeg, [this, at, answered] {
            if (!removed)
                answered(linkOpen && epoch == at);
        });
    }
    void readCourse(int retryCount)
    {
        const quint64 attempt = state.attempt;
        request([this, attempt, retryCount](bool found) {
            feed(CourseRead{.attempt = attempt,
                            .found = found,
                            .serviceStatus = found && room.status == LiveStatus::start ? LiveStatus::start : LiveStatus::none,
                            .connecting = startUnderWay(state.phase),
                            .forceStart = state.canForceStart,
                            .retryCount = retryCount,
                            .now = now});
        });
    }
    void readRoom(int retryCount)
    {
        request([this, retryCount](bool found) {
            if (!found) {
                feed(RoomRead{.found = false, .retryCount = retryCount, .now = now});
                return;
            }
            const bool runs = room.status == LiveStatus::start;
            feed(RoomRead{.found = true,
                          .status = room.status,
                          .retryCount = retryCount,
                          .now = now,
                          .listRead = runs,
                          .ownLiving = runs && room.whose == Whose::mine,
                          .othersLiving = runs && room.whose == Whose::other,
                          .host = host});
        });
    }

    // ---- the sender: one held command; a newer one replaces it
    void store(LiveStatus command, Tell tell, quint64 seq)
    {
        Held fresh{command, tell, state.attempt, seq, ++stores};
        if (held) {
            const Held earlier = *held;
            fresh.inFlight = earlier.inFlight; // the request under way delivers the newer command when it ends
            held = fresh;
            this->tell(earlier, Outcome::replaced);
            if (!fresh.inFlight)
                transmit();
            return;
        }
        held = fresh;
        transmit();
    }
    void withdraw()
    {
        if (!held)
            return;
        const Held earlier = *held;
        held.reset();
        note(QStringLiteral("the sender withdraws %1").arg(QLatin1String(statusName(earlier.command))));
        tell(earlier, Outcome::replaced);
    }
    Fate fateOf(LiveStatus command)
    {
        for (qsizetype i = 0; i < m_fates.size(); ++i) {
            if (m_fates[i].first == command)
                return m_fates.takeAt(i).second;
        }
        return Fate::taken;
    }
    void transmit()
    {
        if (!held || !linkOpen || held->inFlight)
            return;
        held->inFlight = true;
        const quint64 stored = held->stored;
        const Fate fate = fateOf(held->command);
        if (fate == Fate::late) {
            note(QStringLiteral("the sender holds %1 a while").arg(QLatin1String(statusName(held->command))));
            after(kLate, [this, stored] {
                if (held && held->stored == stored && held->inFlight && linkOpen)
                    send(Fate::taken);
            });
            return;
        }
        send(fate);
    }
    void send(Fate fate)
    {
        const quint64 stored = held->stored;
        const LiveStatus command = held->command;
        const quint64 at = epoch;
        note(QStringLiteral("the sender sends %1").arg(QLatin1String(statusName(command))));
        after(kLeg, [this, stored, command, fate, at] {
            if (!linkOpen || epoch != at || fate == Fate::requestLost) {
                after(kRequestTimeout - kLeg, [this, stored] { timedOut(stored); });
                return;
            }
            const bool taken = serve(command, fate == Fate::refused);
            if (fate == Fate::answerLost) {
                after(kRequestTimeout - kLeg, [this, stored] { timedOut(stored); });
                return;
            }
            after(kLeg, [this, stored, taken, at] {
                if (linkOpen && epoch == at)
                    answered(stored, taken);
            });
        });
    }
    void answered(quint64 stored, bool taken)
    {
        if (!held)
            return;
        held->inFlight = false;
        if (held->stored != stored) {
            transmit(); // a newer command was stored meanwhile: it goes out now
            return;
        }
        finish(taken ? Outcome::taken : Outcome::refused);
    }
    void timedOut(quint64 stored)
    {
        if (!held || !held->inFlight)
            return;
        held->inFlight = false;
        if (held->stored != stored || held->untilTaken) {
            transmit();
            return;
        }
        finish(Outcome::unknown);
    }
    void finish(Outcome outcome)
    {
        const Held h = *held;
        held.reset();
        tell(h, outcome);
    }
    // The window hears what became of command `h`.
    void tell(const Held &h, Outcome outcome)
    {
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

    // ---- the service's rules: a start over another teacher's running live is refused; a
    // co-teacher may pause or stop only a live of their own; a pause needs a live to pause.
    bool serve(LiveStatus command, bool refuse)
    {
        const bool othersRuns = room.status == LiveStatus::start && room.whose == Whose::other;
        if (command == LiveStatus::start) {
            refuse = refuse || othersRuns;
        } else {
            const bool notTheirs = !host && room.whose != Whose::mine && room.status != LiveStatus::none;
            const bool nothingToPause = command == LiveStatus::pause && room.status != LiveStatus::start
                                        && room.status != LiveStatus::pause;
            refuse = refuse || notTheirs || nothingToPause;
        }
        if (refuse) {
            received << QStringLiteral("%1(refused)").arg(QLatin1String(statusName(command)));
            note(QStringLiteral("the service refuses %1").arg(QLatin1String(statusName(command))));
            return false;
        }
        received << QLatin1String(statusName(command));
        note(QStringLiteral("the service takes %1").arg(QLatin1String(statusName(command))));
        if (command != LiveStatus::start && othersRuns)
            overOthers << QLatin1String(statusName(command));
        room = {command, command == LiveStatus::start ? Whose::mine : room.whose};
        return true;
    }

    Fates m_fates;
    std::map<std::pair<double, quint64>, std::function<void()>> m_timers;
    quint64 m_timerSeq = 0;
    bool m_feeding = false;
    bool m_closeWaitArmed = false;
    quint64 m_closeWait = 0;        // the close's current wait: an alert or a new wait ends the one before
    bool m_stopWhenAlerted = false; // the teacher asked to close: the close guard's alert is answered with its stop
    std::deque<Event> m_fedMeanwhile;
};

// ---- the script

using Act = std::function<void(World &)>;

const Act settle = [](World &w) { w.run(); };
Act waitFor(double seconds)
{
    return [seconds](World &w) { w.run(w.now + seconds); };
}
const Act teacherStarts = [](World &w) { w.pressButton(); };
const Act teacherPauses = [](World &w) { w.choose(MenuItem::pause); };
const Act teacherStops = [](World &w) { w.choose(MenuItem::stop); };
const Act teacherContinues = [](World &w) { w.choose(MenuItem::continous); };
const Act teacherLeavesStage = [](World &w) { w.leaveStage(); };
const Act teacherCloses = [](World &w) { w.closeByTeacher(); };
const Act teacherTakesLiveBack = [](World &w) { w.acceptResume(); };
// The host's invitation is taken: the co-teacher may start.
const Act invited = [](World &w) { w.own = ActStatus::invite; };
Act others(LiveStatus status, bool heard = true)
{
    return [status, heard](World &w) { w.othersCommand(status, heard); };
}
const Act othersStart = others(LiveStatus::start);
const Act othersPause = others(LiveStatus::pause);
const Act othersStop = others(LiveStatus::stop);
const Act cut = [](World &w) { w.cut(); };
const Act reopen = [](World &w) { w.reopen(); };
const Act publisherLost = [](World &w) { w.publisherLost(); };
const Act serverDown = [](World &w) { w.publisherServerUp = false; };
const Act serverUp = [](World &w) { w.publisherServerUp = true; };

constexpr Room kFree{LiveStatus::none, Whose::nobody};
constexpr Room kMineRunning{LiveStatus::start, Whose::mine}; // nothing publishes it (a client that went)
constexpr Room kMinePaused{LiveStatus::pause, Whose::mine};
constexpr Room kOthersRunning{LiveStatus::start, Whose::other};

enum class Role { host, coTeacher };

struct Row {
    const char *name;
    Room opening;
    Role role;
    QList<Act> script;
    Fates fates;
    // The outcome once everything settled.
    const char *received; // the commands that reached the service, in order ("stop(refused)" for a refusal)
    const char *room;     // the service's room: its status and whose live it is
    const char *window;   // liveStatus controlStatus [unconfirmed <what>] [owes] [offered], or "closed [hands on <what>]"
    bool publishing;      // this window is left publishing
};

QString windowText(const World &w)
{
    if (w.removed) {
        QString text = QStringLiteral("closed");
        if (w.handedOn)
            text += QStringLiteral(" hands on %1").arg(QLatin1String(statusName(*w.handedOn)));
        return text;
    }
    QString text = QStringLiteral("%1 %2").arg(QLatin1String(statusName(liveStatus(w.state))),
                                               QLatin1String(controlName(controlStatus(w.state))));
    if (const auto ask = unconfirmedAsk(w.state))
        text += QStringLiteral(" unconfirmed %1").arg(QLatin1String(statusName(*ask)));
    if (owesTheService(w.state))
        text += QStringLiteral(" owes");
    if (w.offeredBack)
        text += QStringLiteral(" offered");
    return text;
}

QString outcomeText(const QString &received, const QString &room, const QString &window, bool publishing)
{
    return QStringLiteral("received: [%1]\nroom: %2\nwindow: %3\npublishing: %4\n")
        .arg(received, room, window, publishing ? QStringLiteral("yes") : QStringLiteral("no"));
}

void check(const Row &row)
{
    SCOPED_TRACE(row.name);
    World w(row.opening, row.role == Role::host, row.fates);
    w.open();
    w.run();
    for (const Act &act : row.script)
        act(w);
    w.run();
    const QString trail = w.trail.join(QLatin1Char('\n'));
    if (qEnvironmentVariableIsSet("ORVALIS_OUTCOME_TRACE")) // every row's sequence, to read what a row does
        std::printf("-- %s\n%s\n", row.name, qPrintable(trail));
    EXPECT_TRUE(w.atRest()) << "the world did not come to rest\n" << qPrintable(trail);
    const QString actual = outcomeText(w.received.join(QLatin1Char(' ')),
                                       QStringLiteral("%1 %2").arg(QLatin1String(statusName(w.room.status)),
                                                                   QLatin1String(whoseName(w.room.whose))),
                                       windowText(w), w.publisher == Publisher::start);
    const QString expected = outcomeText(QString::fromUtf8(row.received), QString::fromUtf8(row.room),
                                         QString::fromUtf8(row.window), row.publishing);
    EXPECT_EQ(actual.toStdString(), expected.toStdString()) << qPrintable(trail);
    // Whatever else happened, no pause or stop of this window's went over another teacher's running live.
    EXPECT_TRUE(w.overOthers.isEmpty()) << qPrintable(w.overOthers.join(QLatin1Char(' '))) << "\n" << qPrintable(trail);
}

void checkAll(const QList<Row> &rows)
{
    for (const Row &row : rows)
        check(row);
}

TEST(LiveSessionOutcome, TheTeachersOwnStartsPausesAndStops)
{
    checkAll({
        {"a start from a free room", kFree, Role::host, {teacherStarts}, {},
         "start", "start mine", "start connected", true},
        {"a pause", kFree, Role::host, {teacherStarts, settle, teacherPauses}, {},
         "start pause", "pause mine", "pause pause", false},
        {"a pause, then the continue", kFree, Role::host, {teacherStarts, settle, teacherPauses, settle, teacherContinues}, {},
         "start pause start", "start mine", "start connected", true},
        {"a stop of the live: the window closes after the statistics", kFree, Role::host, {teacherStarts, settle, teacherStops}, {},
         "start stop", "stop mine", "closed", false},
        {"a stop of the paused live: the window closes after the statistics", kFree, Role::host, {teacherStarts, settle, teacherPauses, settle, teacherStops}, {},
         "start pause stop", "stop mine", "closed", false},
        {"a pause asked for before the start is through does nothing", kFree, Role::host,
         {teacherStarts, waitFor(1), teacherPauses}, {},
         "start", "start mine", "start connected", true},
        {"a continue of the paused live the window opened on", kMinePaused, Role::host, {teacherContinues}, {},
         "start", "start mine", "start connected", true},
        {"an invited co-teacher starts", kFree, Role::coTeacher, {invited, teacherStarts}, {},
         "start", "start mine", "start connected", true},
        {"a co-teacher leaves the stage in the on-stage panel", kFree, Role::coTeacher,
         {invited, teacherStarts, settle, teacherLeavesStage}, {},
         "start pause", "pause mine", "pause pause", false},
    });
}

TEST(LiveSessionOutcome, TheWindowsClose)
{
    checkAll({
        {"the host closes a live: the close guard's stop", kFree, Role::host, {teacherStarts, settle, teacherCloses}, {},
         "start stop", "stop mine", "closed", false},
        {"the host closes a paused live: the close guard's stop", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, teacherCloses}, {},
         "start pause stop", "stop mine", "closed", false},
        {"a co-teacher on the stage closes: the close guard's pause", kFree, Role::coTeacher,
         {invited, teacherStarts, settle, teacherCloses}, {},
         "start pause", "pause mine", "closed", false},
        {"a window with no live closes at once", kFree, Role::host, {teacherCloses}, {},
         "", "none nobody", "closed", false},
        {"the host closes over another teacher's live: nothing of theirs is stopped", kOthersRunning, Role::host,
         {teacherCloses}, {},
         "", "start other", "closed", false},
        {"a close during a cut: the stop is handed on and reaches the service once the connection is back", kFree, Role::host,
         {teacherStarts, settle, cut, teacherCloses, waitFor(15), reopen}, {},
         "start stop", "stop mine", "closed hands on stop", false},
        {"a co-teacher's close during a cut: the pause is handed on", kFree, Role::coTeacher,
         {invited, teacherStarts, settle, cut, teacherCloses, waitFor(15), reopen}, {},
         "start pause", "pause mine", "closed hands on pause", false},
        {"a close whose stop's answer is lost goes within its bound and hands the stop on", kFree, Role::host,
         {teacherStarts, settle, teacherCloses}, {{LiveStatus::stop, Fate::answerLost}},
         "start stop stop", "stop mine", "closed hands on stop", false},
        {"a close whose stop never reached the service hands it on", kFree, Role::host,
         {teacherStarts, settle, teacherCloses}, {{LiveStatus::stop, Fate::requestLost}},
         "start stop", "stop mine", "closed hands on stop", false},
    });
}

TEST(LiveSessionOutcome, AnotherTeachersWordHeard)
{
    checkAll({
        {"another teacher's pause of the live", kFree, Role::host, {teacherStarts, settle, othersPause}, {},
         "start", "pause other", "pause pause", false},
        {"another teacher's stop of the live", kFree, Role::host, {teacherStarts, settle, othersStop}, {},
         "start", "stop other", "stop stoped", false},
        {"another teacher's start over the live", kFree, Role::host, {teacherStarts, settle, othersStart}, {},
         "start", "start other", "start connected", false},
        {"another teacher's start of the paused live", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, othersStart}, {},
         "start pause", "start other", "start connected", false},
        {"another teacher's stop of the paused live", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, othersStop}, {},
         "start pause", "stop other", "stop stoped", false},
        {"another teacher's pause of the live, then the host continues", kFree, Role::host,
         {teacherStarts, settle, othersPause, settle, teacherContinues}, {},
         "start start", "start mine", "start connected", true},
        {"another teacher's start over a co-teacher's live, then the co-teacher closes", kFree, Role::coTeacher,
         {invited, teacherStarts, settle, othersStart, settle, teacherCloses}, {},
         "start", "start other", "closed", false},
        {"another teacher's start in a free room", kFree, Role::host, {othersStart}, {},
         "", "start other", "start connected", false},
        {"another teacher's start before the stop's later step: nothing is told over it", kFree, Role::host,
         {teacherStarts, settle, teacherStops, othersStart}, {},
         "start", "start other", "closed", false},
        {"another teacher's stop while the start command is held: the start taken after it is stopped again", kFree,
         Role::host, {teacherStarts, waitFor(0.5), othersStop}, {{LiveStatus::start, Fate::late}},
         "start stop", "stop mine", "stop stoped", false},
        {"the host pauses another teacher's live: their stage ends and they pause it", kOthersRunning, Role::host,
         {teacherPauses}, {},
         "", "pause other", "pause pause", false},
        {"the host pauses another teacher's live, then continues it as the host's own", kOthersRunning, Role::host,
         {teacherPauses, settle, teacherContinues}, {},
         "start", "start mine", "start connected", true},
        {"the host stops another teacher's live: their stage ends, they pause, then the host stops", kOthersRunning,
         Role::host, {teacherStops}, {},
         "stop", "stop other", "closed", false},
    });
}

TEST(LiveSessionOutcome, AnotherTeachersWordMissedDuringACutIsReadOnReconnection)
{
    checkAll({
        {"a stop missed while live", kFree, Role::host, {teacherStarts, settle, cut, othersStop, reopen}, {},
         "start", "stop other", "stop stoped", false},
        {"a pause missed while live", kFree, Role::host, {teacherStarts, settle, cut, othersPause, reopen}, {},
         "start", "pause other", "pause pause", false},
        {"a start missed while live", kFree, Role::host, {teacherStarts, settle, cut, othersStart, reopen}, {},
         "start", "start other", "start connected", false},
        {"a start and a stop missed while live", kFree, Role::host,
         {teacherStarts, settle, cut, othersStart, othersStop, reopen}, {},
         "start", "stop other", "stop stoped", false},
        {"a stop missed while paused", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, cut, othersStop, reopen}, {},
         "start pause", "stop other", "stop stoped", false},
        {"a start missed while paused, then the close: nothing of theirs is stopped", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, cut, othersStart, reopen, settle, teacherCloses}, {},
         "start pause", "start other", "closed", false},
        {"a start missed during the outage: the outage's start is not told over their live, which is shown", kFree,
         Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(2), cut, othersStart, waitFor(2), serverUp, waitFor(5), reopen},
         {}, "start pause", "start other", "start connected", false},
        {"a pause whose answer is lost across a cut is read, not told twice", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, waitFor(1), cut, waitFor(12), reopen}, {{LiveStatus::pause, Fate::answerLost}},
         "start pause", "pause mine", "pause pause", false},
        {"a start missed in a free room", kFree, Role::host, {cut, othersStart, reopen}, {},
         "", "start other", "start connected", false},
        {"a start missed, then the teacher's start: 直播失败：该课程可能正在被人直播，请联系管理员。", kFree, Role::host,
         {others(LiveStatus::start, false), teacherStarts}, {},
         "", "start other", "start connected", false},
    });
}

TEST(LiveSessionOutcome, APauseOrStopIsToldUntilTheServiceHasIt)
{
    checkAll({
        {"a pause whose answer is lost: the service has it", kFree, Role::host, {teacherStarts, settle, teacherPauses},
         {{LiveStatus::pause, Fate::answerLost}},
         "start pause", "pause mine", "pause pause", false},
        {"a pause that never reached the service is told again", kFree, Role::host, {teacherStarts, settle, teacherPauses},
         {{LiveStatus::pause, Fate::requestLost}},
         "start pause", "pause mine", "pause pause", false},
        {"a stop whose answer is lost: the service has it", kFree, Role::host, {teacherStarts, settle, teacherStops},
         {{LiveStatus::stop, Fate::answerLost}},
         "start stop", "stop mine", "closed", false},
        {"a stop that never reached the service is told again", kFree, Role::host, {teacherStarts, settle, teacherStops},
         {{LiveStatus::stop, Fate::requestLost}},
         "start stop", "stop mine", "closed", false},
        {"a stop lost twice is told until it is taken, also after the window went", kFree, Role::host,
         {teacherStarts, settle, teacherStops}, {{LiveStatus::stop, Fate::requestLost}, {LiveStatus::stop, Fate::requestLost}},
         "start stop", "stop mine", "closed hands on stop", false},
        {"a stop given while the connection is cut goes out when it is back", kFree, Role::host,
         {teacherStarts, settle, cut, teacherStops, waitFor(5), reopen}, {},
         "start stop", "stop mine", "closed", false},
        {"a pause given while the connection is cut goes out when it is back", kFree, Role::host,
         {teacherStarts, settle, cut, teacherPauses, waitFor(5), reopen}, {},
         "start pause", "pause mine", "pause pause", false},
        {"a refused pause is not told again: the window shows the live the service kept", kFree, Role::host,
         {teacherStarts, settle, teacherPauses}, {{LiveStatus::pause, Fate::refused}},
         "start pause(refused)", "start mine", "start connected", false},
        {"a refused stop is not told again: the window goes, the live the service kept is the next opening's", kFree,
         Role::host, {teacherStarts, settle, teacherStops}, {{LiveStatus::stop, Fate::refused}},
         "start stop(refused)", "start mine", "closed", false},
        {"a stop still with the sender when another teacher starts is withdrawn", kFree, Role::host,
         {teacherStarts, settle, teacherStops, waitFor(1), othersStart}, {{LiveStatus::stop, Fate::late}},
         "start", "start other", "closed", false},
        {"a pause still with the sender when another teacher starts is withdrawn", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, waitFor(1), othersStart}, {{LiveStatus::pause, Fate::late}},
         "start", "start other", "start connected", false},
        {"a stop lost, then another teacher's start: nothing goes over their live", kFree, Role::host,
         {teacherStarts, settle, teacherStops, waitFor(1), othersStart}, {{LiveStatus::stop, Fate::requestLost}},
         "start", "start other", "closed", false},
    });
}

TEST(LiveSessionOutcome, TheStartsOwnAnswer)
{
    checkAll({
        {"a start whose answer is lost: the live the service runs is paused", kFree, Role::host, {teacherStarts},
         {{LiveStatus::start, Fate::answerLost}},
         "start pause", "pause mine", "pause pause", false},
        {"a start that never reached the service leaves the room free", kFree, Role::host, {teacherStarts},
         {{LiveStatus::start, Fate::requestLost}},
         "", "none nobody", "none stoped", false},
        {"a start refused by the service", kFree, Role::host, {teacherStarts}, {{LiveStatus::start, Fate::refused}},
         "start(refused)", "none nobody", "none stoped", false},
        {"a start cut off on its way: the live the service runs is paused", kFree, Role::host,
         {teacherStarts, waitFor(0.45), cut, waitFor(2), reopen}, {},
         "start pause", "pause mine", "pause pause", false},
        {"another teacher's start while the start command is held: theirs is shown", kFree, Role::host,
         {teacherStarts, waitFor(0.45), othersStart}, {{LiveStatus::start, Fate::late}},
         "start(refused)", "start other", "start connected", false},
        {"another teacher's stop during the countdown: nothing is published", kFree, Role::host,
         {teacherStarts, waitFor(1.5), othersStop}, {},
         "start", "stop other", "stop stoped", false},
        {"the host closes during the start: the close guard's stop", kFree, Role::host,
         {teacherStarts, waitFor(1), teacherCloses}, {},
         "start stop", "stop mine", "closed", false},
        {"the host closes while the start's answer is lost: the live the service runs is stopped", kFree, Role::host,
         {teacherStarts, waitFor(1), teacherCloses}, {{LiveStatus::start, Fate::answerLost}},
         "start stop", "stop mine", "closed", false},
    });
}

TEST(LiveSessionOutcome, ThePublisherLostAndBack)
{
    checkAll({
        {"the publisher lost and back: one pause, one start", kFree, Role::host, {teacherStarts, settle, publisherLost}, {},
         "start pause start", "start mine", "start connected", true},
        {"the publisher lost for a while: still one pause and one start", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(20), serverUp}, {},
         "start pause start", "start mine", "start connected", true},
        {"the publisher lost while the connection is cut: the start is told on reopening", kFree, Role::host,
         {teacherStarts, settle, cut, publisherLost, waitFor(5), reopen}, {},
         "start start", "start mine", "start connected", true},
        {"another teacher's stop during the outage: nothing publishes over it", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(3), othersStop, waitFor(3), serverUp}, {},
         "start pause", "stop other", "stop stoped", false},
        {"another teacher's start during the outage: nothing publishes over it", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(3), othersStart, waitFor(3), serverUp}, {},
         "start pause", "start other", "start connected", false},
        {"another teacher's pause during the outage: nothing publishes over it", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(3), othersPause, waitFor(3), serverUp}, {},
         "start pause", "pause other", "pause pause", false},
        {"the host closes the window during the outage: the pause, then the close guard's stop", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(0.2), teacherCloses}, {},
         "start pause stop", "stop mine", "closed", false},
    });
}

TEST(LiveSessionOutcome, WhatTheWindowFindsOnOpening)
{
    checkAll({
        {"the host's own live that nothing publishes is paused and offered back", kMineRunning, Role::host, {}, {},
         "pause", "pause mine", "pause pause offered", false},
        {"the host's own live offered back and taken up", kMineRunning, Role::host, {settle, teacherTakesLiveBack}, {},
         "pause start", "start mine", "start connected", true},
        {"a co-teacher's own live that nothing publishes is offered back, not paused", kMineRunning, Role::coTeacher, {}, {},
         "", "start mine", "start connected offered", false},
        {"another teacher's live", kOthersRunning, Role::host, {}, {},
         "", "start other", "start connected", false},
        {"a paused live", kMinePaused, Role::host, {}, {},
         "", "pause mine", "pause pause", false},
    });
}

// What the window asked for while the connection was cut goes out only after the read that
// follows the reopening, and only if the room still is this teacher's.
TEST(LiveSessionOutcome, WhatWasAskedDuringACutWaitsForTheRoomsWord)
{
    checkAll({
        // Told as soon as the connection is back (before the read), the stop would go over the
        // live another teacher started meanwhile.
        {"a stop given during a cut while another teacher starts the paused live is not told over their live", kFree,
         Role::host, {teacherStarts, settle, teacherPauses, settle, cut, teacherStops, waitFor(1), othersStart, reopen}, {},
         "start pause", "start other", "closed", false},
        // The same with a pause: the service paused the live during the cut and another teacher
        // started it again.
        {"a pause given during a cut is not told over the live another teacher started meanwhile", kFree, Role::host,
         {teacherStarts, settle, cut, teacherPauses, waitFor(1), others(LiveStatus::pause, false), othersStart, reopen}, {},
         "start", "start other", "start connected", false},
        // The outage's publisher comes back while the connection is cut: told on reopening without
        // a read, the start it owes would run again the live another teacher stopped meanwhile.
        {"a stop missed during the outage ends it: the live another teacher stopped is not started again", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(2), cut, othersStop, waitFor(2), serverUp, waitFor(5), reopen},
         {}, "start pause", "stop other", "stop stoped", false},
    });
}

} // namespace
