#pragma once

#include "Vector/ZebWbBaseVector.h"

// A shift of the page view.
class ZebWbVecOffset : public ZebWbBaseVector
{
    ZWB_VECTOR_CLASS(ZebWbVecOffset, ZebWbBaseVector)
public:
    qint64 direction = 0;
    double value = 0;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
