#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "JsonNumber.h"

// Single-precision number from a number (nearest) or a decimal text; written as its shortest text ("2.0").
class FloatFormatterTransform : public ZebJsonTransform<float>
{
public:
    std::optional<float> read(const QJsonValue &value) const override
    {
        return JsonNumber::toFloat(value);
    }

    std::optional<QJsonValue> write(const std::optional<float> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(JsonNumber::shortestText(*value));
    }
};
