#pragma once

#include "Kit/Json/Int64FormatterTransform.h"
#include "Materials/ZebWhiteBoardVectorRecord.h"

// The newer JSON form of a whiteboard vector: identities as 64-bit integers.
class ZebWhiteBoardVector : public ZebWhiteBoardVectorRecord<ZebWhiteBoardVector, qint64, Int64FormatterTransform>
{
};
