#pragma once

#include "Common/ZNModel.h"

#include <optional>

// The parameters of one page of a teacher list: the course's list sends roomID, start and
// limit; the organisation's list classroomID (when known), start and limit. Pages count from 1.
struct MultiPlayerTeacherRequest : ZNModel<MultiPlayerTeacherRequest> {
    std::optional<qint64> classroomID;
    std::optional<qint64> roomID;
    std::optional<int> start;
    std::optional<int> limit;

    static const ZNModelTable<MultiPlayerTeacherRequest> &modelTable();
};
