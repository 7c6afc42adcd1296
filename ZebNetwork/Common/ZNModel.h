#pragma once

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <type_traits>

// JSON data models described by a property table.
//
// A model is a plain struct with public fields that derives from ZNModel<itself> and
// describes its fields once, in a static table:
//
//   struct Room : ZNModel<Room> {
//       QString ID;
//       qint64 role = 0;
//       std::optional<Owner> owner;           // a nested model, or none
//       static const ZNModelTable<Room> &modelTable() {
//           static const auto table = ZNModelTable<Room>()
//               .field("ID", &Room::ID, {"id", "ID"})   // read "id", else "ID"; write "id"
//               .field("role", &Room::role)
//               .field("owner", &Room::owner);
//           return table;
//       }
//   };
//
// Reading never fails: a key that is absent, null or of a shape the field cannot take
// leaves the field as it is, and numbers sent as text (or text sent as numbers) are read
// leniently. Merging changes only the fields whose keys are present. Writing leaves out
// texts that are null (none), empty optionals and absent nested models.

template <class V>
struct ZNModelCodec;

template <class M>
concept ZNModelType = requires { M::modelTable(); };

template <>
struct ZNModelCodec<QString> {
    static bool read(const QJsonValue &v, QString &out);
    static std::optional<QJsonValue> write(const QString &s)
    {
        if (s.isNull())
            return std::nullopt;
        return QJsonValue(s);
    }
};

template <>
struct ZNModelCodec<qint64> {
    static bool read(const QJsonValue &v, qint64 &out);
    static std::optional<QJsonValue> write(qint64 n) { return QJsonValue(n); }
};

template <>
struct ZNModelCodec<quint64> {
    static bool read(const QJsonValue &v, quint64 &out);
    // Beyond 2^63 - 1 as its digits (see JsonNumber::fromUInt64), which the reader takes back.
    static std::optional<QJsonValue> write(quint64 n);
};

template <>
struct ZNModelCodec<int> {
    static bool read(const QJsonValue &v, int &out);
    static std::optional<QJsonValue> write(int n) { return QJsonValue(n); }
};

template <>
struct ZNModelCodec<bool> {
    static bool read(const QJsonValue &v, bool &out);
    static std::optional<QJsonValue> write(bool b) { return QJsonValue(b); }
};

template <>
struct ZNModelCodec<double> {
    static bool read(const QJsonValue &v, double &out);
    static std::optional<QJsonValue> write(double d) { return QJsonValue(d); }
};

template <>
struct ZNModelCodec<float> {
    static bool read(const QJsonValue &v, float &out);
    static std::optional<QJsonValue> write(float f);
};

// Raw JSON, kept as received (objects and arrays whose shape belongs to the caller).
template <>
struct ZNModelCodec<QJsonValue> {
    static bool read(const QJsonValue &v, QJsonValue &out)
    {
        if (v.isNull() || v.isUndefined())
            return false;
        out = v;
        return true;
    }
    static std::optional<QJsonValue> write(const QJsonValue &v)
    {
        if (v.isNull() || v.isUndefined())
            return std::nullopt;
        return v;
    }
};

template <>
struct ZNModelCodec<QJsonObject> {
    static bool read(const QJsonValue &v, QJsonObject &out)
    {
        if (!v.isObject())
            return false;
        out = v.toObject();
        return true;
    }
    static std::optional<QJsonValue> write(const QJsonObject &o) { return QJsonValue(o); }
};

template <>
struct ZNModelCodec<QJsonArray> {
    static bool read(const QJsonValue &v, QJsonArray &out)
    {
        if (!v.isArray())
            return false;
        out = v.toArray();
        return true;
    }
    static std::optional<QJsonValue> write(const QJsonArray &a) { return QJsonValue(a); }
};

template <>
struct ZNModelCodec<QVariantMap> {
    static bool read(const QJsonValue &v, QVariantMap &out)
    {
        if (!v.isObject())
            return false;
        out = v.toObject().toVariantMap();
        return true;
    }
    static std::optional<QJsonValue> write(const QVariantMap &m) { return QJsonValue(QJsonObject::fromVariantMap(m)); }
};

// Enumerations travel as their numeric value.
template <class E>
    requires std::is_enum_v<E>
struct ZNModelCodec<E> {
    using U = std::conditional_t<std::is_signed_v<std::underlying_type_t<E>>, qint64, quint64>;
    static bool read(const QJsonValue &v, E &out)
    {
        U raw{};
        if (!ZNModelCodec<U>::read(v, raw))
            return false;
        out = static_cast<E>(raw);
        return true;
    }
    static std::optional<QJsonValue> write(E e) { return ZNModelCodec<U>::write(static_cast<U>(e)); }
};

// A value that may be none: absent from the JSON form while none.
template <class V>
struct ZNModelCodec<std::optional<V>> {
    static bool read(const QJsonValue &v, std::optional<V> &out)
    {
        V value{};
        if (!ZNModelCodec<V>::read(v, value))
            return false;
        out = std::move(value);
        return true;
    }
    static std::optional<QJsonValue> write(const std::optional<V> &v)
    {
        if (!v)
            return std::nullopt;
        return ZNModelCodec<V>::write(*v);
    }
};

