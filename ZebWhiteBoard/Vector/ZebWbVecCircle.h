#pragma once

#include "Vector/ZebWbVecDiagram.h"

// A circle or an ellipse.
class ZebWbVecCircle : public ZebWbVecDiagram
{
    ZWB_VECTOR_CLASS(ZebWbVecCircle, ZebWbVecDiagram)
public:
    double radiusX = 0;
    double radiusY = 0;

    // The diagram rule, then each radius on its own when 0 or more.
    void merge(const ZebWbBaseVector &other) override;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
