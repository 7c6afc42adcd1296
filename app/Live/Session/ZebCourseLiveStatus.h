#pragma once

#include "Course/ZebCourseDefines.h"

#include <QString>

#include <functional>

// One room's pending live status command.
struct ZebCourseLiveStatus {
    ZebCourseLiveStatus(const QString &roomID, CourseLiveStatusCommand liveStatus, qint64 startDateMs)
        : roomID(roomID)
        , liveStatus(liveStatus)
        , startDateMs(startDateMs)
    {
    }

    QString roomID; // decimal digits of the course's room id; the record's key
    bool isTest = false;
    CourseLiveStatusCommand liveStatus; // 1, 2 or 3 while stored
    double timeIntervel = 10.0;         // re-send window in seconds, counted from startDateMs
    qint64 startDateMs;                 // when this command was stored (ms since 1970)
    std::function<void(bool)> block;    // called at most once: true accepted, false not
    // Which store of the sender this command is: a request under way delivers the command stored
    // last, even one equal to its own, since the room may have moved on in between.
    quint64 stored = 0;
};
