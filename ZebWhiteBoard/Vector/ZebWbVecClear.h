#pragma once

#include "Vector/ZebWbBaseVector.h"

// Empties the page; names the resource and page that were cleared.
class ZebWbVecClear : public ZebWbBaseVector
{
    ZWB_VECTOR_CLASS(ZebWbVecClear, ZebWbBaseVector)
public:
    qint64 resource = 0;
    quint64 clearPage = 0;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
