#pragma once

#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <optional>

// The one lenient reader of numbers, texts and Booleans in JSON values, shared by both
// libraries and the application. The service writes the same field now as a number, now
// as text, and sometimes leaves it out; a reader turns whatever arrives into the wanted
// type, or into no value when it cannot (the caller then keeps its default). Absent values
// and JSON null always give no value. Nothing is trimmed: " 1" is not a number.
namespace JsonNumber {

// ---- Kinds of value, as the readers tell them apart --------------------------------------

// A JSON number whose value is a whole number that the type holds exactly (3 and 3.0
// alike, and integers beyond 2^53 exactly as they were written).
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
// point and exponent); no blank before or after, nothing left over, no "inf" or "nan".
std::optional<double> decimalTextDouble(const QString &text);
std::optional<float> decimalTextFloat(const QString &text);

// A number cut toward zero; no value outside the target's range (or for NaN).
std::optional<qint64> truncatedInt64(double value);
std::optional<quint64> truncatedUInt64(double value);

// ---- Readers by target type --------------------------------------------------------------

// A whole number as its digits; a single-precision number as its shortest single-precision
// text; another number as its shortest text ("0.1", "1e+20"); a string as it is (an empty
// string stays a non-null empty text).
std::optional<QString> toText(const QJsonValue &value);

// A whole number; an integer text ("12", "+12", "-3"; "7.9" is none); another number cut
// toward zero when in range ("7.9" as a number is 7).
std::optional<qint64> toInt64(const QJsonValue &value);
// As toInt64 for unsigned targets: -0.5 is 0, -1 or less and 2^64 or more are none.
std::optional<quint64> toUInt64(const QJsonValue &value);
// As toInt64, none outside the range of int.
std::optional<int> toInt32(const QJsonValue &value);

// A number; a decimal text at double precision.
std::optional<double> toDouble(const QJsonValue &value);
// A number narrowed to the nearest single-precision value; a decimal text read at single
// precision.
std::optional<float> toFloat(const QJsonValue &value);

// A number or a decimal text: true when not 0; a JSON Boolean as it is. The texts "true"
// and "false" are none.
std::optional<bool> toBool(const QJsonValue &value);

// The same readers for values held in a QVariant (a property list read from disk, a
// dictionary that came from JSON).
QJsonValue jsonValueOf(const QVariant &value);
inline std::optional<qint64> wholeInt64(const QVariant &v) { return wholeInt64(jsonValueOf(v)); }
inline std::optional<QString> toText(const QVariant &v) { return toText(jsonValueOf(v)); }
inline std::optional<qint64> toInt64(const QVariant &v) { return toInt64(jsonValueOf(v)); }
inline std::optional<quint64> toUInt64(const QVariant &v) { return toUInt64(jsonValueOf(v)); }
inline std::optional<double> toDouble(const QVariant &v) { return toDouble(jsonValueOf(v)); }
inline std::optional<bool> toBool(const QVariant &v) { return toBool(jsonValueOf(v)); }

// ---- Writing -----------------------------------------------------------------------------

// An unsigned 64-bit value in the one JSON form that keeps every digit: a JSON integer up
// to 2^63 - 1 and, above that, its decimal digits as text. A JSON value holds no larger
// integer, and a double would round the value up to 2^64, which no unsigned reader takes;
// toUInt64 (and so every lenient reader of unsigned values) reads the text back.
QJsonValue fromUInt64(quint64 value);

// The shortest text that reads back as the same value: "1.5", "2.0", "0.1", "1e+10" (an
// exponent for very large or very small magnitudes, ".0" after a whole value).
QString shortestText(float value);
QString shortestText(double value);

// `value` widened to double through its shortest single-precision text, so 9.9f becomes
// the double 9.9 rather than 9.899999618530273.
double floatToJsonDouble(float value);

} // namespace JsonNumber
