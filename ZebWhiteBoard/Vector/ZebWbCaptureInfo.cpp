#include "ZebWbCaptureInfo.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbCaptureInfo::readFields(const QVariantMap &record)
{
    ZebWbVecSquare::readFields(record);
    ZWBFields::read(record, "isBack"_L1, isBack);
}

void ZebWbCaptureInfo::writeFields(QVariantMap &record) const
{
    ZebWbVecSquare::writeFields(record);
    record.insert(u"isBack"_s, isBack);
}
