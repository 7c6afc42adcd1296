/*
 * Extends the frame's merge and field visit with the picture's own fields.
 */
#include "Vector/ZebWbVecFile.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecFile::merge(const ZebWbBaseVector &other)
{
    ZebWbVecSquare::merge(other);
    const auto *o = sameVector<ZebWbVecFile>(other);
    if (!o)
        return;
    if (!o->url.isEmpty())
        url = o->url;
    // A bool has no "not set" state, so an update that leaves it false clears the flag.
    undeletable = o->undeletable;
}

void ZebWbVecFile::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbVecSquare::visitFields(visitor);
    visitor.field("url"_L1, url);
    visitor.field("rotation"_L1, rotation);
    visitor.field("undeletable"_L1, undeletable);
}
