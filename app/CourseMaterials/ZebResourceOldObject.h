#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>

class ZebJsonRecordMap;

// The older JSON form of a whiteboard resource, its identities as texts. Every field is
// optional and starts empty; reading never fails.
class ZebResourceOldObject
{
public:
    std::optional<QString> WBID;
    std::optional<qint64> id;
    std::optional<QString> fileID;
    std::optional<QString> fileUrl;
    std::optional<qint64> width;
    std::optional<qint64> height;
    std::optional<QString> title;
    std::optional<quint64> size;
    std::optional<quint64> totalPage;
    std::optional<double> filesize;
    std::optional<QJsonArray> images; // any values

    static ZebResourceOldObject fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    void mapping(ZebJsonRecordMap &map);
};
