#include "ZebImageResource.h"

#include "ZWBFields.h"

#include <QHash>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

ZebImageResource ZebImageResource::fromDictionary(const QVariantMap &record)
{
    ZebImageResource r;
    ZWBFields::read(record, "fileID"_L1, r.m_fileID);
    ZWBFields::read(record, "fileUrl"_L1, r.m_fileUrl);
    ZWBFields::read(record, "id"_L1, r.m_id);
    return r;
}

ZebImageResource ZebImageResource::fromJson(const QJsonObject &record) { return fromDictionary(record.toVariantMap()); }

QVariantMap ZebImageResource::toDictionary() const
{
    QVariantMap r;
    ZWBFields::write(r, "fileID"_L1, m_fileID);
    ZWBFields::write(r, "fileUrl"_L1, m_fileUrl);
    r.insert(u"id"_s, m_id);
    return r;
}

QJsonObject ZebImageResource::toJson() const { return QJsonObject::fromVariantMap(toDictionary()); }

QString ZebImageResource::description() const
{
    return u"ZebImageResource "_s + QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

size_t qHash(const ZebImageResource &resource, size_t seed)
{
    return qHash(QJsonDocument(resource.toJson()).toJson(QJsonDocument::Compact), seed);
}
