#pragma once

#include "Media/AudioInput.h"
#include "Media/RtmpEventDispatcher.h"
#include "Media/RtmpPublishSession.h"
#include "Media/RtmpStreamSettings.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <mutex>

class RtmpConnection;
class RtmpStreamDelegate;

// The stream object of our RTMP client, one per connection: it takes the settings, the
// microphone and the raw video frames, and once published feeds them to the connection's
// session. Lives on the GUI thread; appendVideoFrame may be called from any thread.
class RtmpStream : public QObject
{
    Q_OBJECT
public:
    explicit RtmpStream(RtmpConnection *connection);
    ~RtmpStream() override;

    void addEventListener(const QString &type, QObject *target, RtmpEventDispatcher::Listener listener);
    void removeEventListener(const QString &type, QObject *target);

    // Held by plain pointer: the owner clears it (or closes the stream) before it goes.
    void setDelegate(RtmpStreamDelegate *delegate) { m_delegate = delegate; }

    // The microphone to capture and encode while publishing; null detaches it.
    void attachAudio(std::unique_ptr<AudioInput> input);
    bool hasAudio() const { return m_audioInput != nullptr; }

    void setCaptureSettings(const RtmpCaptureSettings &settings) { m_settings.capture = settings; }
    void setAudioSettings(const RtmpAudioSettings &settings) { m_settings.audio = settings; }
    void setVideoSettings(const RtmpVideoSettings &settings) { m_settings.video = settings; }
    void setRawVideoQueueCapacity(int frames) { m_settings.rawVideoQueueCapacity = frames; }
    const RtmpStreamSettings &settings() const { return m_settings; }

    // Starts the media on the connected connection: encoders, microphone, frame counting.
    void publish();
    // Any thread. `ptsMs`: milliseconds since publishing began.
    void appendVideoFrame(const QImage &image, qint64 ptsMs);
    // Stops publishing. The microphone goes once the sound of this moment has reached the
    // stream (see PublishConfig::stopSoundWaitMs), or at once when `keepSound` is false.
    void close(bool keepSound = true);

    // Frames sent during the last counting period; updated (and currentFPSChanged emitted,
    // on the GUI thread) once per period while publishing, also when the value is unchanged.
    unsigned currentFPS() const { return m_currentFPS; }
    void setFpsCountingInterval(int ms) { m_fpsTimer.setInterval(ms); }

    // Counters of the current or last publishing session.
    RtmpStreamStatistics statistics() const;
    void setLatencyRecording(bool on) { m_recordLatency = on; }

signals:
    void currentFPSChanged(unsigned fps);
    // The attached microphone did not start, or stopped by itself, while publishing: the
    // stream goes on without sound until a microphone is attached again.
    void microphoneFailed(const QString &reason);

private:
    friend class RtmpConnection;
    void dispatchEvent(const RtmpEvent &event) { m_dispatcher.dispatch(event); }
    void startAudio();
    void reportMicrophoneFailure(const QString &reason);
    void countFrames();
    void releaseMicrophoneWhenDone();
    std::shared_ptr<RtmpPublishSession> publishingSession() const;

    QPointer<RtmpConnection> m_connection;
    RtmpEventDispatcher m_dispatcher;
    RtmpStreamSettings m_settings;
    std::unique_ptr<AudioInput> m_audioInput;
    std::atomic<RtmpStreamDelegate *> m_delegate{nullptr};

    mutable std::mutex m_sessionMutex;
    std::shared_ptr<RtmpPublishSession> m_session; // kept after close for its counters
    bool m_publishing = false;

    // While a closed session still takes the sound of its last moment.
    std::weak_ptr<RtmpPublishSession> m_finishingSession;
    QTimer m_microphoneHold;
    quint64 m_audioStarts = 0; // tells a late failure of an earlier start from the current one
    QTimer m_fpsTimer;
    unsigned m_currentFPS = 0;
    bool m_recordLatency = false;
};
