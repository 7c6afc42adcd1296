/*
 * Reads an optional float by trying the JSON kinds in turn, and writes it back as text, which the
 * string branch of the reader accepts again.
 */
#pragma once

#include "ZebJsonTransform.h"
#include "ZebJsonValueKinds.h"

// Single-precision number from a number (nearest) or a decimal text; written as its shortest text ("2.0").
class FloatFormatterTransform : public ZebJsonTransform<float>
{
public:
    std::optional<float> read(const QJsonValue &value) const override
    {
        using namespace ZebJsonValueKinds;
        // Single precision holds whole numbers exactly only up to 2^24; 16777217 becomes 16777216.
        if (const auto n = wholeInt64(value))
            return static_cast<float>(*n);
        if (value.isString())
            return decimalTextFloat(value.toString());
        if (const auto d = number(value))
            return static_cast<float>(*d);
        return std::nullopt;
    }

    std::optional<QJsonValue> write(const std::optional<float> &value) const override
    {
        if (!value)
            return std::nullopt;
        // The JSON value is a string, not a number.
        return QJsonValue(ZebJsonValueKinds::shortestText(*value));
    }
};
