/*
 * Adds a size to the point's fields and merges position and size separately.
 */
#include "Vector/ZebWbVecSquare.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecSquare::merge(const ZebWbBaseVector &other)
{
    const auto *o = sameVector<ZebWbVecSquare>(other);
    if (!o)
        return;
    // -10 and below mark "no position"; a size of 0 marks "no size".
    if (o->x > -10 && o->y > -10) {
        // Both coordinates must be valid: x 0.1 with y -10 moves nothing.
        x = o->x;
        y = o->y;
    }
    if (o->w > 0 && o->h > 0) {
        w = o->w;
        h = o->h;
    }
    // Taken even when position and size were both skipped.
    ts = o->ts;
}

void ZebWbVecSquare::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbVecPoint::visitFields(visitor);
    visitor.field("w"_L1, w);
    visitor.field("h"_L1, h);
}
