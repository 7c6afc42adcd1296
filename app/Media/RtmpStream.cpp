/*
 * Feeds pictures and microphone sound into the publishing session of a connected RtmpConnection
 * and turns its results into events and signals. Publishing takes over the connection's session,
 * hands it the settings, marks it as current and then starts the microphone; from there samples go
 * straight to the session, while pictures first pass the publishing check. Closing clears that
 * mark first, then lets the session end within a grace period. The microphone may outlast the
 * close, because a poll keeps it running until the session wants no more sound. The session
 * pointer and the publishing flag are guarded by one mutex.
 */
#include "Media/RtmpStream.h"

#include "Media/PublishConfig.h"
#include "Media/RtmpConnection.h"
#include "Media/RtmpStreamDelegate.h"

#include <QCoreApplication>

RtmpStream::RtmpStream(RtmpConnection *connection) : m_connection(connection)
{
    if (connection)
        connection->attachStream(this);
    m_fpsTimer.setInterval(PublishConfig::fpsCountingIntervalMs);
    connect(&m_fpsTimer, &QTimer::timeout, this, &RtmpStream::countFrames);
    m_microphoneHold.setInterval(50);
    connect(&m_microphoneHold, &QTimer::timeout, this, &RtmpStream::releaseMicrophoneWhenDone);
}

namespace {

// Keeps a microphone whose stream is gone until the stream's last sound has been taken, then
// stops it; on the GUI thread, by a short poll, waiting for nothing.
class MicrophoneRelease : public QObject
{
public:
    // The application object is the parent, so a release still polling at the program's end is
    // deleted with it, and the destructor then stops the microphone.
    MicrophoneRelease(std::unique_ptr<AudioInput> input, std::weak_ptr<RtmpPublishSession> session)
        : QObject(QCoreApplication::instance()), m_input(std::move(input)), m_session(std::move(session))
    {
        m_poll.setInterval(50);
        connect(&m_poll, &QTimer::timeout, this, &MicrophoneRelease::check);
        m_poll.start();
    }
    ~MicrophoneRelease() override
    {
        if (m_input)
            m_input->stop();
    }

private:
    void check()
    {
        // The weak pointer does not prolong the session's life. A session that is already gone
        // counts as done, so the microphone is released at the next poll.
        const auto session = m_session.lock();
        if (session && session->wantsSound())
            return;
        m_poll.stop();
        m_input->stop();
        m_input.reset();
        deleteLater();
    }

    std::unique_ptr<AudioInput> m_input;
    std::weak_ptr<RtmpPublishSession> m_session;
    QTimer m_poll;
};

} // namespace

RtmpStream::~RtmpStream()
{
    // Going while publishing (the window closed with the live) ends the stream as a stop
    // does: its last sound is still taken, by a microphone that outlives this object; so is
    // the last sound of a stream closed just before.
    if (publishingSession())
        close(true);
    m_microphoneHold.stop();
    m_fpsTimer.stop();
    const auto finishing = m_finishingSession.lock();
    // Without an application object the release would have neither a parent nor a poll, so the
    // microphone is then stopped at once, as it is when no sound is awaited.
    if (m_audioInput && finishing && finishing->wantsSound() && QCoreApplication::instance())
        new MicrophoneRelease(std::move(m_audioInput), finishing);
    else if (m_audioInput)
        m_audioInput->stop();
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

// The returned shared pointer keeps the session alive for the caller after the lock is released,
// even if close() runs meanwhile.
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
        // Queued, so listeners hear of the failure only after publish() has returned.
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
    // Captures this unguarded; that holds because close(), which the destructor also runs while
    // publishing, replaces the output before the stream goes.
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
    // Must come after the session is marked as publishing: startAudio() gets its session from
    // publishingSession(), which gives null until then.
    startAudio();
    m_currentFPS = 0;
    m_fpsTimer.start();
}

void RtmpStream::startAudio()
{
    m_microphoneHold.stop();
    if (!m_audioInput)
        return;
    // The capture callback bypasses the publishing flag, so the last sound still reaches the
    // session after close() has cleared it.
    std::weak_ptr<RtmpPublishSession> weak = publishingSession();
    // Each start gets its own number. If start 1 reports a failure after start 2 was made, 1 no
    // longer equals the counter and the report is dropped.
    const quint64 start = ++m_audioStarts;
    const QPointer<RtmpStream> guard(this);
    // Said on the GUI thread, where the guard is read, and only for the start still current.
    const auto failed = [guard, start](const QString &reason) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, start, reason] {
                if (guard && guard->m_audioStarts == start && guard->publishingSession())
                    guard->reportMicrophoneFailure(reason);
            },
            Qt::QueuedConnection);
    };
    const bool started = m_audioInput->start(
        m_settings.audio.sampleRate,
        [weak](const float *samples, int count, AudioInput::Clock::time_point at) {
            if (const auto session = weak.lock())
                session->pushAudio(samples, count, at);
        },
        failed);
    if (!started)
        failed(QStringLiteral("the microphone did not start"));
}

void RtmpStream::reportMicrophoneFailure(const QString &reason)
{
    dispatchEvent({RtmpEvent::ioError, QVariantMap{{QStringLiteral("description"), reason}}});
    emit microphoneFailed(reason);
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
        // Stops new pictures and makes a second close() return early. m_session itself stays set,
        // so statistics() still answers after the end.
        m_publishing = false;
    }
    if (!session)
        return; // nothing published: a stream still taking its last sound keeps its microphone
    // finishAt() has to precede the close() below, which then sends the awaited sound before
    // ending.
    if (m_audioInput && keepSound) {
        // The picture ends now; the sound of now may still be on its way from the sound server.
        session->finishAt(std::chrono::steady_clock::now(), PublishConfig::stopSoundWaitMs);
        m_finishingSession = session;
        m_microphoneHold.start();
    } else {
        m_microphoneHold.stop();
        if (m_audioInput)
            m_audioInput->stop();
    }
    session->setAudioOutput({}); // waits for a call in progress
    session->close(PublishConfig::closeGraceMs);
}

void RtmpStream::releaseMicrophoneWhenDone()
{
    const auto session = m_finishingSession.lock();
    if (session && session->wantsSound())
        return;
    m_microphoneHold.stop();
    m_finishingSession.reset();
    // A new publish may be using the same microphone by now, in which case it keeps running.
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
    // Taking the count also resets it to zero, so another caller of takeSentVideoFrames() would
    // make this figure too low.
    m_currentFPS = session ? unsigned(session->takeSentVideoFrames()) : 0u;
    emit currentFPSChanged(m_currentFPS);
}
