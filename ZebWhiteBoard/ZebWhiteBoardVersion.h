#pragma once

// The library's version text, as built.
const char *zebWhiteBoardVersion();
