#include "ZebWbVecClear.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecClear::readFields(const QVariantMap &record)
{
    ZebWbBaseVector::readFields(record);
    ZWBFields::read(record, "resource"_L1, resource);
    ZWBFields::read(record, "clearPage"_L1, clearPage);
}

void ZebWbVecClear::writeFields(QVariantMap &record) const
{
    ZebWbBaseVector::writeFields(record);
    record.insert(u"resource"_s, resource);
    record.insert(u"clearPage"_s, clearPage);
}
