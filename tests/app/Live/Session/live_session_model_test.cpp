// The live session's core against a model of the world it talks to, as hard as the real one:
// the service's room and its record (a read says only whether a live runs, plus the room's last
// command), the live status sender with its one held command, its 10 s window, its re-sends and
// its resend on reopening, one connection that carries requests, answers and pushes in order and
// that drops, or goes silent until the heartbeat notices, losing whatever was on it; a service
// that refuses a start over another teacher's live and, now and then, a pause or a stop, that
// now and then refuses every command for minutes, and that takes starts whose answers are lost
// on their way back; other teachers and the service commanding the room; a teacher who is the
// host or a co-teacher; a publisher whose server goes away. The model carries the core's effects
// out as the live window does and feeds back what follows, on one clock of its own.
//
// Every expectation is taken from the modelled world and from what the window carried out (what
// it showed, published, handed to the sender), never from the core's own idea of the room or of
// what it owes: the window's glue reads the session only where the live window does (its view,
// its button, its close, its hand-over). The world's clock reads seconds since 1970, so a time the core
// leaves at 0 shows; the service's teacher list is its own (a start taken makes its teacher living,
// a pause or stop taken ends every stage, the finish act ends the stage it names, as the stand-in
// service has it); the window goes and the course may be opened again, the sender shared. Checked
// at rest (nothing held by the sender, no request, no timer under way, the connection open):
//   - what a window handed on as it went reaches the service, whatever window opens next;
//   - once the window went, its going left no live of this teacher's running, nor (the host's)
//     paused, with nothing publishing it; what others did since, and a running live the window
//     never heard of as this teacher's and gave nothing, are theirs;
//   - while the window is open, this teacher's running live is published by it, or shown paused
//     (the pause or resume card) and offered back; a pause or stop chosen over it reaches the sender;
//   - otherwise the window shows what the service's room holds, publishes only this teacher's
//     running live, and shows no "未直播" over a live that runs;
// and whenever it happens:
//   - a stop the service refused shows no statistics sheet;
//   - after a refused pause or stop nothing publishes and no start goes out until the teacher
//     says something;
//   - every command the service receives has a cause of its own since the world was last at
//     rest: a word of the teacher's, an opening, an outage or its end, a lost outcome, another
//     teacher's word the window heard (a command told again on the sender's own re-send is the
//     same command);
//   - nothing publishes over another teacher's live the window has heard of;
//   - a live ends for its pause allowance only after the window showed it paused that long;
//   - the service never receives a pause or stop over another teacher's running live that the
//     window had heard of when the request left;
//   - a close the teacher asked for is done within 10 s of the session's clock;
//   - the room is read at most a bounded number of times in any minute.
//
// ORVALIS_MODEL_STEPS sets the number of steps (CI sets its budget through ORVALIS_MODEL_CI_STEPS;
// forty thousand otherwise), ORVALIS_MODEL_SEED the first seed, ORVALIS_MODEL_THREADS the threads
// the seeds are shared among (two). Each kind of failure is reported once, for the lowest seed
// that shows it: that seed is run again with fewer of the teacher's and the others' actions, and
// the shortest run that still fails the same way is printed.

#include "LiveSessionWorld.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace LiveSessionWorldKit;

const char *ownerName(Owner owner)
{
    return owner == Owner::me ? "this teacher's" : owner == Owner::other ? "another teacher's" : "nobody's";
}

// The shared world with its chances drawn from one seed.
class World : public LiveSessionWorld
{
public:
    World(unsigned seed, bool trace)
        : LiveSessionWorld(trace)
        , m_random(seed)
    {
        judgesCauses = true; // every word of the teacher's below goes through teacherSays
    }

    int roll(int n) { return int(m_random() % unsigned(n)); }
    double between(double low, double high) { return low + (high - low) * double(m_random() % 10000) / 10000.0; }

