#pragma once

#include "StringFormatterTransform.h"
#include "ZebResourceRecord.h"

// The older JSON form of a whiteboard resource: identities as texts.
class ZebResourceOldObject : public ZebResourceRecord<ZebResourceOldObject, QString, StringFormatterTransform>
{
};
