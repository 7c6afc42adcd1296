#pragma once

#include "FakeCourseService.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

// The people in a demo course's room while its live window is open: the demo teacher enters
// ("Live.Room.Post.Enter"), the co-teacher follows, demo students come and go (presence pushes
// 1 and 13 with the room's online count), and while the course is live two of them write a
// barrage line every few seconds (push 9) and now and then send flowers (push 4). The
// teacher's own lines ("Course.Post.wall") come back as pushes and stay in the room's
// history ("Course.Get.Wall").
namespace DemoAudience {

void setService(FakeCourseService *service);
// Whether a course is live now.
void setLiveCheck(std::function<bool(qint64 roomID)> isLive);

QList<QPair<QString, FakeCourseService::Handler>> commands();

} // namespace DemoAudience