// A list: elements that cannot be read are skipped.
template <class V>
struct ZNModelCodec<QList<V>> {
    static bool read(const QJsonValue &v, QList<V> &out)
    {
        if (!v.isArray())
            return false;
        QList<V> list;
        for (const QJsonValue &e : v.toArray()) {
            V value{};
            if (ZNModelCodec<V>::read(e, value))
                list.append(std::move(value));
        }
        out = std::move(list);
        return true;
    }
    static std::optional<QJsonValue> write(const QList<V> &list)
    {
        QJsonArray array;
        for (const V &e : list) {
            if (const auto j = ZNModelCodec<V>::write(e))
                array.append(*j);
        }
        return QJsonValue(array);
    }
};

// A nested model: read from a nested object, which replaces the previous nested model.
template <class M>
    requires ZNModelType<M>
struct ZNModelCodec<M> {
    static bool read(const QJsonValue &v, M &out)
    {
        if (!v.isObject())
            return false;
        out = M::fromJson(v.toObject());
        return true;
    }
    static std::optional<QJsonValue> write(const M &m) { return QJsonValue(m.toJson()); }
};

template <class T>
class ZNModelTable
{
public:
    struct Field {
        QString name;     // the field's own (property) name
        QStringList keys; // JSON keys read, in order of preference; the first one is written
        std::function<bool(T &, const QJsonValue &)> read;
        std::function<std::optional<QJsonValue>(const T &)> write;
    };

    // A field read from and written to `keys` (default: its own name).
    template <class V>
    ZNModelTable &field(const char *name, V T::*member, std::initializer_list<const char *> keys = {})
    {
        return custom(
            name, keys, [member](T &m, const QJsonValue &v) { return ZNModelCodec<V>::read(v, m.*member); },
            [member](const T &m) { return ZNModelCodec<V>::write(m.*member); });
    }

    // A field with its own conversion (a computed or specially stored value).
    ZNModelTable &custom(const char *name, std::initializer_list<const char *> keys,
                         std::function<bool(T &, const QJsonValue &)> read,
                         std::function<std::optional<QJsonValue>(const T &)> write)
    {
        Field f;
        f.name = QString::fromLatin1(name);
        for (const char *k : keys)
            f.keys.append(QString::fromLatin1(k));
        if (f.keys.isEmpty())
            f.keys.append(f.name);
        f.read = std::move(read);
        f.write = std::move(write);
        m_fields.append(std::move(f));
        return *this;
    }

    const QList<Field> &fields() const { return m_fields; }

    // Changes the fields whose keys are present in `json` (the first present, non-null key
    // of each field counts); everything else stays as it is.
    void merge(T &model, const QJsonObject &json) const
    {
        for (const Field &f : m_fields) {
            for (const QString &key : f.keys) {
                const auto it = json.constFind(key);
                if (it == json.constEnd() || it->isNull() || it->isUndefined())
                    continue;
                f.read(model, *it);
                break;
            }
        }
    }

    QJsonObject toJson(const T &model) const
    {
        QJsonObject json;
        for (const Field &f : m_fields) {
            if (const auto v = f.write(model))
                json.insert(f.keys.first(), *v);
        }
        return json;
    }

private:
    QList<Field> m_fields;
};

// Files holding one model: a property-list dictionary, written atomically.
namespace ZNModelFile {
bool write(const QString &path, const QJsonObject &json, QString *error = nullptr);
// nullopt when the file is missing, unreadable or not a dictionary.
std::optional<QJsonObject> read(const QString &path, QString *error = nullptr);
} // namespace ZNModelFile

// What every table-described model offers.
template <class T>
class ZNModel
{
public:
    static T fromJson(const QJsonObject &json)
    {
        T model;
        model.mergeJson(json);
        return model;
    }
    static T fromJson(const QVariantMap &json) { return fromJson(QJsonObject::fromVariantMap(json)); }

    void mergeJson(const QJsonObject &json) { T::modelTable().merge(static_cast<T &>(*this), json); }
    void mergeJson(const QVariantMap &json) { mergeJson(QJsonObject::fromVariantMap(json)); }

    QJsonObject toJson() const { return T::modelTable().toJson(static_cast<const T &>(*this)); }
    QVariantMap toVariantMap() const { return toJson().toVariantMap(); }

    // Field-by-field comparison and hash, through the JSON form.
    bool isEqualFields(const T &other) const { return toJson() == other.toJson(); }
    size_t fieldsHash(size_t seed = 0) const
    {
        return qHash(QJsonDocument(toJson()).toJson(QJsonDocument::Compact), seed);
    }

    bool writeToFile(const QString &path, QString *error = nullptr) const
    {
        return ZNModelFile::write(path, toJson(), error);
    }
    static std::optional<T> readFromFile(const QString &path, QString *error = nullptr)
    {
        const auto json = ZNModelFile::read(path, error);
        if (!json)
            return std::nullopt;
        return fromJson(*json);
    }
};
