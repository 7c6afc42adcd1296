#pragma once

#include "Materials/ZebJsonRecordMap.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// The JSON form of a whiteboard resource, shared by its older and newer variants, which
// differ in the type of their identities (`Id`, read through `IdTransform`). Every field is
// optional and starts empty; reading never fails.
template <class Record, class Id, class IdTransform>
class ZebResourceRecord : public ZebJsonRecord<Record>
{
public:
    std::optional<Id> WBID;
    std::optional<qint64> id;
    std::optional<Id> fileID;
    std::optional<QString> fileUrl;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> title;
    std::optional<quint64> size;
    std::optional<quint64> totalPage;
    std::optional<double> filesize;
    std::optional<QJsonArray> images; // any values

    void mapping(ZebJsonRecordMap &map)
    {
        map.bind(QStringLiteral("WBID"), WBID, IdTransform());
        map.bind(QStringLiteral("id"), id);
        map.bind(QStringLiteral("fileID"), fileID, IdTransform());
        map.bind(QStringLiteral("fileUrl"), fileUrl);
        map.bind(QStringLiteral("width"), width);
        map.bind(QStringLiteral("height"), height);
        map.bind(QStringLiteral("title"), title);
        map.bind(QStringLiteral("totalPage"), totalPage);
        map.bind(QStringLiteral("filesize"), filesize);
        map.bind(QStringLiteral("images"), images);
        map.bind(QStringLiteral("size"), size);
    }
};
