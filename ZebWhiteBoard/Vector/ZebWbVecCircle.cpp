/*
 * Extends the diagram's merge and field visit with two radii.
 */
#include "Vector/ZebWbVecCircle.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecCircle::merge(const ZebWbBaseVector &other)
{
    ZebWbVecDiagram::merge(other);
    const auto *o = sameVector<ZebWbVecCircle>(other);
    if (!o)
        return;
    // Zero is a valid radius; a negative one keeps the old value, so 0.2 merged with -1 stays 0.2.
    if (o->radiusX >= 0)
        radiusX = o->radiusX;
    if (o->radiusY >= 0)
        radiusY = o->radiusY;
}

void ZebWbVecCircle::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbVecDiagram::visitFields(visitor);
    visitor.field("radiusX"_L1, radiusX);
    visitor.field("radiusY"_L1, radiusY);
}
