#pragma once

#include <functional>

// A source of microphone samples for the publisher.
class AudioInput
{
public:
    // Mono float samples at the rate asked for in start(), called on the thread that
    // started the input.
    using Sink = std::function<void(const float *samples, int count)>;

    virtual ~AudioInput() = default;
    // Starts capturing; false when the device cannot be opened. A running input restarts.
    virtual bool start(int sampleRate, Sink sink) = 0;
    virtual void stop() = 0;
};
