#pragma once

#include "Course/ZebCourseDefines.h"
#include "Live/Session/ZebCourseLiveStatus.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Delivers a course room's live status command (start, pause, stop) with "Course.Play.Live"
// and tells the caller what became of it: every command handed over ends exactly once, taken,
// refused (with the service's result code), replaced by a newer command for the room, or unknown
// (no answer in its window, a failed answer without a readable code, or the connection went with
// a start). At most one command is
// pending per room: a newer one takes the place of the stored one (whose completion is told
// "replaced" at once) and goes out when the request under way is answered or times out, even
// when it is the same command. A failed answer is sent again until the window (10 s) since the
// command was stored has passed, each time after a longer wait (1 s, doubled up to 30 s, as the
// live window reads its room): a service that fails every request is not asked twice a second.
// A command stored while the connection is closed waits: at the reopening a pause or stop is
// sent, a start is dropped as unknown (the caller would otherwise wait for it for ever).
//
// A pause or stop handed over with a window without end (`kUntilTaken`, by a live window that
// goes before the service confirmed it) is told until the service takes or refuses it; handed
// over while the same command is stored, it is that command. Nobody watches the room for it any
// more, so each time it is to go out the room is read first ("Course.Get.Info", and the teacher
// list while a live runs or is paused), and it goes only over this teacher's live or a live with
// nobody else on the stage. Over another teacher's live it is dropped (told "replaced"), and the
// course's next window takes that fact (`takeDroppedOverOthersLive`) and says so. Over a live
// that is over, or a pause over a paused live, nothing is sent: the room holds what was asked
// (told "taken"). A read that fails is tried again, after each failure longer.
//
class ZebCourseLiveStatusObject : public QObject
{
    Q_OBJECT
public:
    using Outcome = CourseLiveStatusOutcome;
    using Completion = std::function<void(const Outcome &)>;
    using Clock = std::function<qint64()>; // ms since 1970

    // Posted (no details) when the service refuses the start of a test course.
    static const QString startFailedNotification; // "msg.course.play.live.start.failed"

    // The sender of the process, created on first use (the application's start-up makes it).
    static ZebCourseLiveStatusObject &shared();

    // A separate sender (tests). It follows the reopenings of the shared connection.
    explicit ZebCourseLiveStatusObject(QObject *parent = nullptr);
    ~ZebCourseLiveStatusObject() override;

    // Runs `then` after `ms` (on this object's thread, never within the call).
    using Wait = std::function<void(int ms, std::function<void()> then)>;

    // Tests shorten the waits before a re-send or a read of the room (the first wait; each later
    // one doubles, up to 30 times the first), see them, and control the clock of the window.
    void setRetryDelayMs(int ms) { m_retryDelayMs = ms; }
    void setWait(Wait wait);
    void setClock(Clock clock);

    // The pending command of each room.
    const QHash<QString, std::shared_ptr<ZebCourseLiveStatus>> &list() const { return m_list; }

    // Stores `cmd` for the room and sends it when nothing is under way for the room. Command 0
    // withdraws the room's pending command (its completion is told it was replaced).
    void sendCmd(CourseLiveStatusCommand cmd, const QString &roomID, bool isTest, double timeIntervel,
                 Completion block);
    // Sends `record` once when the connection is open; otherwise it waits for the reopening.
    void sendCmd(const std::shared_ptr<ZebCourseLiveStatus> &record);

    // The program is ending (a quit): from now on the room's stop goes to the service once at
    // most, a stop already sent counting, whatever becomes of it. A stop told again (a time-out's
    // or a failure's re-send, a reopening's, a read's, a window's hand-over) is kept unsent: the
    // program ends before its answer could be followed. A stop given again while the one stop is
    // on its way is that stop, told its answer; one given after the service took it (nothing
    // else sent for the room since) is told taken, on a later turn. Pauses and starts go as before.
    void sendStopOnce(const QString &roomID);

    // The pause or stop of the room that was handed on and then dropped because another
    // teacher's live ran the room when it was to be told; `none` when there is none. Taken once:
    // the course's next window says it.
    CourseLiveStatusCommand takeDroppedOverOthersLive(const QString &roomID);

    // The connection reopened.
    void websocketDidOpenWithNotification();

private:
    // The room's record that a request went out for, if it is still the room's pending command
    // (a request of a command that ended since speaks for none that came after it).
    std::shared_ptr<ZebCourseLiveStatus> pendingFor(const QString &roomID, const std::weak_ptr<ZebCourseLiveStatus> &sentFor) const;
    void handleAnswer(const QString &roomID, const std::weak_ptr<ZebCourseLiveStatus> &sentFor, quint64 sent, bool success,
                      const QVariantMap &message);
    void handleTimeout(const QString &roomID, const std::weak_ptr<ZebCourseLiveStatus> &sentFor, quint64 sent);
    // The request itself (the quit's one-stop rule checked).
    void transmit(const std::shared_ptr<ZebCourseLiveStatus> &record);
    // A stop kept unsent by the quit's one-stop rule.
    bool keptUnsent(const ZebCourseLiveStatus &record) const;
    // A handed-on command: the room is read, then the command is told, dropped or settled.
    void readRoomThenTell(const std::shared_ptr<ZebCourseLiveStatus> &record);
    // What the room read says: `found` false for a read that failed.
    struct RoomFound {
        bool found = false;
        bool runs = false;
        CourseLiveStatusCommand command = CourseLiveStatusCommand::none; // of a live that does not run
        bool ownLiving = false;
        bool othersLiving = false;
    };
    void roomRead(const std::shared_ptr<ZebCourseLiveStatus> &record, quint64 read, const RoomFound &room);
    void readTeachers(const std::shared_ptr<ZebCourseLiveStatus> &record, quint64 read, RoomFound room, int page);
    // Whether `read` is still the read the record waits for.
    bool readCurrent(const std::shared_ptr<ZebCourseLiveStatus> &record, quint64 read) const;
    int backoffMs(int failures) const;
    bool windowOpen(const ZebCourseLiveStatus &record) const;
    // Removes the room's record, then tells its completion.
    void finish(const std::shared_ptr<ZebCourseLiveStatus> &record, const Outcome &outcome);
    static void tell(Completion block, const Outcome &outcome);
    void logOutcome(const ZebCourseLiveStatus &record, const char *suffix) const;

    QHash<QString, std::shared_ptr<ZebCourseLiveStatus>> m_list;
    int m_retryDelayMs = 1000;
    quint64 m_reads = 0; // reads of a room so far: tells which one an answer belongs to
    // Per room, the handed-on command dropped over another teacher's live, until the next window takes it.
    QHash<QString, CourseLiveStatusCommand> m_droppedOverOthers;
    quint64 m_stores = 0; // commands stored so far: tells which one a request carried
    QHash<QString, quint64> m_sent; // per room, the store whose command went out last
    // Rooms whose stop goes once at most (sendStopOnce): whether it went, and whether the service
    // took it with nothing sent for the room since.
    struct StopOnce {
        bool sent = false;
        bool taken = false;
    };
    QHash<QString, StopOnce> m_stopOnce;
    Clock m_clock;
    Wait m_wait;
};
