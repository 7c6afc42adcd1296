#pragma once

#include "Common/ZNModel.h"

#include <optional>

// A stream started or stopped. `isStart` is not on the wire: the receiver sets it from the
// kind of push. `liveTime` is the live's elapsed time in seconds.
struct ZebLiveStreamInfo : ZNModel<ZebLiveStreamInfo> {
    bool isStart = false;
    std::optional<qint64> roomID;
    std::optional<qint64> liveTime;
    std::optional<QString> sequence;

    static const ZNModelTable<ZebLiveStreamInfo> &modelTable();
};
