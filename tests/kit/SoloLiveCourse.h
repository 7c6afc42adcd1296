#pragma once

// A live course with a single teacher, who goes live through the live window: what the
// stand-in service answers for it, the course as the window gets it and the signed-in teacher.
// Shared by the tests and benchmarks that publish a whole live.

#include "Course/ZebCourseModel.h"
#include "FakeCourseService.h"
#include "UserInfo/ZNUserInfoMgr.h"
#include "UserInfo/ZebUserInfoModel.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace SoloLiveCourse {

// Signs `uID` in under the name `nick`.
inline void signIn(const QString &uID, const QString &nick)
{
    auto user = std::make_shared<ZebUserInfoModel>();
    user->uID = uID;
    user->nick = nick;
    ZNUserInfoMgr::getInstance().setUserInfo(user);
}

// Scripts `service` for the live course in `roomID`: its info says a live course not begun
// yet, every live command is accepted, and the teacher list holds `teacherID` alone, the
// course's creater, online, on the stage from the first accepted live start until a command
// other than start.
inline void serve(FakeCourseService &service, qint64 roomID, const QString &teacherID)
{
    auto publishing = std::make_shared<bool>(false);
    service.setHandler(QStringLiteral("Course.Get.Info"), [roomID](const FakeCourseService::Request &) {
        FakeCourseService::Answer a;
        a.data = QJsonObject{{QStringLiteral("roomID"), roomID}, {QStringLiteral("liveType"), 1}, {QStringLiteral("liveStatus"), 0}};
        return std::optional<FakeCourseService::Answer>(a);
    });
    service.setHandler(QStringLiteral("Course.Play.Live"), [publishing](const FakeCourseService::Request &r) {
        *publishing = r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("command")).toInt() == 1;
        return std::optional<FakeCourseService::Answer>(FakeCourseService::Answer());
    });
    service.setHandler(QStringLiteral("Multiplayer.Course.Teachers"),
                       [publishing, roomID, teacherID](const FakeCourseService::Request &r) {
                           FakeCourseService::Answer a;
                           QJsonArray list;
                           if (r.envelope.value(QStringLiteral("v")).toObject().value(QStringLiteral("start")).toInt() <= 1)
                               list.append(QJsonObject{{QStringLiteral("uID"), teacherID},
                                                       {QStringLiteral("roomID"), roomID},
                                                       {QStringLiteral("role"), 5},
                                                       {QStringLiteral("nick"), QStringLiteral("老师")},
                                                       {QStringLiteral("online"), true},
                                                       {QStringLiteral("actStatus"), *publishing ? 2 : 0}});
                           a.data = list;
                           return std::optional<FakeCourseService::Answer>(a);
                       });
}

// The course in `roomID` as the live window gets it: a live course publishing to `publishUrl`.
inline ZebCourseModelPtr course(qint64 roomID, const QString &title, const QString &publishUrl)
{
    auto course = std::make_shared<ZebCourseModel>();
    course->roomID = roomID;
    course->liveType = 1;
    course->title = title;
    course->publishUrl = publishUrl;
    return course;
}

} // namespace SoloLiveCourse
