#include "Media/RtmpConnection.h"

#include "Media/FfmpegLog.h"
#include "Media/PublishConfig.h"
#include "Media/RtmpStream.h"

#include <QCoreApplication>

RtmpConnection::RtmpConnection(QObject *parent) : QObject(parent)
{
    FfmpegLog::install();
}

RtmpConnection::~RtmpConnection()
{
    ++m_generation;
    retireCurrent();
    // A session still sending the end of its stream finishes it, and one that connects (even
    // in a name lookup that cannot be broken off) ends when it can; nobody waits for them.
    // Their stream names stay masked in the log: they may still be said.
    for (Retired &r : m_retired)
        RtmpPublishSession::letFinish(std::move(r.session), PublishConfig::closeGraceMs);
}

void RtmpConnection::addEventListener(const QString &type, QObject *target, RtmpEventDispatcher::Listener listener)
{
    m_dispatcher.addListener(type, target, std::move(listener));
}

void RtmpConnection::removeEventListener(const QString &type, QObject *target)
{
    m_dispatcher.removeListener(type, target);
}

void RtmpConnection::connectTo(const QString &url, const QString &streamName, const QString &publishType)
{
    retireCurrent();
    reapFinished();
    // A stream of the same name is refused while the server still has its last publisher:
    // one still waiting for the sound of its end sends what it has and goes.
    for (Retired &r : m_retired)
        r.session->stopWaitingForSound();
    const quint64 generation = ++m_generation;

    QString error;
    const auto target = RtmpPublishSession::makeTarget(url, streamName, publishType, &error);
    if (!target) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, error] {
                deliver(generation, RtmpPublishSession::Scope::connection,
                        RtmpEvent::status(RtmpStatusCode::connectFailed, QStringLiteral("error"), error));
            },
            Qt::QueuedConnection);
        return;
    }
    FfmpegLog::addSecret(streamName);
    m_sessionSecret = streamName;
    // The worker may outlive this object (a session left to finish its stream), so what it
    // reports goes through the application object, and reaches this one only while it is
    // there: the guard is read on the GUI thread alone.
    const QPointer<RtmpConnection> guard(this);
    m_session = std::make_shared<RtmpPublishSession>(
        *target, [guard, generation](RtmpPublishSession::Scope scope, const RtmpEvent &event) {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, generation, scope, event] {
                    if (guard)
                        guard->deliver(generation, scope, event);
                },
                Qt::QueuedConnection);
        });
    m_session->start();
}

void RtmpConnection::close()
{
    ++m_generation;
    retireCurrent();
    reapFinished();
}

void RtmpConnection::retireCurrent()
{
    m_connected = false;
    if (!m_session)
        return;
    m_session->close(PublishConfig::closeGraceMs);
    m_retired.push_back({std::move(m_session), m_sessionSecret});
    m_session.reset();
    m_sessionSecret.clear();
}

void RtmpConnection::reapFinished()
{
    std::erase_if(m_retired, [](Retired &r) {
        if (!r.session->isFinished())
            return false;
        r.session->join();
        FfmpegLog::removeSecret(r.secret);
        return true;
    });
}

void RtmpConnection::deliver(quint64 generation, RtmpPublishSession::Scope scope, const RtmpEvent &event)
{
    if (generation != m_generation)
        return;
    if (scope == RtmpPublishSession::Scope::stream) {
        if (m_stream)
            m_stream->dispatchEvent(event);
        return;
    }
    const QString code = event.data.toMap().value(QStringLiteral("code")).toString();
    if (code == RtmpStatusCode::connectSuccess)
        m_connected = true;
    else if (event.type == RtmpEvent::rtmpStatus)
        m_connected = false;
    m_dispatcher.dispatch(event);
}
