#pragma once

#include "ZebJsonTransform.h"
#include "ZebJsonValueKinds.h"

#include <QString>

// Text: a whole number as its digits, another number as its shortest text, a string as it is.
class StringFormatterTransform : public ZebJsonTransform<QString>
{
public:
    std::optional<QString> read(const QJsonValue &value) const override
    {
        using namespace ZebJsonValueKinds;
        if (const auto n = wholeInt64(value))
            return QString::number(*n);
        if (const auto f = singlePrecisionNumber(value))
            return shortestText(*f);
        if (const auto d = number(value))
            return shortestText(*d);
        if (value.isString())
            return value.toString();
        return std::nullopt;
    }

    std::optional<QJsonValue> write(const std::optional<QString> &value) const override
    {
        if (!value)
            return std::nullopt;
        return QJsonValue(*value);
    }
};
