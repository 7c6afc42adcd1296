/*
 * Relays WebSocket connections to a service over a link whose behaviour can be changed while it
 * runs. onNewConnection() pairs each client with a service connection in a Link; a message is
 * first appended to one of the Link's two queues and then sent by relay(), which does nothing
 * unless the mode is pass. pass(), swallow() and cut() change that mode and tend the listening
 * port and the links. m_links holds the lasting share of a Link, and endLink() is the one place
 * that takes it out.
 */
#include "WebSocketProxy.h"
#include "HeldLoopbackPort.h"

#include <QHostAddress>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <type_traits>
#include <utility>

#include <unistd.h>

namespace {

// Takes its list as auto because Message is a private type of WebSocketProxy, which a free
// function cannot name.
QStringList texts(const auto &messages)
{
    QStringList out;
    for (const auto &m : messages)
        out << QString::fromUtf8(m.data);
    return out;
}

} // namespace

WebSocketProxy::WebSocketProxy(const QString &serviceUrl, QObject *parent)
    : QObject(parent)
    , m_serviceUrl(serviceUrl)
    , m_server(new QWebSocketServer(QStringLiteral("WebSocketProxy"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &WebSocketProxy::onNewConnection);
}

WebSocketProxy::~WebSocketProxy()
{
    // endLink() removes from m_links, so the loop walks a copy.
    const auto links = m_links;
    for (const auto &link : links)
        endLink(link);
    m_server->close();
    if (m_portHolder >= 0)
        ::close(m_portHolder);
}

bool WebSocketProxy::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        return false;
    }
    m_port = m_server->serverPort();
    return true;
}

QString WebSocketProxy::url() const { return QStringLiteral("ws://127.0.0.1:%1/").arg(m_port); }

void WebSocketProxy::pass()
{
    if (m_mode == Mode::cut) {
        // The holder has the port bound and must let go before the server can bind it again.
        // m_port is reused, so url() stays the same across a cut.
        if (m_portHolder >= 0) {
            ::close(m_portHolder);
            m_portHolder = -1;
        }
        if (!m_server->listen(QHostAddress::LocalHost, m_port))
            m_error = m_server->errorString();
    }
    m_server->resumeAccepting();
    // The mode comes first, since relay() and onNewConnection() return at once in any other. Held
    // messages go out next, and waiting connections are taken after them.
    setMode(Mode::pass);
    const auto links = m_links;
    for (const auto &link : links)
        relay(link);
    // Connections that waited while the link was quiet are taken now.
    onNewConnection();
}

void WebSocketProxy::swallow()
{
    // Leaving cut needs the port listening again, which pass() does; modeChanged then fires twice,
    // with pass and then swallow.
    if (m_mode == Mode::cut)
        pass();
    // New connections wait in the system's queue, their handshakes unanswered.
    m_server->pauseAccepting();
    setMode(Mode::swallow);
}

void WebSocketProxy::cut()
{
    // A second run would overwrite m_portHolder and lose the descriptor it holds.
    if (m_mode == Mode::cut)
        return;
    setMode(Mode::cut);
    const auto links = m_links;
    for (const auto &link : links)
        endLink(link);
    m_server->close();
    m_portHolder = holdLoopbackPort(m_port);
    if (m_portHolder < 0)
        m_error = QStringLiteral("cannot keep port %1 while cut").arg(m_port);
}

QStringList WebSocketProxy::heldTowardsService() const
{
    QStringList out;
    for (const auto &link : m_links)
        out += texts(link->towardsService);
    return out;
}

QStringList WebSocketProxy::heldTowardsClient() const
{
    QStringList out;
    for (const auto &link : m_links)
        out += texts(link->towardsClient);
    return out;
}

int WebSocketProxy::openLinks() const { return int(m_links.size()); }

void WebSocketProxy::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    emit modeChanged(mode);
}

void WebSocketProxy::onNewConnection()
{
    // A connection signalled while the link is quiet stays in the server's queue; pass() calls
    // this method again to fetch it.
    if (m_mode != Mode::pass)
        return;
    while (QWebSocket *client = m_server->nextPendingConnection()) {
        auto link = std::make_shared<Link>();
        client->setParent(this);
        link->client = client;
        auto *service = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        link->service = service;
        m_links << link;
        ++m_linkCount;
        // With a weak share the handlers below do not keep a Link alive after endLink(), and they
        // do nothing once it is gone.
        const std::weak_ptr<Link> weak = link;
        // Makes the handler for one direction and one kind of message.
        // onward(&Link::towardsClient, false), for one, stores a text from the service as UTF-8 in
        // towardsClient with binary false. Going through the queue even in pass mode keeps a new
        // message behind those still waiting.
        auto onward = [this, weak](QList<Message> Link::*queue, bool binary) {
            return [this, weak, queue, binary](const auto &data) {
                if (const auto l = weak.lock()) {
                    Message m;
                    m.binary = binary;
                    if constexpr (std::is_same_v<std::decay_t<decltype(data)>, QString>)
                        m.data = data.toUtf8();
                    else
                        m.data = data;
                    ((*l).*queue).append(m);
                    relay(l);
                }
            };
        };
        // Connected before the handler that queues the message, so clientMessage is emitted before
        // the message moves on.
        connect(client, &QWebSocket::textMessageReceived, this, [this](const QString &text) { emit clientMessage(text); });
        connect(client, &QWebSocket::textMessageReceived, this, onward(&Link::towardsService, false));
        connect(client, &QWebSocket::binaryMessageReceived, this, onward(&Link::towardsService, true));
        connect(service, &QWebSocket::textMessageReceived, this, onward(&Link::towardsClient, false));
        connect(service, &QWebSocket::binaryMessageReceived, this, onward(&Link::towardsClient, true));
        connect(service, &QWebSocket::connected, this, [this, weak] {
            if (const auto l = weak.lock())
                relay(l);
        });
        auto end = [this, weak] {
            if (const auto l = weak.lock())
                endLink(l);
        };
        connect(client, &QWebSocket::disconnected, this, end);
        connect(service, &QWebSocket::disconnected, this, end);
        // A service that cannot be reached ends the link as a closed one would.
        connect(service, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, end);
        service->open(QUrl(m_serviceUrl));
        emit linkOpened();
    }
}

void WebSocketProxy::relay(const std::shared_ptr<Link> &link)
{
    if (m_mode != Mode::pass || !link->client || !link->service)
        return;
    if (link->service->state() == QAbstractSocket::ConnectedState) {
        // Emptying the queue before sending keeps a nested call of relay() from sending a message
        // twice. Until the service connection is up, this queue waits, and the connected signal
        // calls relay() again.
        for (const Message &m : std::exchange(link->towardsService, {})) {
            if (m.binary)
                link->service->sendBinaryMessage(m.data);
            else
                link->service->sendTextMessage(QString::fromUtf8(m.data));
        }
    }
    for (const Message &m : std::exchange(link->towardsClient, {})) {
        if (m.binary)
            link->client->sendBinaryMessage(m.data);
        else
            link->client->sendTextMessage(QString::fromUtf8(m.data));
    }
}

void WebSocketProxy::endLink(const std::shared_ptr<Link> &link)
{
    // Either socket, or an error, may report the end of one link, and only the first call still
    // finds it in m_links. The argument has to be a share of its own and not the element of
    // m_links, which is destroyed here.
    if (!m_links.removeOne(link))
        return;
    for (QWebSocket *socket : {link->client.data(), link->service.data()}) {
        if (!socket)
            continue;
        // abort() can emit disconnected, which would otherwise call endLink() again. The socket
        // may be the one whose signal is being handled, so it is deleted later and not here.
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
}
