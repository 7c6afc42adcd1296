/*
 * Keeps the course clock and produces the time stamps and identifiers that new vectors receive.
 * Three times set by the caller (creation, server and local) are combined with a current reading
 * from the wall clock or, for time stamps under protocol version 1, the media clock. A mutex
 * guards these times, the user, the clocks and the last identifier issued.
 */
#include "Manager/ZebWbVectorManager.h"

#include "Manager/ZWBToolManager.h"
#include "Vector/ZebWbVecPoint.h"

#include <chrono>
#include <cmath>

ZebWbVectorManager &ZebWbVectorManager::shareManager()
{
    static ZebWbVectorManager instance;
    return instance;
}

ZebWbVectorManager::ZebWbVectorManager() = default;

void ZebWbVectorManager::setClock(Clock wallClock)
{
    std::lock_guard lock(m_mutex);
    m_wallClock = std::move(wallClock);
}

void ZebWbVectorManager::setMediaClock(Clock mediaClock)
{
    std::lock_guard lock(m_mutex);
    m_mediaClock = std::move(mediaClock);
}

// The clocks are read outside the lock: an injected clock is the caller's code.
double ZebWbVectorManager::wallNow() const
{
    Clock clock;
    {
        std::lock_guard lock(m_mutex);
        clock = m_wallClock;
    }
    // An empty Clock selects the system clock, so passing one to setClock() removes an injected
    // clock. Readings are in seconds with a fractional part.
    if (clock)
        return clock();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return double(us.count()) / 1e6;
}

double ZebWbVectorManager::mediaNow() const
{
    Clock clock;
    {
        std::lock_guard lock(m_mutex);
        clock = m_mediaClock;
    }
    if (clock)
        return clock();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return double(us.count()) / 1e6;
}

// Sets all three under one lock, so genTs() cannot combine a new server time with an old local
// one, as it could between separate setter calls.
void ZebWbVectorManager::setCourseCreateTs(double createTs, double serverTs, double localTs)
{
    std::lock_guard lock(m_mutex);
    m_createTs = createTs;
    m_serverTs = serverTs;
    m_localTs = localTs;
}

void ZebWbVectorManager::setUserID(const QString &userID)
{
    std::lock_guard lock(m_mutex);
    m_userID = userID;
}

QString ZebWbVectorManager::userID() const
{
    std::lock_guard lock(m_mutex);
    return m_userID;
}

void ZebWbVectorManager::setIsRunning(bool running) { m_running = running; }

bool ZebWbVectorManager::isRunning() const { return m_running; }

QString ZebWbVectorManager::genID()
{
    // Read before locking, because wallNow() takes m_mutex itself.
    const double now = wallNow();
    std::lock_guard lock(m_mutex);
    const double centis = (now - m_createTs) * 100;
    // Counts hundredths of a second since creation: 12.345 s gives 1234. The bound keeps the cast
    // within qint64; a value beyond it, or NaN, becomes 0.
    qint64 number = std::isfinite(centis) && std::fabs(centis) < 9e18 ? qint64(centis) : 0;
    // A second call within the same hundredth, or after the clock has stepped back, continues from
    // the last number: 1234 is followed by 1235. A different user or creation time starts a new
    // sequence.
    if (m_hasLast && m_lastUser == m_userID && m_lastCreateTs == m_createTs && number <= m_lastNumber)
        number = m_lastNumber + 1;
    m_hasLast = true;
    m_lastNumber = number;
    m_lastUser = m_userID;
    m_lastCreateTs = m_createTs;
    return m_userID + QLatin1Char('_') + QString::number(number);
}

// While stopped, the reading stays at server minus local. While running, server 1030, local 1000
// and now 1012 give 30 + 12 = 42. The local time must come from the same clock as now, because the
// steady clock has a different starting point from the wall clock.
double ZebWbVectorManager::genTs() const
{
    if (!m_running) {
        std::lock_guard lock(m_mutex);
        return m_serverTs - m_localTs;
    }
    const bool media = ZWBToolManager::sharedManager().version() == 1;
    const double now = media ? mediaNow() : wallNow();
    std::lock_guard lock(m_mutex);
    // The reading when the clock was set plus the time that has passed since then.
    return (m_serverTs - m_localTs) + (now - m_localTs);
}

double ZebWbVectorManager::createTs() const
{
    std::lock_guard lock(m_mutex);
    return m_createTs;
}

void ZebWbVectorManager::setCreateTs(double value)
{
    std::lock_guard lock(m_mutex);
    m_createTs = value;
}

double ZebWbVectorManager::serverTs() const
{
    std::lock_guard lock(m_mutex);
    return m_serverTs;
}

void ZebWbVectorManager::setServerTs(double value)
{
    std::lock_guard lock(m_mutex);
    m_serverTs = value;
}

double ZebWbVectorManager::localTs() const
{
    std::lock_guard lock(m_mutex);
    return m_localTs;
}

void ZebWbVectorManager::setLocalTs(double value)
{
    std::lock_guard lock(m_mutex);
    m_localTs = value;
}

// Creation time, user and last identifier stay, so numbering carries on after a clear.
void ZebWbVectorManager::clear()
{
    std::lock_guard lock(m_mutex);
    m_serverTs = 0;
    m_localTs = 0;
}

// Moves the origin from the centre to the corner, so -0.5..0.5 becomes 0..1. It changes the vector
// in place without flipping an axis, so each call shifts it again.
void ZebWbVectorManager::coordinateSystemTransFromPC(ZebWbVecPoint &vector)
{
    vector.x += 0.5;
    vector.y += 0.5;
}

void ZebWbVectorManager::coordinateSystemTransToPC(ZebWbVecPoint &vector)
{
    vector.x -= 0.5;
    vector.y -= 0.5;
}
