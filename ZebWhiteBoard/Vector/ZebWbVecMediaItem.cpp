#include "ZebWbVecMediaItem.h"

#include "ZWBFields.h"

#include <QHash>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

std::shared_ptr<ZebWbVecMediaItem> ZebWbVecMediaItem::itemWithDictionary(const QVariantMap &record)
{
    auto item = std::make_shared<ZebWbVecMediaItem>();
    ZWBFields::read(record, "ID"_L1, item->ID);
    ZWBFields::read(record, "owner"_L1, item->owner);
    ZWBFields::read(record, "url"_L1, item->url);
    ZWBFields::read(record, "duration"_L1, item->duration);
    ZWBFields::read(record, "category"_L1, item->category);
    ZWBFields::read(record, "title"_L1, item->title);
    ZWBFields::read(record, "cover"_L1, item->cover);
    return item;
}

QVariantMap ZebWbVecMediaItem::toDictionary() const
{
    QVariantMap r;
    ZWBFields::write(r, "ID"_L1, ID);
    r.insert(u"owner"_s, owner);
    ZWBFields::write(r, "url"_L1, url);
    r.insert(u"duration"_s, duration);
    r.insert(u"category"_s, category);
    ZWBFields::write(r, "title"_L1, title);
    ZWBFields::write(r, "cover"_L1, cover);
    return r;
}

QJsonObject ZebWbVecMediaItem::toJson() const { return QJsonObject::fromVariantMap(toDictionary()); }

size_t ZebWbVecMediaItem::hash() const
{
    return qHash(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}

QString ZebWbVecMediaItem::description() const
{
    return u"ZebWbVecMediaItem "_s + QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
}
