#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "JsonNumber.h"

// Signed 64-bit integer from a number (cut toward zero) or an integer text; written as a JSON number.
class Int64FormatterTransform : public ZebJsonTransform<qint64>
{
public:
    std::optional<qint64> read(const QJsonValue &value) const override
    {
        return JsonNumber::toInt64(value);
    }

    std::optional<QJsonValue> write(const std::optional<qint64> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
