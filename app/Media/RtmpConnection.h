#pragma once

#include "Media/RtmpEventDispatcher.h"
#include "Media/RtmpPublishSession.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class RtmpStream;

// The connection object of our RTMP client. Every connect runs one publishing session on
// a worker thread of its own; its events come back to the listeners on the GUI thread.
// Events of a session that was closed or replaced are dropped, so a late answer can never
// be taken for the answer to a newer connect.
class RtmpConnection : public QObject
{
    Q_OBJECT
public:
    explicit RtmpConnection(QObject *parent = nullptr);
    ~RtmpConnection() override; // ends every session and waits for its worker

    void addEventListener(const QString &type, QObject *target, RtmpEventDispatcher::Listener listener);
    void removeEventListener(const QString &type, QObject *target);

    // Connects to the server `url` (rtmp:// or rtmps://, the application path after the host)
    // and publishes `streamName` with `publishType`. FFmpeg's RTMP protocol does handshake,
    // connect and publish in one step, so the name goes with the connect; the stream then
    // starts the media. The outcome arrives as a status event: "NetConnection.Connect.Success",
    // or "...Failed" (the server was not reached) or "...Rejected" (it refused us); a
    // connection lost later reports "...Closed". Any running session is closed first.
    void connectTo(const QString &url, const QString &streamName,
                   const QString &publishType = QStringLiteral("live"));
    // Ends the current session, if any; nothing more is reported about it.
    void close();
    bool isConnected() const { return m_connected; }

    std::shared_ptr<RtmpPublishSession> session() const { return m_session; }

private:
    friend class RtmpStream;
    struct Retired {
        std::shared_ptr<RtmpPublishSession> session;
        QString secret;
    };

    void attachStream(RtmpStream *stream) { m_stream = stream; }
    void deliver(quint64 generation, RtmpPublishSession::Scope scope, const RtmpEvent &event);
    void retireCurrent();
    void reapFinished();

    RtmpEventDispatcher m_dispatcher;
    QPointer<RtmpStream> m_stream;
    std::shared_ptr<RtmpPublishSession> m_session;
    QString m_sessionSecret;
    std::vector<Retired> m_retired;
    quint64 m_generation = 0;
    bool m_connected = false;
};
