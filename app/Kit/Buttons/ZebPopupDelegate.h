#pragma once

#include "UserInfo/ZebClassroomInfo.h"

#include <optional>

// How a dropped list reports back to its picker: the chosen classroom, or none when the
// list closes without a choice.
class ZebPopupDelegate
{
public:
    virtual ~ZebPopupDelegate() = default;
    virtual void popupListDidSelect(const std::optional<ZebClassroomInfo> &classroom) = 0;
};
