#include "Media/MediaRelay.h"

#include "Shell/AppLogging.h"
#include "Shell/OrvalisConfig.h"

#include <QCoreApplication>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr qsizetype kMaxPlaylist = 4 * 1024 * 1024;
// What is held for a reader that reads slower than the source sends.
constexpr qint64 kWindow = 512 * 1024;
constexpr int kJoinMs = 2000;

class Relay;

struct Session {
    quint64 id = 0;
    QObject *receiver = nullptr;
    MediaRelay::Refusal onRefused;
};

// Everything below is guarded by stateLock().
std::mutex &stateLock()
{
    static std::mutex lock;
    return lock;
}

struct RelayState {
    bool shutDown = false;
    Relay *relay = nullptr; // lives on `thread`
    QThread *thread = nullptr;
    quint16 port = 0;
    quint64 lastSession = 0;
    QHash<QByteArray, Session> sessions; // by token
};

RelayState &relayState()
{
    static RelayState s;
    return s;
}

QByteArray newToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char *>(words), sizeof(words)).toHex();
}

// http://127.0.0.1:PORT/TOKEN/ADDRESS/NAME: the address travels in the path (base64url), the
// name of its last path segment stays at the end, where readers look for a file extension.
QUrl localAddress(quint16 port, const QByteArray &token, const QUrl &upstream)
{
    QString name = upstream.fileName();
    if (name.isEmpty())
        name = QStringLiteral("media");
    QUrl local;
    local.setScheme(QStringLiteral("http"));
    local.setHost(QStringLiteral("127.0.0.1"));
    local.setPort(port);
    const QByteArray encoded = upstream.toEncoded().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    local.setPath(QLatin1Char('/') + QString::fromLatin1(token) + QLatin1Char('/') + QString::fromLatin1(encoded)
                  + QLatin1Char('/') + name);
    return local;
}

// Tells the session's owner; an unknown (closed) session hears nothing.
void tellRefused(const QByteArray &token, const QUrl &address, const QString &why)
{
    qCWarning(lcApp).noquote() << "media address refused:" << address.toDisplayString(QUrl::RemoveQuery) << "-"
                               << why;
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.constFind(token);
    if (it == relayState().sessions.constEnd() || !it->receiver || !it->onRefused)
        return;
    // Posting never waits, so it may happen under the lock that keeps the receiver's session open.
    MediaRelay::Refusal fn = it->onRefused;
    QMetaObject::invokeMethod(it->receiver, [fn, address, why] { fn(address, why); }, Qt::QueuedConnection);
}

bool sessionOpen(const QByteArray &token)
{
    std::lock_guard<std::mutex> guard(stateLock());
    return relayState().sessions.contains(token);
}

bool isPlaylist(const QNetworkReply *reply)
{
    const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray().toLower();
    const QString path = reply->url().path().toLower();
    return type.contains("mpegurl") || path.endsWith(QStringLiteral(".m3u8")) || path.endsWith(QStringLiteral(".m3u"));
}

// One reader's request, answered from the source.
class Exchange : public QObject
{
public:
    Exchange(QTcpSocket *client, QNetworkAccessManager *network, quint16 port)
        : m_client(client)
        , m_network(network)
        , m_port(port)
    {
        client->setParent(this);
        connect(client, &QTcpSocket::readyRead, this, [this] { readRequest(); });
        connect(client, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(client, &QTcpSocket::disconnected, this, [this] { end(); });
    }

    ~Exchange() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            delete m_reply.data();
        }
    }

    QByteArray token() const { return m_token; }

    // Closes the reader's connection at once (session closed, relay ending).
    void cut()
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
        }
        m_client->abort();
        end();
    }

