/*
 * Merges updates into a shape and works out its outline width for a given canvas.
 */
#include "Vector/ZebWbVecDiagram.h"

#include "Common/ZWBFields.h"
#include "Manager/ZWBToolManager.h"

using namespace Qt::StringLiterals;

void ZebWbVecDiagram::merge(const ZebWbBaseVector &other)
{
    ZebWbVecSquare::merge(other);
    const auto *o = sameVector<ZebWbVecDiagram>(other);
    if (!o)
        return;
    if (!o->color.isEmpty())
        color = o->color;
    if (o->pixel >= 1)
        pixel = o->pixel;
    if (o->ps >= 1)
        ps = o->ps;
    if (!o->points.isEmpty())
        points = o->points;
    // The frame rule skips a size with a zero side, so a flat shape of 0.3 by 0 gets its size only
    // here.
    if (o->w >= 0 && o->h >= 0) {
        w = o->w;
        h = o->h;
    }
}

double ZebWbVecDiagram::lineWidthWith(const QSizeF &canvas) const
{
    // The width scales with the canvas: `pixel` 4 at `ps` 800 gives 6 on a canvas 1200 wide.
    if (pixel >= 1 && ps >= 1)
        return canvas.width() * double(pixel) / double(ps);
    return 1.0;
}

double ZebWbVecDiagram::lineWidth() const { return lineWidthWith(ZWBToolManager::sharedManager().wbSize()); }

void ZebWbVecDiagram::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbVecSquare::visitFields(visitor);
    visitor.field("kind"_L1, kind);
    visitor.field("points"_L1, points);
    visitor.field("color"_L1, color);
    visitor.field("pixel"_L1, pixel);
}
