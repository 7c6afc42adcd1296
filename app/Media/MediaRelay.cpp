#include "Media/MediaRelay.h"

#include "Shell/AppLogging.h"
#include "Shell/OrvalisConfig.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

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
// The reader keeps at most this many bytes of a playlist's line (longer lines are cut short).
constexpr qsizetype kReaderLine = 4095;
// The reader judges a body's format by at most its first mebibyte (after ID3 tags), as text up
// to its first NUL byte; a little more is looked at here.
constexpr qint64 kProbeWindow = 1024 * 1024 + 64 * 1024;

class Relay;

struct Session {
    quint64 id = 0;
    QObject *receiver = nullptr;
    MediaRelay::Refusal onRefused;
    QUrl first;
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
    MediaRelay::Timings timings;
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

// Whether an address reaches this machine: a loopback name or address, or the "any" address
// (which a connection takes for this machine).
bool isOnThisMachine(const QUrl &url)
{
    QString host = url.host().toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address(host);
    if (address.isNull())
        return false;
    bool mapped = false;
    const QHostAddress v4(address.toIPv4Address(&mapped));
    if (mapped)
        address = v4;
    return address.isLoopback() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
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

// The first address of an open session.
std::optional<QUrl> sessionFirst(const QByteArray &token)
{
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.constFind(token);
    if (it == relayState().sessions.constEnd())
        return std::nullopt;
    return it->first;
}

MediaRelay::Timings currentTimings()
{
    std::lock_guard<std::mutex> guard(stateLock());
    return relayState().timings;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An ID3v2 tag's header, as the reader recognises it; its whole length, or 0.
qint64 id3TagLength(const QByteArray &header)
{
    const auto *b = reinterpret_cast<const uchar *>(header.constData());
    if (header.size() < 10 || !header.startsWith("ID3") || b[3] == 0xff || b[4] == 0xff
        || ((b[6] | b[7] | b[8] | b[9]) & 0x80))
        return 0;
    const qint64 size = (qint64(b[6]) << 21) | (qint64(b[7]) << 14) | (qint64(b[8]) << 7) | b[9];
    return size + 10 + ((b[5] & 0x10) ? 10 : 0);
}

// How the start of a body reads: after an optional byte-order mark and white space, a
// playlist's header or not; undecided while what has arrived could still become one.
enum class Start { Undecided, Playlist, Other };

Start bodyStart(const QByteArray &body, bool whole)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    static const QByteArray header("#extm3u");
    static const QByteArray tag("ID3");
    if (body.size() < tag.size() && tag.startsWith(body))
        return whole ? Start::Other : Start::Undecided;
    if (body.startsWith(tag))
        return Start::Other; // tags first: the reader's judgement is left to the scan
    qsizetype at = 0;
    if (body.startsWith(bom))
        at = bom.size();
    else if (body.size() < bom.size() && bom.startsWith(body))
        return whole ? Start::Other : Start::Undecided;
    while (at < body.size() && isSpace(body[at]))
        ++at;
    const QByteArray rest = body.mid(at, header.size()).toLower();
    if (rest.size() < header.size())
        return !whole && header.startsWith(rest) ? Start::Undecided : Start::Other;
    return rest == header ? Start::Playlist : Start::Other;
}

// Follows a body that is passed on as it arrives, before each piece goes to the reader, and
// says when the reader would take it for a format that names other addresses: a playlist
// behind ID3 tags (which the reader skips), a concatenation script, or, in the text the reader
// probes (up to a NUL byte, from the start and from the end of each leading ID3 tag), a DASH
// manifest, an IMF composition or a session description. The piece that completes what is
// found never reaches the reader.
class BodyScan
{
public:
    // Empty while the body may go on; otherwise why it is refused.
    QString feed(const QByteArray &piece)
    {
        for (qsizetype i = 0; i < piece.size() && !done(); ++i) {
            const char c = piece[i];
            if (m_tagsOpen && m_offset >= m_tagEnd) {
                if (m_offset == m_tagEnd && m_offset > 0) {
                    Region region;
                    region.start = m_offset;
                    m_regions.append(region);
                }
                m_header += c;
                if (!QByteArray("ID3").startsWith(m_header.left(3)))
                    m_tagsOpen = false;
                else if (m_header.size() == 10) {
                    const qint64 length = id3TagLength(m_header);
                    if (length == 0)
                        m_tagsOpen = false;
                    else
                        m_tagEnd += length;
                    m_header.clear();
                }
            }
            for (Region &region : m_regions) {
                const QString why = region.feed(c, m_offset);
                if (!why.isEmpty())
                    return why;
            }
            m_regions.removeIf([](const Region &r) { return !r.open(); });
            ++m_offset;
            // Inside a tag with nothing to read: on to its end.
            if (m_regions.isEmpty() && m_tagsOpen && m_header.isEmpty() && m_offset < m_tagEnd) {
                const qint64 skip = qMin<qint64>(m_tagEnd - m_offset, piece.size() - i - 1);
                i += skip;
                m_offset += skip;
            }
        }
        return {};
    }

    bool done() const { return m_regions.isEmpty() && !m_tagsOpen; }

private:
    struct Region {
        qint64 start = 0;
        bool leadOpen = true;
        bool textOpen = true;
        QByteArray lead; // its first characters after a byte-order mark and white space
        char tail[32] = {};
        int tailSize = 0;

        bool open() const { return leadOpen || textOpen; }

        QString feed(char c, qint64 offset)
        {
            if (leadOpen) {
                const bool mark = lead.isEmpty() && offset - start < 3 && (uchar(c) == 0xEF || uchar(c) == 0xBB || uchar(c) == 0xBF);
                if (!mark && !(lead.isEmpty() && isSpace(c))) {
                    lead += char(std::tolower(uchar(c)));
                    if (lead == "#extm3u")
                        return QStringLiteral("a playlist behind other data");
                    if (lead == "ffconcat")
                        return QStringLiteral("a concatenation script");
                    if (!QByteArray("#extm3u").startsWith(lead) && !QByteArray("ffconcat").startsWith(lead))
                        leadOpen = false;
                }
            }
            if (textOpen) {
                if (c == 0 || offset - start >= kProbeWindow) {
                    textOpen = false;
                    return {};
                }
                if (tailSize == int(sizeof(tail))) {
                    std::memmove(tail, tail + 1, sizeof(tail) - 1);
                    --tailSize;
                }
                tail[tailSize++] = char(std::tolower(uchar(c)));
                const std::string_view seen(tail, size_t(tailSize));
                for (const char *marker : {"<mpd", "c=in ip", "<compositionplaylist"}) {
                    if (seen.ends_with(marker))
                        return QStringLiteral("a format that names other addresses (%1)").arg(QLatin1String(marker));
                }
            }
            return {};
        }
    };

    qint64 m_offset = 0;
    bool m_tagsOpen = true;
    qint64 m_tagEnd = 0;
    QByteArray m_header;
    QList<Region> m_regions{Region{}};
};

// A playlist's line as the reader splits them: a line ends at LF, CR, CR LF or NUL, and loses
// its trailing white space.
QList<QByteArray> readerLines(const QByteArray &body)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= body.size(); ++i) {
        const char c = i < body.size() ? body[i] : '\n';
        if (c != '\n' && c != '\r' && c != '\0')
            continue;
        QByteArray line = body.mid(start, i - start);
        while (!line.isEmpty() && isSpace(line.back()))
            line.chop(1);
        lines.append(line);
        if (c == '\r' && i + 1 < body.size() && body[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    return lines;
}

struct Attribute {
    QByteArray key; // with its "="
    QByteArray value;
    bool quoted = false;
};

// An attribute list as the reader parses it: keys run to the next "=", a value is quoted (with
// backslash escapes) or runs to a comma or white space, and text without "=" ends the list.
QList<Attribute> readerAttributes(const QByteArray &text)
{
    QList<Attribute> attributes;
    qsizetype at = 0;
    const qsizetype n = text.size();
    for (;;) {
        while (at < n && (isSpace(text[at]) || text[at] == ','))
            ++at;
        if (at >= n)
            break;
        const qsizetype equals = text.indexOf('=', at);
        if (equals < 0)
            break;
        Attribute attribute;
        attribute.key = text.mid(at, equals + 1 - at);
        at = equals + 1;
        if (at < n && text[at] == '"') {
            attribute.quoted = true;
            ++at;
            while (at < n && text[at] != '"') {
                if (text[at] == '\\') {
                    if (at + 1 >= n)
                        break;
                    attribute.value += text[at + 1];
                    at += 2;
                } else {
                    attribute.value += text[at++];
                }
            }
            if (at < n && text[at] == '"')
                ++at;
        } else {
            while (at < n && !isSpace(text[at]) && text[at] != ',')
                attribute.value += text[at++];
        }
        attributes.append(attribute);
    }
    return attributes;
}

QByteArray quoted(const QByteArray &value)
{
    QByteArray out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// Tags whose value is not an attribute list; the reader takes no address from them.
bool isPlainTag(const QByteArray &name)
{
    static const QSet<QByteArray> plain{"EXTINF", "EXT-X-VERSION", "EXT-X-TARGETDURATION", "EXT-X-MEDIA-SEQUENCE",
                                        "EXT-X-DISCONTINUITY-SEQUENCE", "EXT-X-PLAYLIST-TYPE", "EXT-X-BYTERANGE",
                                        "EXT-X-PROGRAM-DATE-TIME", "EXT-X-ALLOW-CACHE", "EXT-X-BITRATE"};
    return plain.contains(name);
}

// One reader's request, answered from the source.
class Exchange : public QObject
{
public:
    Exchange(QTcpSocket *client, QNetworkAccessManager *network, quint16 port)
        : m_client(client)
        , m_network(network)
        , m_port(port)
        , m_timings(currentTimings())
        , m_timer(new QTimer(this))
    {
        client->setParent(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { timedOut(); });
        connect(client, &QTcpSocket::readyRead, this, [this] { readRequest(); });
        connect(client, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(client, &QTcpSocket::disconnected, this, [this] { end(); });
        // A reader that never finishes its request holds nothing for long.
        m_timer->start(m_timings.requestHeadMs);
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
        dropSource();
        m_client->abort();
        end();
    }

private:
    // What is done with the source's body.
    enum class Body {
        Waiting,  // no final answer yet
        Judging,  // a success whose first bytes say whether it is a playlist
        Playlist, // read whole (to its cap), then rewritten
        Passing,  // passed on as it arrives, scanned until the reader's judgement is safe
    };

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
        m_timer->stop();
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
        const std::optional<QUrl> first = parts.size() >= 3 && parts[0].isEmpty() ? sessionFirst(parts[1]) : std::nullopt;
        if (!first) {
            answer(404, "Not Found");
            return;
        }
        m_token = parts[1];
        m_first = *first;
        const QUrl upstream = QUrl::fromEncoded(
            QByteArray::fromBase64(parts[2], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals),
            QUrl::StrictMode);
        if (!MediaRelay::isAllowed(upstream, m_first)) {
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
        m_timer->start(m_timings.answerMs);
        connect(reply, &QNetworkReply::redirected, this, [this, reply](const QUrl &to) {
            if (MediaRelay::isAllowed(to, m_first)) {
                m_timer->start(m_timings.answerMs);
                emit reply->redirectAllowed();
                return;
            }
            refuse(to, QStringLiteral("a redirect to an address that is not allowed"));
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] { startAnswer(); });
        connect(reply, &QNetworkReply::readyRead, this, [this] { sourceSent(); });
        connect(reply, &QNetworkReply::finished, this, [this] { sourceFinished(); });
    }

    int status() const { return m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }

    void startAnswer()
    {
        if (m_body != Body::Waiting || !m_reply)
            return;
        const int code = status();
        if (code == 0 || (code >= 300 && code < 400))
            return; // a redirect on its way, or no answer yet
        // A success is judged by its content, whatever its type or name: the reader does so.
        // An error's body is not read as media.
        m_body = code >= 200 && code < 300 && !m_headOnly ? Body::Judging : Body::Passing;
        if (m_body == Body::Passing)
            sendHead();
        waitForSource();
    }

    void sendHead()
    {
        const int code = status();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(code) + ' '
                          + m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray() + "\r\n";
        for (const char *name : {"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges", "Last-Modified"}) {
            if (m_reply->hasRawHeader(name))
                head += QByteArray(name) + ": " + m_reply->rawHeader(name) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        m_client->write(head);
        m_headSent = true;
        m_scanning = code >= 200 && code < 300;
    }

    void sourceSent()
    {
        if (!m_reply)
            return;
        switch (m_body) {
        case Body::Waiting:
            startAnswer();
            if (m_body == Body::Waiting)
                return;
            return sourceSent();
        case Body::Judging:
        case Body::Playlist:
            // Read as it arrives, so that no more than the cap is ever held.
            m_held += m_reply->read(kMaxPlaylist + 1 - m_held.size());
            if (m_held.size() > kMaxPlaylist) {
                const QUrl address = m_reply->url();
                tellRefused(m_token, address, QStringLiteral("a playlist larger than 4 MiB"));
                answer(502, "Bad Gateway");
                return;
            }
            if (m_body == Body::Judging)
                judge(false);
            waitForSource();
            return;
        case Body::Passing:
            pump();
            return;
        }
    }

    // Decides what the body is from its first bytes.
    void judge(bool whole)
    {
        switch (bodyStart(m_held, whole)) {
        case Start::Undecided:
            return;
        case Start::Playlist:
            m_body = Body::Playlist;
            return;
        case Start::Other:
            break;
        }
        m_body = Body::Passing;
        // What has arrived is judged before the head goes, so that a refusal can still be an
        // answer of its own.
        const QByteArray held = std::exchange(m_held, {});
        if (!scanned(held, false))
            return;
        sendHead();
        m_client->write(held);
        pump();
    }

    // False (and the reader refused) when `piece` completes something the reader must not read.
    bool scanned(const QByteArray &piece, bool headSent)
    {
        if (!m_scanning && headSent)
            return true;
        const QString why = m_scan.feed(piece);
        if (m_scan.done())
            m_scanning = false;
        if (why.isEmpty())
            return true;
        const QUrl address = m_reply ? m_reply->url() : QUrl();
        dropSource();
        tellRefused(m_token, address, why);
        if (headSent) {
            // The reader has a head already: it sees the body break off.
            m_client->abort();
            end();
        } else {
            answer(403, "Forbidden");
        }
        return false;
    }

    void pump()
    {
        if (!m_reply || !m_headSent || m_body != Body::Passing)
            return;
        while (m_reply->bytesAvailable() > 0 && m_client->bytesToWrite() < kWindow) {
            const QByteArray piece = m_reply->read(kWindow);
            if (!scanned(piece, true))
                return;
            m_client->write(piece);
        }
        if (m_sourceDone && m_reply->bytesAvailable() == 0) {
            m_client->disconnectFromHost();
            return;
        }
        waitForSource();
    }

    // The source's silence is timed only while the relay is ready for its next bytes: a reader
    // that pauses holds the source back, and that is no fault of the source.
    void waitForSource()
    {
        if (!m_reply || m_sourceDone)
            return;
        if (m_body == Body::Waiting)
            return; // the answer's own time-out runs
        const bool heldBack = m_body == Body::Passing
                              && (m_reply->bytesAvailable() > 0 || m_client->bytesToWrite() >= kWindow);
        if (heldBack)
            m_timer->stop();
        else
            m_timer->start(m_timings.idleMs);
    }

    void timedOut()
    {
        if (!m_started) {
            // A request head that never ends.
            m_client->abort();
            end();
            return;
        }
        if (!m_reply)
            return;
        const QUrl address = m_reply->url();
        qCWarning(lcApp).noquote() << "media source timed out:" << address.toDisplayString(QUrl::RemoveQuery);
        dropSource();
        if (!m_headSent) {
            answer(504, "Gateway Timeout");
            return;
        }
        // The reader must not take a body cut short for a whole one.
        m_client->abort();
        end();
    }

    void sourceFinished()
    {
        QNetworkReply *reply = m_reply;
        if (!reply)
            return;
        m_sourceDone = true;
        m_timer->stop();
        const int code = status();
        if (m_body == Body::Waiting) {
            startAnswer();
            if (m_body == Body::Waiting) {
                // No answer at all (refused connection, name not found, TLS), or a redirect
                // that was not followed: nothing to play.
                answer(502, "Bad Gateway");
                return;
            }
        }
        if (m_body == Body::Judging || m_body == Body::Playlist) {
            sourceSent(); // what is still to be read
            if (!m_reply || m_ended)
                return;
            if (m_body == Body::Judging)
                judge(true);
            if (m_body == Body::Playlist) {
                if (reply->error() != QNetworkReply::NoError) {
                    answer(502, "Bad Gateway");
                    return;
                }
                sendPlaylist(std::exchange(m_held, {}), reply->url());
            }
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

    // The playlist as the reader would read it, written anew: every line the reader would take
    // for an address, and every attribute that names one, becomes an address of the relay; the
    // rest keeps its meaning. Lines end in LF only, so that the reader's lines are the relay's.
    void sendPlaylist(const QByteArray &body, const QUrl &base)
    {
        qsizetype at = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
        while (at < body.size() && isSpace(body[at]))
            ++at;
        QList<QByteArray> lines = readerLines(body.mid(at));
        QByteArray out = "#EXTM3U\n";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].left(kReaderLine);
            QByteArray written;
            if (line.isEmpty()) {
                continue;
            } else if (!line.startsWith('#')) {
                const std::optional<QByteArray> local = rewrite(line.trimmed(), base);
                if (!local)
                    return;
                written = *local;
            } else if (!line.toUpper().startsWith("#EXT") || !line.contains(':')) {
                written = line; // a comment, or a tag without a value
            } else {
                const qsizetype colon = line.indexOf(':');
                const QByteArray name = line.mid(1, colon - 1);
                if (isPlainTag(name)) {
                    written = line;
                } else {
                    written = '#' + name + ':';
                    bool firstAttribute = true;
                    for (const Attribute &attribute : readerAttributes(line.mid(colon + 1))) {
                        QByteArray value = attribute.quoted ? quoted(attribute.value) : attribute.value;
                        if (attribute.key.toUpper().endsWith("URI=")) {
                            const std::optional<QByteArray> local = rewrite(attribute.value.left(kReaderLine), base);
                            if (!local)
                                return;
                            value = quoted(*local);
                        }
                        written += (firstAttribute ? "" : ",") + attribute.key + value;
                        firstAttribute = false;
                    }
                }
            }
            // The reader cuts a longer line short, which could leave an address of its own.
            if (written.size() > kReaderLine) {
                refuse(base, QStringLiteral("a playlist line too long to pass on whole"));
                return;
            }
            out += written + '\n';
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
        if (!MediaRelay::isAllowed(target, m_first)) {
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

    // Stops the transfer from the source; nothing more of it is heard.
    void dropSource()
    {
        m_timer->stop();
        if (QNetworkReply *reply = m_reply) {
            m_reply = nullptr;
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    }

    void answer(int code, const QByteArray &reason)
    {
        if (!m_headSent) {
            m_client->write("HTTP/1.1 " + QByteArray::number(code) + ' ' + reason
                            + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            m_headSent = true;
        }
        m_body = Body::Passing;
        m_held.clear();
        dropSource();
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
    MediaRelay::Timings m_timings;
    QTimer *m_timer; // the request head's, then the source's time-out
    QPointer<QNetworkReply> m_reply;
    QByteArray m_head;
    QByteArray m_token;
    QUrl m_first;
    QByteArray m_held; // a body being judged, or a playlist
    BodyScan m_scan;
    Body m_body = Body::Waiting;
    bool m_started = false;
    bool m_headOnly = false;
    bool m_headSent = false;
    bool m_scanning = false;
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

void MediaRelay::setTimings(const Timings &timings)
{
    std::lock_guard<std::mutex> guard(stateLock());
    relayState().timings = timings;
}

MediaRelay::Timings MediaRelay::timings()
{
    std::lock_guard<std::mutex> guard(stateLock());
    return relayState().timings;
}

bool MediaRelay::isAllowed(const QUrl &url, const QUrl &first)
{
    // A source elsewhere must not lead the reader into this machine's own services.
    return isAllowed(url) && (!isOnThisMachine(url) || isOnThisMachine(first));
}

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
    session.first = source;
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
