#include "Media/MediaRelay.h"

#include "Media/EndReply.h"
#include "Media/PlaylistStart.h"
#include "Media/PlaylistText.h"
#include "Shell/AppLogging.h"
#include "Shell/OrvalisConfig.h"

#include <QCache>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QHostInfo>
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

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <memory>
#include <optional>
#include <string_view>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

namespace {

using PlaylistText::bodyStart;
using PlaylistText::isSpace;
using PlaylistText::nextLine;
using PlaylistText::Start;

constexpr qsizetype kMaxRequestHead = 16 * 1024;
constexpr qsizetype kMaxPlaylist = 4 * 1024 * 1024;
// What is held for a reader that reads slower than the source sends.
constexpr qint64 kWindow = 512 * 1024;
// The relay's end is work of its own, never a wait on the network: closing its connections and
// those Qt keeps for it (a few hundred microseconds each). Its thread is joined until that is
// done, within a bound far beyond it.
constexpr int kJoinMs = 30000;
// How long Qt keeps a source's connection for the relay's next request to it.
constexpr int kKeepConnectionSeconds = 10;
// The reader keeps at most this many bytes of a playlist's line (longer lines are cut short).
constexpr qsizetype kReaderLine = 4095;
// The reader judges a body's format by at most its first mebibyte (after ID3 tags), as text up
// to its first NUL byte; a little more is looked at here.
constexpr qint64 kProbeWindow = 1024 * 1024 + 64 * 1024;

class Relay;

// More hops than this end the exchange: a redirect loop answers 502.
constexpr int kMaxRedirects = 10;
// A name's addresses tried for one request at most. What a session spends on addresses that do
// not answer, over all its requests, stays within (kMaxAddresses - 1) * (connectMs + firstByteMs).
constexpr qsizetype kMaxAddresses = 4;
// The hosts whose answering address is remembered; the one unused longest is forgotten first.
constexpr int kRememberedHosts = 256;
// What the playlist addresses a session keeps for its short addresses may take (each counted
// with what keeping it costs besides); the oldest is forgotten first. A bound by size rather
// than by number: the reader reads every variant a master names before it plays any segment,
// so a session must keep as many as a master may name.
constexpr qsizetype kBaseBytes = 8 * 1024 * 1024;
constexpr qsizetype kBaseCost = 256;
// A rewritten playlist longer than this multiple of what was read (and a little more) is
// refused. Short addresses keep real playlists well under it.
constexpr qsizetype kMaxGrowth = 8;
constexpr qsizetype kGrowthSlack = 4096;
// A name in a relay address is at most this long; a longer one keeps its extension only.
constexpr qsizetype kNameBytes = 32;
// A playlist's lines checked in one turn of the relay's event loop.
constexpr int kLinesPerTurn = 20000;
const QByteArray kPlaylistHeader = "#EXTM3U\n";

struct Session {
    quint64 id = 0;
    QObject *receiver = nullptr;
    MediaRelay::Refusal onRefused;
    QUrl first;
    // The addresses of the session's playlists, which the relay's addresses name by number
    // (0 stands for the first address).
    QHash<quint32, QUrl> bases;
    QHash<QUrl, quint32> baseIds;
    quint32 nextBase = 1;
    quint32 oldestBase = 1;
    qsizetype baseBytes = 0;
    double startSeconds = 0; // a complete playlist starts with its segment at this time
    // Whether the first address is on this machine: judged once, by the address the session's
    // first fetch connected to, and held for the session's life.
    std::optional<bool> firstHere;
    // What its requests spent on addresses that did not answer, before trying the next.
    qint64 skippedMs = 0;
    // What they spent waiting for the addresses that answered to begin their answers.
    qint64 answerWaitMs = 0;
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
    MediaRelay::NameLookup nameLookup;
    // The address of each host (scheme, name and port) that last answered, whichever session
    // asked: later requests, of any session, try it first rather than paying again for the
    // addresses before it that do not answer. Only an order among the addresses a look-up
    // gives and the relay checks: never an address to connect to by itself.
    QCache<QString, QHostAddress> answered{kRememberedHosts};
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

bool isHere(QHostAddress address)
{
    bool mapped = false;
    const QHostAddress v4(address.toIPv4Address(&mapped));
    if (mapped)
        address = v4;
    return address.isLoopback() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6;
}

// Whether an address reaches this machine as written: a loopback name or address, or the
// "any" address (which a connection takes for this machine). A name that resolves here is
// found only by looking it up (lookUp()).
bool isOnThisMachine(const QUrl &url)
{
    QString host = url.host().toLower();
    while (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && isHere(address);
}

// What a look-up says of an address.
struct Verdict {
    enum Kind { Allowed, Refused, NotFound } kind = Refused;
    QString why; // for Refused and NotFound
    QList<QHostAddress> addresses; // for Allowed: the addresses judged, the only ones to connect to
    bool firstHere = false; // for Allowed: the first address is on this machine
};

// Looks `name` up; `done` runs on `context`'s thread, never before this returns.
void lookUpName(const QString &name, QObject *context, std::function<void(const QHostInfo &)> done)
{
    MediaRelay::NameLookup lookup;
    {
        std::lock_guard<std::mutex> guard(stateLock());
        lookup = relayState().nameLookup;
    }
    if (const std::optional<QList<QHostAddress>> addresses = lookup ? lookup(name) : std::nullopt) {
        QHostInfo info;
        info.setHostName(name);
        info.setAddresses(*addresses);
        if (addresses->isEmpty()) {
            info.setError(QHostInfo::HostNotFound);
            info.setErrorString(QStringLiteral("not found"));
        }
        QMetaObject::invokeMethod(context, [done = std::move(done), info] { done(info); }, Qt::QueuedConnection);
        return;
    }
    QHostInfo::lookupHost(name, context, std::move(done));
}

// Checks `url` with its name looked up, in a session whose first address is (`firstHere`) or is
// not on this machine. For the session's first fetch, not judged yet (none), the first address
// is on this machine when all of its addresses are, and one that names both is refused. An
// allowed verdict carries the addresses checked: the only ones a connection may go to, since
// the name could lead elsewhere when looked up again.
void lookUp(const QUrl &url, std::optional<bool> firstHere, QObject *context, std::function<void(const Verdict &)> done)
{
    if (!MediaRelay::isAllowed(url)) {
        done({Verdict::Refused, QStringLiteral("not an allowed address"), {}});
        return;
    }
    const bool judged = firstHere.has_value();
    const bool held = firstHere.value_or(false);
    lookUpName(url.host(), context, [url, judged, held, done = std::move(done)](const QHostInfo &target) {
        if (target.error() != QHostInfo::NoError || target.addresses().isEmpty()) {
            done({Verdict::NotFound, QStringLiteral("the name cannot be looked up: %1").arg(target.errorString()), {}});
            return;
        }
        const QList<QHostAddress> addresses = target.addresses();
        const bool asWritten = isOnThisMachine(url);
        const bool anyHere = asWritten || std::any_of(addresses.cbegin(), addresses.cend(), isHere);
        const bool allHere = asWritten || std::all_of(addresses.cbegin(), addresses.cend(), isHere);
        const bool first = judged ? held : allHere;
        if (anyHere && !first)
            done({Verdict::Refused, QStringLiteral("an address on this machine, reached from elsewhere"), {}});
        else
            done({Verdict::Allowed, {}, addresses, first});
    });
}

// A request for `url` that connects to `address` (one that was checked), with `url`'s name in
// the Host header and in the certificate check, since the name looked up again could lead
// elsewhere than was judged.
QNetworkRequest requestAt(const QUrl &url, const QHostAddress &address)
{
    QUrl at = url;
    at.setHost(address.toString());
    QNetworkRequest request(at);
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());
    request.setRawHeader("Host", host);
    if (QHostAddress(url.host()).isNull())
        request.setPeerVerifyName(url.host());
    // HTTP/2 would name the host by the address the request goes to (its :authority).
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A connection is kept for the next request of a reader that reads on (the next segment of
    // a stream comes within seconds), not for Qt's two minutes: every connection kept is torn
    // down when the relay ends, and those of a few thousand hosts take longer than an exit may.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, kKeepConnectionSeconds);
    return request;
}

// The name a relay address ends in, where readers look for a file extension: the last path
// segment of `reference` in plain characters, short (a long one keeps its extension only).
QByteArray addressName(const QByteArray &reference)
{
    qsizetype end = reference.size();
    for (qsizetype i = 0; i < reference.size(); ++i) {
        if (reference[i] == '?' || reference[i] == '#') {
            end = i;
            break;
        }
    }
    const qsizetype start = reference.lastIndexOf('/', end - 1) + 1;
    QByteArray name;
    for (qsizetype i = start; i < end; ++i) {
        const char c = reference[i];
        if (std::isalnum(uchar(c)) || c == '.' || c == '_' || c == '-' || c == '~')
            name += c;
    }
    if (name.size() > kNameBytes) {
        const qsizetype dot = name.lastIndexOf('.');
        const QByteArray extension = dot >= 0 ? name.mid(dot) : QByteArray();
        name = "media" + (extension.size() <= 9 ? extension : QByteArray());
    }
    return name;
}

// A relay address's path below its token: the number of the address `reference` is resolved
// against, the reference as written (base64url) and a name. Its length follows the
// reference's, not the address it stands for: a playlist of short lines under a long address
// stays short.
QByteArray relayPath(quint32 base, const QByteArray &reference, const QByteArray &fallbackName)
{
    QByteArray name = addressName(reference);
    if (name.isEmpty())
        name = fallbackName;
    return QByteArray::number(base) + '.'
           + reference.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals) + '/' + name;
}

QByteArray nameOf(const QUrl &url)
{
    const QByteArray name = addressName(url.path(QUrl::FullyEncoded).toLatin1());
    return name.isEmpty() ? QByteArray("media") : name;
}

// http://127.0.0.1:PORT/TOKEN/0./NAME: the session's first address.
QUrl localAddress(quint16 port, const QByteArray &token, const QUrl &first)
{
    return QUrl::fromEncoded("http://127.0.0.1:" + QByteArray::number(port) + '/' + token + '/'
                             + relayPath(0, {}, nameOf(first)));
}

// The number a session's playlist address goes by (kept anew when it is new); none when the
// session is closed.
std::optional<quint32> keepBase(const QByteArray &token, const QUrl &base)
{
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.find(token);
    if (it == relayState().sessions.end())
        return std::nullopt;
    Session &session = *it;
    if (base == session.first)
        return 0;
    if (const auto known = session.baseIds.constFind(base); known != session.baseIds.cend())
        return *known;
    const quint32 id = session.nextBase++;
    session.bases.insert(id, base);
    session.baseIds.insert(base, id);
    const auto cost = [](const QUrl &url) { return url.toEncoded().size() + kBaseCost; };
    session.baseBytes += cost(base);
    while (session.baseBytes > kBaseBytes && session.oldestBase < id) {
        const QUrl old = session.bases.take(session.oldestBase++);
        session.baseIds.remove(old);
        session.baseBytes -= cost(old);
    }
    return id;
}

struct Target {
    QUrl first;
    QUrl upstream;
    double startSeconds = 0;
};

// What a relay address below `token` stands for; none when the session is closed or the
// address is not one the session knows.
std::optional<Target> targetOf(const QByteArray &token, const QByteArray &address)
{
    const qsizetype dot = address.indexOf('.');
    bool ok = false;
    const quint32 id = dot > 0 ? address.left(dot).toUInt(&ok) : 0;
    if (!ok)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(address.mid(dot + 1),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.constFind(token);
    if (it == relayState().sessions.constEnd() || (id != 0 && !it->bases.contains(id)))
        return std::nullopt;
    const QUrl base = id == 0 ? it->first : it->bases.value(id);
    return Target{it->first, base.resolved(QUrl::fromEncoded(*decoded)), it->startSeconds};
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

// The session's judgement of whether its first address is on this machine; none until its
// first fetch has connected (or once it is closed).
std::optional<bool> judgedFirst(const QByteArray &token)
{
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.constFind(token);
    return it == relayState().sessions.constEnd() ? std::nullopt : it->firstHere;
}

// Judges the session's first address by `here`, unless an earlier fetch has judged it; what
// the session holds to.
bool judgeFirst(const QByteArray &token, bool here)
{
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.find(token);
    if (it == relayState().sessions.end())
        return here;
    if (!it->firstHere)
        it->firstHere = here;
    return *it->firstHere;
}

QString hostKey(const QUrl &url)
{
    return url.scheme().toLower() + QLatin1Char('/') + url.host().toLower() + QLatin1Char('/')
           + QString::number(url.port());
}

// The addresses of `url`'s name (as checked) in the order to try them, as many as are tried: the
// one of them that answered last, then the rest as the name gave them.
QList<QHostAddress> inOrderToTry(const QUrl &url, QList<QHostAddress> addresses)
{
    QHostAddress answered;
    {
        std::lock_guard<std::mutex> guard(stateLock());
        if (const QHostAddress *known = relayState().answered.object(hostKey(url)))
            answered = *known;
    }
    if (!answered.isNull() && addresses.removeAll(answered) > 0)
        addresses.prepend(answered);
    return addresses.mid(0, kMaxAddresses);
}

void keepAnswered(const QUrl &url, const QHostAddress &address)
{
    std::lock_guard<std::mutex> guard(stateLock());
    relayState().answered.insert(hostKey(url), new QHostAddress(address));
}

// Adds to what the session's requests have spent on addresses that did not answer; what they
// have spent in all (none for a closed session).
std::optional<qint64> addSkipped(const QByteArray &token, qint64 ms)
{
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.find(token);
    if (it == relayState().sessions.end())
        return std::nullopt;
    it->skippedMs += ms;
    return it->skippedMs;
}

void addAnswerWait(const QByteArray &token, qint64 ms)
{
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.find(token);
    if (it != relayState().sessions.end())
        it->answerWaitMs += ms;
}

std::optional<qint64> skippedOf(const QByteArray &token)
{
    std::lock_guard<std::mutex> guard(stateLock());
    const auto it = relayState().sessions.constFind(token);
    return it == relayState().sessions.constEnd() ? std::nullopt : std::optional<qint64>(it->skippedMs);
}

// What a session may spend in all on addresses that do not answer, over every request and
// redirect of a reader's open: as much as one request may.
qint64 skipBound(const MediaRelay::Timings &timings)
{
    return qint64(kMaxAddresses - 1) * (timings.connectMs + timings.firstByteMs);
}

MediaRelay::Timings currentTimings()
{
    std::lock_guard<std::mutex> guard(stateLock());
    return relayState().timings;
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

// Where a playlist's lines start after its header (a byte-order mark, white space, #EXTM3U).
qsizetype afterHeader(const QByteArray &body)
{
    qsizetype at = body.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < body.size() && isSpace(body[at]))
        ++at;
    QByteArray header;
    nextLine(body, at, header);
    return at;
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

// Whether a reply ended before its body did (the connection broke, a chunk was cut off), as
// opposed to an error status, which Qt reports as an error too.
bool isBrokenOff(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError
           && (error < QNetworkReply::ContentAccessDenied
               || (error >= QNetworkReply::ProtocolUnknownError && error <= QNetworkReply::ProtocolFailure));
}

// Whether a playlist's reference keeps its playlist's scheme, host and port whatever it says
// (a path, a query): no scheme and no authority. Such an address is allowed as its playlist
// was, so the many lines of a long playlist cost no parsing. (Every address is checked in
// full again when the reader asks for it.)
bool isSameOrigin(const QByteArray &reference)
{
    if (reference.startsWith("//") || reference.contains('\\'))
        return false;
    for (const char c : reference) {
        if (c == '/' || c == '?' || c == '#')
            return true;
        if (c == ':')
            return false;
    }
    return true;
}

// A body in gzip or zlib coding decoded as it arrives, as the reader decodes it; what is held
// to decode is bounded by what is asked for.
class Inflater
{
public:
    Inflater() { m_failed = inflateInit2(&m_stream, 32 + MAX_WBITS) != Z_OK; }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
    ~Inflater() { inflateEnd(&m_stream); }

    bool failed() const { return m_failed; }
    // Its end was decoded, or it cannot be: nothing more comes of it.
    bool done() const { return m_ended || m_failed; }
    bool hasInput() const { return !done() && m_at < m_input.size(); }
    void feed(const QByteArray &input)
    {
        m_input = m_input.mid(m_at) + input;
        m_at = 0;
    }
    // At most `max` bytes decoded from what was fed.
    QByteArray take(qint64 max)
    {
        if (!hasInput() || max <= 0)
            return {};
        QByteArray out(qsizetype(std::min<qint64>(max, 256 * 1024)), Qt::Uninitialized);
        m_stream.next_in = reinterpret_cast<Bytef *>(m_input.data() + m_at);
        m_stream.avail_in = uInt(m_input.size() - m_at);
        m_stream.next_out = reinterpret_cast<Bytef *>(out.data());
        m_stream.avail_out = uInt(out.size());
        const int result = inflate(&m_stream, Z_SYNC_FLUSH);
        m_at = m_input.size() - m_stream.avail_in;
        if (result == Z_STREAM_END)
            m_ended = true;
        else if (result != Z_OK && result != Z_BUF_ERROR)
            m_failed = true;
        out.resize(out.size() - qsizetype(m_stream.avail_out));
        return out;
    }

private:
    z_stream m_stream{};
    QByteArray m_input;
    qsizetype m_at = 0;
    bool m_ended = false;
    bool m_failed = false;
};

// Whether a Content-Encoding makes the reader decode the body (gzip or zlib), as it judges it.
bool readerDecodes(const QByteArray &coding)
{
    const QByteArray value = coding.trimmed().toLower();
    return value.startsWith("gzip") || value.startsWith("deflate");
}

// One reader's request, answered from the source.
class Exchange : public QObject
{
public:
    Exchange(QTcpSocket *client, QNetworkAccessManager *network)
        : m_client(client)
        , m_network(network)
        , m_timings(currentTimings())
        , m_timer(new QTimer(this))
        , m_whole(new QTimer(this))
        , m_attempt(new QTimer(this))
    {
        client->setParent(this);
        m_timer->setSingleShot(true);
        m_whole->setSingleShot(true);
        m_attempt->setSingleShot(true);
        // An address that answers just within its time must not be given up a little early, as
        // a coarse timer may be.
        m_attempt->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, [this] { timedOut(); });
        connect(m_whole, &QTimer::timeout, this, [this] { playlistTimedOut(); });
        connect(m_attempt, &QTimer::timeout, this, [this] { attemptTimedOut(); });
        connect(client, &QTcpSocket::readyRead, this, [this] { readRequest(); });
        connect(client, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(client, &QTcpSocket::disconnected, this, [this] { end(); });
        // A reader that never finishes its request holds nothing for long.
        m_timer->start(m_timings.requestHeadMs);
    }

    ~Exchange() override
    {
        if (QNetworkReply *reply = m_reply)
            endReply(reply, this);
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
        Trimming, // a whole playlist made to start later, a share of its lines at a time
        Checking, // a whole playlist's addresses being checked, a share of its lines at a time
        Writing,  // a rewritten playlist on its way to the reader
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
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "range")
                m_range = line.mid(colon + 1).trimmed();
        }
        // /TOKEN/ADDRESS/NAME
        const QList<QByteArray> parts = requestLine[1].split('/');
        const std::optional<Target> target = parts.size() >= 3 && parts[0].isEmpty() ? targetOf(parts[1], parts[2]) : std::nullopt;
        if (!target) {
            answer(404, "Not Found");
            return;
        }
        m_token = parts[1];
        m_first = target->first;
        m_startSeconds = target->startSeconds;
        const std::optional<bool> judged = judgedFirst(m_token);
        // Only a fetch of the first address itself judges it; any other request before then
        // counts it as elsewhere unless it is on this machine as written.
        m_ofFirst = target->upstream == m_first;
        m_judged = judged || !m_ofFirst;
        m_firstHere = judged.value_or(isOnThisMachine(m_first));
        go(target->upstream);
    }

    // Checks an address (the reader's, or a redirect's target) with its name looked up, then
    // fetches it.
    void go(const QUrl &upstream)
    {
        m_timer->start(m_timings.answerMs); // the look-up counts towards the answer's time
        const std::optional<bool> firstHere = m_judged ? std::optional<bool>(m_firstHere) : std::nullopt;
        lookUp(upstream, firstHere, this, [this, upstream](const Verdict &verdict) {
            if (m_ended || m_headSent)
                return;
            switch (verdict.kind) {
            case Verdict::Allowed:
                m_firstHere = verdict.firstHere;
                m_upstream = upstream;
                m_addresses = inOrderToTry(upstream, verdict.addresses);
                m_nextAddress = 0;
                fetch();
                return;
            case Verdict::Refused:
                refuse(upstream, verdict.why);
                return;
            case Verdict::NotFound:
                qCWarning(lcApp).noquote() << "media source not found:" << upstream.toDisplayString(QUrl::RemoveQuery)
                                           << "-" << verdict.why;
                answer(502, "Bad Gateway");
                return;
            }
        });
    }

    // Asks the source, at the next of the addresses its name was checked by. Looking the name up
    // again (as a connection by name does, and later still when the manager's connections are
    // busy) could lead it elsewhere than was checked: into this machine, say. So the connection
    // goes to the address, and the name goes in the request (its Host header) and in the
    // certificate check (SNI and the name the certificate must hold).
    void fetch()
    {
        m_address = m_addresses.value(m_nextAddress++);
        m_tried.start();
        m_requestSent = false;
        QNetworkRequest request = requestAt(m_upstream, m_address);
        // Redirects are followed here, each a request of its own after its check. Qt's own
        // following cannot be checked by the addresses a name resolves to, and (Qt 6.4) from
        // the second hop on it ends the reply as finished, without error, with the status its
        // header parser starts from (100), never having read the hop's answer.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // The body goes on as the source sent it: lengths and ranges stay true.
        request.setRawHeader("Accept-Encoding", "identity");
        if (!m_range.isEmpty())
            request.setRawHeader("Range", m_range);
        QNetworkReply *reply = m_headOnly ? m_network->head(request) : m_network->get(request);
        m_reply = reply;
        m_sourceDone = false;
        reply->setReadBufferSize(kWindow);
        m_timer->start(m_timings.answerMs);
        // An address that does not connect in time, or connects and says nothing, is given up
        // for the next one while there is one.
        startAttempt(m_timings.connectMs);
        // Qt sends the request again by itself, on a new connection, when the address closes the
        // one it was sent on (or answers it with what is no answer) before its answer, and tells
        // each sending: the first-byte time runs from the first, so that such an address is
        // given up in that time as a silent one is.
        connect(reply, &QNetworkReply::requestSent, this, [this] {
            if (m_body == Body::Waiting && !std::exchange(m_requestSent, true))
                startAttempt(m_timings.firstByteMs);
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
        if (code == 0)
            return; // no answer yet
        m_attempt->stop();
        keepAnswered(m_upstream, m_address);
        addAnswerWait(m_token, m_tried.elapsed());
        if (std::exchange(m_ofFirst, false)) {
            // A fetch of the first address itself is judged by the address it connected to. The
            // session's first fetch to answer judges the session, once and for all; any other
            // (one in flight at the same time, or a later one after the name moved) that
            // connected to the other side is refused, rather than read by a judgement that is
            // not its own.
            m_judged = true;
            const bool here = isOnThisMachine(m_first) || isHere(m_address);
            m_firstHere = here;
            if (judgeFirst(m_token, here) != here) {
                refuse(m_upstream, here ? QStringLiteral("an address on this machine, reached from elsewhere")
                                        : QStringLiteral("the first address answered from elsewhere, found on this machine before"));
                return;
            }
        }
        if (code >= 300 && code < 400 && m_reply->hasRawHeader("Location")) {
            redirect(m_upstream.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location"))));
            return;
        }
        if ((code >= 400 && code < 600) || code == 304) {
            // An error: the reader takes it for a failure and reads nothing of its body. (A 304
            // has none.)
            m_body = Body::Passing;
            sendHead();
            waitForSource();
            return;
        }
        if (code < 200 || code >= 300) {
            // The reader reads the body of any other answer it does not follow as media: a
            // redirect without an address, one of a kind it does not follow (300, 305), a status
            // no one has defined. No source serves what is to be played so, and what such a
            // body would mean to the reader cannot be known from its status: refused.
            tellRefused(m_token, m_upstream,
                        QStringLiteral("an answer with status %1, which a reader would read as media").arg(code));
            answer(502, "Bad Gateway");
            return;
        }
        // The source was asked for its body as it is, and some send it compressed all the same:
        // the reader would decode it, so the relay does, and reads and passes on what the
        // reader would read. (Its length is that of the coded body, and not passed on.)
        m_coded = readerDecodes(m_reply->rawHeader("Content-Encoding"));
        if (m_coded && !m_headOnly)
            m_inflater = std::make_unique<Inflater>();
        // A success is judged by its content, whatever its type or name: the reader does so.
        if (m_headOnly) {
            m_body = Body::Passing;
            sendHead();
        } else {
            m_body = Body::Judging;
            // A playlist is held until it is whole: a source that trickles it holds it only so long.
            m_whole->start(m_timings.playlistMs);
        }
        waitForSource();
    }

    void redirect(const QUrl &to)
    {
        dropSource();
        if (++m_redirects > kMaxRedirects) {
            tellRefused(m_token, to, QStringLiteral("more than %1 redirects").arg(kMaxRedirects));
            answer(502, "Bad Gateway");
            return;
        }
        go(to);
    }

    void sendHead()
    {
        const int code = status();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(code) + ' '
                          + m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray() + "\r\n";
        for (const char *name : {"Content-Type", "Content-Length", "Content-Range", "Accept-Ranges", "Last-Modified"}) {
            const bool ofTheCodedBody = std::strcmp(name, "Content-Type") != 0 && std::strcmp(name, "Last-Modified") != 0;
            if (m_reply->hasRawHeader(name) && !(m_coded && ofTheCodedBody))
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
            if (m_body == Body::Waiting || !m_reply)
                return;
            return sourceSent();
        case Body::Judging:
        case Body::Playlist:
            // Read as it arrives, so that no more than the cap is ever held.
            m_held += readSource(kMaxPlaylist + 1 - m_held.size());
            if (m_held.size() > kMaxPlaylist) {
                tellRefused(m_token, m_upstream, QStringLiteral("a playlist larger than 4 MiB"));
                answer(502, "Bad Gateway");
                return;
            }
            if (m_body == Body::Judging)
                judge(false);
            waitForSource();
            return;
        case Body::Trimming:
        case Body::Checking:
        case Body::Writing:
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
        // Media streams on for as long as it flows.
        m_whole->stop();
        m_body = Body::Passing;
        // What has arrived is judged before the head goes, so that a refusal can still be an
        // answer of its own.
        const QByteArray held = std::exchange(m_held, {});
        if (!scanned(held, false))
            return;
        sendHead();
        m_client->write(held);
        m_passed += held.size();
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
        const QUrl address = m_reply ? m_upstream : QUrl();
        dropSource();
        tellRefused(m_token, address, why);
        if (headSent) {
            // The reader has a head already: it sees the body break off.
            breakOff();
        } else {
            answer(403, "Forbidden");
        }
        return false;
    }

    void pump()
    {
        if (m_body == Body::Writing) {
            writePlaylist();
            return;
        }
        if (!m_reply || !m_headSent || m_body != Body::Passing)
            return;
        while (sourceHasMore() && m_client->bytesToWrite() < kWindow) {
            const QByteArray piece = readSource(kWindow);
            if (piece.isEmpty())
                break;
            if (!scanned(piece, true))
                return;
            m_client->write(piece);
            m_passed += piece.size();
        }
        if (m_inflater && m_inflater->failed()) {
            brokenOff(QStringLiteral("its compressed body cannot be decoded"));
            return;
        }
        if (m_sourceDone && !sourceHasMore()) {
            if (isBrokenOff(m_reply->error()))
                brokenOff(m_reply->errorString());
            else
                m_client->disconnectFromHost();
            return;
        }
        waitForSource();
    }

    // Up to `max` bytes of the source's body as the reader would read it (decoded when coded).
    QByteArray readSource(qint64 max)
    {
        if (!m_inflater)
            return m_reply->read(max);
        QByteArray out;
        while (out.size() < max && !m_inflater->done()) {
            if (!m_inflater->hasInput()) {
                if (m_reply->bytesAvailable() == 0)
                    break;
                m_inflater->feed(m_reply->read(64 * 1024));
            }
            out += m_inflater->take(max - out.size());
        }
        if (m_inflater->done())
            m_reply->readAll(); // nothing the reader would read
        return out;
    }

    bool sourceHasMore() const
    {
        if (!m_inflater)
            return m_reply->bytesAvailable() > 0;
        return !m_inflater->done() && (m_inflater->hasInput() || m_reply->bytesAvailable() > 0);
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
                              && (sourceHasMore() || m_client->bytesToWrite() >= kWindow);
        if (heldBack)
            m_timer->stop();
        else
            m_timer->start(m_timings.idleMs);
    }

    // Times the address being tried: `ms` to connect, or to begin its answer, while there is
    // another to try. What the session has left to spend on addresses that do not answer
    // bounds it: once that is spent, the reader's open has failed.
    void startAttempt(int ms)
    {
        m_attemptSpendsAll = false;
        if (m_nextAddress >= m_addresses.size()) {
            m_attempt->stop(); // the last: the answer's own time-out runs
            return;
        }
        const qint64 left = skipBound(m_timings) - skippedOf(m_token).value_or(0) - m_tried.elapsed();
        if (left <= ms) {
            m_attemptSpendsAll = true;
            ms = int(std::max<qint64>(left, 0));
        }
        m_attempt->start(ms);
    }

    // The address being tried has not connected, or not begun its answer, in its time.
    void attemptTimedOut()
    {
        if (!m_reply || m_body != Body::Waiting || m_headSent || m_nextAddress >= m_addresses.size())
            return; // the answer's own time-out runs on
        if (!m_attemptSpendsAll) {
            qCInfo(lcApp).noquote() << "media source address did not answer, trying the next:"
                                    << m_upstream.toDisplayString(QUrl::RemoveQuery);
        }
        tryNextAddress();
    }

    // Gives the address being tried up for the next; the time it took is the session's skipped
    // time. Once that reaches the bound of the reader's open, whatever redirects it went
    // through, the source counts as not answering.
    void tryNextAddress()
    {
        const std::optional<qint64> skipped = addSkipped(m_token, m_tried.elapsed());
        if (m_attemptSpendsAll || (skipped && *skipped >= skipBound(m_timings))) {
            qCWarning(lcApp).noquote() << "media source addresses did not answer within" << skipBound(m_timings)
                                       << "ms in all:" << m_upstream.toDisplayString(QUrl::RemoveQuery);
            answer(504, "Gateway Timeout");
            return;
        }
        dropSource();
        fetch();
    }

    void timedOut()
    {
        if (!m_started) {
            // A request head that never ends.
            breakOff();
            return;
        }
        const QUrl address = m_reply ? m_upstream : QUrl();
        qCWarning(lcApp).noquote() << "media source timed out:" << address.toDisplayString(QUrl::RemoveQuery);
        dropSource();
        if (!m_headSent) {
            answer(504, "Gateway Timeout");
            return;
        }
        brokenOff(QStringLiteral("no more of it in time"));
    }

    // The source broke its body off after the head went to the reader. Told here; the reader's
    // stream ends in order where the source's did (a reset mid-stream takes Qt's player down on
    // some bodies), and a length it was given shows it the body is short.
    void brokenOff(const QString &why)
    {
        qCWarning(lcApp).noquote() << "media source broke its body off after" << m_passed << "bytes:"
                                   << m_upstream.toDisplayString(QUrl::RemoveQuery) << "-" << why;
        dropSource();
        m_whole->stop();
        m_client->disconnectFromHost();
    }

    void playlistTimedOut()
    {
        if (m_body != Body::Judging && m_body != Body::Playlist)
            return;
        const QUrl address = m_reply ? m_upstream : QUrl();
        qCWarning(lcApp).noquote() << "media playlist not whole in time:" << address.toDisplayString(QUrl::RemoveQuery);
        answer(504, "Gateway Timeout");
    }

    void sourceFinished()
    {
        QNetworkReply *reply = m_reply;
        if (!reply)
            return;
        m_sourceDone = true;
        m_timer->stop();
        if (m_body == Body::Waiting) {
            startAnswer();
            if (m_reply != reply)
                return; // a redirect followed, or the answer refused
            if (m_body == Body::Waiting) {
                // No answer at all (refused connection, TLS): the name's next address, if it
                // has another; otherwise nothing to play.
                if (m_nextAddress < m_addresses.size()) {
                    tryNextAddress();
                    return;
                }
                answer(502, "Bad Gateway");
                return;
            }
        }
        if (m_body == Body::Judging || m_body == Body::Playlist) {
            sourceSent(); // what is still to be read
            if (m_reply != reply || m_ended)
                return;
            if (m_body == Body::Judging)
                judge(true);
            if (m_body == Body::Playlist) {
                m_whole->stop();
                if (reply->error() != QNetworkReply::NoError || (m_inflater && m_inflater->failed())) {
                    answer(502, "Bad Gateway");
                    return;
                }
                startPlaylist(m_upstream);
            }
            return;
        }
        pump();
    }

    // The playlist as the reader would read it, written anew: every line the reader would take
    // for an address, and every attribute that names one, becomes an address of the relay; the
    // rest keeps its meaning. Lines end in LF only, so that the reader's lines are the relay's.
    // Every line is checked, and the length known, before the head goes, so that a refusal is
    // still an answer of its own; then the lines are written as the reader takes them.
    void startPlaylist(const QUrl &base)
    {
        dropSource();
        const std::optional<quint32> id = keepBase(m_token, base);
        if (!id) {
            cut(); // the session closed meanwhile
            return;
        }
        m_base = *id;
        m_baseUrl = base;
        m_baseName = nameOf(base);
        // A session opened for a seek: a complete playlist starts with the segment sought.
        m_body = Body::Trimming;
        m_trimming.emplace(std::exchange(m_held, {}), m_startSeconds);
        trimPlaylist();
    }

    // A share of the lines at a time, as the checking.
    void trimPlaylist()
    {
        if (!m_trimming->step(kLinesPerTurn)) {
            QMetaObject::invokeMethod(this, [this] {
                if (!m_ended && m_body == Body::Trimming)
                    trimPlaylist();
            }, Qt::QueuedConnection);
            return;
        }
        m_held = m_trimming->take();
        m_trimming.reset();
        m_body = Body::Checking;
        m_writeAt = afterHeader(m_held);
        m_length = kPlaylistHeader.size();
        checkPlaylist();
    }

    // A share of the lines at a time, so that a long playlist keeps no other exchange waiting.
    void checkPlaylist()
    {
        QByteArray line;
        for (int n = 0; n < kLinesPerTurn; ++n) {
            if (!nextLine(m_held, m_writeAt, line)) {
                sendPlaylistHead();
                return;
            }
            const std::optional<QByteArray> written = writtenLine(line, true);
            if (!written)
                return;
            if (!written->isEmpty())
                m_length += written->size() + 1;
        }
        QMetaObject::invokeMethod(this, [this] {
            if (!m_ended && m_body == Body::Checking)
                checkPlaylist();
        }, Qt::QueuedConnection);
    }

    void sendPlaylistHead()
    {
        if (m_length > kMaxGrowth * m_held.size() + kGrowthSlack) {
            tellRefused(m_token, m_baseUrl, QStringLiteral("a playlist that grows too much when rewritten"));
            answer(502, "Bad Gateway");
            return;
        }
        m_client->write("HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: "
                        + QByteArray::number(m_length) + "\r\nConnection: close\r\n\r\n");
        m_headSent = true;
        m_client->write(kPlaylistHeader);
        m_writeAt = afterHeader(m_held);
        m_body = Body::Writing;
        writePlaylist();
    }

    void writePlaylist()
    {
        QByteArray piece;
        QByteArray line;
        while (m_client->bytesToWrite() < kWindow) {
            if (!nextLine(m_held, m_writeAt, line)) {
                m_client->write(piece);
                m_held.clear();
                m_body = Body::Passing; // nothing more to pass
                m_client->disconnectFromHost();
                return;
            }
            piece += writtenLine(line, false).value_or(QByteArray());
            if (!piece.isEmpty() && !piece.endsWith('\n'))
                piece += '\n';
            if (piece.size() >= 64 * 1024)
                m_client->write(std::exchange(piece, {}));
        }
        m_client->write(piece);
    }

    // A playlist's line as the relay writes it: empty for a line the reader skips, none when
    // `check` finds an address not allowed (and the reader refused).
    std::optional<QByteArray> writtenLine(const QByteArray &whole, bool check)
    {
        const QByteArray line = whole.left(kReaderLine);
        QByteArray written;
        if (line.isEmpty()) {
            return written;
        } else if (!line.startsWith('#')) {
            const std::optional<QByteArray> local = rewrite(line.trimmed(), check);
            if (!local)
                return std::nullopt;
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
                        const std::optional<QByteArray> local = rewrite(attribute.value.left(kReaderLine), check);
                        if (!local)
                            return std::nullopt;
                        value = quoted(*local);
                    }
                    written += (firstAttribute ? "" : ",") + attribute.key + value;
                    firstAttribute = false;
                }
            }
        }
        // The reader cuts a longer line short, which could leave an address of its own.
        if (written.size() > kReaderLine) {
            if (check)
                refuse(m_baseUrl, QStringLiteral("a playlist line too long to pass on whole"));
            return std::nullopt;
        }
        return written;
    }

    // An address of a playlist as a relay address relative to the playlist's own (so that its
    // length follows the reference's); none (and the playlist refused) when `check` finds it
    // not allowed. Names are judged as written here, and looked up when the reader asks.
    std::optional<QByteArray> rewrite(const QByteArray &reference, bool check)
    {
        if (check && !isSameOrigin(reference)) {
            const QUrl target = m_baseUrl.resolved(QUrl::fromEncoded(reference));
            if (!MediaRelay::isAllowed(target) || (isOnThisMachine(target) && !m_firstHere)) {
                refuse(target.isValid() ? target : QUrl::fromEncoded(reference),
                       QStringLiteral("a playlist names an address that is not allowed"));
                return std::nullopt;
            }
        }
        return "../" + relayPath(m_base, reference, m_baseName);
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
        m_attempt->stop();
        if (QNetworkReply *reply = m_reply) {
            m_reply = nullptr;
            endReply(reply, this);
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
        m_trimming.reset();
        m_whole->stop();
        dropSource();
        m_client->disconnectFromHost();
    }

    // Ends the reader's connection with a reset, not an orderly close: the reader must not take
    // what it has for the whole answer.
    void breakOff()
    {
        dropSource();
        m_whole->stop();
        const qintptr fd = m_client->socketDescriptor();
        if (fd >= 0) {
            const linger reset{1, 0};
            ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
        }
        m_client->abort();
        end();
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
    MediaRelay::Timings m_timings;
    QTimer *m_timer; // the request head's, then the source's time-out
    QTimer *m_whole; // a playlist's whole time
    QTimer *m_attempt; // an address's time to connect, then to begin its answer
    QPointer<QNetworkReply> m_reply;
    QByteArray m_head;
    QByteArray m_token;
    QByteArray m_range;
    QUrl m_first;
    QUrl m_upstream;                // what is fetched, as it was checked
    QList<QHostAddress> m_addresses; // the addresses its name was checked by
    qsizetype m_nextAddress = 0;
    QHostAddress m_address; // the one being tried
    QElapsedTimer m_tried;  // since it was
    bool m_requestSent = false;      // to it
    bool m_attemptSpendsAll = false; // its time ends with what the session may spend on such addresses
    bool m_ofFirst = false; // what is fetched is the session's first address itself (no redirect yet)
    bool m_firstHere = false; // the first address is on this machine
    bool m_judged = false;    // ... as the session judged it (or as written, for now)
    int m_redirects = 0;
    double m_startSeconds = 0; // the session's: where a complete playlist starts
    QByteArray m_held; // a body being judged, or a playlist
    std::optional<PlaylistStart::Trimming> m_trimming;
    qsizetype m_writeAt = 0; // the next line to check, then to write
    qint64 m_length = 0;     // of the rewritten playlist
    quint32 m_base = 0; // the playlist's own address, as its relay addresses name it
    QUrl m_baseUrl;
    QByteArray m_baseName;
    BodyScan m_scan;
    Body m_body = Body::Waiting;
    bool m_started = false;
    bool m_headOnly = false;
    bool m_headSent = false;
    bool m_scanning = false;
    bool m_sourceDone = false;
    bool m_ended = false;
    qint64 m_passed = 0; // of a body passed on as it arrives
    bool m_coded = false; // the body comes compressed, and the reader would decode it
    std::unique_ptr<Inflater> m_inflater; // ... which the relay does
};

// The server side, on the relay's thread.
class Relay : public QObject
{
public:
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
                auto *exchange = new Exchange(client, m_network);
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
    s.relay = new Relay;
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

void MediaRelay::setNameLookup(NameLookup lookup)
{
    std::lock_guard<std::mutex> guard(stateLock());
    relayState().nameLookup = std::move(lookup);
}

bool MediaRelay::isAllowed(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
           && OrvalisConfig::isAllowedHttpUrl(url);
}

qint64 MediaRelay::skippedMs(quint64 session)
{
    std::lock_guard<std::mutex> guard(stateLock());
    for (const Session &s : std::as_const(relayState().sessions)) {
        if (s.id == session)
            return s.skippedMs;
    }
    return 0;
}

qint64 MediaRelay::waitedMs(quint64 session)
{
    std::lock_guard<std::mutex> guard(stateLock());
    for (const Session &s : std::as_const(relayState().sessions)) {
        if (s.id == session)
            return s.skippedMs + s.answerWaitMs;
    }
    return 0;
}

MediaRelay::Route MediaRelay::open(const QUrl &source, QObject *receiver, Refusal onRefused, double startSeconds)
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
    session.startSeconds = startSeconds;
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
    // connections, however many hosts it served (see kJoinMs).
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
