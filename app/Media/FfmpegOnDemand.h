#pragma once

// Loads FFmpeg's libraries now instead of at the first FFmpeg call (see FfmpegOnDemand.cpp),
// for code that knows it will soon need them. Blocks while loading (a few hundred ms the
// first time, nothing afterwards); a library that cannot be loaded is left to its first call
// to report.
void preloadFfmpeg();
