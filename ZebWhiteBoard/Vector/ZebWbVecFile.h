#pragma once

#include "Vector/ZebWbVecSquare.h"

// An image, the presenter's pointer ("cursor") or a camera picture.
class ZebWbVecFile : public ZebWbVecSquare
{
    ZWB_VECTOR_CLASS(ZebWbVecFile, ZebWbVecSquare)
public:
    QString url; // location of the picture; empty when made
    double rotation = 0;
    bool undeletable = false;

    // The frame rule, then `url` when not empty and `undeletable`; `rotation` is kept.
    void merge(const ZebWbBaseVector &other) override;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
