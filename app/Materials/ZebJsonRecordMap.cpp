/*
 * Ties optional record fields to JSON keys, so that the same bind call serves reading and writing.
 * The overloads for text, plain numbers and arrays hand bindDirect a converter whose empty result
 * means the value is refused. The overloads for quint64 and for rows of numbers handle both
 * directions themselves, with m_reading choosing between them: a missing key leaves the field
 * alone, an unusable value clears it, and an empty field writes no key.
 */
#include "Materials/ZebJsonRecordMap.h"

#include <limits>

namespace {

// A whole number, or the digits that JsonNumber::fromUInt64 writes for a value beyond a JSON
// integer; other texts stay refused, as for every directly bound number.
std::optional<quint64> wholeOrWrittenUInt64(const QJsonValue &v)
{
    if (const auto n = JsonNumber::wholeUInt64(v))
        return n;
    if (!v.isString())
        return std::nullopt;
    const auto n = JsonNumber::unsignedIntegerText(v.toString());
    // Text counts only above the largest qint64, 9223372036854775807: "9223372036854775808" is
    // read, while "42" is refused because a value that small fits a JSON integer.
    if (!n || *n <= quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return n;
}

} // namespace

void ZebJsonRecordMap::bind(const QString &key, std::optional<QString> &field)
{
    // toString() gives an empty string for other types, so the type check is what tells a wrong
    // value from text that is really empty.
    bindDirect(key, field, [](const QJsonValue &v) -> std::optional<QString> {
        return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
    });
}

void ZebJsonRecordMap::bind(const QString &key, std::optional<double> &field)
{
    bindDirect(key, field, [](const QJsonValue &v) { return JsonNumber::number(v); });
}

void ZebJsonRecordMap::bind(const QString &key, std::optional<qint64> &field)
{
    bindDirect(key, field, [](const QJsonValue &v) { return JsonNumber::wholeInt64(v); });
}

void ZebJsonRecordMap::bind(const QString &key, std::optional<quint64> &field)
{
    if (m_reading) {
        if (m_json.contains(key))
            field = wholeOrWrittenUInt64(m_json.value(key));
    } else if (field) {
        m_json.insert(key, JsonNumber::fromUInt64(*field));
    }
}

void ZebJsonRecordMap::bind(const QString &key, std::optional<QJsonArray> &field)
{
    bindDirect(key, field, [](const QJsonValue &v) -> std::optional<QJsonArray> {
        return v.isArray() ? std::optional<QJsonArray>(v.toArray()) : std::nullopt;
    });
}

void ZebJsonRecordMap::bind(const QString &key, std::optional<QList<QList<double>>> &field,
                            const ZebJsonTransform<double> &transform)
{
    if (m_reading) {
        if (!m_json.contains(key))
            return;
        const QJsonValue value = m_json.value(key);
        if (!value.isArray()) {
            field.reset();
            return;
        }
        QList<QList<double>> rows;
        // Entries that are not arrays are dropped, and so are numbers the transform refuses, which
        // moves later ones forward. If it refuses "x", then [[1,"x",3],5,[]] is read as
        // [[1,3],[]].
        for (const QJsonValue &row : value.toArray()) {
            if (!row.isArray())
                continue;
            QList<double> numbers;
            for (const QJsonValue &n : row.toArray()) {
                if (const auto d = transform.read(n))
                    numbers.append(*d);
            }
            rows.append(numbers);
        }
        field = rows;
    } else if (field) {
        QJsonArray rows;
        // A number the transform does not write is left out of its row, but the row itself stays
        // even when empty, so the row count is kept.
        for (const QList<double> &row : *field) {
            QJsonArray numbers;
            for (double n : row) {
                if (const auto v = transform.write(n))
                    numbers.append(*v);
            }
            rows.append(numbers);
        }
        m_json.insert(key, rows);
    }
}
