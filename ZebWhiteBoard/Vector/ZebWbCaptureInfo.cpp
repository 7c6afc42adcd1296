/*
 * Adds the camera flag `isBack` to the framed vector's fields.
 */
#include "Vector/ZebWbCaptureInfo.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbCaptureInfo::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbVecSquare::visitFields(visitor);
    visitor.field("isBack"_L1, isBack);
}
