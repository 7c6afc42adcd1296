#pragma once

class RtmpStream;

// Receives what a stream outputs. Called on the stream's worker thread.
class RtmpStreamDelegate
{
public:
    virtual ~RtmpStreamDelegate() = default;
    // An audio frame went out; `presentationSeconds` is its time since publishing began.
    virtual void rtmpStreamDidOutputAudio(RtmpStream *stream, double presentationSeconds) = 0;
};
