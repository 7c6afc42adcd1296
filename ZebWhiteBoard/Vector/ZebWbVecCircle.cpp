#include "ZebWbVecCircle.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecCircle::merge(const ZebWbBaseVector &other)
{
    ZebWbVecDiagram::merge(other);
    const auto *o = sameVector<ZebWbVecCircle>(other);
    if (!o)
        return;
    if (o->radiusX >= 0)
        radiusX = o->radiusX;
    if (o->radiusY >= 0)
        radiusY = o->radiusY;
}

void ZebWbVecCircle::readFields(const QVariantMap &record)
{
    ZebWbVecDiagram::readFields(record);
    ZWBFields::read(record, "radiusX"_L1, radiusX);
    ZWBFields::read(record, "radiusY"_L1, radiusY);
}

void ZebWbVecCircle::writeFields(QVariantMap &record) const
{
    ZebWbVecDiagram::writeFields(record);
    record.insert(u"radiusX"_s, radiusX);
    record.insert(u"radiusY"_s, radiusY);
}
