/*
 * Supplies the version text as a literal that callers must not free.
 */
#include "ZebWhiteBoardVersion.h"

const char *zebWhiteBoardVersion() { return "1.0.0"; }
