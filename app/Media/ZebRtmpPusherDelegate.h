#pragma once

#include "Media/ZebRtmpPusher.h"

// What the pusher reports, always on the GUI thread. An adopter must also be a QObject:
// the pusher holds it weakly.
class ZebRtmpPusherDelegate
{
public:
    virtual ~ZebRtmpPusherDelegate() = default;
    // The new state, as it was when assigned.
    virtual void rtmp(ZebRtmpPusher *pusher, ZebRtmpPusher::PublishState update) = 0;
    // Seconds published so far, once per processed frame.
    virtual void rtmp(ZebRtmpPusher *pusher, double duration) = 0;
    // Once per network-quality tick.
    virtual void rtmp(ZebRtmpPusher *pusher, ZebRtmpPusher::NetworkStatus networkStatus) = 0;
};
