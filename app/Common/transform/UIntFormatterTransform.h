#pragma once

#include "ZebJsonTransform.h"
#include "JsonNumber.h"

#include <limits>

// Unsigned 64-bit integer from a number (cut toward zero; -1 or less gives none) or an unsigned integer text.
class UIntFormatterTransform : public ZebJsonTransform<quint64>
{
public:
    std::optional<quint64> read(const QJsonValue &value) const override
    {
        return JsonNumber::toUInt64(value);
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
