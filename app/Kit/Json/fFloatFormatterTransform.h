#pragma once

#include "Kit/Json/FloatFormatterTransform.h"

// Behaves as FloatFormatterTransform in both directions.
class fFloatFormatterTransform : public FloatFormatterTransform
{
};
