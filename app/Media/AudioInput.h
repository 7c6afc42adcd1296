#pragma once

#include <chrono>
#include <functional>

// A source of microphone samples for the publisher.
class AudioInput
{
public:
    using Clock = std::chrono::steady_clock;
    // Mono float samples at the rate asked for in start(), and the moment the first of them
    // was captured. Called on the input's own thread (see each input), one call at a time;
    // never again once stop() has returned.
    using Sink = std::function<void(const float *samples, int count, Clock::time_point capturedAt)>;

    virtual ~AudioInput() = default;
    // Starts capturing; false when the device cannot be opened. A running input restarts.
    virtual bool start(int sampleRate, Sink sink) = 0;
    virtual void stop() = 0;
};
