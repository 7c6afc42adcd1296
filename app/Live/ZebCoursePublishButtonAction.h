#pragma once

#include <optional>

// What one of the live window's action buttons stands for; kept in the button's actionType.
enum class ZebCoursePublishButtonAction : int {
    addResource = 0,
    switchResource = 1,
    lastPage = 2,
    switchPage = 3,
    nextPage = 4,
    videoControl = 5,
    preview = 6,
    share = 7,
    people = 8,
};

// The action of a raw value; none outside 0 to 8.
inline std::optional<ZebCoursePublishButtonAction> coursePublishButtonAction(int raw)
{
    if (raw < 0 || raw > 8)
        return std::nullopt;
    return static_cast<ZebCoursePublishButtonAction>(raw);
}