    void chooseFromMenu()
    {
        const MenuItem item = menu[roll(int(menu.size()))];
        menu.clear();
        note([&] {
            return QStringLiteral("menu: %1").arg(item == MenuItem::pause ? QStringLiteral("pause") : item == MenuItem::stop ? QStringLiteral("stop") : QStringLiteral("continue"));
        });
        choose(item);
    }
    // The connection manager reconnects on its schedule: at once, 5 s, 15 s, then every 30 s.
    void dropAndReconnect(const char *how)
    {
        drop(how);
        const double waits[] = {0.5, 5, 15, 30};
        after(waits[roll(4)], true, [this] { reopen(); });
    }
    void checkAtRest();

protected:
    double delay(Delay which) override
    {
        switch (which) {
        case Delay::leg:
            return between(0.02, 0.6);
        case Delay::microphone:
            return between(0.1, 1.5);
        case Delay::publisher:
            return server == Server::hangs ? between(5, 20) : between(0.2, 2.0);
        case Delay::teacherList:
            return between(0.1, 1.0);
        case Delay::othersPause:
            return between(0.3, 2.0);
        case Delay::sheetRead:
            break; // the teacher closes the statistics at once
        }
        return 0;
    }
    // The service refuses now and then for reasons of its own, or fails without a code: while a
    // window is there to learn of it (a command handed on is taken as its rules say).
    Fate serviceFate(const Request &r) override
    {
        if (r.handedOn)
            return Fate::taken;
        if (now < refusingUntil)
            return Fate::refused;
        const int fate = roll(10);
        return fate == 0 ? Fate::refused : fate == 1 ? Fate::failed : Fate::taken;
    }
    // Now and then the service takes a start and its answer is lost on the way back.
    Fate commandFate(LiveStatus command) override
    {
        return command == LiveStatus::start && roll(8) == 0 ? Fate::answerLost : Fate::taken;
    }

public:
    // Until then the service refuses every command of the window's (not one handed on).
    double refusingUntil = 0;

private:
    std::mt19937 m_random;
};

void World::checkAtRest()
{
    if (failure)
        return;
    const bool ownLiveRuns = room == LiveStatus::start && owner == Owner::me;
    if (handedOnOwed) {
        fail(QStringLiteral("a command handed on at the close is not delivered"),
             QStringLiteral("the window handed on %1 as it went; the service holds %2 (%3)")
                 .arg(QLatin1String(statusName(*handedOnOwed)), QLatin1String(statusName(room)), QLatin1String(ownerName(owner))));
        return;
    }
    if (removed) {
        // Nothing publishes once the window went: the window's going must not leave this
        // teacher's live running, nor paused with no pause clock (a live the teacher did not
        // stop gets the close guard's alert). A co-teacher's stop is a pause, which they leave
        // paused. Left alone: what another teacher or the service did since the window went; a
        // live whose close guard's stop the service refused (the teacher asked to leave); a
        // live found running with nobody on the stage by a window that never heard it as this
        // teacher's and gave nothing; a handed-on pause or stop the service refused with nobody
        // left to hear it.
        const bool ownLiveHeld = (room == LiveStatus::start || (room == LiveStatus::pause && host)) && owner == Owner::me;
        // (The service may have paused such a live since the window last read it.)
        const bool neverKnown = (room == LiveStatus::start || room == LiveStatus::pause) && shownWhenGone == LiveStatus::start
                                && living == Owner::nobody && !heardOwnLive && !windowCommanded;
        if (ownLiveHeld && !changedSinceGone && !handedOnRefused && !neverKnown && !guardStopRefused)
            fail(room == LiveStatus::start ? QStringLiteral("this teacher's live runs on after the window went")
                                           : QStringLiteral("this teacher's live stays paused after the window went"),
                 QStringLiteral("the window is gone and the service holds this teacher's %1 live, which nothing publishes")
                     .arg(room == LiveStatus::start ? QStringLiteral("running") : QStringLiteral("paused")));
        return;
    }
    const bool nothingShown = shown == LiveStatus::none || shown == LiveStatus::stop;
    const bool nothingHeld = room == LiveStatus::none || room == LiveStatus::stop;
    // This teacher's live that nothing publishes may be shown paused and offered back: the pause
    // card, or the resume card, is on the window.
    const bool offeredBack = shown == LiveStatus::pause && (pauseCard || this->offeredBack);
    if (chosenOverOwnLive && *chosenOverOwnLive == ownCommandsStored && ownLiveRuns)
        fail(QStringLiteral("a pause or stop over this teacher's live sends nothing"),
             QStringLiteral("the teacher chose a pause or stop over their running live; the window sent nothing and the live runs"));
    // (A window that finds a live running with nobody on the stage, and has given the service
    // nothing since it opened, cannot tell that the live is this teacher's.)
    else if (ownLiveRuns && publisher != Publisher::start && !offeredBack && !(living == Owner::nobody && !windowCommanded))
        fail(QStringLiteral("this teacher's live runs unpublished"),
             QStringLiteral("the service runs this teacher's live; the window shows %1 and does not publish it").arg(QLatin1String(statusName(shown))));
    else if (ownLiveRuns && offeredBack)
        ; // shown paused and offered back
    else if (room == LiveStatus::start && nothingShown)
        fail(QStringLiteral("未直播 over a running live"),
             QStringLiteral("the window shows %1 while %2 live runs").arg(QLatin1String(statusName(shown)), QLatin1String(ownerName(owner))));
    else if (shown != room && !(nothingShown && nothingHeld))
        fail(handedOnReached ? QStringLiteral("the window does not match the service after a command handed on by a window that went")
                             : QStringLiteral("the window does not match the service"),
             QStringLiteral("the window shows %1 while the service holds %2 (%3)")
                 .arg(QLatin1String(statusName(shown)), QLatin1String(statusName(room)), QLatin1String(ownerName(owner))));
    else if (publisher == Publisher::start && !ownLiveRuns)
        fail(QStringLiteral("published while the room is not this teacher's live"),
             QStringLiteral("the publisher publishes while the service holds %1 (%2)").arg(QLatin1String(statusName(room)), QLatin1String(ownerName(owner))));
    chosenOverOwnLive.reset();
}

