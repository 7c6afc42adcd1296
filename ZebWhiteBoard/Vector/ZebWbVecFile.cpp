#include "ZebWbVecFile.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecFile::merge(const ZebWbBaseVector &other)
{
    ZebWbVecSquare::merge(other);
    const auto *o = sameVector<ZebWbVecFile>(other);
    if (!o)
        return;
    if (!o->url.isEmpty())
        url = o->url;
    undeletable = o->undeletable;
}

void ZebWbVecFile::readFields(const QVariantMap &record)
{
    ZebWbVecSquare::readFields(record);
    ZWBFields::read(record, "url"_L1, url);
    ZWBFields::read(record, "rotation"_L1, rotation);
    ZWBFields::read(record, "undeletable"_L1, undeletable);
}

void ZebWbVecFile::writeFields(QVariantMap &record) const
{
    ZebWbVecSquare::writeFields(record);
    ZWBFields::write(record, "url"_L1, url);
    record.insert(u"rotation"_s, rotation);
    record.insert(u"undeletable"_s, undeletable);
}
