#include "ZWBFields.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace ZWBFields {

namespace {

// A finite number from a JSON/plist number or a decimal text.
std::optional<double> number(const QVariant &v)
{
    double d = 0;
    if (isNumber(v)) {
        d = v.toDouble();
    } else if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d))
        return std::nullopt;
    return d;
}

bool isIntegerType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return true;
    default:
        return false;
    }
}

bool isUnsignedType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

} // namespace

bool isNumber(const QVariant &v)
{
    return isIntegerType(v) || isUnsignedType(v) || v.typeId() == QMetaType::Double
        || v.typeId() == QMetaType::Float;
}

void read(const QVariantMap &r, QLatin1StringView key, double &out)
{
    const auto it = r.constFind(key);
    if (it == r.cend())
        return;
    if (const auto d = number(*it))
        out = *d;
}

void read(const QVariantMap &r, QLatin1StringView key, qint64 &out)
{
    const auto it = r.constFind(key);
    if (it == r.cend())
        return;
    if (isIntegerType(*it) || isUnsignedType(*it)) {
        // Property lists keep large unsigned values as their bit pattern; take it as is.
        out = it->toLongLong();
        return;
    }
    if (it->typeId() == QMetaType::QString) {
        bool ok = false;
        const qint64 n = it->toString().trimmed().toLongLong(&ok);
        if (ok) {
            out = n;
            return;
        }
    }
    // Reals are truncated toward zero when they fit.
    if (const auto d = number(*it)) {
        if (*d > -9.2e18 && *d < 9.2e18)
            out = qint64(*d);
    }
}

void read(const QVariantMap &r, QLatin1StringView key, quint64 &out)
{
    const auto it = r.constFind(key);
    if (it == r.cend())
        return;
    if (isIntegerType(*it) || isUnsignedType(*it)) {
        out = isUnsignedType(*it) ? it->toULongLong() : quint64(it->toLongLong());
        return;
    }
    if (it->typeId() == QMetaType::QString) {
        bool ok = false;
        const quint64 n = it->toString().trimmed().toULongLong(&ok);
        if (ok) {
            out = n;
            return;
        }
    }
    if (const auto d = number(*it)) {
        if (*d >= 0 && *d < 1.8e19)
            out = quint64(*d);
    }
}

void read(const QVariantMap &r, QLatin1StringView key, bool &out)
{
    const auto it = r.constFind(key);
    if (it == r.cend())
        return;
    if (it->typeId() == QMetaType::Bool)
        out = it->toBool();
    else if (isNumber(*it))
        out = it->toDouble() != 0;
}

void read(const QVariantMap &r, QLatin1StringView key, QString &out)
{
    std::optional<QString> value;
    read(r, key, value);
    if (value)
        out = *value;
}

void read(const QVariantMap &r, QLatin1StringView key, std::optional<QString> &out)
{
    const auto it = r.constFind(key);
    if (it == r.cend())
        return;
    if (it->typeId() == QMetaType::QString) {
        out = it->toString();
    } else if (isIntegerType(*it)) {
        out = QString::number(it->toLongLong());
    } else if (isUnsignedType(*it)) {
        out = QString::number(it->toULongLong());
    } else if (const auto d = number(*it)) {
        const double whole = std::trunc(*d);
        out = (whole == *d && std::fabs(*d) < 9e15) ? QString::number(qint64(*d))
                                                    : QString::number(*d, 'g', 17);
    }
}

void read(const QVariantMap &r, QLatin1StringView key, QVariantList &out)
{
    std::optional<QVariantList> value;
    read(r, key, value);
    if (value)
        out = *value;
}

void read(const QVariantMap &r, QLatin1StringView key, std::optional<QVariantList> &out)
{
    const auto it = r.constFind(key);
    if (it == r.cend())
        return;
    if (it->typeId() == QMetaType::QVariantList || it->typeId() == QMetaType::QStringList)
        out = it->toList();
}

void write(QVariantMap &r, QLatin1StringView key, const QString &value)
{
    if (!value.isEmpty())
        r.insert(key, value);
}

void write(QVariantMap &r, QLatin1StringView key, const std::optional<QString> &value)
{
    if (value)
        r.insert(key, *value);
}

QByteArray compactJson(const QVariantMap &record)
{
    return QJsonDocument(QJsonObject::fromVariantMap(record)).toJson(QJsonDocument::Compact);
}

QString describe(const char *className, const QVariantMap &record)
{
    return QString::fromLatin1(className) + QLatin1Char(' ') + QString::fromUtf8(compactJson(record));
}

} // namespace ZWBFields
