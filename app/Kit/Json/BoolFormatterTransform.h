#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "JsonNumber.h"

// Boolean from a JSON Boolean, a number or a decimal text (true when not 0); the texts "true"/"false" give none.
class BoolFormatterTransform : public ZebJsonTransform<bool>
{
public:
    std::optional<bool> read(const QJsonValue &value) const override
    {
        return JsonNumber::toBool(value);
    }

    std::optional<QJsonValue> write(const std::optional<bool> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
