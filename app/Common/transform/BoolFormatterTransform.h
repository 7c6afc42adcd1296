#pragma once

#include "ZebJsonTransform.h"
#include "ZebJsonValueKinds.h"

// Boolean from a JSON Boolean, a number or a decimal text (true when not 0); the texts "true"/"false" give none.
class BoolFormatterTransform : public ZebJsonTransform<bool>
{
public:
    std::optional<bool> read(const QJsonValue &value) const override
    {
        using namespace ZebJsonValueKinds;
        if (const auto n = wholeInt64(value))
            return *n != 0;
        if (value.isString()) {
            const auto f = decimalTextFloat(value.toString());
            return f ? std::optional<bool>(*f != 0) : std::nullopt;
        }
        if (const auto d = number(value))
            return *d != 0;
        if (value.isBool())
            return value.toBool();
        return std::nullopt;
    }

    std::optional<QJsonValue> write(const std::optional<bool> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
