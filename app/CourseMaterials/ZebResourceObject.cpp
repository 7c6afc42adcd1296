/*
 * Converts a resource record to and from JSON through a single field list. mapping() serves both
 * directions: the map it receives was created either for reading or for writing, and that decides
 * which way the values move.
 */
#include "ZebResourceObject.h"

#include "Int64FormatterTransform.h"
#include "ZebJsonRecordMap.h"

ZebResourceObject ZebResourceObject::fromJson(const QJsonObject &json)
{
    ZebResourceObject record;
    ZebJsonRecordMap map = ZebJsonRecordMap::reading(json);
    record.mapping(map);
    return record;
}

QJsonObject ZebResourceObject::toJson() const
{
    // mapping() takes the fields by reference and is not const, so a const record has to go
    // through a copy.
    ZebResourceObject copy = *this;
    ZebJsonRecordMap map = ZebJsonRecordMap::writing();
    copy.mapping(map);
    return map.json();
}

void ZebResourceObject::mapping(ZebJsonRecordMap &map)
{
    // The transform takes numbers and integer texts alike: 42 and "42" both give 42, which is
    // written as a number.
    map.bind(QStringLiteral("WBID"), WBID, Int64FormatterTransform());
    map.bind(QStringLiteral("id"), id);
    map.bind(QStringLiteral("fileID"), fileID, Int64FormatterTransform());
    map.bind(QStringLiteral("fileUrl"), fileUrl);
    map.bind(QStringLiteral("width"), width);
    map.bind(QStringLiteral("height"), height);
    map.bind(QStringLiteral("title"), title);
    map.bind(QStringLiteral("totalPage"), totalPage);
    map.bind(QStringLiteral("filesize"), filesize);
    map.bind(QStringLiteral("images"), images);
    map.bind(QStringLiteral("size"), size);
}
