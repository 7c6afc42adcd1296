/*
 * Folds updates into a stroke and computes its drawn width, either from the width the stroke
 * carries or from the tool manager's tables.
 */
#include "Vector/ZebWbVecLine.h"

#include "Common/ZWBFields.h"
#include "Manager/ZWBToolManager.h"
#include "Vector/ZebWbVectorDefines.h"

using namespace Qt::StringLiterals;

void ZebWbVecLine::append(const ZebWbBaseVector &other)
{
    ZebWbVecPoint::append(other);
    // The base returns nothing to say whether it accepted the update, so the same test is made
    // again here.
    const auto *o = dynamic_cast<const ZebWbVecLine *>(&other);
    if (!o || o->type != type || o->ID != ID)
        return;
    if (o->pixel >= 1)
        pixel = o->pixel;
    if (o->ps >= 1)
        ps = o->ps;
    if (o->widthIndex >= 0)
        widthIndex = o->widthIndex;
    // Copied even when unset, so an offset from an earlier update does not linger.
    offset = o->offset;
}

double ZebWbVecLine::lineWidthWith(const QSizeF &canvas) const
{
    if (pixel >= 1 && ps >= 1)
        return canvas.width() * double(pixel) / double(ps);
    const double baseWidth = ZWBToolManager::sharedManager().wbBaseSize().width();
    // A negative index falls back to the first table entry.
    const qint64 index = widthIndex >= 0 ? widthIndex : 0;
    double entry = 0;
    if (type == ZebWBVectorStrLine)
        entry = ZWBToolManager::lineWidth(index);
    else if (type == ZebWBVectorStrMarkerPen)
        entry = ZWBToolManager::markerWidth(index);
    else if (type == ZebWBVectorStrEraser)
        entry = ZWBToolManager::eraserWidth(index);
    else
        entry = 2;
    // Table widths apply to the base canvas: an entry of 2 with base width 1000 becomes 1 on a
    // canvas 500 wide.
    return entry * canvas.width() / baseWidth;
}

double ZebWbVecLine::lineWidth() const { return lineWidthWith(ZWBToolManager::sharedManager().wbSize()); }

void ZebWbVecLine::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbVecPoint::visitFields(visitor);
    visitor.field("color"_L1, color);
    visitor.field("widthIndex"_L1, widthIndex);
    visitor.field("pixel"_L1, pixel);
    visitor.field("offset"_L1, offset);
}
