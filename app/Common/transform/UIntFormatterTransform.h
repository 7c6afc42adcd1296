#pragma once

#include "ZebJsonTransform.h"
#include "ZebJsonValueKinds.h"

#include <limits>

// Unsigned 64-bit integer from a number (cut toward zero; -1 or less gives none) or an unsigned integer text.
class UIntFormatterTransform : public ZebJsonTransform<quint64>
{
public:
    std::optional<quint64> read(const QJsonValue &value) const override
    {
        using namespace ZebJsonValueKinds;
        if (const auto n = wholeUInt64(value))
            return n;
        if (value.isString())
            return unsignedIntegerText(value.toString());
        if (const auto d = number(value))
            return truncatedUInt64(*d);
        return std::nullopt;
    }

    std::optional<QJsonValue> write(const std::optional<quint64> &value) const override
    {
        if (!value)
            return std::nullopt;
        if (*value > quint64(std::numeric_limits<qint64>::max()))
            return QJsonValue(static_cast<double>(*value));
        return QJsonValue(static_cast<qint64>(*value));
    }
};
