#pragma once

#include "FakeCourseService.h"

#include <QList>
#include <QPair>
#include <QString>

// The teachers of the demo: the demo account leads every demo course, a co-teacher ("演示助教")
// teaches with it and comes into the room when a live window is open, and the organisation
// has two more teachers to choose as co-teachers or to add. Stage acts of the demo teacher
// ("Multiplayer.Course.Teachercontrol") reach the room as invitation pushes (type 70); the
// co-teacher answers an invitation a moment later by refusing it (the demo has no second
// publisher to hand the stage to).
namespace DemoTeachers {

inline const QString kTeacherID = QStringLiteral("10001"); // the demo account
inline const QString kCoTeacherID = QStringLiteral("10002");
inline const QString kCoTeacherNick = QStringLiteral("演示助教");
inline const QString kCoTeacherPhone = QStringLiteral("13800000002");

// The room pushes go out on this service.
void setService(FakeCourseService *service);

// Presence and stage state of a course's teachers as the room sees them.
void setOnline(qint64 roomID, const QString &uID, bool online);
// The room's live is one teacher's: a start by `uID` makes that teacher the living one (whoever
// was living before is no longer); a pause or a stop ends it, whoever gives it.
void setLiving(qint64 roomID, bool living, const QString &uID = kTeacherID);

// The avatar address of a demo teacher or student (served by the demo's file server).
QString avatar(const QString &uID);

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoTeachers
