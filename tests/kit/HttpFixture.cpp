/*
 * Collects request bytes per socket, takes complete requests out one at a time, and writes each
 * answer in pieces driven by timers. onReadyRead fills a connection's buffer and hands each
 * request that parseOne completes to respond, which picks a response and marks the connection
 * busy. sendBody sends the pieces, comes back through sendBodyLater, and at a normal end clears
 * the mark and schedules another read of the buffer. A socket can vanish between two timer turns,
 * so delayed steps hold it in a QPointer and look its Connection up in m_connections again.
 */
#include "HttpFixture.h"

#include "TestPki.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <utility>

// Owned by m_connections and deleted when the socket disconnects or the fixture dies. Don't keep a
// pointer to it across a call that can end the connection.
struct HttpFixture::Connection {
    int number = 0;
    QByteArray buffer;
    bool busy = false; // a response is being sent; later requests wait in the buffer
};

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The value of `key` in a header value like `form-data; name="a"; filename="b"`.
QByteArray headerParameter(const QByteArray &value, const QByteArray &key)
{
    // `key` must be given in lower case, because only the name found in the header is lowered
    // before they are compared. Pieces without an equals sign, such as `form-data` itself, are
    // passed over.
    for (QByteArray piece : value.split(';')) {
        piece = piece.trimmed();
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0 || piece.left(eq).trimmed().toLower() != key)
            continue;
        QByteArray v = piece.mid(eq + 1).trimmed();
        if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
            v = v.mid(1, v.size() - 2);
        return v;
    }
    return {};
}

QMap<QByteArray, QByteArray> parseHeaders(const QByteArray &block)
{
    QMap<QByteArray, QByteArray> headers;
    for (const QByteArray &line : block.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    return headers;
}

// With boundary `b`, the body `--b\r\nH: x\r\n\r\nhi\r\n--b--` is read like this: pos moves to 3,
// the next delimiter's line break is found at 15, and the part between them gives header `h` and
// data `hi`. Then pos becomes 17, steps over the delimiter to 20, finds `--` and the loop ends. A
// part with no delimiter after it is left out.
QList<HttpFixture::FormPart> parseMultipart(const QByteArray &body, const QByteArray &boundary)
{
    QList<HttpFixture::FormPart> parts;
    const QByteArray delimiter = "--" + boundary;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break;
        // The line break before a delimiter belongs to the delimiter, so it is searched for
        // together with it and doesn't end up in the part's data.
        const qsizetype next = body.indexOf("\r\n" + delimiter, pos);
        if (next < 0)
            break;
        QByteArray part = body.mid(pos, next - pos);
        if (part.startsWith("\r\n"))
            part = part.mid(2);
        const qsizetype split = part.indexOf("\r\n\r\n");
        HttpFixture::FormPart p;
        p.headers = parseHeaders(split < 0 ? part : part.left(split));
        p.data = split < 0 ? QByteArray() : part.mid(split + 4);
        const QByteArray disposition = p.headers.value("content-disposition");
        p.name = headerParameter(disposition, "name");
        p.fileName = headerParameter(disposition, "filename");
        p.contentType = p.headers.value("content-type");
        parts << p;
        // Skips only the line break, so that pos stands on the delimiter that the top of the loop
        // steps over.
        pos = next + 2;
    }
    return parts;
}

// Takes a chunked body apart; false while it is incomplete.
bool dechunk(const QByteArray &data, qsizetype from, QByteArray *body, qsizetype *end)
{
    // The output goes to a local first, and `*body` and `*end` are set only on success. A caller
    // that gets false can start again from the same place when more bytes have come.
    QByteArray out;
    qsizetype pos = from;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", pos);
        if (lineEnd < 0)
            return false;
        bool ok = false;
        // The size is hexadecimal and may be followed by extensions after a semicolon: `1a;x=1`
        // means 26 bytes.
        const qint64 size = data.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return false;
        pos = lineEnd + 2;
        if (size == 0) {
            const qsizetype trailerEnd = data.indexOf("\r\n", pos);
            if (trailerEnd < 0)
                return false;
            *end = trailerEnd + 2;
            *body = out;
            return true;
        }
        // The 2 is the line break that closes the chunk's data. For `5\r\nhello\r\n` the data
        // starts at 3, so 10 bytes must be there, and the next size line starts at 10.
        if (data.size() < pos + size + 2)
            return false;
        out += data.mid(pos, size);
        pos += size + 2;
    }
}

} // namespace

HttpFixture::HttpFixture(QObject *parent) : HttpFixture(Security::Plain, parent) {}

HttpFixture::HttpFixture(Security security, QObject *parent) : QObject(parent), m_security(security)
{
    if (security == Security::Tls) {
        auto *server = new QSslServer(this);
        const TestPki &pki = testPki();
        // A failure to make the certificates is kept here and makes listen() return false, since a
        // constructor has no result to report it with.
        m_error = pki.error;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(pki.serverChain);
        config.setPrivateKey(pki.serverKey);
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
        server->setSslConfiguration(config);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // A TLS connection becomes pending only once its handshake has finished.
    if (security == Security::Tls)
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpFixture::onNewConnection);
    else
        connect(m_server, &QTcpServer::newConnection, this, &HttpFixture::onNewConnection);
}

