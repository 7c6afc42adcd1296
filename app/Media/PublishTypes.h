#pragma once

#include <QtGlobal>

// The publisher's state, as it reports it.
enum class RtmpPublishState : quint8 { stop = 0, failed = 1, connect = 2, start = 3 };

// The publisher's measure of the link, and what the network badge shows.
enum class RtmpNetworkStatus { excellent = 0, good = 1, medium = 2, bad = 3 };
