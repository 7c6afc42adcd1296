#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>

// The kinds of JSON value that the lenient value transforms tell apart. The service sends
// the same field now as a number, now as text; each reader answers no value when the JSON
// value is not of its kind, so a transform can try the kinds in its own order.
namespace ZebJsonValueKinds {

// A JSON number whose value is a whole number that the type holds exactly (3 and 3.0 alike).
std::optional<qint64> wholeInt64(const QJsonValue &value);
std::optional<quint64> wholeUInt64(const QJsonValue &value);

// A JSON number that single precision holds exactly (0.5, 1.25; not 0.1).
std::optional<float> singlePrecisionNumber(const QJsonValue &value);

// Any JSON number, at double precision.
std::optional<double> number(const QJsonValue &value);

// An optional single "+" or "-" followed by decimal digits and nothing else, within range.
// The unsigned reader takes a minus sign only in front of zero.
std::optional<qint64> integerText(const QString &text);
std::optional<quint64> unsignedIntegerText(const QString &text);

// The whole text read as a floating-point number in the C locale (digits, optional sign,
// point and exponent); no blank before or after and nothing left over.
std::optional<double> decimalTextDouble(const QString &text);
std::optional<float> decimalTextFloat(const QString &text);

// A number cut toward zero; no value outside the target's range (or for NaN).
std::optional<qint64> truncatedInt64(double value);
std::optional<quint64> truncatedUInt64(double value);

// The shortest text that reads back as the same value: "1.5", "2.0", "0.1", "1e+10"
// (an exponent for very large or very small magnitudes, ".0" after a whole value).
QString shortestText(float value);
QString shortestText(double value);

} // namespace ZebJsonValueKinds
