#pragma once

#include <QString>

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
    // The capture could not start, or ended by itself (the device went away, the sound server
    // failed); with a short reason for the log. Called on any thread, at most once per start,
    // never once stop() has returned.
    using Failure = std::function<void(const QString &reason)>;

    virtual ~AudioInput() = default;
    // Starts capturing; false when the device cannot be opened. A running input restarts. An
    // input that opens its device in the background returns true at once and reports a
    // device that does not open through `onFailure`.
    virtual bool start(int sampleRate, Sink sink, Failure onFailure = {}) = 0;
    // Never waits for a device or a sound server: an input whose device must be closed
    // elsewhere closes it there.
    virtual void stop() = 0;
};
