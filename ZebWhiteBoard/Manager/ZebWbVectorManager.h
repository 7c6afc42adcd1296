#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>

class ZebWbVecPoint;

// Makes vector identifiers and time stamps on the course clock. The course clock counts the
// seconds of whiteboard time a course has accumulated over all its lives and stands still
// while the course is not live: setting it fixes its reading at `serverTs - localTs`, and
// while it runs the reading grows with the wall clock.
class ZebWbVectorManager
{
public:
    // Seconds since 1970 with a fraction.
    using Clock = std::function<double()>;

    static ZebWbVectorManager &shareManager();

    // A separate manager (tests); the shared one uses the system clocks.
    ZebWbVectorManager();
    ZebWbVectorManager(const ZebWbVectorManager &) = delete;
    ZebWbVectorManager &operator=(const ZebWbVectorManager &) = delete;

    // The wall clock, and the monotonic media clock read instead when the tool manager's
    // protocol version is 1. An empty function restores the system clock.
    void setClock(Clock wallClock);
    void setMediaClock(Clock mediaClock);

    // Sets the three clock values at once, so a time stamp never sees half a setting.
    void setCourseCreateTs(double createTs, double serverTs, double localTs);

    void setUserID(const QString &userID);
    QString userID() const;

    // Starts or stops the clock; a caller that stops it sets the three values afresh.
    void setIsRunning(bool running);
    bool isRunning() const;

    // "<userID>_<centiseconds since createTs>". Never the same identifier twice in a run:
    // when that number would not exceed the last one issued for the same user and course,
    // the last one + 1 is used instead, so two vectors made within one hundredth of a second
    // (a click right after a stroke) are not merged into one.
    QString genID();

    // The course clock now, in seconds.
    double genTs() const;

    double createTs() const;
    void setCreateTs(double value);
    double serverTs() const;
    void setServerTs(double value);
    double localTs() const;
    void setLocalTs(double value);

    // Sets the clock reading back to 0.
    void clear();

    // Moves a point between centre-based (-0.5 ... 0.5) and corner-based (0 ... 1) fractions.
    static void coordinateSystemTransFromPC(ZebWbVecPoint &vector);
    static void coordinateSystemTransToPC(ZebWbVecPoint &vector);

private:
    double wallNow() const;
    double mediaNow() const;

    mutable std::mutex m_mutex; // guards every field below except m_running
    double m_createTs = 0;
    double m_serverTs = 0;
    double m_localTs = 0;
    QString m_userID;
    Clock m_wallClock;
    Clock m_mediaClock;
    // The last number genID issued, and for which user and course.
    bool m_hasLast = false;
    qint64 m_lastNumber = 0;
    QString m_lastUser;
    double m_lastCreateTs = 0;
    std::atomic<bool> m_running{false};
};
