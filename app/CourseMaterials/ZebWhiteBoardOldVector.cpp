/*
 * Converts the older whiteboard vector to and from JSON, with one field list for both directions.
 * Fields bound with a formatter accept several JSON kinds, such as a number or its text; the
 * others rely on the map's plain binding. Changing a key or formatter in mapping() therefore
 * affects what is read and what is written.
 */
#include "ZebWhiteBoardOldVector.h"

#include "BoolFormatterTransform.h"
#include "CGFloatFormatterTransform.h"
#include "DoubleFormatterTransform.h"
#include "StringFormatterTransform.h"
#include "UIntFormatterTransform.h"
#include "ZebJsonRecordMap.h"
#include "iIntFormatterTransform.h"

ZebWhiteBoardOldVector ZebWhiteBoardOldVector::fromJson(const QJsonObject &json)
{
    ZebWhiteBoardOldVector record;
    ZebJsonRecordMap map = ZebJsonRecordMap::reading(json);
    record.mapping(map);
    return record;
}

QJsonObject ZebWhiteBoardOldVector::toJson() const
{
    // The const record is copied because mapping() works on fields it may change.
    ZebWhiteBoardOldVector copy = *this;
    ZebJsonRecordMap map = ZebJsonRecordMap::writing();
    copy.mapping(map);
    return map.json();
}

void ZebWhiteBoardOldVector::mapping(ZebJsonRecordMap &map)
{
    map.bind(QStringLiteral("type"), type);
    map.bind(QStringLiteral("ts"), ts, DoubleFormatterTransform());
    map.bind(QStringLiteral("ID"), ID);
    // The same field is bound under a second key. The order of these two lines matters when
    // reading: "id" is handled last.
    map.bind(QStringLiteral("id"), ID);
    map.bind(QStringLiteral("x"), x, CGFloatFormatterTransform());
    map.bind(QStringLiteral("y"), y, CGFloatFormatterTransform());
    map.bind(QStringLiteral("w"), w, CGFloatFormatterTransform());
    map.bind(QStringLiteral("h"), h, CGFloatFormatterTransform());
    // 1 and "1" give true, 0 and "0.0" give false, and the text "true" leaves the field empty.
    map.bind(QStringLiteral("end"), end, BoolFormatterTransform());
    map.bind(QStringLiteral("hide"), hide, BoolFormatterTransform());
    map.bind(QStringLiteral("path"), path, DoubleFormatterTransform());
    map.bind(QStringLiteral("color"), color);
    map.bind(QStringLiteral("widthIndex"), widthIndex, iIntFormatterTransform());
    map.bind(QStringLiteral("url"), url);
    map.bind(QStringLiteral("text"), text);
    map.bind(QStringLiteral("fontSize"), fontSize);
    map.bind(QStringLiteral("fontName"), fontName);
    map.bind(QStringLiteral("rmID"), rmID);
    // These two identities are texts here, so a numeric 42 is held and written as "42".
    map.bind(QStringLiteral("resourse"), resourse, StringFormatterTransform());
    map.bind(QStringLiteral("WBID"), WBID, StringFormatterTransform());
    // Page values are unsigned: 2.9 is cut to 2, and -1 leaves the field empty.
    map.bind(QStringLiteral("clearPage"), clearPage, UIntFormatterTransform());
    map.bind(QStringLiteral("curPage"), curPage, UIntFormatterTransform());
    map.bind(QStringLiteral("totalPage"), totalPage, UIntFormatterTransform());
    // The signed formatter lets negative values through, unlike the page fields above.
    map.bind(QStringLiteral("pixel"), pixel, iIntFormatterTransform());
    map.bind(QStringLiteral("ps"), ps, iIntFormatterTransform());
}
