#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "JsonNumber.h"

// A drawing coordinate (double precision) from a number, or from a decimal text read at single precision and widened.
class CGFloatFormatterTransform : public ZebJsonTransform<double>
{
public:
    std::optional<double> read(const QJsonValue &value) const override
    {
        using namespace JsonNumber;
        if (const auto n = wholeInt64(value))
            return static_cast<double>(*n);
        if (value.isString()) {
            const auto f = decimalTextFloat(value.toString());
            return f ? std::optional<double>(static_cast<double>(*f)) : std::nullopt;
        }
        return number(value);
    }

    std::optional<QJsonValue> write(const std::optional<double> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
