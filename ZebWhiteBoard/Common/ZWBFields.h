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

} // namespace ZWBFields
