#include "ZebWbVecRemove.h"

#include "ZWBFields.h"

using namespace Qt::StringLiterals;

void ZebWbVecRemove::visitFields(ZWBFieldVisitor &visitor)
{
    ZebWbBaseVector::visitFields(visitor);
    visitor.field("rmID"_L1, rmID);
}
