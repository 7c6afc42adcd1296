#include "ZNLenientJson.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <limits>

namespace ZNLenientJson {

namespace {

// 2^63 as a double: every double strictly below it (and at least -2^63) fits qint64.
constexpr double kTwo63 = 9223372036854775808.0;
// Exclusive upper bound for quint64. The largest quint64, 2^64 - 1, has no exact double, so the
// tests use "below 2^64".
constexpr double kTwo64 = 18446744073709551616.0;

QString nonNull(const QString &s)
{
    // Qt may hand out a null QString for "": keep "present but empty" distinct from none.
    return s.isNull() ? QStringLiteral("") : s;
}

std::optional<qint64> integerFromNumber(const QJsonValue &value)
{
    const double d = value.toDouble();
    if (!std::isfinite(d))
        return std::nullopt;
    // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
    const double cut = std::trunc(d);
    if (cut < -kTwo63 || cut >= kTwo63)
        return std::nullopt;
    // Integers held exactly by the JSON value come back unchanged, beyond 2^53 too.
    if (cut == d)
        return value.toInteger(static_cast<qint64>(cut));
    return static_cast<qint64>(cut);
}

std::optional<double> decimalText(const QString &text)
{
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double d = text.toLatin1().toDouble(&ok);
    // The parser also takes "inf" and "nan", which are no usable numbers here.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace

// An optional sign and at least one ASCII digit; "+" alone is refused. Callers need this before
// toLongLong(), which by itself would accept surrounding spaces. It does not check the range.
bool isIntegerText(const QString &text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-'))
        i = 1;
    if (i >= text.size())
        return false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

std::optional<QString> toText(const QJsonValue &value)
{
    if (value.isString())
        return nonNull(value.toString());
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Whole numbers in range are printed as integers, so 5.0 gives "5" and large ids show no
        // exponent. Others get the shortest text that reads back the same, such as "0.1" or
        // "1e+20".
        if (std::isfinite(d) && std::trunc(d) == d && d >= -kTwo63 && d < kTwo63)
            return QString::number(value.toInteger(static_cast<qint64>(d)));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    return std::nullopt;
}

std::optional<qint64> toInt64(const QJsonValue &value)
{
    if (value.isDouble())
        return integerFromNumber(value);
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isString()) {
        const QString text = value.toString();
        // Text is stricter than a number: 12.5 as a number gives 12, but "12.5" is refused.
        if (!isIntegerText(text))
            return std::nullopt;
        bool ok = false;
        const qint64 n = text.toLongLong(&ok, 10);
        // Digits beyond the range of qint64 clear `ok` and give nullopt, not a clipped value.
        return ok ? std::optional<qint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<quint64> toUInt64(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return std::nullopt;
        const double cut = std::trunc(d);
        // Tested after cutting, so -0.5 becomes 0 and is accepted, while -1 is refused.
        if (cut < 0 || cut >= kTwo64)
            return std::nullopt;
        // The range tests above guarantee that integerFromNumber() returns a value, so it can be
        // dereferenced. From 2^63 up the value no longer fits qint64 and the double is converted
        // directly.
        if (cut < kTwo63)
            return static_cast<quint64>(*integerFromNumber(value));
        return static_cast<quint64>(cut);
    }
    if (value.isBool())
        return value.toBool() ? 1u : 0u;
    if (value.isString()) {
        QString text = value.toString();
        if (!isIntegerText(text))
            return std::nullopt;
        if (text.front() == u'-') {
            // Only "-0" (and "-00"...) is an unsigned integer text with a sign.
            bool ok = false;
            const qint64 n = text.toLongLong(&ok, 10);
            return ok && n == 0 ? std::optional<quint64>(0) : std::nullopt;
        }
        if (text.front() == u'+')
            text.remove(0, 1);
        bool ok = false;
        const quint64 n = text.toULongLong(&ok, 10);
        return ok ? std::optional<quint64>(n) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<int> toInt32(const QJsonValue &value)
{
    const std::optional<qint64> n = toInt64(value);
    // Refuses instead of wrapping: 3000000000 is above 2147483647 and gives nullopt.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*n);
}

std::optional<double> toDouble(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isString())
        return decimalText(value.toString());
    return std::nullopt;
}

std::optional<bool> toBool(const QJsonValue &value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (value.isString()) {
        // Texts count only as numbers: "0.0" is false and "1" is true, but the word "true" gives
        // nullopt.
        const std::optional<double> d = decimalText(value.toString());
        if (d)
            return *d != 0;
    }
    return std::nullopt;
}

QString shortestFloatText(float value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    // to_chars writes no terminating zero, so the length comes from res.ptr. The shortest form of
    // a float fits easily in 64 bytes.
    return QString::fromLatin1(buf, res.ptr - buf);
}

// Goes through the shortest decimal text so that JSON shows the short number: 0.1f becomes 0.1,
// where a plain cast would give 0.10000000149011612.
double floatToJsonDouble(float value)
{
    if (!std::isfinite(value))
        return static_cast<double>(value);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    double d = 0;
    std::from_chars(buf, res.ptr, d);
    return d;
}

} // namespace ZNLenientJson
