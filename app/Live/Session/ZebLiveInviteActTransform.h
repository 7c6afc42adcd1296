#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "Live/Session/ZebLiveDefines.h"
#include "Live/Session/ZebLiveIntegerValue.h"

// ZebLiveInviteAct from its raw value 1 to 5 (number or integer text); any other value is none.
class ZebLiveInviteActTransform : public ZebJsonTransform<ZebLiveInviteAct>
{
public:
    std::optional<ZebLiveInviteAct> read(const QJsonValue &value) const override
    {
        const auto n = ZebLiveIntegerValue::read(value);
        if (!n || *n < 1 || *n > 5)
            return std::nullopt;
        return static_cast<ZebLiveInviteAct>(*n);
    }

    std::optional<QJsonValue> write(const std::optional<ZebLiveInviteAct> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(static_cast<qint64>(*value));
    }
};
