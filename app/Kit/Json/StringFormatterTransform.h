#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "JsonNumber.h"

#include <QString>

// Text: a whole number as its digits, another number as its shortest text, a string as it is.
class StringFormatterTransform : public ZebJsonTransform<QString>
{
public:
    std::optional<QString> read(const QJsonValue &value) const override
    {
        return JsonNumber::toText(value);
    }

    std::optional<QJsonValue> write(const std::optional<QString> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
