#pragma once

#include "Vector/ZebWbVecSquare.h"

// A camera picture read from a page file ("camera" records); merges by the frame rule.
class ZebWbCaptureInfo : public ZebWbVecSquare
{
    ZWB_VECTOR_CLASS(ZebWbCaptureInfo, ZebWbVecSquare)
public:
    bool isBack = false;

    void visitFields(ZWBFieldVisitor &visitor) override;
};
