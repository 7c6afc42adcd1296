#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "Live/Session/ZebLiveDefines.h"
#include "Live/Session/ZebLiveIntegerValue.h"

// ZebPlayerTeacherRole from its raw value 5 to 7 (number or integer text); any other value is none.
class ZebTeacherRoleTransform : public ZebJsonTransform<ZebPlayerTeacherRole>
{
public:
    std::optional<ZebPlayerTeacherRole> read(const QJsonValue &value) const override
    {
        const auto n = ZebLiveIntegerValue::read(value);
        if (!n || *n < 5 || *n > 7)
            return std::nullopt;
        return static_cast<ZebPlayerTeacherRole>(*n);
    }

    std::optional<QJsonValue> write(const std::optional<ZebPlayerTeacherRole> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(static_cast<qint64>(*value));
    }
};
