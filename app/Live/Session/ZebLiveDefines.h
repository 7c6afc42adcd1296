#pragma once

#include <QtGlobal>

// Acts of the co-teacher protocol; the raw value is what travels.
enum class ZebLiveInviteAct : qint64 {
    invite = 1, // invite a teacher onto the stage (also: hand the stage over)
    refuse = 2, // the invited teacher refuses
    cancel = 3, // the inviter withdraws the invitation
    finish = 4, // a teacher's time on the stage ends
    agree = 5,  // the invited teacher accepts
};

// A teacher's role in a course.
enum class ZebPlayerTeacherRole : qint64 {
    creater = 5,
    teacher = 6,
    host = 7,
};

// Where a teacher stands with respect to the stage.
enum class ZebPlayerTeacherActStatus : qint64 {
    none = 0,   // not on the stage
    invite = 1, // invited, not yet on the stage
    living = 2, // on the stage
};
