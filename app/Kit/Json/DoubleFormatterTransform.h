#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "JsonNumber.h"

// Double-precision number from a number or a decimal text.
class DoubleFormatterTransform : public ZebJsonTransform<double>
{
public:
    std::optional<double> read(const QJsonValue &value) const override
    {
        return JsonNumber::toDouble(value);
    }

    std::optional<QJsonValue> write(const std::optional<double> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
