#pragma once

#include "Vector/ZebWbBaseVector.h"

// Removes the vector whose `ID` is `rmID` from the page.
class ZebWbVecRemove : public ZebWbBaseVector
{
    ZWB_VECTOR_CLASS(ZebWbVecRemove, ZebWbBaseVector)
public:
    QString rmID;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
