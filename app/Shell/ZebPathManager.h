#pragma once

#include "Course/ZebCourseModel.h"
#include "UserInfo/ZebUserInfoModel.h"

#include <QString>

#include <optional>

// The folder of a course, where the course screens keep its resources, page states,
// snapshots and images.
class ZebPathManager
{
public:
    // <Documents>/<uID>/<classroom>/<roomID> of the signed-in user, or
    // <Documents>/Public/Public/<roomID> when nobody is signed in; created with every
    // missing folder. None when it cannot be made, or when the user id, classroom or room
    // id is not a plain decimal integer (values from the service never shape a path).
    static std::optional<QString> coursePath(const ZebCourseModel &course);
    // The same for a given user (null: nobody signed in) and room id.
    static std::optional<QString> coursePathForUser(const ZebUserInfoModel *user, qint64 roomID);

    ZebPathManager() = delete;
};
