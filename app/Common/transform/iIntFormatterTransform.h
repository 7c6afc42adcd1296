/*
 * Converts between JSON and an optional signed 64-bit integer, with the reading rules left to
 * JsonNumber.
 */
#pragma once

#include "ZebJsonTransform.h"
#include "JsonNumber.h"
#include "IntFormatterTransform.h"

// Reads like IntFormatterTransform; written as a JSON number.
class iIntFormatterTransform : public ZebJsonTransform<qint64>
{
public:
    std::optional<qint64> read(const QJsonValue &value) const override
    {
        return JsonNumber::toInt64(value);
    }

    std::optional<QJsonValue> write(const std::optional<qint64> &value) const override
    {
        // An empty field yields no JSON value at all, not a JSON null.
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
