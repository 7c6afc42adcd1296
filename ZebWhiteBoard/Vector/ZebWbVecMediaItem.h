/*
 * Holds the data of a media item and declares its conversions. Equality goes through the map form,
 * so it covers just the fields that `visitFields` names.
 */
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <memory>

class ZWBFieldVisitor;

// One element of a media list: a plain record, not a vector.
class ZebWbVecMediaItem
{
public:
    QString ID;
    qint64 owner = 0;
    QString url;
    qint64 duration = 0;
    qint64 category = 0;
    QString title;
    QString cover;

    // Gives an independent item; copying a media list instead shares the item pointers.
    std::shared_ptr<ZebWbVecMediaItem> mutableCopy() const { return std::make_shared<ZebWbVecMediaItem>(*this); }

    static std::shared_ptr<ZebWbVecMediaItem> itemWithDictionary(const QVariantMap &record);
    QVariantMap toDictionary() const;
    QJsonObject toJson() const;

    bool isEqual(const ZebWbVecMediaItem &other) const { return toDictionary() == other.toDictionary(); }
    size_t hash() const;
    QString description() const;

    // Not const, because a reader assigns to the fields it is shown.
    void visitFields(ZWBFieldVisitor &visitor);
};

inline bool operator==(const ZebWbVecMediaItem &a, const ZebWbVecMediaItem &b) { return a.isEqual(b); }
