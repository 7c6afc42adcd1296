#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// Lenient readers of single JSON values. The service writes the same field now as a
// number, now as text, and sometimes leaves it out; these turn whatever arrives into the
// wanted type, or into no value when it cannot be read (the caller then keeps its default).
// Absent values and JSON null always give no value.
namespace ZNLenientJson {

// A JSON string as it is (an empty string stays a non-null empty text); a whole number
// as its decimal digits; any other number as its shortest text ("0.5", "1e+20").
std::optional<QString> toText(const QJsonValue &value);

// A whole number in range; another number cut toward zero when in range; an integer text
// ("12", "+12", "-3", nothing else); a Boolean as 0 or 1.
std::optional<qint64> toInt64(const QJsonValue &value);
std::optional<quint64> toUInt64(const QJsonValue &value);
std::optional<int> toInt32(const QJsonValue &value);

// A number; a decimal text in the C locale with nothing before or after it.
std::optional<double> toDouble(const QJsonValue &value);

// A Boolean; a number (true when not 0); a decimal text (true when its value is not 0).
std::optional<bool> toBool(const QJsonValue &value);

// True when `text` is an optional "+"/"-" followed by decimal digits only.
bool isIntegerText(const QString &text);

// The shortest text that reads back as `value` at single precision ("9.9", "2", "1e+10").
QString shortestFloatText(float value);

// `value` widened to double through its shortest single-precision text, so 9.9f becomes
// the double 9.9 rather than 9.899999618530273.
double floatToJsonDouble(float value);

} // namespace ZNLenientJson
