/*
 * Adds the cleared resource and page to the fields read and written.
 */
#include "Vector/ZebWbVecClear.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecClear::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbBaseVector::visitFields(visitor);
    visitor.field("resource"_L1, resource);
    visitor.field("clearPage"_L1, clearPage);
}
