#pragma once

#include "ZebJsonTransform.h"
#include "ZebJsonValueKinds.h"

// Signed 64-bit integer from a number (cut toward zero) or an integer text; written as a JSON number.
class Int64FormatterTransform : public ZebJsonTransform<qint64>
{
public:
    std::optional<qint64> read(const QJsonValue &value) const override
    {
        using namespace ZebJsonValueKinds;
        if (const auto n = wholeInt64(value))
            return n;
        if (const auto d = number(value))
            return truncatedInt64(*d);
        if (value.isString())
            return integerText(value.toString());
        return std::nullopt;
    }

    std::optional<QJsonValue> write(const std::optional<qint64> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
