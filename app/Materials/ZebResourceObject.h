#pragma once

#include "Kit/Json/Int64FormatterTransform.h"
#include "Materials/ZebResourceRecord.h"

// The newer JSON form of a whiteboard resource: identities as 64-bit integers.
class ZebResourceObject : public ZebResourceRecord<ZebResourceObject, qint64, Int64FormatterTransform>
{
};
