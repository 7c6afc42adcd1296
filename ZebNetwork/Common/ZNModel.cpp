/*
 * Stores a model's JSON form as a property-list dictionary and reads it back, and converts the
 * plain field types between JSON and C++. ZNModel's file methods come through the two file
 * functions, while a field table's merge and toJson reach the codecs. Reading a field goes through
 * a JsonNumber reader and then assign, so a failed conversion shows only as a false result.
 */
#include "Common/ZNModel.h"

#include "JsonNumber.h"
#include "PlistCodec.h"

namespace ZNModelFile {

bool write(const QString &path, const QJsonObject &json, QString *error)
{
    return PlistCodec::writeFile(path, json.toVariantMap(), error);
}

std::optional<QJsonObject> read(const QString &path, QString *error)
{
    const std::optional<QVariant> value = PlistCodec::readFile(path, error);
    if (!value)
        return std::nullopt;
    // A list or single value at the top level is refused, but an empty dictionary passes and gives
    // a model with all its defaults.
    if (value->typeId() != QMetaType::QVariantMap) {
        if (error)
            *error = QStringLiteral("%1 does not hold a dictionary").arg(path);
        return std::nullopt;
    }
    return QJsonObject::fromVariantMap(value->toMap());
}

} // namespace ZNModelFile

// The lenient readers of the models' plain fields: whatever cannot be read leaves the field
// as it is.
namespace {

template <class T>
bool assign(const std::optional<T> &value, T &out)
{
    if (value)
        out = *value;
    // The list codec relies on this result to skip unreadable elements, and the optional codec to
    // keep its previous value.
    return value.has_value();
}

// The service sends some integer fields as JSON Booleans ("startTimeEnable": true); a
// model's integer field takes them as 1 and 0.
template <class T>
std::optional<T> integerOf(const QJsonValue &v, std::optional<T> (*reader)(const QJsonValue &))
{
    // Booleans are settled before the reader is called, so true in a qint64 field gives 1.
    // Enumerations get the same treatment, since their codec reads through the qint64 or quint64
    // one.
    if (v.isBool())
        return T(v.toBool() ? 1 : 0);
    return reader(v);
}

} // namespace

bool ZNModelCodec<QString>::read(const QJsonValue &v, QString &out) { return assign(JsonNumber::toText(v), out); }
bool ZNModelCodec<qint64>::read(const QJsonValue &v, qint64 &out)
{
    return assign(integerOf<qint64>(v, &JsonNumber::toInt64), out);
}
bool ZNModelCodec<quint64>::read(const QJsonValue &v, quint64 &out)
{
    return assign(integerOf<quint64>(v, &JsonNumber::toUInt64), out);
}
std::optional<QJsonValue> ZNModelCodec<quint64>::write(quint64 n) { return JsonNumber::fromUInt64(n); }
bool ZNModelCodec<int>::read(const QJsonValue &v, int &out) { return assign(integerOf<int>(v, &JsonNumber::toInt32), out); }
bool ZNModelCodec<bool>::read(const QJsonValue &v, bool &out) { return assign(JsonNumber::toBool(v), out); }
bool ZNModelCodec<double>::read(const QJsonValue &v, double &out) { return assign(JsonNumber::toDouble(v), out); }
bool ZNModelCodec<float>::read(const QJsonValue &v, float &out) { return assign(JsonNumber::toFloat(v), out); }

std::optional<QJsonValue> ZNModelCodec<float>::write(float f) { return QJsonValue(JsonNumber::floatToJsonDouble(f)); }
