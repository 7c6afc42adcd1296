/*
 * Reads an optional double by trying the JSON kinds in turn, and writes it back as a JSON number.
 */
#pragma once

#include "ZebJsonTransform.h"
#include "ZebJsonValueKinds.h"

// Double-precision number from a number or a decimal text.
class DoubleFormatterTransform : public ZebJsonTransform<double>
{
public:
    std::optional<double> read(const QJsonValue &value) const override
    {
        using namespace ZebJsonValueKinds;
        // Above 2^53 the cast rounds: 9007199254740993 becomes 9007199254740992.
        if (const auto n = wholeInt64(value))
            return static_cast<double>(*n);
        // A string is settled here: text that is no number gives none.
        if (value.isString())
            return decimalTextDouble(value.toString());
        return number(value);
    }

    std::optional<QJsonValue> write(const std::optional<double> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
