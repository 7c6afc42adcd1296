#include "ZebWbVecVideo.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecVideo::merge(const ZebWbBaseVector &other)
{
    ZebWbVecFile::merge(other);
    const auto *o = sameVector<ZebWbVecVideo>(other);
    if (!o)
        return;
    if (!o->url.isEmpty())
        url = o->url;
    if (!o->title.isEmpty())
        title = o->title;
    if (!o->status.isEmpty())
        status = o->status;
    if (o->owner >= 1)
        owner = o->owner;
    if (o->manualPlayTs >= 0)
        manualPlayTs = o->manualPlayTs;
    autoPlayTs = o->autoPlayTs;
    if (o->kind)
        kind = o->kind;
    if (o->cover)
        cover = o->cover;
}

void ZebWbVecVideo::readFields(const QVariantMap &record)
{
    ZebWbVecFile::readFields(record);
    ZWBFields::read(record, "owner"_L1, owner);
    ZWBFields::read(record, "kind"_L1, kind);
    ZWBFields::read(record, "manualPlayTs"_L1, manualPlayTs);
    ZWBFields::read(record, "autoPlayTs"_L1, autoPlayTs);
    ZWBFields::read(record, "status"_L1, status);
    ZWBFields::read(record, "duration"_L1, duration);
    ZWBFields::read(record, "title"_L1, title);
    ZWBFields::read(record, "cover"_L1, cover);
}

void ZebWbVecVideo::writeFields(QVariantMap &record) const
{
    ZebWbVecFile::writeFields(record);
    record.insert(u"owner"_s, owner);
    ZWBFields::write(record, "kind"_L1, kind);
    record.insert(u"manualPlayTs"_s, manualPlayTs);
    record.insert(u"autoPlayTs"_s, autoPlayTs);
    ZWBFields::write(record, "status"_L1, status);
    record.insert(u"duration"_s, duration);
    ZWBFields::write(record, "title"_L1, title);
    ZWBFields::write(record, "cover"_L1, cover);
}
