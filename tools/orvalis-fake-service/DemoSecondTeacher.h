#pragma once

#include "FakeCourseService.h"

#include <QString>

// A second teacher who can sign in, for trying what a teacher's live window does while another
// teacher of the same course acts on the room: once enabled, "User.Post.Login" with the
// co-teacher's phone and kPassword signs that connection in as the co-teacher ("演示助教"), and
// the live commands sent on it are the co-teacher's. Off unless the program is started with
// --second-teacher, so the demo as scripts/run.sh starts it keeps one account.
namespace DemoSecondTeacher {

inline const QString kPassword = QStringLiteral("orvalis-demo-2");

// Puts the co-teacher's sign-in in front of the demo's on `service` (after DemoData::install).
void enable(FakeCourseService &service);

// The teacher a request came from: the co-teacher on a connection it signed in on, else the
// demo teacher.
QString teacherOf(const FakeCourseService::Request &request);

// The line printed at start-up for the person trying it.
QString note();

} // namespace DemoSecondTeacher