// ---- one random step

// What the teacher, the others and the network do next, at the next moment something happens;
// `calm`: nothing new, only what lets the world come to rest.
void worldStep(World &w, bool calm, double &nextAction)
{
    if (calm) {
        w.server = Server::up;
        w.refusingUntil = 0;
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
            w.teacherPresses();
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
            w.teacherSays();
            w.askClose();
            w.tryClose();
            return;
        case 4: // the teacher answers the close guard's alert
            if (!w.alertShown)
                break;
            w.answerAlert(w.roll(2) == 0);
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
            w.teacherSays();
            w.wantsLive = false;
            w.feed(PanelAction{.act = InviteAct::finish, .ownListed = true, .ownActStatus = w.own, .othersLiving = w.heardOthersLiving});
            return;
        case 9: // the publisher's link or server, or the microphone
            if (w.roll(6) == 0) {
                w.microphoneOk = !w.microphoneOk;
                w.note([&] { return QStringLiteral("the microphone is %1").arg(w.microphoneOk ? "back" : "gone"); });
            } else if (w.publisher == Publisher::start && w.roll(2) == 0) {
                w.publisherLost();
            } else {
                w.server = Server(w.roll(3));
                w.note([&] { return QStringLiteral("the publisher's server is %1").arg(w.server == Server::up ? "up" : w.server == Server::down ? "down" : "hanging"); });
            }
            return;
        case 10: // the connection drops, or goes silent
            if (w.link != Link::open || w.roll(2) != 0)
                break;
            if (w.roll(2) == 0) {
                w.dropAndReconnect("drops");
            } else {
                w.link = Link::silent;
                w.note([] { return QStringLiteral("the connection goes silent"); });
                w.after(w.between(5, 45), true, [&w] { w.dropAndReconnect("is noticed dead by its heartbeat and closes"); });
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
        case 13: // the service starts refusing every command of the window's for a while
            if (w.now < w.refusingUntil || w.roll(8) != 0)
                break;
            w.refusingUntil = w.now + w.between(20, 600);
            w.note([&] { return QStringLiteral("the service refuses every command for %1 s").arg(w.refusingUntil - w.now, 0, 'f', 0); });
            return;
        case 12: // the window hides and shows again; a window that went is opened again
            if (w.removed) {
                if (w.link != Link::open || w.roll(3) != 0)
                    break;
                w.note([] { return QStringLiteral("the teacher opens the course again"); });
                w.openWindow();
                return;
            }
            w.feed(WindowHidden{});
            w.feed(WindowShown{.now = w.now, .remaining = 1800});
            return;
        default: // nothing happens but time
            return;
        }
    }
}

