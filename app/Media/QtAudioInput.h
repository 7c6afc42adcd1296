#pragma once

#include "Media/AudioInput.h"

#include <QAudioDevice>

#include <memory>

class QThread;

// A microphone captured through Qt Multimedia in the device's preferred format, turned
// into mono float samples at the publisher's rate.
//
// The sound server is asked for small periods (`bufferMs`) and the samples are taken as soon
// as they are ready, on a capture thread of the input's own, so that neither a busy interface
// thread nor a server's default buffering (seconds on PulseAudio) delays or drops sound. The
// sink is called on that thread.
class QtAudioInput : public AudioInput
{
public:
    static constexpr int bufferMs = 40;

    explicit QtAudioInput(const QAudioDevice &device);
    ~QtAudioInput() override;
    QtAudioInput(const QtAudioInput &) = delete;
    QtAudioInput &operator=(const QtAudioInput &) = delete;

    // Waits until the capture thread has opened the device (or failed to).
    bool start(int sampleRate, Sink sink) override;
    // Waits until the capture thread has closed the device and ended.
    void stop() override;

    class Capture; // lives on the capture thread

private:
    QAudioDevice m_device;
    std::unique_ptr<QThread> m_thread;
    Capture *m_capture = nullptr; // owned by the capture thread's side; deleted there
};
