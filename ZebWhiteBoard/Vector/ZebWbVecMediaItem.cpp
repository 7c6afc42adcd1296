/*
 * Converts one media item between its object and map forms. A single `visitFields` serves reading
 * and writing, and the JSON form, hash and description all start from the map it produces.
 */
#include "Vector/ZebWbVecMediaItem.h"

#include "Common/ZWBFields.h"

#include <QHash>

using namespace Qt::StringLiterals;

std::shared_ptr<ZebWbVecMediaItem> ZebWbVecMediaItem::itemWithDictionary(const QVariantMap &record)
{
    // The result is never null; a record with none of the known keys gives an item with default
    // values.
    auto item = std::make_shared<ZebWbVecMediaItem>();
    ZWBFieldReader reader(record);
    item->visitFields(reader);
    return item;
}

QVariantMap ZebWbVecMediaItem::toDictionary() const
{
    QVariantMap r;
    // The writer fills `r` through a reference, so the visit must come before the return.
    ZWBFieldWriter writer(r);
    // The writer only reads the fields it is shown.
    const_cast<ZebWbVecMediaItem *>(this)->visitFields(writer);
    return r;
}

QJsonObject ZebWbVecMediaItem::toJson() const { return QJsonObject::fromVariantMap(toDictionary()); }

size_t ZebWbVecMediaItem::hash() const { return qHash(ZWBFields::compactJson(toDictionary())); }

QString ZebWbVecMediaItem::description() const { return ZWBFields::describe("ZebWbVecMediaItem", toDictionary()); }

void ZebWbVecMediaItem::visitFields(ZWBFieldVisitor &visitor)
{
    visitor.field("ID"_L1, ID);
    visitor.field("owner"_L1, owner);
    visitor.field("url"_L1, url);
    visitor.field("duration"_L1, duration);
    visitor.field("category"_L1, category);
    visitor.field("title"_L1, title);
    visitor.field("cover"_L1, cover);
}
