/*
 * Reads, writes and merges a list of media items. The items are nested records, so `readFields`
 * and `writeFields` handle them beside the plain fields of `visitFields`.
 */
#include "Vector/ZebWbVecMediaList.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecMediaList::merge(const ZebWbBaseVector &other)
{
    const auto *o = dynamic_cast<const ZebWbVecMediaList *>(&other);
    // A present but empty list replaces the old one. The items themselves are shared with the
    // update afterwards, not copied.
    if (o && o->list)
        list = o->list;
}

void ZebWbVecMediaList::readFields(const QVariantMap &record)
{
    // `list` holds item records, read here; `owner` goes through visitFields.
    ZebWbBaseVector::readFields(record);
    std::optional<QVariantList> items;
    ZWBFields::read(record, "list"_L1, items);
    // Without a list in the record, the current one stays.
    if (items) {
        QList<std::shared_ptr<ZebWbVecMediaItem>> out;
        for (const QVariant &item : *items) {
            if (item.typeId() == QMetaType::QVariantMap)
                out.append(ZebWbVecMediaItem::itemWithDictionary(item.toMap()));
        }
        list = std::move(out);
    }
}

void ZebWbVecMediaList::writeFields(QVariantMap &record) const
{
    ZebWbBaseVector::writeFields(record);
    // An unset list writes no key, while an empty one writes an empty array, so the two stay
    // distinct.
    if (list) {
        QVariantList items;
        for (const auto &item : *list) {
            if (item)
                items.append(item->toDictionary());
        }
        record.insert(u"list"_s, items);
    }
}

void ZebWbVecMediaList::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbBaseVector::visitFields(visitor);
    visitor.field("owner"_L1, owner);
}
