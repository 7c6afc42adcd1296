#pragma once

// What an item of the live menu does.
enum class ZebLiveMenuAction : int { none = 0, pause = 1, continous = 2, stop = 3 };
