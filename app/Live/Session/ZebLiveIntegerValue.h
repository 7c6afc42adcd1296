#pragma once

#include "JsonNumber.h"

#include <QJsonValue>

#include <optional>

// The integer of a co-teacher protocol value: a JSON number with a whole value, else a text
// of an optional sign and decimal digits only. Anything else (a fraction, "2.0", an array,
// null) is no value.
namespace ZebLiveIntegerValue {

inline std::optional<qint64> read(const QJsonValue &value)
{
    if (value.isDouble())
        return JsonNumber::wholeInt64(value);
    if (value.isString())
        return JsonNumber::integerText(value.toString());
    return std::nullopt;
}

inline std::optional<quint64> readUnsigned(const QJsonValue &value)
{
    if (value.isDouble())
        return JsonNumber::wholeUInt64(value);
    if (value.isString()) {
        const QString text = value.toString();
        // "-0" is zero; any other minus sign is no command.
        if (const auto n = JsonNumber::integerText(text); n && *n < 0)
            return std::nullopt;
        return JsonNumber::unsignedIntegerText(text);
    }
    return std::nullopt;
}

} // namespace ZebLiveIntegerValue
