/*
 * Folds an update of a media item into the stored one and lists its fields for a visitor, in both
 * cases running the base class first.
 */
#include "Vector/ZebWbVecVideo.h"

#include "Common/ZWBFields.h"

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
    // An owner below 1 counts as not given.
    if (o->owner >= 1)
        owner = o->owner;
    // Unlike the owner, 0 is taken here; only a negative value keeps the old one.
    if (o->manualPlayTs >= 0)
        manualPlayTs = o->manualPlayTs;
    // Copied without a test, so an update holding the default 0 resets it.
    autoPlayTs = o->autoPlayTs;
    if (o->kind)
        kind = o->kind;
    if (o->cover)
        cover = o->cover;
}

void ZebWbVecVideo::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbVecFile::visitFields(visitor);
    visitor.field("owner"_L1, owner);
    visitor.field("kind"_L1, kind);
    visitor.field("manualPlayTs"_L1, manualPlayTs);
    visitor.field("autoPlayTs"_L1, autoPlayTs);
    visitor.field("status"_L1, status);
    visitor.field("duration"_L1, duration);
    visitor.field("title"_L1, title);
    visitor.field("cover"_L1, cover);
}
