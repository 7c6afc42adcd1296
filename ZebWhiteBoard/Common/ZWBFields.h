#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// Lenient typed reads of a record's fields, shared by the vectors and the resources: a key
// that is absent or holds a value of an unexpected kind leaves the field as it was, so a
// record never fails to be read and damaged values fall back to defaults.
namespace ZWBFields {

bool isNumber(const QVariant &v);

void read(const QVariantMap &r, QLatin1StringView key, double &out);
void read(const QVariantMap &r, QLatin1StringView key, qint64 &out);
void read(const QVariantMap &r, QLatin1StringView key, quint64 &out);
void read(const QVariantMap &r, QLatin1StringView key, bool &out);
// Text; a number is taken as its decimal text.
void read(const QVariantMap &r, QLatin1StringView key, QString &out);
void read(const QVariantMap &r, QLatin1StringView key, std::optional<QString> &out);
void read(const QVariantMap &r, QLatin1StringView key, QVariantList &out);
void read(const QVariantMap &r, QLatin1StringView key, std::optional<QVariantList> &out);

// Writers: plain texts are left out when empty (readers treat a missing key as empty);
// optional values are written exactly when they are set.
void write(QVariantMap &r, QLatin1StringView key, const QString &value);
void write(QVariantMap &r, QLatin1StringView key, const std::optional<QString> &value);
// An unsigned value as a number up to 2^63 - 1 and as its decimal digits above: JSON holds
// no larger integer (a double would round it), and the readers take the digits back.
void write(QVariantMap &r, QLatin1StringView key, quint64 value);

// The compact JSON text of a record (hashing, descriptions, archiving).
QByteArray compactJson(const QVariantMap &record);
// "<class name> <compact JSON>".
QString describe(const char *className, const QVariantMap &record);

} // namespace ZWBFields

// Lists a record's fields once, by key, for both reading and writing: a class's
// visitFields() hands each of its fields to the visitor.
class ZWBFieldVisitor
{
public:
    virtual ~ZWBFieldVisitor() = default;
    virtual void field(QLatin1StringView key, double &value) = 0;
    virtual void field(QLatin1StringView key, qint64 &value) = 0;
    virtual void field(QLatin1StringView key, quint64 &value) = 0;
    virtual void field(QLatin1StringView key, bool &value) = 0;
    virtual void field(QLatin1StringView key, QString &value) = 0;
    virtual void field(QLatin1StringView key, std::optional<QString> &value) = 0;
    virtual void field(QLatin1StringView key, QVariantList &value) = 0;
    virtual void field(QLatin1StringView key, std::optional<QVariantList> &value) = 0;
};

// Sets each visited field from the record (ZWBFields::read rules).
class ZWBFieldReader final : public ZWBFieldVisitor
{
public:
    explicit ZWBFieldReader(const QVariantMap &record) : m_record(record) {}
    void field(QLatin1StringView key, double &value) override { ZWBFields::read(m_record, key, value); }
    void field(QLatin1StringView key, qint64 &value) override { ZWBFields::read(m_record, key, value); }
    void field(QLatin1StringView key, quint64 &value) override { ZWBFields::read(m_record, key, value); }
    void field(QLatin1StringView key, bool &value) override { ZWBFields::read(m_record, key, value); }
    void field(QLatin1StringView key, QString &value) override { ZWBFields::read(m_record, key, value); }
    void field(QLatin1StringView key, std::optional<QString> &value) override { ZWBFields::read(m_record, key, value); }
    void field(QLatin1StringView key, QVariantList &value) override { ZWBFields::read(m_record, key, value); }
    void field(QLatin1StringView key, std::optional<QVariantList> &value) override
    {
        ZWBFields::read(m_record, key, value);
    }

private:
    const QVariantMap &m_record;
};

// Takes U+0000 out of each visited text. For records from the service (materials and their
// pages), whose texts go into the pages of the board: no address or name holds that
// character, and a page's files cannot hold it as it is.
class ZWBNulRemover final : public ZWBFieldVisitor
{
public:
    void field(QLatin1StringView, double &) override {}
    void field(QLatin1StringView, qint64 &) override {}
    void field(QLatin1StringView, quint64 &) override {}
    void field(QLatin1StringView, bool &) override {}
    void field(QLatin1StringView, QString &value) override { value.remove(QChar(u'\0')); }
    void field(QLatin1StringView, std::optional<QString> &value) override
    {
        if (value)
            value->remove(QChar(u'\0'));
    }
    void field(QLatin1StringView, QVariantList &) override {}
    void field(QLatin1StringView, std::optional<QVariantList> &) override {}
};

// Puts each visited field into the record; never changes the fields it is shown.
class ZWBFieldWriter final : public ZWBFieldVisitor
{
public:
    explicit ZWBFieldWriter(QVariantMap &record) : m_record(record) {}
    void field(QLatin1StringView key, double &value) override { m_record.insert(key, value); }
    void field(QLatin1StringView key, qint64 &value) override { m_record.insert(key, value); }
    void field(QLatin1StringView key, quint64 &value) override { ZWBFields::write(m_record, key, value); }
    void field(QLatin1StringView key, bool &value) override { m_record.insert(key, value); }
    void field(QLatin1StringView key, QString &value) override { ZWBFields::write(m_record, key, value); }
    void field(QLatin1StringView key, std::optional<QString> &value) override { ZWBFields::write(m_record, key, value); }
    void field(QLatin1StringView key, QVariantList &value) override { m_record.insert(key, value); }
    void field(QLatin1StringView key, std::optional<QVariantList> &value) override
    {
        if (value)
            m_record.insert(key, *value);
    }

private:
    QVariantMap &m_record;
};
