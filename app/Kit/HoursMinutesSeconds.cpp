#include "Kit/HoursMinutesSeconds.h"

#include <QtGlobal>

#include <cmath>

QString hoursMinutesSeconds(double seconds, const QString &refused)
{
    // 2^63 is the first count a qint64 cannot hold.
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9223372036854775808.0)
        return refused;
    const qint64 s = static_cast<qint64>(seconds);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, (s / 60) % 60, s % 60);
}