private:
    void readRequest()
    {
        if (m_started) {
            m_client->readAll(); // one request per connection
            return;
        }
        m_head += m_client->readAll();
        const qsizetype endOfHead = m_head.indexOf("\r\n\r\n");
        if (endOfHead < 0) {
            if (m_head.size() > kMaxRequestHead)
                answer(431, "Request Header Fields Too Large");
            return;
        }
        m_started = true;
        const QList<QByteArray> lines = m_head.left(endOfHead).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || (requestLine[0] != "GET" && requestLine[0] != "HEAD")) {
            answer(405, "Method Not Allowed");
            return;
        }
        m_headOnly = requestLine[0] == "HEAD";
        QByteArray range;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
                range = line.mid(colon + 1).trimmed();
        }
        // /TOKEN/ADDRESS/NAME
        const QList<QByteArray> parts = requestLine[1].split('/');
        if (parts.size() < 3 || !parts[0].isEmpty() || !sessionOpen(parts[1])) {
            answer(404, "Not Found");
            return;
        }
        m_token = parts[1];
        const QUrl upstream = QUrl::fromEncoded(
            QByteArray::fromBase64(parts[2], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
            QUrl::StrictMode);
        if (!MediaRelay::isAllowed(upstream)) {
            refuse(upstream, QStringLiteral("not an allowed address"));
            return;
        }
        fetch(upstream, range);
    }

    void fetch(const QUrl &upstream, const QByteArray &range)
    {
        QNetworkRequest request(upstream);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
        // The body goes on as the source sent it: lengths and ranges stay true.
        request.setRawHeader("Accept-Encoding", "identity");
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        QNetworkReply *reply = m_headOnly ? m_network->head(request) : m_network->get(request);
        m_reply = reply;
        reply->setReadBufferSize(kWindow);
        connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &to) {
            if (MediaRelay::isAllowed(to)) {
                emit reply->redirectAllowed();
                return;
            }
            reply->disconnect(this);
            reply->abort();
            refuse(to, QStringLiteral("a redirect to an address that is not allowed"));
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { startAnswer(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { pump(); });
        connect(reply, &QNetworkReply::finished, this, [this] { sourceFinished(); });
    }

    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    void startAnswer()
    {
        if (m_headSent || !m_reply)
            return;
        const int code = status();
        if (code == 0 || (code >= 300 && code < 400))
            return; // a redirect on its way, or no answer yet
        m_playlist = code >= 200 && code < 300 && isPlaylist(m_reply);
        if (m_playlist) {
            m_reply->setReadBufferSize(0); // read whole, then rewritten
            return;
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(code) + ' '
                          + m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray() + "\r\n";
        for (const char *name : {"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges", "Last-Modified"}) {
            if (m_reply->hasRawHeader(name))
                head += QByteArray(name) + ": " + m_reply->rawHeader(name) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        m_client->write(head);
        m_headSent = true;
        pump();
    }

    void pump()
    {
        if (!m_reply || !m_headSent || m_playlist)
            return;
        while (m_reply->bytesAvailable() > 0 && m_client->bytesToWrite() < kWindow)
            m_client->write(m_reply->read(kWindow));
        if (m_sourceDone && m_reply->bytesAvailable() == 0)
            m_client->disconnectFromHost();
    }

    void sourceFinished()
    {
        QNetworkReply *reply = m_reply;
        if (!reply)
            return;
        m_sourceDone = true;
        const int code = status();
        if (!m_headSent && !m_playlist) {
            if (code == 0) {
                // No answer at all (refused connection, name not found, TLS, time-out).
                answer(502, "Bad Gateway");
                return;
            }
            startAnswer();
            if (!m_headSent && !m_playlist) {
                // A redirect that was not followed: nothing to play.
                answer(502, "Bad Gateway");
                return;
            }
        }
        if (m_playlist) {
            sendPlaylist(reply->readAll(), reply->url());
            return;
        }
        // A source that broke off (not an error status) is cut off for the reader too, so that
        // it never takes a short body for a whole one.
        if (reply->error() != QNetworkReply::NoError && code == 0) {
            m_client->abort();
            end();
            return;
        }
        pump();
    }

    void sendPlaylist(const QByteArray &body, const QUrl &base)
    {
        if (body.size() > kMaxPlaylist) {
            answer(502, "Bad Gateway");
            return;
        }
        QByteArray out;
        for (const QByteArray &rawLine : body.split('\n')) {
            const QByteArray line = rawLine.trimmed();
            if (line.isEmpty()) {
                out += '\n';
                continue;
            }
            if (!line.startsWith('#')) {
                const std::optional<QByteArray> local = rewrite(line, base);
                if (!local)
                    return;
                out += *local + '\n';
                continue;
            }
            // Tags that name an address: URI="..." (keys, maps, media, frames, sessions).
            QByteArray tag = line;
            qsizetype at = 0;
            bool refused = false;
            while ((at = tag.indexOf("URI=\"", at)) >= 0) {
                const qsizetype start = at + 5;
                const qsizetype end = tag.indexOf('"', start);
                if (end < 0)
                    break;
                const std::optional<QByteArray> local = rewrite(tag.mid(start, end - start), base);
                if (!local) {
                    refused = true;
                    break;
                }
                tag.replace(start, end - start, *local);
                at = start + local->size() + 1;
            }
            if (refused)
                return;
            out += tag + '\n';
        }
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: "
                          + QByteArray::number(out.size()) + "\r\nConnection: close\r\n\r\n";
        m_client->write(head);
        if (!m_headOnly)
            m_client->write(out);
        m_headSent = true;
        m_client->disconnectFromHost();
    }

    // An address of a playlist, resolved against the playlist's own, as a relay address; none
    // (and the playlist refused) when it is not allowed.
    std::optional<QByteArray> rewrite(const QByteArray &reference, const QUrl &base)
    {
        const QUrl target = base.resolved(QUrl::fromEncoded(reference));
        if (!MediaRelay::isAllowed(target)) {
            refuse(target.isValid() ? target : QUrl::fromEncoded(reference),
                   QStringLiteral("a playlist names an address that is not allowed"));
            return std::nullopt;
        }
        return localAddress(m_port, m_token, target).toEncoded();
    }

    void refuse(const QUrl &address, const QString &why)
    {
        tellRefused(m_token, address, why);
        answer(403, "Forbidden");
    }

    void answer(int code, const QByteArray &reason)
    {
        if (!m_headSent) {
            m_client->write("HTTP/1.1 " + QByteArray::number(code) + ' ' + reason
                            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_headSent = true;
        }
        m_playlist = false;
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
        }
        m_client->disconnectFromHost();
    }

    void end()
    {
        if (m_ended)
            return;
        m_ended = true;
        deleteLater();
    }

    QTcpSocket *m_client;
    QNetworkAccessManager *m_network;
    quint16 m_port;
    QPointer<QNetworkReply> m_reply;
    QByteArray m_head;
    QByteArray m_token;
    bool m_started = false;
    bool m_headOnly = false;
    bool m_headSent = false;
    bool m_playlist = false;
    bool m_sourceDone = false;
    bool m_ended = false;
};

// The server side, on the relay's thread.
class Relay : public QObject
{
public:
    explicit Relay(quint16 port) : m_port(port) {}

    void start(qintptr listening)
    {
        m_network = new QNetworkAccessManager(this);
        m_server = new QTcpServer(this);
        if (!m_server->setSocketDescriptor(listening)) {
            qCWarning(lcApp) << "media relay not started:" << m_server->errorString();
            ::close(int(listening));
            return;
        }
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server->nextPendingConnection()) {
                auto *exchange = new Exchange(client, m_network, m_port);
                m_exchanges.insert(exchange);
                connect(exchange, &QObject::destroyed, this, [this, exchange] { m_exchanges.remove(exchange); });
            }
        });
    }

    void dropSession(const QByteArray &token)
    {
        const QSet<Exchange *> exchanges = m_exchanges;
        for (Exchange *exchange : exchanges) {
            if (m_exchanges.contains(exchange) && exchange->token() == token)
                exchange->cut();
        }
    }

    // Every reader's connection closed, then the relay and its thread end.
    void stop()
    {
        if (m_server)
            m_server->close();
        const QSet<Exchange *> exchanges = std::exchange(m_exchanges, {});
        for (Exchange *exchange : exchanges) {
            exchange->disconnect(this);
            delete exchange;
        }
        delete this;
        QThread::currentThread()->quit();
    }

