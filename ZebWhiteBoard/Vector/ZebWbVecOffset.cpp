#include "ZebWbVecOffset.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecOffset::readFields(const QVariantMap &record)
{
    ZebWbBaseVector::readFields(record);
    ZWBFields::read(record, "direction"_L1, direction);
    ZWBFields::read(record, "value"_L1, value);
}

void ZebWbVecOffset::writeFields(QVariantMap &record) const
{
    ZebWbBaseVector::writeFields(record);
    record.insert(u"direction"_s, direction);
    record.insert(u"value"_s, value);
}