qint64 envNumber(const char *name, qint64 fallback)
{
    const QByteArray value = qgetenv(name);
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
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
    w.living = start == 2 ? Owner::other : start == 3 ? Owner::me : Owner::nobody;
    const int drawn = 10 + w.roll(90);
    run.actions = actions.value_or(drawn);
    w.note([&] {
        return QStringLiteral("the window opens as %1 on a room holding %2 (%3)")
            .arg(w.host ? QStringLiteral("the host") : QStringLiteral("a co-teacher"), QLatin1String(statusName(w.room)), QLatin1String(ownerName(w.owner)));
    });
    w.openWindow();
    double nextAction = w.now;
    int done = 0;
    while (done < run.actions && !w.failure) {
        const double before = nextAction;
        worldStep(w, false, nextAction);
        ++run.steps;
        if (nextAction != before)
            ++done;
        if (w.atRest()) {
            w.checkAtRest();
            w.causes = 0; // what came before is done with
        }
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
    const qint64 steps = envNumber("ORVALIS_MODEL_STEPS", envNumber("ORVALIS_MODEL_CI_STEPS", 40000));
    const unsigned firstSeed = unsigned(envNumber("ORVALIS_MODEL_SEED", 20261216));
    // The seeds are shared out among the threads (seed, seed + threads, ...), each with its share
    // of the steps; a kind of failure is reported for the lowest seed that showed it.
    const int threads = int(std::clamp<qint64>(envNumber("ORVALIS_MODEL_THREADS", 2), 1, 256));
    struct Share {
        qint64 steps = 0;
        int runs = 0;
        std::map<QString, unsigned> found; // kind -> first seed
    };
    std::vector<Share> shares(threads);
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k) {
        pool.emplace_back([&, k] {
            Share &share = shares[k];
            for (unsigned seed = firstSeed + unsigned(k); share.steps < std::max<qint64>(1, steps / threads); seed += unsigned(threads)) {
                ++share.runs;
                const Outcomes run = runSeed(seed, false);
                share.steps += run.steps;
                if (run.failure && !share.found.count(run.failure->kind))
                    share.found[run.failure->kind] = seed;
            }
        });
    }
    for (std::thread &t : pool)
        t.join();
    std::map<QString, unsigned> found;
    qint64 done = 0;
    int runs = 0;
    for (const Share &share : shares) {
        done += share.steps;
        runs += share.runs;
        for (const auto &[kind, seed] : share.found) {
            if (!found.count(kind) || seed < found[kind])
                found[kind] = seed;
        }
    }
    std::vector<std::pair<unsigned, QString>> bySeed;
    for (const auto &[kind, seed] : found)
        bySeed.emplace_back(seed, kind);
    std::sort(bySeed.begin(), bySeed.end());
    for (const auto &[seed, kind] : bySeed) {
        // The shortest prefix of this seed's actions that still fails the same way.
        const Outcomes run = runSeed(seed, true);
        Outcomes shortest = run;
        for (int actions = 1; actions < run.actions; ++actions) {
            Outcomes shorter = runSeed(seed, true, actions);
            if (shorter.failure && shorter.failure->kind == kind) {
                shortest = shorter;
                break;
            }
        }
        ADD_FAILURE() << "seed " << seed << " (ORVALIS_MODEL_SEED=" << seed << " ORVALIS_MODEL_STEPS=1), " << shortest.actions
                      << " actions: " << qPrintable(kind) << "\n"
                      << qPrintable(shortest.trail.join(QLatin1Char('\n')));
    }
    std::printf("live session model: %lld steps in %d runs from seed %u on %d threads\n", done, runs, firstSeed, threads);
}

} // namespace
