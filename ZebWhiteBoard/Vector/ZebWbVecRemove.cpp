/*
 * Adds the removed vector's identifier to the fields read and written.
 */
#include "Vector/ZebWbVecRemove.h"

#include "Common/ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecRemove::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbBaseVector::visitFields(visitor);
    visitor.field("rmID"_L1, rmID);
}
