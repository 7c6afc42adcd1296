#pragma once

#include "Course/ZebCourseDefines.h"
#include "Kit/Json/ZebJsonTransform.h"
#include "Live/Session/ZebLiveIntegerValue.h"

#include <limits>

// A live status command from any value of 0 or more (number or integer text), without a range
// check: the service may send commands this client does not know. A negative value is none.
class ZebLiveCommandTransform : public ZebJsonTransform<CourseLiveStatusCommand>
{
public:
    std::optional<CourseLiveStatusCommand> read(const QJsonValue &value) const override
    {
        const auto n = ZebLiveIntegerValue::readUnsigned(value);
        if (!n)
            return std::nullopt;
        return static_cast<CourseLiveStatusCommand>(*n);
    }

    std::optional<QJsonValue> write(const std::optional<CourseLiveStatusCommand> &value) const override
    {
        if (!value)
            return std::nullopt;
        const auto raw = static_cast<quint64>(*value);
        if (raw > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return QJsonValue(static_cast<double>(raw));
        return QJsonValue(static_cast<qint64>(raw));
    }
};
