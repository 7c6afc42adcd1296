/*
 * Converts between JSON and an optional float, with the reading left to JsonNumber and the writing
 * to FloatFormatterTransform.
 */
#pragma once

#include "ZebJsonTransform.h"
#include "JsonNumber.h"
#include "FloatFormatterTransform.h"

// Behaves as FloatFormatterTransform in both directions.
class fFloatFormatterTransform : public ZebJsonTransform<float>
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
        // Delegating keeps the output of both classes the same.
        return FloatFormatterTransform().write(value);
    }
};
