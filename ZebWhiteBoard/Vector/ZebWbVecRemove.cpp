#include "ZebWbVecRemove.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecRemove::readFields(const QVariantMap &record)
{
    ZebWbBaseVector::readFields(record);
    ZWBFields::read(record, "rmID"_L1, rmID);
}

void ZebWbVecRemove::writeFields(QVariantMap &record) const
{
    ZebWbBaseVector::writeFields(record);
    ZWBFields::write(record, "rmID"_L1, rmID);
}