private:
    quint16 m_port;
    QNetworkAccessManager *m_network = nullptr;
    QTcpServer *m_server = nullptr;
    QSet<Exchange *> m_exchanges;
};

// A listening socket on 127.0.0.1, made here so that the port is known at once.
int listenOnLoopback(quint16 *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

// Under stateLock(): the relay running, started on first use.
bool ensureRunning(QString *error)
{
    RelayState &s = relayState();
    if (s.shutDown) {
        *error = QStringLiteral("the application is ending");
        return false;
    }
    if (s.relay)
        return true;
    quint16 port = 0;
    const int fd = listenOnLoopback(&port);
    if (fd < 0) {
        *error = QStringLiteral("the media relay cannot listen on the loopback interface");
        return false;
    }
    static const bool routine = [] {
        qAddPostRoutine(MediaRelay::shutdown);
        return true;
    }();
    Q_UNUSED(routine);
    s.port = port;
    s.thread = new QThread;
    s.thread->setObjectName(QStringLiteral("media-relay"));
    s.relay = new Relay(port);
    s.relay->moveToThread(s.thread);
    Relay *relay = s.relay;
    QMetaObject::invokeMethod(relay, [relay, fd] { relay->start(fd); }, Qt::QueuedConnection);
    s.thread->start();
    return true;
}

} // namespace

