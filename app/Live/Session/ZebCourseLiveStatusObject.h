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
// (no answer in its window, or the connection went with a start). At most one command is
// pending per room: a newer one takes the place of the stored one (whose completion is told
// "replaced" at once) and goes out when the request under way is answered or times out, even
// when it is the same command. A failed answer is re-sent after 0.5 s until the window (10 s)
// since the command was stored has passed. A command stored while the connection is closed
// waits: at the reopening a pause or stop is sent, a start is dropped as unknown (the caller
// would otherwise wait for it for ever). A pause or stop handed over with a window without end
// (`kUntilTaken`, by a live window that goes before the service confirmed it) is told until the
// service takes or refuses it; handed over while the same command is stored, it is that command.
//
// It lives on the GUI thread; a call from another thread is moved there. The list is always
// brought up to date before anything is sent or any completion is called, so a completion may
// store a new command at once.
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

    // Tests shorten the wait before a re-send and control the clock of the window.
    void setRetryDelayMs(int ms) { m_retryDelayMs = ms; }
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
    // program ends before its answer could be followed. Pauses and starts go as before.
    void sendStopOnce(const QString &roomID);

    // The connection reopened.
    void websocketDidOpenWithNotification();

private:
    // The room's record that a request went out for, if it is still the room's pending command
    // (a request of a command that ended since speaks for none that came after it).
    std::shared_ptr<ZebCourseLiveStatus> pendingFor(const QString &roomID, const std::weak_ptr<ZebCourseLiveStatus> &sentFor) const;
    void handleAnswer(const QString &roomID, const std::weak_ptr<ZebCourseLiveStatus> &sentFor, quint64 sent, bool success,
                      const QVariantMap &message);
    void handleTimeout(const QString &roomID, const std::weak_ptr<ZebCourseLiveStatus> &sentFor, quint64 sent);
    bool windowOpen(const ZebCourseLiveStatus &record) const;
    // Removes the room's record, then tells its completion.
    void finish(const std::shared_ptr<ZebCourseLiveStatus> &record, const Outcome &outcome);
    static void tell(Completion block, const Outcome &outcome);
    void logOutcome(const ZebCourseLiveStatus &record, const char *suffix) const;

    QHash<QString, std::shared_ptr<ZebCourseLiveStatus>> m_list;
    int m_retryDelayMs = 500;
    quint64 m_stores = 0; // commands stored so far: tells which one a request carried
    QHash<QString, quint64> m_sent; // per room, the store whose command went out last
    // Rooms whose stop goes once at most (sendStopOnce), and whether it went.
    QHash<QString, bool> m_stopOnce;
    Clock m_clock;
};
