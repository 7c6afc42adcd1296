/*
 * Converts the older resource record to and from JSON. Both directions run through mapping(), so a
 * field bound there is covered for reading and writing at once, and the mode of the map decides
 * which way values move.
 */
#include "ZebResourceOldObject.h"

#include "StringFormatterTransform.h"
#include "ZebJsonRecordMap.h"

ZebResourceOldObject ZebResourceOldObject::fromJson(const QJsonObject &json)
{
    ZebResourceOldObject record;
    ZebJsonRecordMap map = ZebJsonRecordMap::reading(json);
    record.mapping(map);
    return record;
}

QJsonObject ZebResourceOldObject::toJson() const
{
    // Binding needs fields it may change, hence the copy of the const record.
    ZebResourceOldObject copy = *this;
    ZebJsonRecordMap map = ZebJsonRecordMap::writing();
    copy.mapping(map);
    return map.json();
}

void ZebResourceOldObject::mapping(ZebJsonRecordMap &map)
{
    // Identities are kept as text: 42 is read as "42" and written back as that string, while "007"
    // keeps its zeros.
    map.bind(QStringLiteral("WBID"), WBID, StringFormatterTransform());
    map.bind(QStringLiteral("id"), id);
    map.bind(QStringLiteral("fileID"), fileID, StringFormatterTransform());
    map.bind(QStringLiteral("fileUrl"), fileUrl);
    map.bind(QStringLiteral("width"), width);
    map.bind(QStringLiteral("height"), height);
    map.bind(QStringLiteral("title"), title);
    map.bind(QStringLiteral("totalPage"), totalPage);
    map.bind(QStringLiteral("filesize"), filesize);
    map.bind(QStringLiteral("images"), images);
    map.bind(QStringLiteral("size"), size);
}