bool MediaRelay::isAllowed(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
           && OrvalisConfig::isAllowedHttpUrl(url);
}

MediaRelay::Route MediaRelay::open(const QUrl &source, QObject *receiver, Refusal onRefused)
{
    Route route;
    if (!isAllowed(source)) {
        route.error = QStringLiteral("address not allowed: %1").arg(source.toDisplayString(QUrl::RemoveQuery));
        return route;
    }
    std::lock_guard<std::mutex> guard(stateLock());
    if (!ensureRunning(&route.error))
        return route;
    RelayState &s = relayState();
    Session session;
    session.id = ++s.lastSession;
    session.receiver = receiver;
    session.onRefused = std::move(onRefused);
    QByteArray token = newToken();
    s.sessions.insert(token, session);
    route.session = session.id;
    route.local = localAddress(s.port, token, source);
    return route;
}

void MediaRelay::close(quint64 session)
{
    if (session == 0)
        return;
    std::lock_guard<std::mutex> guard(stateLock());
    RelayState &s = relayState();
    for (auto it = s.sessions.begin(); it != s.sessions.end(); ++it) {
        if (it->id != session)
            continue;
        const QByteArray token = it.key();
        s.sessions.erase(it);
        if (Relay *relay = s.relay)
            QMetaObject::invokeMethod(relay, [relay, token] { relay->dropSession(token); }, Qt::QueuedConnection);
        return;
    }
}

void MediaRelay::shutdown()
{
    QThread *thread = nullptr;
    {
        std::lock_guard<std::mutex> guard(stateLock());
        RelayState &s = relayState();
        s.shutDown = true;
        s.sessions.clear();
        if (Relay *relay = std::exchange(s.relay, nullptr))
            QMetaObject::invokeMethod(relay, [relay] { relay->stop(); }, Qt::QueuedConnection);
        thread = std::exchange(s.thread, nullptr);
    }
    if (!thread)
        return;
    // The relay's thread never waits on the network: it ends as soon as it has closed its
    // connections.
    if (thread->wait(kJoinMs))
        delete thread;
    else
        qCWarning(lcApp) << "the media relay did not end in time";
}

bool MediaRelay::isShutDown()
{
    std::lock_guard<std::mutex> guard(stateLock());
    return relayState().shutDown;
}
