/*
 * Reads JSON values as integers, floating-point numbers, texts or Booleans, and turns numbers back
 * into text or JSON. The lenient readers try a whole number first, so that a large 64-bit integer
 * is not rounded through a double, and then go on to strings and other numbers. QVariant input is
 * first brought into JSON form by jsonValueOf() and then takes the same path. Nothing here keeps
 * state, and a value that does not fit gives nullopt.
 */
#include "JsonNumber.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace JsonNumber {

namespace {

// Both limits are exact as doubles, while 2^63 - 1 and 2^64 - 1 would round up to them. Range
// checks therefore refuse values equal to the upper limit.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

// Qt keeps a JSON number that was written without point or exponent as an exact 64-bit
// integer; everything else is a double.
bool storedAsInteger(const QJsonValue &value)
{
    // isDouble() is true for both forms of storage; only the QVariant type tells them apart.
    return value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong;
}

bool onlyDecimalDigits(std::string_view s)
{
    if (s.empty())
        return false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Splits an optional single sign off an integer text; false when the rest is not digits.
bool splitSign(const QString &text, bool &negative, std::string &digits)
{
    const QByteArray utf8 = text.toUtf8();
    std::string_view s(utf8.constData(), size_t(utf8.size()));
    negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        // One sign is removed and no more: "+-5" leaves "-5", which fails the digit check.
        s.remove_prefix(1);
    }
    if (!onlyDecimalDigits(s))
        return false;
    // A copy is needed because `s` points into `utf8`, which ends with this function.
    digits.assign(s);
    return true;
}

// Parses straight into F, so a text read as float is rounded once and not first to double.
template <class F>
std::optional<F> decimalText(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::string_view s(utf8.constData(), size_t(utf8.size()));
    if (s.empty())
        return std::nullopt;
    // This filter has to come before from_chars, which would accept "inf" and "nan" by itself.
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
        if (!ok)
            return std::nullopt; // blanks, letters, "inf", "nan", hexadecimal forms
    }
    // from_chars takes no leading "+"; a second sign after it stays invalid.
    if (s.front() == '+') {
        s.remove_prefix(1);
        if (s.empty() || s.front() == '+' || s.front() == '-')
            return std::nullopt;
    }
    F out{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, std::chars_format::general);
    // "1.5e" stops at the "e" and fails the end check; "1e999" fails with a range error.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(out))
        return std::nullopt;
    return out;
}

// Without a precision, to_chars writes the fewest digits that read back as the same F. Zero is
// kept out of the exponent form and becomes "0.0".
template <class F>
QString shortest(F value, F exponentAbove)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // Enough because fixed form is used only from 1e-4 up to the limit; 1e300 in fixed form would
    // need 301 digits.
    char buf[64];
    const F magnitude = std::fabs(value);
    const bool scientific = magnitude != 0 && (magnitude > exponentAbove || magnitude < F(1e-4));
    const auto res = std::to_chars(buf, buf + sizeof buf, value,
                                   scientific ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    if (!scientific && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

std::optional<qint64> wholeInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    if (storedAsInteger(value))
        return value.toInteger();
    const double d = value.toDouble();
    // The cast below is undefined outside the range, so the check comes first: -2^63 passes, 2^63
    // does not.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -kTwoTo63 || d >= kTwoTo63)
        return std::nullopt;
    return static_cast<qint64>(d);
}

std::optional<quint64> wholeUInt64(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    if (storedAsInteger(value)) {
        const qint64 n = value.toInteger();
        // The cast would turn -1 into 2^64 - 1.
        if (n < 0)
            return std::nullopt;
        return static_cast<quint64>(n);
    }
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d >= kTwoTo64)
        return std::nullopt;
    return static_cast<quint64>(d);
}

std::optional<float> singlePrecisionNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = storedAsInteger(value) ? static_cast<double>(value.toInteger()) : value.toDouble();
    const float f = static_cast<float>(d);
    // The way back to double must lose nothing: 0.5 returns unchanged, while 16777217 comes back
    // as 16777216 and is refused.
    if (!std::isfinite(d) || static_cast<double>(f) != d)
        return std::nullopt;
    return f;
}

