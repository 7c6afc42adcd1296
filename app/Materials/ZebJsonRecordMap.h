#pragma once

#include "Kit/Json/ZebJsonTransform.h"
#include "JsonNumber.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// Binds the fields of a plain JSON record to their keys, in one of two directions: reading
// a JSON object into the fields, or writing the fields into one. A record lists its
// bindings once, in one mapping function, and both directions follow it. Reading takes a
// key only when it is present (a later binding of another key may then replace the value);
// writing leaves out fields without a value.
class ZebJsonRecordMap
{
public:
    static ZebJsonRecordMap reading(const QJsonObject &json) { return ZebJsonRecordMap(json, true); }
    static ZebJsonRecordMap writing() { return ZebJsonRecordMap(QJsonObject(), false); }

    const QJsonObject &json() const { return m_json; }

    // Through a lenient transform of the kit.
    template <class T>
    void bind(const QString &key, std::optional<T> &field, const ZebJsonTransform<T> &transform)
    {
        if (m_reading) {
            if (m_json.contains(key))
                field = transform.read(m_json.value(key));
        } else if (const auto value = transform.write(field)) {
            m_json.insert(key, *value);
        }
    }

    // Directly: only a value of the field's own JSON kind is taken.
    void bind(const QString &key, std::optional<QString> &field);
    void bind(const QString &key, std::optional<double> &field);
    void bind(const QString &key, std::optional<qint64> &field);
    void bind(const QString &key, std::optional<quint64> &field);
    void bind(const QString &key, std::optional<QJsonArray> &field);

    // An array of arrays of numbers, each number through `transform`; elements that are not
    // arrays, and numbers the transform refuses, are left out.
    void bind(const QString &key, std::optional<QList<QList<double>>> &field, const ZebJsonTransform<double> &transform);

private:
    ZebJsonRecordMap(QJsonObject json, bool reading) : m_json(std::move(json)), m_reading(reading) {}

    template <class T, class Read>
    void bindDirect(const QString &key, std::optional<T> &field, Read read)
    {
        if (m_reading) {
            if (m_json.contains(key))
                field = read(m_json.value(key));
        } else if (field) {
            m_json.insert(key, QJsonValue(*field));
        }
    }

    QJsonObject m_json;
    bool m_reading;
};

// fromJson() and toJson() of a record class that lists its bindings in `mapping(map)`.
template <class Record>
class ZebJsonRecord
{
public:
    static Record fromJson(const QJsonObject &json)
    {
        Record record;
        ZebJsonRecordMap map = ZebJsonRecordMap::reading(json);
        record.mapping(map);
        return record;
    }

    QJsonObject toJson() const
    {
        Record copy = static_cast<const Record &>(*this);
        ZebJsonRecordMap map = ZebJsonRecordMap::writing();
        copy.mapping(map);
        return map.json();
    }
};
