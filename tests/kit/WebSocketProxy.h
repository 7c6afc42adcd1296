#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QWebSocket;
class QWebSocketServer;

// The network between the application and a WebSocket service, on 127.0.0.1: each connection
// it takes is relayed, message by message, to a connection of its own to the service. It
// plays three states of the network:
// - pass: every message goes through, in order;
// - swallow: the link goes quiet without closing: every message, in both directions, is held,
//   the connections look open, and new connections wait unanswered; when it passes again,
//   what it held goes on first, in order, as a link that came back delivers late;
// - cut: every connection ends at once without a closing handshake (what was held is lost)
//   and new connections are refused, until it passes again.
// All of it runs on the thread that created it.
class WebSocketProxy : public QObject
{
    Q_OBJECT
public:
    enum class Mode { pass, swallow, cut };

    explicit WebSocketProxy(const QString &serviceUrl, QObject *parent = nullptr);
    ~WebSocketProxy() override;

    // Listens on 127.0.0.1 (port 0: any free port). False with errorString() on failure.
    bool listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString url() const; // ws://127.0.0.1:N/
    QString errorString() const { return m_error; }

    void pass();
    void swallow();
    void cut();
    Mode mode() const { return m_mode; }

    // The messages held now, towards the service and towards the application, in order.
    QStringList heldTowardsService() const;
    QStringList heldTowardsClient() const;
    // Connections relayed now, and taken so far.
    int openLinks() const;
    int linkCount() const { return m_linkCount; }

signals:
    void modeChanged(WebSocketProxy::Mode mode);
    void linkOpened();
    // A text message from the application, as it arrives (passed or held).
    void clientMessage(const QString &text);

private:
    struct Message {
        bool binary = false;
        QByteArray data;
    };
    struct Link {
        QPointer<QWebSocket> client;
        QPointer<QWebSocket> service;
        QList<Message> towardsService; // held, or waiting for the service connection
        QList<Message> towardsClient;
    };

    void onNewConnection();
    void relay(const std::shared_ptr<Link> &link);
    void endLink(const std::shared_ptr<Link> &link);
    void setMode(Mode mode);

    QString m_serviceUrl;
    QWebSocketServer *m_server = nullptr;
    quint16 m_port = 0;
    QString m_error;
    Mode m_mode = Mode::pass;
    int m_portHolder = -1; // bound, never listening socket that keeps the port while cut
    QList<std::shared_ptr<Link>> m_links;
    int m_linkCount = 0;
};
