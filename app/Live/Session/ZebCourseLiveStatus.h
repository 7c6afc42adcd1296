#pragma once

#include "Course/ZebCourseDefines.h"

#include <QString>

#include <functional>
#include <limits>
#include <optional>

// What became of a live status command. Every command handed to the sender ends once with one
// of these: the service took it, refused it (with its result code when it gave one), a newer
// command for the room took its place, or no answer came in the command's window (or the
// connection went), so the service may or may not have it.
struct CourseLiveStatusOutcome {
    enum class Kind { taken, refused, replaced, unknown };
    Kind kind = Kind::unknown;
    std::optional<qint64> ret = std::nullopt; // refused: the service's result code
    bool taken() const { return kind == Kind::taken; }
    friend bool operator==(const CourseLiveStatusOutcome &, const CourseLiveStatusOutcome &) = default;
};

// A command's window without end: it is told (and told again after each failure, and at each
// reopening of the connection) until the service takes or refuses it.
inline constexpr double kUntilTaken = std::numeric_limits<double>::infinity();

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
    std::function<void(const CourseLiveStatusOutcome &)> block; // called exactly once, with the outcome
    // Which store of the sender this command is: a request under way delivers the command stored
    // last, even one equal to its own, since the room may have moved on in between.
    quint64 stored = 0;
    // The teacher signed in when the command was handed on (its window went): whose live it may
    // be told over.
    std::optional<qint64> teacher = std::nullopt;
    int failures = 0;     // failed answers to this command in a row: each re-send waits longer
    quint64 retryWait = 0; // the wait after a failed answer, until the command goes again; 0: none
    int readFailures = 0; // failed reads of the room in a row, before a handed-on command is told
    quint64 reading = 0;  // the read of the room under way (or waited for) before it is told; 0: none
};
