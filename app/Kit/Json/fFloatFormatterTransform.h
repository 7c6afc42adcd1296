#pragma once

#include "FloatFormatterTransform.h"

// Behaves as FloatFormatterTransform in both directions.
class fFloatFormatterTransform : public FloatFormatterTransform
{
};
