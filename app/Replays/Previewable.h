#pragma once

#include "Replays/ReplayInfo.h"
#include "Course/ZebCourseModel.h"

#include <optional>
#include <variant>

// What the player can show: a recorded course or a replay (or nothing).
struct Previewable {
    std::variant<std::monostate, ZebCourseModelPtr, ReplayInfoPtr> item;

    Previewable() = default;
    Previewable(ZebCourseModelPtr course) { if (course) item = std::move(course); }
    Previewable(ReplayInfoPtr replay) { if (replay) item = std::move(replay); }

    bool isEmpty() const { return std::holds_alternative<std::monostate>(item); }
    ZebCourseModelPtr course() const
    {
        const auto *c = std::get_if<ZebCourseModelPtr>(&item);
        return c ? *c : nullptr;
    }
    ReplayInfoPtr replay() const
    {
        const auto *r = std::get_if<ReplayInfoPtr>(&item);
        return r ? *r : nullptr;
    }
    // The item's room id; none for no item.
    std::optional<qint64> previewRoomID() const
    {
        if (const auto c = course())
            return c->roomID;
        if (const auto r = replay())
            return r->roomID;
        return std::nullopt;
    }
};
