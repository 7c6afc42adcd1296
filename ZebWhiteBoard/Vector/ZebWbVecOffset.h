#pragma once

#include "ZebWbBaseVector.h"

// A shift of the page view.
class ZebWbVecOffset : public ZebWbBaseVector
{
    ZWB_VECTOR_CLASS(ZebWbVecOffset, ZebWbBaseVector)
public:
    qint64 direction = 0;
    double value = 0;

    void readFields(const QVariantMap &record) override;
    void writeFields(QVariantMap &record) const override;
};
