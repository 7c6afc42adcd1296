#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

class ZebJsonRecordMap;

// The newer JSON form of a whiteboard vector, its identities as 64-bit integers. Every field is
// optional and starts empty; reading never fails (values of another shape leave a field
// empty). "ID" is read from "ID" and then from "id" (the latter wins) and written to both.
class ZebWhiteBoardVector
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
    std::optional<qint64> resourse; // spelled so on the wire
    std::optional<qint64> WBID;
    std::optional<quint64> curPage;
    std::optional<quint64> totalPage;
    std::optional<qint64> pixel;
    std::optional<qint64> ps;

    static ZebWhiteBoardVector fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    void mapping(ZebJsonRecordMap &map);
};
