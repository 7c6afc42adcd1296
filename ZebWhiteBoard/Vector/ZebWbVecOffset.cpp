/*
 * Adds the direction and value of the shift to the fields read and written.
 */
#include "Vector/ZebWbVecOffset.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecOffset::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbBaseVector::visitFields(visitor);
    visitor.field("direction"_L1, direction);
    visitor.field("value"_L1, value);
}
