#pragma once

#include "Media/AudioInput.h"

#include <QAudioDevice>
#include <QPointer>
#include <QThread>

#include <memory>

class QTimer;

// A microphone listed by Qt Multimedia, captured in the device's preferred format from the
// sound server (PulseAudio, or a server that speaks its protocol) and turned into mono float
// samples at the publisher's rate.
//
// The sound server is asked for small periods (`bufferMs`) and the samples are taken as soon
// as they are ready, on a capture thread of the input's own, so that neither a busy interface
// thread nor a server's default buffering (seconds on PulseAudio) delays or drops sound. The
// capture talks to the server over a connection of its own, opened and closed on that thread,
// and never waits for the server: a server that stops answering, or a source that does not
// open, holds up nothing, and a capture that is stopped or given up closes its connection at
// once, which releases its record stream at the server however late the server reads it. Qt's
// own audio source waits for ever for a stream that the server never makes ready (a suspended
// source, a server stopped for longer than the client library's 30 s reply time-out), keeping a
// thread and a stream for each try, and ends the process with an abort when it goes.
//
// Captures take turns: one runs in the process at a time, the next opens once the one before
// has closed its connection. The sink is called on the capture thread.
//
// Every captured sample is handed on, apart from the sound a source held from before the
// start. A source whose clock runs faster or slower than ours is followed by resampling, so
// that the sound keeps our time without a sample being cut or repeated.
class QtAudioInput : public AudioInput
{
public:
    static constexpr int bufferMs = 40;
    // The sound is held back from the first sound until it has come no faster than real time
    // for this long (a source not read for a while hands over what it held in a burst, over
    // several reads), but no longer than startHoldMaxMs. Sound that then goes beyond the time
    // since the start is taken for sound from before the start and left out from the front of
    // what was held, so the sound handed on begins later but has no seam. Once sound was handed
    // on, nothing is ever left out: each cut would be a click.
    static constexpr int startHoldMs = 250;
    static constexpr int startHoldMaxMs = 1000;
    // The device's clock is compared with ours from this long after the first sound.
    static constexpr int clockStartMs = 1000;
    // The device's clock is compared with ours over windows of this length (longer than the
    // largest blocks a source hands over, two seconds).
    static constexpr int clockWindowMs = 4000;
    // A device that has not opened this long after the start, or gave no sound for this long
    // once open, counts as failed: a sound server that stopped answering gives neither an
    // error nor sound, and the live must not go on silent as if all were well.
    static constexpr int openTimeoutMs = 3000;
    static constexpr int silenceTimeoutMs = 5000;
    struct Timeouts {
        int openMs = openTimeoutMs;
        int silenceMs = silenceTimeoutMs;
    };

    explicit QtAudioInput(const QAudioDevice &device);
    QtAudioInput(const QAudioDevice &device, Timeouts timeouts);
    ~QtAudioInput() override;
    QtAudioInput(const QtAudioInput &) = delete;
    QtAudioInput &operator=(const QtAudioInput &) = delete;

    // Starts a capture thread that opens the device and returns; a device that does not open
    // within the open time-out, or fails, is reported through `onFailure`, and its capture
    // ends at once.
    bool start(int sampleRate, Sink sink, Failure onFailure = {}) override;
    // Asks the capture thread to close its connection and end, and returns at once (a sink
    // call under way is finished first); the thread goes as soon as it has.
    void stop() override;

    class Capture; // lives on the capture thread
    struct Gate;   // what the caller and the capture thread share

private:
    QAudioDevice m_device;
    Timeouts m_timeouts;
    QPointer<QThread> m_thread; // deletes itself once ended, also when it ended by itself (failed)
    std::shared_ptr<Gate> m_gate;
    std::unique_ptr<QTimer> m_watch; // on the caller's thread: the open and silence time-outs
};