HttpFixture::~HttpFixture()
{
    // Emptying the table and disconnecting the slots first matters: abort() emits disconnected,
    // and the slot for it would otherwise delete the same Connection. The sockets themselves are
    // children of the server and go with it.
    const auto connections = std::exchange(m_connections, {});
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        disconnect(it.key(), nullptr, this, nullptr);
        it.key()->abort();
        delete it.value();
    }
}

bool HttpFixture::listen(quint16 port)
{
    // m_error is not cleared anywhere, so after one failure each later call fails too.
    if (!m_error.isEmpty())
        return false;
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 HttpFixture::port() const { return m_server->serverPort(); }
QString HttpFixture::errorString() const { return m_error; }

// `path` is put right after the port, so it has to begin with a slash.
QUrl HttpFixture::url(const QString &path) const
{
    if (m_security == Security::Tls)
        return QUrl(QStringLiteral("https://localhost:%1%2").arg(port()).arg(path));
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

QSslConfiguration HttpFixture::clientSslConfiguration()
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // This replaces the whole list of authorities, so a client with this configuration accepts the
    // test CA and no public one.
    config.setCaCertificates(testPki().ca);
    return config;
}

// The key is compared with Request::path, so it must leave out the query. Serving a path again
// replaces its response.
void HttpFixture::serve(const QString &path, const Response &response) { m_served.insert(path, response); }
void HttpFixture::setHandler(Handler handler) { m_handler = std::move(handler); }
QList<HttpFixture::Request> HttpFixture::requests() const { return m_requests; }

QList<HttpFixture::Request> HttpFixture::requests(const QString &path) const
{
    QList<Request> out;
    for (const Request &r : m_requests) {
        if (r.path == path)
            out << r;
    }
    return out;
}

// Connection numbers go on counting, so requests recorded after this can still be told apart by
// connection from earlier ones.
void HttpFixture::clearRecords() { m_requests.clear(); }

void HttpFixture::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *c = new Connection;
        c->number = ++m_connectionCount;
        m_connections.insert(socket, c);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // The socket is still emitting this signal, so it may only be deleted in a later turn of
        // the loop. The Connection can go at once.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            delete m_connections.take(socket);
            socket->deleteLater();
        });
        // Bytes that came with the end of a TLS handshake are already waiting.
        if (socket->bytesAvailable() > 0)
            QTimer::singleShot(0, this, [this, target = QPointer<QTcpSocket>(socket)] {
                if (target)
                    onReadyRead(target);
            });
    }
}

// Leaves the buffer as it is and returns false until the whole request has arrived, so each new
// read parses from the start again.
bool HttpFixture::parseOne(Connection &c, Request *out)
{
    const qsizetype headerEnd = c.buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QByteArray head = c.buffer.left(headerEnd);
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> requestLine = (lineEnd < 0 ? head : head.left(lineEnd)).split(' ');
    Request r;
    r.connection = c.number;
    r.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype q = target.indexOf('?');
    // Percent escapes stay as they were sent: `/a%20b?c=1` gives path `/a%20b` and query `c=1`.
    r.path = QString::fromUtf8(q < 0 ? target : target.left(q));
    r.query = q < 0 ? QString() : QString::fromUtf8(target.mid(q + 1));
    r.headers = parseHeaders(lineEnd < 0 ? QByteArray() : head.mid(lineEnd + 2));
    const qsizetype bodyStart = headerEnd + 4;
    qsizetype end = bodyStart;
    if (r.header("transfer-encoding").toLower().contains("chunked")) {
        if (!dechunk(c.buffer, bodyStart, &r.body, &end))
            return false;
    } else {
        // Without the header this is 0, so a plain GET is complete at its blank line.
        const qint64 length = r.header("content-length").toLongLong();
        if (c.buffer.size() < bodyStart + length)
            return false;
        r.body = c.buffer.mid(bodyStart, length);
        end = bodyStart + length;
    }
    // Removes just this request. Anything behind it is the start of the next one on the same
    // connection.
    c.buffer.remove(0, end);
    const QByteArray contentType = r.header("content-type");
    if (contentType.toLower().startsWith("multipart/"))
        r.parts = parseMultipart(r.body, headerParameter(contentType, "boundary"));
    *out = r;
    return true;
}

void HttpFixture::onReadyRead(QTcpSocket *socket)
{
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    c->buffer += socket->readAll();
    Request request;
    // A response may end the connection (cut-off bodies), which deletes `c`: look it up again.
    while ((c = m_connections.value(socket)) && !c->busy && parseOne(*c, &request)) {
        // Recorded and announced before the response is chosen, so requests that never get an
        // answer are listed too, and a directly connected slot can still call serve() for this
        // one.
        m_requests << request;
        emit requestReceived(request);
        respond(socket, request);
    }
}

