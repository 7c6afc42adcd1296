#pragma once

#include "Kit/Json/Int64FormatterTransform.h"

// Reads like IntFormatterTransform; written as a JSON number, as Int64FormatterTransform writes it.
class iIntFormatterTransform : public Int64FormatterTransform
{
};
