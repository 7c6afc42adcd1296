#include "ZebWbVecDiagram.h"

#include "ZWBFields.h"
#include "ZWBToolManager.h"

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
    if (o->w >= 0 && o->h >= 0) {
        w = o->w;
        h = o->h;
    }
}

double ZebWbVecDiagram::lineWidthWith(const QSizeF &canvas) const
{
    if (pixel >= 1 && ps >= 1)
        return canvas.width() * double(pixel) / double(ps);
    return 1.0;
}

double ZebWbVecDiagram::lineWidth() const { return lineWidthWith(ZWBToolManager::sharedManager().wbSize()); }

void ZebWbVecDiagram::readFields(const QVariantMap &record)
{
    ZebWbVecSquare::readFields(record);
    ZWBFields::read(record, "kind"_L1, kind);
    ZWBFields::read(record, "points"_L1, points);
    ZWBFields::read(record, "color"_L1, color);
    ZWBFields::read(record, "pixel"_L1, pixel);
}

void ZebWbVecDiagram::writeFields(QVariantMap &record) const
{
    ZebWbVecSquare::writeFields(record);
    ZWBFields::write(record, "kind"_L1, kind);
    record.insert(u"points"_s, points);
    ZWBFields::write(record, "color"_L1, color);
    record.insert(u"pixel"_s, pixel);
}
