#include "Media/RtmpStream.h"

#include "Media/PublishConfig.h"
#include "Media/RtmpConnection.h"
#include "Media/RtmpStreamDelegate.h"

RtmpStream::RtmpStream(RtmpConnection *connection) : m_connection(connection)
{
    if (connection)
        connection->attachStream(this);
    m_fpsTimer.setInterval(PublishConfig::fpsCountingIntervalMs);
    connect(&m_fpsTimer, &QTimer::timeout, this, &RtmpStream::countFrames);
    m_microphoneHold.setInterval(50);
    connect(&m_microphoneHold, &QTimer::timeout, this, &RtmpStream::releaseMicrophoneWhenDone);
}

RtmpStream::~RtmpStream()
{
    close(false);
}

void RtmpStream::addEventListener(const QString &type, QObject *target, RtmpEventDispatcher::Listener listener)
{
    m_dispatcher.addListener(type, target, std::move(listener));
}

void RtmpStream::removeEventListener(const QString &type, QObject *target)
{
    m_dispatcher.removeListener(type, target);
}

void RtmpStream::attachAudio(std::unique_ptr<AudioInput> input)
{
    m_microphoneHold.stop();
    if (m_audioInput)
        m_audioInput->stop();
    m_audioInput = std::move(input);
    if (publishingSession())
        startAudio();
}

std::shared_ptr<RtmpPublishSession> RtmpStream::publishingSession() const
{
    std::lock_guard lock(m_sessionMutex);
    return m_publishing ? m_session : nullptr;
}

void RtmpStream::publish()
{
    if (publishingSession())
        return;
    const auto session = m_connection && m_connection->isConnected() ? m_connection->session() : nullptr;
    if (!session) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                dispatchEvent(RtmpEvent::status(RtmpStatusCode::publishFailed, QStringLiteral("error"),
                                                QStringLiteral("not connected")));
            },
            Qt::QueuedConnection);
        return;
    }
    session->setLatencyRecording(m_recordLatency);
    session->setAudioOutput([this](double seconds) {
        if (RtmpStreamDelegate *delegate = m_delegate.load())
            delegate->rtmpStreamDidOutputAudio(this, seconds);
    });
    session->startPublishing(m_settings);
    {
        std::lock_guard lock(m_sessionMutex);
        m_session = session;
        m_publishing = true;
    }
    startAudio();
    m_currentFPS = 0;
    m_fpsTimer.start();
}

void RtmpStream::startAudio()
{
    m_microphoneHold.stop();
    if (!m_audioInput)
        return;
    std::weak_ptr<RtmpPublishSession> weak = publishingSession();
    const bool started = m_audioInput->start(m_settings.audio.sampleRate,
                                             [weak](const float *samples, int count, AudioInput::Clock::time_point at) {
                                                 if (const auto session = weak.lock())
                                                     session->pushAudio(samples, count, at);
                                             });
    if (!started) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                dispatchEvent({RtmpEvent::ioError,
                               QVariantMap{{QStringLiteral("description"), QStringLiteral("the microphone did not start")}}});
            },
            Qt::QueuedConnection);
    }
}

void RtmpStream::appendVideoFrame(const QImage &image, qint64 ptsMs)
{
    if (const auto session = publishingSession())
        session->pushVideo(image, ptsMs);
}

void RtmpStream::close(bool keepSound)
{
    m_fpsTimer.stop();
    m_currentFPS = 0;
    std::shared_ptr<RtmpPublishSession> session;
    {
        std::lock_guard lock(m_sessionMutex);
        session = m_publishing ? m_session : nullptr;
        m_publishing = false;
    }
    if (session && m_audioInput && keepSound) {
        // The picture ends now; the sound of now may still be on its way from the sound server.
        session->finishAt(std::chrono::steady_clock::now(), PublishConfig::stopSoundWaitMs);
        m_finishingSession = session;
        m_microphoneHold.start();
    } else {
        m_microphoneHold.stop();
        if (m_audioInput)
            m_audioInput->stop();
    }
    if (session) {
        session->setAudioOutput({}); // waits for a call in progress
        session->close(PublishConfig::closeGraceMs);
    }
}

void RtmpStream::releaseMicrophoneWhenDone()
{
    const auto session = m_finishingSession.lock();
    if (session && session->wantsSound())
        return;
    m_microphoneHold.stop();
    m_finishingSession.reset();
    if (m_audioInput && !publishingSession())
        m_audioInput->stop();
}

RtmpStreamStatistics RtmpStream::statistics() const
{
    std::lock_guard lock(m_sessionMutex);
    return m_session ? m_session->statistics() : RtmpStreamStatistics{};
}

void RtmpStream::countFrames()
{
    const auto session = publishingSession();
    m_currentFPS = session ? unsigned(session->takeSentVideoFrames()) : 0u;
    emit currentFPSChanged(m_currentFPS);
}
