#pragma once

#include "Common/ZNModel.h"
#include "Course/ZebCourseDefines.h"

#include <optional>

// A start, pause or stop issued by a teacher of the course, pushed by the service.
struct ZebLiveCommandObject : ZNModel<ZebLiveCommandObject> {
    std::optional<qint64> roomID;
    std::optional<CourseLiveStatusCommand> command;
    std::optional<QString> nick;
    std::optional<QString> name;
    std::optional<QString> uID;
    std::optional<QString> sequence;

    static const ZNModelTable<ZebLiveCommandObject> &modelTable();

    // Whether the signed-in user issued the command.
    bool isFromMe() const;
};
