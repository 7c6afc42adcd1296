#pragma once

#include "Kit/Json/StringFormatterTransform.h"
#include "Materials/ZebResourceRecord.h"

// The older JSON form of a whiteboard resource: identities as texts.
class ZebResourceOldObject : public ZebResourceRecord<ZebResourceOldObject, QString, StringFormatterTransform>
{
};
