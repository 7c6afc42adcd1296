#pragma once

#include <QString>

// A count of seconds as "hh:mm:ss", the way every clock and duration in the application reads
// (lesson clocks, replay lengths, the player's position, time left of a download, a student's
// time in class). Fractions of a second are dropped and hours keep counting past 99. A value
// that is not a finite count from 0 up to what 64 bits hold reads as `refused`.
QString hoursMinutesSeconds(double seconds, const QString &refused = QStringLiteral("00:00:00"));
