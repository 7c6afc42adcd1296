/*
 * Turns a teacher's stage status from JSON into the enum and back, checking the range before the
 * cast so that readers get none instead of an enum value outside it.
 */
#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "Live/Session/ZebLiveDefines.h"
#include "Live/Session/ZebLiveIntegerValue.h"

// ZebPlayerTeacherActStatus from its raw value 0 to 2 (number or integer text); any other value is none.
class ZebTeacherActStatusTransform : public ZebJsonTransform<ZebPlayerTeacherActStatus>
{
public:
    std::optional<ZebPlayerTeacherActStatus> read(const QJsonValue &value) const override
    {
        const auto n = ZebLiveIntegerValue::read(value);
        // The cast below would accept a number it should not: 2 passes, 3 and -1 give none.
        if (!n || *n < 0 || *n > 2)
            return std::nullopt;
        return static_cast<ZebPlayerTeacherActStatus>(*n);
    }

    std::optional<QJsonValue> write(const std::optional<ZebPlayerTeacherActStatus> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(static_cast<qint64>(*value));
    }
};