std::optional<double> number(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

std::optional<qint64> integerText(const QString &text)
{
    bool negative = false;
    std::string digits;
    if (!splitSign(text, negative, digits))
        return std::nullopt;
    // The minus goes back on before parsing because the digits of -2^63 alone exceed the signed
    // maximum. A plus stays off, since from_chars does not take one.
    if (negative)
        digits.insert(digits.begin(), '-');
    qint64 out = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return out;
}

std::optional<quint64> unsignedIntegerText(const QString &text)
{
    bool negative = false;
    std::string digits;
    if (!splitSign(text, negative, digits))
        return std::nullopt;
    quint64 out = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // Lets "-0" through as 0 and refuses "-1".
    if (negative && out != 0)
        return std::nullopt;
    return out;
}

std::optional<double> decimalTextDouble(const QString &text) { return decimalText<double>(text); }
std::optional<float> decimalTextFloat(const QString &text) { return decimalText<float>(text); }

std::optional<qint64> truncatedInt64(double value)
{
    // NaN compares false with both limits below and would otherwise reach the cast. Infinities are
    // caught by the limits.
    if (std::isnan(value))
        return std::nullopt;
    const double t = std::trunc(value);
    if (t < -kTwoTo63 || t >= kTwoTo63)
        return std::nullopt;
    return static_cast<qint64>(t);
}

std::optional<quint64> truncatedUInt64(double value)
{
    if (std::isnan(value))
        return std::nullopt;
    const double t = std::trunc(value);
    // Tested after the cut, so -0.5 has become -0.0 and gives 0, while -1.5 has become -1 and
    // gives none.
    if (t <= -1 || t >= kTwoTo64)
        return std::nullopt;
    return t <= 0 ? quint64(0) : static_cast<quint64>(t);
}

std::optional<QString> toText(const QJsonValue &value)
{
    // The order decides the text: 3.0 is taken here and gives "3", not "3.0". 2^70 is too large
    // for this step but exact in single precision, so the next one prints the shorter
    // "1.1805916e+21".
    if (const auto n = wholeInt64(value))
        return QString::number(*n);
    if (const auto f = singlePrecisionNumber(value))
        return shortestText(*f);
    if (const auto d = number(value))
        return shortestText(*d);
    if (value.isString()) {
        // Qt may hand out a null QString for "": keep "present but empty" apart from none.
        const QString s = value.toString();
        return s.isNull() ? QStringLiteral("") : s;
    }
    return std::nullopt;
}

std::optional<qint64> toInt64(const QJsonValue &value)
{
    if (const auto n = wholeInt64(value))
        return n;
    if (value.isString())
        return integerText(value.toString());
    if (const auto d = number(value))
        return truncatedInt64(*d);
    return std::nullopt;
}

std::optional<quint64> toUInt64(const QJsonValue &value)
{
    if (const auto n = wholeUInt64(value))
        return n;
    if (value.isString())
        return unsignedIntegerText(value.toString());
    // Negative integers arrive here too, as wholeUInt64() refused them; truncatedUInt64() then
    // refuses -1 again.
    if (const auto d = number(value))
        return truncatedUInt64(*d);
    return std::nullopt;
}

std::optional<int> toInt32(const QJsonValue &value)
{
    const std::optional<qint64> n = toInt64(value);
    // Compared in 64 bits before narrowing, so 2147483648 gives none and does not wrap to a
    // negative int.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<double> toDouble(const QJsonValue &value)
{
    if (const auto n = wholeInt64(value))
        return static_cast<double>(*n);
    if (value.isString())
        return decimalTextDouble(value.toString());
    return number(value);
}

std::optional<float> toFloat(const QJsonValue &value)
{
    // Goes from the integer directly to float; a detour through double could round twice.
    if (const auto n = wholeInt64(value))
        return static_cast<float>(*n);
    if (value.isString())
        return decimalTextFloat(value.toString());
    if (const auto d = number(value))
        return static_cast<float>(*d);
    return std::nullopt;
}

std::optional<bool> toBool(const QJsonValue &value)
{
    if (const auto n = wholeInt64(value))
        return *n != 0;
    if (value.isString()) {
        // Read at single precision, so "1e39" gives none although a double could hold it.
        const auto f = decimalTextFloat(value.toString());
        return f ? std::optional<bool>(*f != 0) : std::nullopt;
    }
    // Compared without cutting, so 0.5 is true.
    if (const auto d = number(value))
        return *d != 0;
    if (value.isBool())
        return value.toBool();
    return std::nullopt;
}

// The list of types matters because fromVariant() would turn a date into a string, which the
// readers would then accept as text. Undefined matches none of their kinds and gives no value.
QJsonValue jsonValueOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonValue::fromVariant(value);
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        // Above 2^63 - 1 as digits: QJsonValue would round the value to a double.
        return fromUInt64(value.toULongLong());
    default:
        // Lists, dictionaries, data, dates and null are no numbers, texts or Booleans.
        return QJsonValue(QJsonValue::Undefined);
    }
}

QJsonValue fromUInt64(quint64 value)
{
    // 2^63 - 1 is the last value stored as an integer; 2^63 becomes the text
    // "9223372036854775808".
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        return QJsonValue(static_cast<qint64>(value));
    return QJsonValue(QString::number(value));
}

// The limits, 2^24 and 2^53, are where each type stops holding every whole number: 16777216 prints
// as "16777216.0", the next float as "1.6777218e+07".
QString shortestText(float value) { return shortest<float>(value, 16777216.0f); }
QString shortestText(double value) { return shortest<double>(value, 9007199254740992.0); }

double floatToJsonDouble(float value)
{
    if (!std::isfinite(value))
        return static_cast<double>(value);
    char buf[64];
    // These digits identify the float, and parsing them gives the double nearest to that decimal.
    // A plain cast would carry the float's rounding error into the JSON as extra digits.
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    return d;
}

} // namespace JsonNumber
