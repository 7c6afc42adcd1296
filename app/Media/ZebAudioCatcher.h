#pragma once

#include "Media/PcmStreamDescription.h"

#include <QByteArray>
#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class AudioDeviceProvider;
class AudioInput;
class MediaAuthorization;
class ZebAudioCatcher;

class ZebAudioCatcherDelegate
{
public:
    virtual ~ZebAudioCatcherDelegate() = default;
    // The bytes of one filled buffer, on the catcher's delivery thread.
    virtual void audioCatcherDidOutputData(ZebAudioCatcher *catcher, const QByteArray &data) = 0;
};

// Captures the default microphone as interleaved linear PCM in the format of
// `audioDescription()` and hands buffers of 1024 frames to its delegate. The microphone
// is the publishing engine's audio input (mono float samples at the asked rate); the
// catcher turns them into the asked sample format and channel count (64-bit float is
// captured as 32-bit float and widened).
//
// createCatcher(), startCatcher() and pauseCatcher() run one at a time on the catcher's
// own thread and return their answer; buffers are delivered on that thread too.
class ZebAudioCatcher : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFramesPerBuffer = 1024;

    // 22,050 Hz, 16-bit signed integer, mono.
    ZebAudioCatcher();
    // `provider` lists the microphones (null: the system's); `authorization` null: the
    // standard one.
    ZebAudioCatcher(double sampleRate, unsigned format, uint32_t channels, AudioDeviceProvider *provider = nullptr,
                    MediaAuthorization *authorization = nullptr);
    ~ZebAudioCatcher() override;

    const PcmStreamDescription &audioDescription() const { return m_description; }
    uint64_t audioBufferSizeInBytes() const { return m_bufferSize; }
    bool isStarted() const { return m_started.load(); }
    bool hasAudioQueue() const { return m_hasInput.load(); }

    // Makes the microphone input; true when one exists (also when it already did).
    // False without microphone access or without a microphone.
    bool createCatcher();
    // Starts delivery; true only when this call started it.
    bool startCatcher();
    // Stops delivery and drops a partly filled buffer; true only when this call paused it.
    bool pauseCatcher();
    // Releases the microphone input.
    void disposeCatcher();

    void setDelegate(ZebAudioCatcherDelegate *delegate);
    ZebAudioCatcherDelegate *delegate() const;

private:
    void runOnQueue(const std::function<void()> &job);
    void consume(const float *samples, int count);

    PcmStreamDescription m_description;
    uint64_t m_bufferSize;
    AudioDeviceProvider *m_provider;
    std::unique_ptr<AudioDeviceProvider> m_ownProvider;
    MediaAuthorization *m_authorization;

    QThread m_thread;
    QObject *m_queue = nullptr; // lives on m_thread; the context of queued work
    std::unique_ptr<AudioInput> m_input; // used on m_thread only
    QByteArray m_pending;                // bytes of the buffer being filled (m_thread)
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_hasInput{false};

    mutable std::mutex m_delegateMutex;
    ZebAudioCatcherDelegate *m_delegate = nullptr;
};
