// The live session's core through short scripted sequences, judged only by their outcomes: the
// commands the service received, what its room ends with, what the window shows once everything
// has settled, and whether this window is left publishing. Which step of the core sends what,
// and in which order its effects come, is the core's own business and is never looked at.
//
// The shared world carries the core's effects out as the live window does, here with fixed
// delays and with the fate of each command the script names. Each row opens the window on a
// room, plays a script of the teacher's and the other teachers' acts, then lets every answer come
// and every timer run.

#include "LiveSessionWorld.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

namespace {

using namespace LiveSessionWorldKit;

// The world's delays (seconds).
constexpr double kLeg = 0.1; // a request, an answer or a push on its way over the connection
constexpr double kMicrophone = 0.1;
constexpr double kPublisherConnects = 0.3;
constexpr double kTeacherList = 0.2;
// This delay is why a host's pause of another teacher's live leaves the room at "pause other"
// without any command of this window's: the other teacher's own pause follows half a second after
// their stage ends.
constexpr double kOthersPauseWhenEnded = 0.5; // a teacher whose stage the host ended pauses
constexpr double kSheetRead = 2.0;            // the teacher reads the stop's statistics sheet, then it closes the window

// What the service holds before the window opens. Status and owner go together: a paused room
// still belongs to someone, so kMinePaused and a free room are different openings.
struct Room {
    LiveStatus status = LiveStatus::none;
    Owner whose = Owner::nobody;
};

// The fate of the next transmission of `command`; transmissions without one are `taken`.
using Fates = QList<std::pair<LiveStatus, Fate>>;

// These words are compared literally with the second word of Row::room, so renaming one means
// changing the rows too. Whatever is neither `me` nor `other` reads as "nobody".
const char *whoseName(Owner whose)
{
    return whose == Owner::me ? "mine" : whose == Owner::other ? "other" : "nobody";
}

// Gives the second word of Row::window. The spelling "stoped" follows the enumerator, and the rows
// expect it in that form.
const char *controlName(ControlStatus status)
{
    // There is no default on purpose of the reader: a status not handled here falls through to
    // "?", which no row expects, so it shows up as a failed comparison.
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

// The base class plays the service, the connection and the other teachers; this class supplies the
// two things a script decides, how long each step takes and what becomes of each command. It also
// adds the opening, the run loop and the teacher's acts that need more than one call.
class World : public LiveSessionWorld
{
public:
    // Only fills in the world's starting state; nothing reaches the core until open() is called.
    // The fates are taken by value because commandFate() uses them up, while the row they came
    // from stays as it was.
    World(Room opening, bool host, Fates fates)
        : LiveSessionWorld(true)
        , m_fates(std::move(fates))
    {
        // The members set in this body belong to the base class, so they cannot stand in the
        // initialiser list and are assigned once the base is built.
        room = opening.status;
        owner = opening.whose;
        // The service's teacher list has the live's teacher living while it runs.
        living = opening.status == LiveStatus::start ? opening.whose : Owner::nobody;
        // The parameter hides the base's member of the same name; without `this->` the line would
        // assign the parameter to itself and the world would keep its default role.
        this->host = host;
    }

    // Runs every timer due up to `until` in time order; without, until nothing is under way.
    void run(std::optional<double> until = std::nullopt)
    {
        // The bound ends a run in which timers keep arming each other. Such a run does not hang
        // the test: the loop stops after 20000 timers, and check() then asks whether the world is
        // at rest.
        for (int fired = 0; fired < 20000; ++fired) {
            // Asked anew on each pass, because the timer just fired may have armed an earlier one
            // than those already waiting.
            const std::optional<double> due = nextDue();
            // With a bound, a timer due exactly at `until` still fires: from 10.0 a wait of 1
            // second includes the one due at 11.0. Without a bound, the loop leaves as soon as no
            // work is pending, even if a timer is still due, so a timer that does not count as
            // work cannot keep it going.
            if (!due || (until ? *due > *until : !workPending()))
                break;
            fireNext();
        }
        // The clock moves to the end of the wait even when the last timer came earlier: from 10, a
        // wait of 5 whose last timer fired at 12 ends at 15, so the next wait is counted from
        // there. Taking the larger value keeps the clock from going backwards.
        if (until)
            now = std::max(now, *until);
    }

    // Hands the core its first events. The constructor must have set the room, owner and role by
    // then, as all three are read here. Nothing is run to its end; check() does that with the
    // run() that follows.
    void open()
    {
        // The text is given as a function, so it is built only if and when note() calls it.
        note([&] {
            return QStringLiteral("the window opens as %1 on a room holding %2 (%3)")
                .arg(host ? QStringLiteral("the host") : QStringLiteral("a co-teacher"), QLatin1String(statusName(room)),
                     QLatin1String(whoseName(owner)));
        });
        // Goes before the teacher list is refreshed, so that the refresh already finds this
        // teacher as living. It applies to kMineRunning alone; for a paused room of one's own
        // `own` keeps its default.
        if (room == LiveStatus::start && owner == Owner::me)
            own = ActStatus::living; // the list still has this teacher on the stage
        refreshTeachers(false, LiveStatus::none);
        // The status fed is the room's at the moment of opening. The window is shown only after
        // the course was opened, and the rows on what a window finds on opening depend on this
        // pair of events.
        feed(CourseOpened{.status = room, .now = now});
        feed(WindowShown{.now = now, .remaining = 1800});
    }
    // Passes on what the world knows at this moment: this teacher's own status and whether others
    // were heard to be living. The row therefore has to bring the co-teacher on stage first, by
    // the invitation, the start and a settle.
    void leaveStage()
    {
        feed(PanelAction{.act = InviteAct::finish, .ownListed = true, .ownActStatus = own, .othersLiving = heardOthersLiving});
    }
    // The teacher closes the window; the close guard's alert is answered with "停止直播".
    void closeByTeacher()
    {
        note([] { return QStringLiteral("the teacher closes the window"); });
        // Set before the close is asked for, so that an alert raised by either of the next two
        // calls already finds its answer. A window with no live closes without sending the service
        // anything, as the row "a window with no live closes at once" expects.
        stopWhenAlerted = true;
        askClose();
        tryClose();
    }
    // A member and not the constant, so that a script can lengthen the reading for its own row.
    // delay() looks at it when the delay is asked for, so a change counts only for a sheet whose
    // delay has not been asked for yet.
    double sheetReading = kSheetRead;
    // Stands for the teacher taking up the live offered back on opening. It makes sense only after
    // the offer, which is why the row settles first; the core's answer is a `start` to the
    // service.
    void acceptResume()
    {
        feed(ResumeAnswered{.success = true});
        refreshTeachers(false, LiveStatus::none);
    }

protected:
    // Every delay is fixed, so a row plays the same way each time and its waits can be placed
    // between two known steps.
    double delay(Delay which) override
    {
        switch (which) {
        case Delay::leg:
            return kLeg;
        case Delay::microphone:
            return kMicrophone;
        case Delay::publisher:
            return kPublisherConnects;
        case Delay::teacherList:
            return kTeacherList;
        case Delay::othersPause:
            return kOthersPauseWhenEnded;
        case Delay::sheetRead:
            // The one delay a script can change, through readsSheetFor(); the others are the
            // constants at the top.
            return sheetReading;
        }
        // Reached only by a value that is none of the cases above; it gives the function a result
        // on every path.
        return 0;
    }
    // Decides the fate of one transmission and uses up the entry that named it, so sending a
    // command again asks for the next entry. With stop listed twice as `requestLost`, the first
    // two stops are lost and the third, finding no entry, is taken.
    Fate commandFate(LiveStatus command) override
    {
        // Searches from the front, so entries for the same command are used in the order written,
        // while entries for different commands do not hold each other up.
        for (qsizetype i = 0; i < m_fates.size(); ++i) {
            if (m_fates[i].first == command)
                return m_fates.takeAt(i).second;
        }
        return Fate::taken;
    }

private:
    // What is left of the row's list. Entries may remain when the row ends: the row that refuses
    // everything brings 24 and expects a single command.
    Fates m_fates;
};

// ---- the script

using Act = std::function<void(World &)>;

// Runs until nothing is under way, however long that takes on the world's clock. Placed between
// two acts, it lets the first one finish; left out, both happen at the same instant.
const Act settle = [](World &w) { w.run(); };
Act waitFor(double seconds)
{
    // The end of the wait is worked out when the act is played, not when the table is built, so it
    // counts from wherever the clock stands then.
    return [seconds](World &w) { w.run(w.now + seconds); };
}
// The teacher's acts only give the word; no timer is run by the script until a settle or a wait.
// In {teacherStops, othersStart} the other teacher's start therefore comes before the stop's later
// steps.
const Act teacherStarts = [](World &w) { w.pressButton(); };
const Act teacherPauses = [](World &w) { w.choose(MenuItem::pause); };
const Act teacherStops = [](World &w) { w.choose(MenuItem::stop); };
// Reaches the service as a `start`, which is why a pause followed by a continue is expected as
// "start pause start".
const Act teacherContinues = [](World &w) { w.choose(MenuItem::continous); };
const Act teacherLeavesStage = [](World &w) { w.leaveStage(); };
const Act teacherCloses = [](World &w) { w.closeByTeacher(); };
const Act teacherTakesLiveBack = [](World &w) { w.acceptResume(); };
// The host's invitation is taken: the co-teacher may start.
const Act invited = [](World &w) {
    // Changes the world's state and tells the core nothing, so it has to stand before
    // teacherStarts in a co-teacher's script.
    w.invited = true;
    w.own = ActStatus::invite;
};
// With `heard` false the room changes but this window is not told, even though the connection is
// up. That gives a row in which the window's picture of the room is out of date without any cut.
Act others(LiveStatus status, bool heard = true)
{
    // Status and `heard` are captured by value, since the act is played long after this function
    // has returned.
    return [status, heard](World &w) { w.othersCommand(status, false, heard); };
}
const Act othersStart = others(LiveStatus::start);
const Act othersPause = others(LiveStatus::pause);
const Act othersStop = others(LiveStatus::stop);
// Acts between `cut` and `reopen` are missed by the window, which learns of them by reading the
// room once the connection is back. A cut touches the connection only; the publisher is lost by
// its own act.
const Act cut = [](World &w) { w.drop("is cut"); };
const Act reopen = [](World &w) { w.reopen(); };
const Act publisherLost = [](World &w) { w.publisherLost(); };
// Only sets the server's state and does not take the publisher away. The outage rows play it just
// before publisherLost, so that the publisher cannot come back until serverUp.
const Act serverDown = [](World &w) { w.server = Server::down; };
// Holds for every later read of the room until readsAnswered is played, unlike a fate, which is
// used up by one transmission.
const Act readsUnanswered = [](World &w) { w.roomReadsUnanswered = true; };
const Act readsAnswered = [](World &w) { w.roomReadsUnanswered = false; };
// The teacher reads the statistics sheet for this long before its 确定.
Act readsSheetFor(double seconds)
{
    // Must be played before the sheet opens; its row puts it first in the script.
    return [seconds](World &w) { w.sheetReading = seconds; };
}
// The course is opened again in a new window, the shared sender going on with what it held.
const Act openAgain = [](World &w) { w.openWindow(); };
// Ends the outage for the server alone. The publisher returns in the time that follows, so the
// rows need a wait after it, or the last run of check().
const Act serverUp = [](World &w) { w.server = Server::up; };

constexpr Room kFree{LiveStatus::none, Owner::nobody};
// The opening in which the service and the window disagree: the room says this teacher is live,
// yet no publisher of this window is running. The core pauses it and offers it back.
constexpr Room kMineRunning{LiveStatus::start, Owner::me}; // nothing publishes it (a client that went)
constexpr Room kMinePaused{LiveStatus::pause, Owner::me};
constexpr Room kOthersRunning{LiveStatus::start, Owner::other};

// Decides what a close guard sends for the teacher's own live: the host's close stops it, a
// co-teacher's close pauses it.
enum class Role { host, coTeacher };

// One case of the tables. The rows are filled by position, so a field added or moved here shifts
// the meaning of every row below.
struct Row {
    const char *name;
    Room opening;
    Role role;
    // Played after the opening has settled. It need not end in `settle`, because check() runs the
    // world to its end once more.
    QList<Act> script;
    // Used up command by command in the order written; an empty list means the service takes
    // everything.
    Fates fates;
    // The outcome once everything settled.
    const char *received; // the commands that reached the service, in order ("stop(refused)" for a refusal)
    const char *room;     // the service's room: its status and whose live it is
    const char *window;   // liveStatus controlStatus [unconfirmed <what>] [owes] [offered], or "closed [hands on <what>]"
    // Kept apart from `window` because the two can differ: while another teacher is live the
    // window shows "start connected" although it publishes nothing itself.
    bool publishing;      // this window is left publishing
};

// Puts the window's end state into the words of Row::window. The extra words appear only when they
// hold, so a row expecting plain "pause pause" also demands that nothing is unconfirmed, owed or
// offered back.
QString windowText(const World &w)
{
    // Once the window is gone, its live and control status no longer matter and are left out; only
    // what it handed to the shared sender is told.
    if (w.removed) {
        QString text = QStringLiteral("closed");
        // Records what was handed on at the close and stays in the text even when the sender has
        // since delivered it. So "closed hands on stop" goes together with a room that already
        // reads "stop mine".
        if (w.handedOn)
            text += QStringLiteral(" hands on %1").arg(QLatin1String(statusName(*w.handedOn)));
        return text;
    }
    QString text = QStringLiteral("%1 %2").arg(QLatin1String(statusName(liveStatus(w.state))),
                                               QLatin1String(controlName(controlStatus(w.state))));
    // Written only if the core still has an ask without a settled answer, followed by which
    // command it was.
    if (const auto ask = unconfirmedAsk(w.state))
        text += QStringLiteral(" unconfirmed %1").arg(QLatin1String(statusName(*ask)));
    if (owesTheService(w.state))
        text += QStringLiteral(" owes");
    if (w.offeredBack)
        text += QStringLiteral(" offered");
    return text;
}

// Used for both the expected and the actual side, so the two can differ only in their values.
// Everything is one text, so a failure shows all four outcomes together.
QString outcomeText(const QString &received, const QString &room, const QString &window, bool publishing)
{
    // All four values go into one arg() call, which replaces the markers in a single pass; a
    // percent sign inside a value would not be taken for another marker.
    return QStringLiteral("received: [%1]\nroom: %2\nwindow: %3\npublishing: %4\n")
        .arg(received, room, window, publishing ? QStringLiteral("yes") : QStringLiteral("no"));
}

// Plays one row in a world of its own, so nothing carries over from the row before. The order is
// opening, settling, the script act by act, settling again, and only then the comparison.
void check(const Row &row)
{
    // Adds the row's name to every failure below; without it, all rows of a table would fail at
    // the same place in this function with nothing to tell them apart.
    SCOPED_TRACE(row.name);
    World w(row.opening, row.role == Role::host, row.fates);
    w.open();
    // Lets the opening finish before the first act. Rows with an empty script are judged by this
    // alone.
    w.run();
    for (const Act &act : row.script)
        act(w);
    // Runs out whatever the last act left under way, including commands still to be told again and
    // a window still to close.
    w.run();
    // Taken after the last run, so that every failure message carries the row's whole sequence.
    const QString trail = w.trail().join(QLatin1Char('\n'));
    // It is enough that the variable is set, whatever its value. The trail is printed before the
    // checks, so it comes for passing rows too.
    if (qEnvironmentVariableIsSet("ORVALIS_OUTCOME_TRACE")) // every row's sequence, to read what a row does
        std::printf("-- %s\n%s\n", row.name, qPrintable(trail));
    // Catches a world that went on past the run's bound of timers. The checks after it still run,
    // as an EXPECT does not end the function.
    EXPECT_TRUE(w.atRest()) << "the world did not come to rest\n" << qPrintable(trail);
    // Only Publisher::start counts as publishing; a publisher in any other state is written as
    // "no".
    const QString actual = outcomeText(w.received.join(QLatin1Char(' ')),
                                       QStringLiteral("%1 %2").arg(QLatin1String(statusName(w.room)), QLatin1String(whoseName(w.owner))),
                                       windowText(w), w.publisher == Publisher::start);
    const QString expected = outcomeText(QString::fromUtf8(row.received), QString::fromUtf8(row.room),
                                         QString::fromUtf8(row.window), row.publishing);
    // Compared as std::string, which the test library can print as readable text and line by line.
    EXPECT_EQ(actual.toStdString(), expected.toStdString()) << qPrintable(trail);
    // Whatever else happened, no pause or stop of this window's went over another teacher's running live.
    EXPECT_TRUE(w.overOthers.isEmpty()) << qPrintable(w.overOthers.join(QLatin1Char(' '))) << "\n" << qPrintable(trail);
    // Nor did the world see anything it always forbids (a close past its bound, a live without
    // a publisher, the room read too often).
    EXPECT_FALSE(w.failure) << qPrintable(w.failure ? w.failure->kind + QStringLiteral(": ") + w.failure->detail : QString())
                            << "\n" << qPrintable(trail);
}

// A failed row does not stop the table: the checks are of the kind that goes on, so one run
// reports every row that is wrong.
void checkAll(const QList<Row> &rows)
{
    for (const Row &row : rows)
        check(row);
}

// The plain course of a live with a service that takes everything. A settle between the acts lets
// each one finish; the row that pauses one second after the button leaves it out, and there the
// pause is dropped: the service hears "start" only and the live goes on air.
TEST(LiveSessionOutcome, TheTeachersOwnStartsPausesAndStops)
{
    // In the window's text the live status comes first and the control status second, hence "pause
    // pause" after a pause and "start connected" on air.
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

// What a close sends depends on whose live it is and on the role: a stop for the host's own, a
// pause for a co-teacher's own, nothing for another teacher's or for a free room. If the word
// cannot be settled in time, the window goes anyway and the shared sender carries it on.
TEST(LiveSessionOutcome, TheWindowsClose)
{
    // The cut rows wait 15 seconds before reopening, so the window is gone by the time the
    // connection is back and the sender alone delivers the command. `received` lists arrivals
    // only: a first stop lost on its way leaves no trace, and the one told again makes "start
    // stop".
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
        // (The shared sender reads the room before it tells: the stop the service took is not told twice.)
        {"a close whose stop's answer is lost goes within its bound and hands the stop on", kFree, Role::host,
         {teacherStarts, settle, teacherCloses}, {{LiveStatus::stop, Fate::answerLost}},
         "start stop", "stop mine", "closed hands on stop", false},
        {"a close whose stop never reached the service hands it on", kFree, Role::host,
         {teacherStarts, settle, teacherCloses}, {{LiveStatus::stop, Fate::requestLost}},
         "start stop", "stop mine", "closed hands on stop", false},
    });
}

// The other teachers act with the connection up, so the window is told at once. In every row where
// they end up with the live, the window must have stopped publishing and must send no pause or
// stop over it.
TEST(LiveSessionOutcome, AnotherTeachersWordHeard)
{
    // A host's pause of another teacher's live sends nothing: their stage ends and their own pause
    // makes "pause other". A host's stop does send one "stop", after that pause, and the room
    // stays theirs. A continue makes the live the host's own, so the owner turns from "other" to
    // "mine".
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
        {"another teacher's start before the stop's later step: nothing is told over it, and no sheet shows", kFree, Role::host,
         {teacherStarts, settle, teacherStops, othersStart}, {},
         "start", "start other", "start connected", false},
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

// Whatever the others did during the cut, the window must end up showing the room as the service
// has it, without sending anything over it.
TEST(LiveSessionOutcome, AnotherTeachersWordMissedDuringACutIsReadOnReconnection)
{
    // In the outage row, the pause is told during the first two seconds, while the connection is
    // still up. The start owed once the server is back meets another teacher's live at the read,
    // so `received` stays "start pause". The last row has no cut: the missed start is made with
    // `heard` false, and the teacher's own start is never sent.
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

// A lost answer and a lost request end alike, with the command listed once: in the first case the
// service already had it, in the second only the repetition arrived. A refusal is an answer, so it
// ends the telling, and another teacher's start withdraws what has not arrived yet.
TEST(LiveSessionOutcome, APauseOrStopIsToldUntilTheServiceHasIt)
{
    // After a refusal the room and the window differ on purpose of the rule tested: the service
    // still has "start mine", while the window shows "pause pause" and publishes nothing. The stop
    // lost twice arrives on its third transmission, by which time the window has closed and handed
    // it on.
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
        {"a refused pause is not told again: the window stays off air, the live the service kept shown paused", kFree,
         Role::host, {teacherStarts, settle, teacherPauses}, {{LiveStatus::pause, Fate::refused}},
         "start pause(refused)", "start mine", "pause pause", false},
        {"a refused stop is not told again: the window stays off air, the live the service kept shown paused", kFree,
         Role::host, {teacherStarts, settle, teacherStops}, {{LiveStatus::stop, Fate::refused}},
         "start stop(refused)", "start mine", "pause pause", false},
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

// What becomes of a start that does not get a plain yes. If the service turns out to run the live,
// it is paused, as nothing publishes it; if the service never got the start, or refused it, the
// window returns to "none stoped".
TEST(LiveSessionOutcome, TheStartsOwnAnswer)
{
    // The waits choose the step that is disturbed: after 0.45 seconds the command is out but its
    // answer is not back, and after 1.5 seconds the countdown is running. With the `late` fate,
    // the other teacher's start gets to the room first, so this window's own is received as
    // "start(refused)".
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

// Losing the publisher costs one pause and its return one start, however long the outage lasts.
// Any word of another teacher's in between takes the return away: the live is not started again.
TEST(LiveSessionOutcome, ThePublisherLostAndBack)
{
    // When the connection is cut as well, the pause cannot be told, and only the start is sent on
    // reopening: "start start". In the last row the wait of 0.2 seconds puts the close after the
    // pause was sent but well within the outage.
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

// Mostly empty scripts, as the opening itself is what is tested. Only a live of one's own that is
// marked running brings a command and an offer; a paused live or another teacher's is just shown.
TEST(LiveSessionOutcome, WhatTheWindowFindsOnOpening)
{
    // In the second row the offer is taken up, so "offered" must be gone from the window's text
    // and the start follows the pause that the opening sent.
    checkAll({
        {"the host's own live that nothing publishes is paused and offered back", kMineRunning, Role::host, {}, {},
         "pause", "pause mine", "pause pause offered", false},
        {"the host's own live offered back and taken up", kMineRunning, Role::host, {settle, teacherTakesLiveBack}, {},
         "pause start", "start mine", "start connected", true},
        {"a co-teacher's own live that nothing publishes is paused and offered back", kMineRunning, Role::coTeacher, {}, {},
         "pause", "pause mine", "pause pause offered", false},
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
    // In the first row the stop waits from the cut until the reopening, and by then the room is
    // "start other", so the list still ends at "start pause"; the window closes all the same. The
    // second row lets the room pass through a pause nobody here heard, so that the other teacher
    // starts a paused live and not a running one.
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
        // The sender still held the stop when the connection was cut: told by the sender's
        // reopening before the window read the room, it would end the live another teacher
        // started meanwhile.
        {"a stop still with the sender at a cut is not told over the live another teacher started meanwhile", kFree,
         Role::host, {teacherStarts, settle, teacherStops, waitFor(1), cut, othersStart, reopen}, {{LiveStatus::stop, Fate::late}},
         "start", "start other", "closed", false},
    });
}

// The service says no, or does not answer: what the teacher does is never lost to it, and the
// window can always put the live right.
TEST(LiveSessionOutcome, ANoOrNoAnswerLeavesTheTeacherInCharge)
{
    // Where a resume is to fail, the list first names {start, taken}: the teacher's own first
    // start uses that entry up, and the second start, the resume, meets the fate meant for it.
    // Without the first entry the opening start would fail instead. The wait of 60 seconds leaves
    // room for the resume, its answer and what follows.
    checkAll({
        {"a refused pause, then the pause again", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, teacherPauses}, {{LiveStatus::pause, Fate::refused}},
         "start pause(refused) pause", "pause mine", "pause pause", false},
        {"a refused pause, then the stop ends the live", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, teacherStops}, {{LiveStatus::pause, Fate::refused}},
         "start pause(refused) stop", "stop mine", "closed", false},
        {"a refused pause, then the continue puts the live back on air", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, teacherContinues}, {{LiveStatus::pause, Fate::refused}},
         "start pause(refused) start", "start mine", "start connected", true},
        {"a refused stop, then the stop again ends the live", kFree, Role::host,
         {teacherStarts, settle, teacherStops, settle, teacherStops}, {{LiveStatus::stop, Fate::refused}},
         "start stop(refused) stop", "stop mine", "closed", false},
        {"a refused stop, then the pause", kFree, Role::host,
         {teacherStarts, settle, teacherStops, settle, teacherPauses}, {{LiveStatus::stop, Fate::refused}},
         "start stop(refused) pause", "pause mine", "pause pause", false},
        {"a refused stop of the paused live leaves it paused", kFree, Role::host,
         {teacherStarts, settle, teacherPauses, settle, teacherStops}, {{LiveStatus::stop, Fate::refused}},
         "start pause stop(refused)", "pause mine", "pause pause", false},
        {"a close while the reopening's read goes unanswered: the close guard's alert, whose stop reaches the service", kFree,
         Role::host, {teacherStarts, settle, cut, readsUnanswered, reopen, waitFor(1), teacherCloses, waitFor(15), readsAnswered},
         {}, "start stop", "stop mine", "closed", false},
        {"a resume refused after an outage pauses the live with its hour, and offers it back", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(3), serverUp, waitFor(60)},
         {{LiveStatus::start, Fate::taken}, {LiveStatus::start, Fate::refused}},
         "start pause start(refused) pause", "pause mine", "pause pause offered", false},
        // An outage's resume whose answer never came is settled by a read: the live goes on where
        // the service took it, and stops publishing over the pause where it did not.
        {"a resume taken after an outage with its answer lost goes on", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(3), serverUp, waitFor(60)},
         {{LiveStatus::start, Fate::taken}, {LiveStatus::start, Fate::answerLost}},
         "start pause start", "start mine", "start connected", true},
        {"a co-teacher's resume taken after an outage with its answer lost goes on", kFree, Role::coTeacher,
         {invited, teacherStarts, settle, serverDown, publisherLost, waitFor(3), serverUp, waitFor(60)},
         {{LiveStatus::start, Fate::taken}, {LiveStatus::start, Fate::answerLost}},
         "start pause start", "start mine", "start connected", true},
        {"a resume after an outage that never reached the service leaves the live paused", kFree, Role::host,
         {teacherStarts, settle, serverDown, publisherLost, waitFor(3), serverUp, waitFor(60)},
         {{LiveStatus::start, Fate::taken}, {LiveStatus::start, Fate::requestLost}},
         "start pause", "pause mine", "pause pause", false},
        {"the close guard's stop keeps its sheet until the teacher is done with it", kFree, Role::host,
         {readsSheetFor(20), teacherStarts, settle, teacherCloses}, {},
         "start stop", "stop mine", "closed", false},
        {"a stop handed on and still owed when the course is opened again stays a stop", kFree, Role::host,
         {teacherStarts, settle, cut, teacherCloses, waitFor(15), openAgain, waitFor(5), reopen}, {},
         "start stop", "stop mine", "stop stoped", false},
    });
}

// A service that refuses every live command: every command it receives answers one word of the
// teacher's (or the one opening that finds their live running with nothing publishing it), and
// nothing follows a refusal by itself.
TEST(LiveSessionOutcome, AServiceThatRefusesEverythingHearsOneCommandPerWord)
{
    // Matching goes by command, so the order in which the three refusals are mixed does not
    // matter; each command has its own run of eight.
    Fates refuseAll;
    // Eight of each are more than the row expects to need. A command wrongly repeated would be
    // refused again and appear as one more "(refused)" in `received`, where a shorter list would
    // let it be taken.
    for (int i = 0; i < 8; ++i) {
        refuseAll << std::pair{LiveStatus::pause, Fate::refused} << std::pair{LiveStatus::stop, Fate::refused}
                  << std::pair{LiveStatus::start, Fate::refused};
    }
    // The long waits are the point here: unlike a settle, they fire every timer that falls due, so
    // a repetition that comes minutes later is caught. The second row names no fate for the start,
    // since the live must run before its pause and stop can be refused.
    checkAll({
        {"the teacher's own live found running is paused once, then nothing for ten minutes", kMineRunning, Role::host,
         {waitFor(600)}, refuseAll,
         "pause(refused)", "start mine", "pause pause offered", false},
        {"a live that runs: its pause, then its stop, each told once", kFree, Role::host,
         {teacherStarts, settle, waitFor(60), teacherPauses, waitFor(120), teacherStops, waitFor(120)},
         {{LiveStatus::pause, Fate::refused}, {LiveStatus::stop, Fate::refused}},
         "start pause(refused) stop(refused)", "start mine", "pause pause", false},
    });
}

} // namespace
