/*
 * Turns a page picture's record into an object and back through one field list, visitFields, which
 * a reader, a NUL remover and a writer each walk; equality, hashing and the description rest on
 * the resulting dictionary, so a field added to that list reaches them all.
 */
#include "Resource/ZebImageResource.h"

#include "Common/ZWBFields.h"

#include <QHash>

using namespace Qt::StringLiterals;

void ZebImageResource::visitFields(ZWBFieldVisitor &visitor)
{
    visitor.field("fileID"_L1, m_fileID);
    visitor.field("fileUrl"_L1, m_fileUrl);
    visitor.field("id"_L1, m_id);
}

ZebImageResource ZebImageResource::fromDictionary(const QVariantMap &record)
{
    ZebImageResource r;
    ZWBFieldReader reader(record);
    r.visitFields(reader);
    ZWBNulRemover clean;
    r.visitFields(clean);
    return r;
}

ZebImageResource ZebImageResource::fromJson(const QJsonObject &record) { return fromDictionary(record.toVariantMap()); }

QVariantMap ZebImageResource::toDictionary() const
{
    QVariantMap r;
    ZWBFieldWriter writer(r);
    // visitFields is not const, since the reader and the NUL remover change fields through it, so
    // writing walks a copy.
    ZebImageResource copy = *this;
    copy.visitFields(writer);
    return r;
}

QJsonObject ZebImageResource::toJson() const { return QJsonObject::fromVariantMap(toDictionary()); }

QString ZebImageResource::description() const { return ZWBFields::describe("ZebImageResource", toDictionary()); }

size_t qHash(const ZebImageResource &resource, size_t seed)
{
    return qHash(ZWBFields::compactJson(resource.toDictionary()), seed);
}
