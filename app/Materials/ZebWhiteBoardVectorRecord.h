#pragma once

#include "Kit/Json/BoolFormatterTransform.h"
#include "Kit/Json/CGFloatFormatterTransform.h"
#include "Kit/Json/DoubleFormatterTransform.h"
#include "Kit/Json/UIntFormatterTransform.h"
#include "Materials/ZebJsonRecordMap.h"
#include "Kit/Json/iIntFormatterTransform.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The JSON form of a whiteboard vector, shared by its older and newer variants, which differ
// in the type of their identities (`Id`, read through `IdTransform`) and in the older one's
// "hide" flag. Every field is optional and starts empty; reading never fails (values of
// another shape leave a field empty). `ID` is read from "ID" and then from "id" (the latter
// wins) and written to both.
template <class Record, class Id, class IdTransform>
class ZebWhiteBoardVectorRecord : public ZebJsonRecord<Record>
{
public:
    std::optional<QString> type;
    std::optional<double> ts;
    std::optional<QString> ID;
    std::optional<double> x;
    std::optional<double> y;
    std::optional<double> w;
    std::optional<double> h;
    std::optional<bool> end;
    std::optional<QList<QList<double>>> path;
    std::optional<QString> color;
    std::optional<qint64> widthIndex;
    std::optional<QString> url;
    std::optional<QString> text;
    std::optional<double> fontSize;
    std::optional<QString> fontName;
    std::optional<QString> rmID;
    std::optional<quint64> clearPage;
    std::optional<Id> resourse; // spelled so on the wire
    std::optional<Id> WBID;
    std::optional<quint64> curPage;
    std::optional<quint64> totalPage;
    std::optional<qint64> pixel;
    std::optional<qint64> ps;

    void mapping(ZebJsonRecordMap &map)
    {
        map.bind(QStringLiteral("type"), type);
        map.bind(QStringLiteral("ts"), ts, DoubleFormatterTransform());
        map.bind(QStringLiteral("ID"), ID);
        map.bind(QStringLiteral("id"), ID);
        map.bind(QStringLiteral("x"), x, CGFloatFormatterTransform());
        map.bind(QStringLiteral("y"), y, CGFloatFormatterTransform());
        map.bind(QStringLiteral("w"), w, CGFloatFormatterTransform());
        map.bind(QStringLiteral("h"), h, CGFloatFormatterTransform());
        map.bind(QStringLiteral("end"), end, BoolFormatterTransform());
        static_cast<Record *>(this)->mapVariantFields(map);
        map.bind(QStringLiteral("path"), path, DoubleFormatterTransform());
        map.bind(QStringLiteral("color"), color);
        map.bind(QStringLiteral("widthIndex"), widthIndex, iIntFormatterTransform());
        map.bind(QStringLiteral("url"), url);
        map.bind(QStringLiteral("text"), text);
        map.bind(QStringLiteral("fontSize"), fontSize);
        map.bind(QStringLiteral("fontName"), fontName);
        map.bind(QStringLiteral("rmID"), rmID);
        map.bind(QStringLiteral("resourse"), resourse, IdTransform());
        map.bind(QStringLiteral("WBID"), WBID, IdTransform());
        map.bind(QStringLiteral("clearPage"), clearPage, UIntFormatterTransform());
        map.bind(QStringLiteral("curPage"), curPage, UIntFormatterTransform());
        map.bind(QStringLiteral("totalPage"), totalPage, UIntFormatterTransform());
        map.bind(QStringLiteral("pixel"), pixel, iIntFormatterTransform());
        map.bind(QStringLiteral("ps"), ps, iIntFormatterTransform());
    }

    // Fields only one variant has, bound after "end"; a variant hides this with its own.
    void mapVariantFields(ZebJsonRecordMap &) {}
};
