#pragma once

#include <QtGlobal>

// Status of a course. Only 1 to 3 are loaded page by page from the service; the value is
// also the index of the course cache's six live-course lists.
enum class CourseStatus : quint64 {
    none = 0,
    coming = 1,  // announced, not yet started
    living = 2,  // in progress
    ended = 3,
    status4 = 4,
    status5 = 5,
};

// The last live control command of a course. Values outside 0 to 3 are still values of the
// type (the service may send others).
enum class CourseLiveStatusCommand : quint64 {
    none = 0,
    start = 1,
    pause = 2,
    stop = 3,
};

// The kind of a billing report, ZebBillingType, is declared with the commands that send it
// (ZNAPIHelper.h).