void HttpFixture::respond(QTcpSocket *socket, const Request &request)
{
    Response response;
    if (const auto it = m_served.constFind(request.path); it != m_served.cend())
        response = *it;
    else if (m_handler)
        response = m_handler(request);
    else
        response = Response{404, "not found", "text/plain"};
    // The connection is not marked busy here, so later requests on it are still read and answered.
    if (response.noResponse)
        return;

    Connection *c = m_connections.value(socket);
    // Set before any delay, so that a second request sent early can't have its answer mixed into
    // this one.
    c->busy = true;
    QPointer<QTcpSocket> target = socket;
    // Copies the response, because a delayed start runs after the local one is gone.
    auto start = [this, target, response] {
        if (!target)
            return;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        if (response.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: "
                    + QByteArray::number(response.declaredLength >= 0 ? response.declaredLength : response.body.size())
                    + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        for (const auto &h : response.headers)
            head += h.first + ": " + h.second + "\r\n";
        head += "\r\n";
        target->write(head);
        sendBody(target, response.body, 0, response);
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, start);
    else
        start();
}

void HttpFixture::sendBodyLater(QTcpSocket *socket, const QByteArray &body, qint64 offset, const Response &response)
{
    QPointer<QTcpSocket> target = socket;
    // A condition that keeps saying no is asked again by timer. At least 1 ms between the
    // questions keeps a zero interval from spinning the event loop.
    const int pause = response.sendNextWhen ? std::max(1, response.chunkIntervalMs) : response.chunkIntervalMs;
    QTimer::singleShot(pause, this, [this, target, body, offset, response] {
        if (!target)
            return;
        // A no sends nothing and waits again with the same offset. The first piece is sent without
        // asking.
        if (response.sendNextWhen && !response.sendNextWhen(offset))
            sendBodyLater(target, body, offset, response);
        else
            sendBody(target, body, offset, response);
    });
}

void HttpFixture::sendBody(QTcpSocket *socket, const QByteArray &body, qint64 offset, const Response &response)
{
    // The cut-off limits the body first, and a stall counts only if it comes earlier. With 1000
    // bytes, a cut at 600 and a stall at 200, sending stops at 200 and the connection stays open;
    // with a stall at 800, it is cut at 600.
    qint64 limit = body.size();
    if (response.abortAfterBytes >= 0)
        limit = std::min<qint64>(limit, response.abortAfterBytes);
    const bool stalls = response.stallAfterBytes >= 0 && response.stallAfterBytes < limit;
    if (stalls)
        limit = response.stallAfterBytes;
    // Without chunkBytes all that remains goes at once. A 10-byte body with chunkBytes 4 goes as
    // 4, 4 and 2 bytes, with a timer turn between them.
    const qint64 piece = response.chunkBytes > 0 ? response.chunkBytes : limit - offset;
    const qint64 n = std::min<qint64>(piece, limit - offset);
    // An empty piece must not be written as a chunk, since a chunk of size zero ends the body.
    if (n > 0 && response.chunked)
        socket->write(QByteArray::number(n, 16) + "\r\n" + QByteArray(body.constData() + offset, n) + "\r\n");
    else if (n > 0)
        socket->write(body.constData() + offset, n);
    offset += n;
    if (offset < limit) {
        sendBodyLater(socket, body, offset, response);
        return;
    }
    // Stalled, or a body shorter than announced: the connection stays open and says no more.
    if (stalls || (response.declaredLength > body.size() && offset == body.size())) {
        // The connection stays busy on this path, so further requests wait in its buffer
        // unanswered.
        socket->flush();
        return;
    }
    if (offset < body.size()) { // cut off
        // abort() throws away unsent data, so the bytes promised before the cut are pushed out
        // first. It also emits disconnected, which deletes the Connection; nothing may use it
        // afterwards.
        socket->flush();
        socket->abort();
        return;
    }
    if (response.chunked)
        socket->write("0\r\n\r\n");
    // A response that says so ends its connection (clients that read to the end of the
    // connection, as HTTP/1.0 ones do, wait for that).
    for (const auto &h : response.headers) {
        if (h.first.compare("Connection", Qt::CaseInsensitive) == 0 && h.second.compare("close", Qt::CaseInsensitive) == 0) {
            // Unlike abort(), this closes only after the written data has been sent.
            socket->disconnectFromHost();
            return;
        }
    }
    Connection *c = m_connections.value(socket);
    if (!c)
        return;
    c->busy = false;
    // Requests that came while the connection was busy raise no new readyRead, so they need this
    // push. It goes through the event loop because onReadyRead may still be running further up the
    // stack.
    if (!c->buffer.isEmpty())
        QTimer::singleShot(0, this, [this, target = QPointer<QTcpSocket>(socket)] {
            if (target)
                onReadyRead(target);
        });
}
