#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "JsonNumber.h"

// Unsigned 64-bit integer from a number (cut toward zero; -1 or less gives none) or an unsigned integer text;
// written as JsonNumber::fromUInt64 writes it, so every value reads back the same.
class UIntFormatterTransform : public ZebJsonTransform<quint64>
{
public:
    std::optional<quint64> read(const QJsonValue &value) const override
    {
        return JsonNumber::toUInt64(value);
    }

    std::optional<QJsonValue> write(const std::optional<quint64> &value) const override
    {
        if (!value)
            return std::nullopt;
        return JsonNumber::fromUInt64(*value);
    }
};
