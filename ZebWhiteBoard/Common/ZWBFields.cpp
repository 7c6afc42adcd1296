/*
 * Moves single values between a QVariantMap record and typed fields, and turns whole records into
 * JSON text. The read overloads share one template, which looks up the key and assigns the field
 * only when the converter it was given returns a value. The write overloads decide by type whether
 * a key is inserted and in what form.
 */
#include "Common/ZWBFields.h"

#include "JsonNumber.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

namespace ZWBFields {

namespace {

bool isIntegerType(const QVariant &v)
{
    // Bool is not listed, so isNumber() is false for a boolean, and also for a text made of
    // digits.
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Sets `out` from the record's value under `key` through the shared lenient reader;
// leaves it when the key is absent or its value cannot be read as the field's type.
template <class T, class Reader>
void readWith(const QVariantMap &r, QLatin1StringView key, T &out, Reader reader)
{
    const auto it = r.constFind(key);
    if (it == r.cend())
        return;
    // For an optional field the assignment also sets it, so one that was unset before stays unset
    // unless a value could be read.
    if (const auto value = reader(*it))
        out = *value;
}

// A list value (also a list of texts) as a list; nothing for any other value.
std::optional<QVariantList> listOf(const QVariant &v)
{
    // The type is checked first because toList() gives an empty list for a number, which would
    // then overwrite the field.
    if (v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList)
        return v.toList();
    return std::nullopt;
}

} // namespace

bool isNumber(const QVariant &v)
{
    return isIntegerType(v) || v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

void read(const QVariantMap &r, QLatin1StringView key, double &out)
{
    readWith(r, key, out, [](const QVariant &v) { return JsonNumber::toDouble(v); });
}

void read(const QVariantMap &r, QLatin1StringView key, qint64 &out)
{
    readWith(r, key, out, [](const QVariant &v) { return JsonNumber::toInt64(v); });
}

void read(const QVariantMap &r, QLatin1StringView key, quint64 &out)
{
    readWith(r, key, out, [](const QVariant &v) { return JsonNumber::toUInt64(v); });
}

void read(const QVariantMap &r, QLatin1StringView key, bool &out)
{
    readWith(r, key, out, [](const QVariant &v) { return JsonNumber::toBool(v); });
}

void read(const QVariantMap &r, QLatin1StringView key, QString &out)
{
    readWith(r, key, out, [](const QVariant &v) { return JsonNumber::toText(v); });
}

void read(const QVariantMap &r, QLatin1StringView key, std::optional<QString> &out)
{
    readWith(r, key, out, [](const QVariant &v) { return JsonNumber::toText(v); });
}

void read(const QVariantMap &r, QLatin1StringView key, QVariantList &out)
{
    readWith(r, key, out, listOf);
}

void read(const QVariantMap &r, QLatin1StringView key, std::optional<QVariantList> &out)
{
    readWith(r, key, out, listOf);
}

void write(QVariantMap &r, QLatin1StringView key, const QString &value)
{
    // An empty value does not remove an entry already stored under the key.
    if (!value.isEmpty())
        r.insert(key, value);
}

void write(QVariantMap &r, QLatin1StringView key, const std::optional<QString> &value)
{
    if (value)
        r.insert(key, *value);
}

void write(QVariantMap &r, QLatin1StringView key, quint64 value)
{
    // 9223372036854775807 is still inserted as a number; 9223372036854775808 becomes a text of
    // those digits.
    if (value <= quint64(std::numeric_limits<qint64>::max()))
        r.insert(key, value);
    else
        r.insert(key, QString::number(value));
}

QByteArray compactJson(const QVariantMap &record)
{
    // The map is ordered by key, so the order of insertion does not change the text.
    return QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact);
}

QString describe(const char *className, const QVariantMap &record)
{
    return QString::fromLatin1(className) + QLatin1Char(' ') + QString::fromUtf8(compactJson(record));
}

} // namespace ZWBFields
