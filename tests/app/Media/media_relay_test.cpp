// The media relay reads every body as the media reader does (FFmpeg, which Qt's player uses),
// so that no source leads the reader past the relay's rule. The sources are served on
// loopback; a second server, on an address of this machine that is not loopback, stands for
// another host: any connection that reaches it fails the test. The reader is the real one:
// libavformat opening the relayed address as Qt's player does, or the player itself.
#include "HttpFixture.h"
#include "MovingFirstName.h"
#include "RemoteTlsSource.h"
#include "SilentHosts.h"
#include "TestClip.h"
#include "TestEnv.h"
#include "Media/BackgroundMediaPlayer.h"
#include "Media/MediaRelay.h"
#include "Media/PlaylistStart.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <zlib.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Another host: counts every connection and datagram that reaches it, and answers none.
class RemoteHost
{
public:
    bool listen(const QHostAddress &address)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_reached;
                socket->abort();
                socket->deleteLater();
            }
        });
        QObject::connect(&m_udp, &QUdpSocket::readyRead, &m_udp, [this] {
            while (m_udp.hasPendingDatagrams()) {
                m_udp.receiveDatagram();
                ++m_reached;
            }
        });
        return m_server.listen(address) && m_udp.bind(address, 0);
    }
    QByteArray url(const QByteArray &path) const
    {
        return "http://" + m_server.serverAddress().toString().toLatin1() + ':' + QByteArray::number(m_server.serverPort())
               + path;
    }
    QByteArray host() const { return m_server.serverAddress().toString().toLatin1(); }
    quint16 udpPort() const { return m_udp.localPort(); }
    int reached() const { return m_reached; }

private:
    QTcpServer m_server;
    QUdpSocket m_udp;
    int m_reached = 0;
};

// A playlist without end, sent as fast as it is taken.
class EndlessSource
{
public:
    bool listen()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n\r\n"
                                  "#EXTM3U\n#EXT-X-TARGETDURATION:2\n");
                    more(socket);
                });
                QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [this, socket](qint64 n) {
                    m_sent += n;
                    more(socket);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    m_closed = true;
                    socket->deleteLater();
                });
            }
        });
        return m_server.listen(QHostAddress::LocalHost);
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/live/endless.m3u8").arg(m_server.serverPort())); }
    bool closedByRelay() const { return m_closed; }
    qint64 sent() const { return m_sent; }

private:
    void more(QTcpSocket *socket)
    {
        static const QByteArray entries = QByteArray("#EXTINF:2.0,\nseg.ts\n").repeated(4096);
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024)
            socket->write(entries);
    }

    QTcpServer m_server;
    qint64 m_sent = 0;
    bool m_closed = false;
};

// The relay's answer to one request, read from the socket as it comes.
struct Answer {
    int status = 0; // 0: closed without a head
    QByteArray body;
    qint64 declared = -1; // Content-Length
    bool closed = false;  // the relay ended the exchange
    bool reset = false;   // ... with a reset rather than an orderly close
    bool complete() const { return declared < 0 || body.size() == declared; }
    // The answer broke off: the reader can tell it has not had all of it.
    bool cut() const { return status != 0 && (reset || !complete()); }
};

// A request to the relay read on a thread of its own with a plain socket, which tells a reset
// from an orderly close, while this thread serves the sources.
struct PendingFetch {
    std::thread reader;
    std::atomic<bool> done = false;
    QByteArray received;
    bool closed = false;
    bool reset = false;
};

std::unique_ptr<PendingFetch> startFetch(const QUrl &local, bool finishHead = true)
{
    auto pending = std::make_unique<PendingFetch>();
    const QByteArray request = "GET " + local.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                               + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-\r\n" + (finishHead ? "\r\n" : "");
    const quint16 port = quint16(local.port());
    pending->reader = std::thread([p = pending.get(), request, port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Generous: only matters when the relay never ends the exchange, which is itself the fault.
        const timeval limit{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0
            && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
            char buffer[64 * 1024];
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n > 0) {
                    p->received.append(buffer, n);
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                p->closed = n == 0 || errno == ECONNRESET;
                p->reset = n < 0 && errno == ECONNRESET;
                break;
            }
        }
        ::close(fd);
        p->done = true;
    });
    return pending;
}

// Waits for the answer (serving meanwhile) and reads it.
Answer finishFetch(PendingFetch &pending)
{
    TestEnv::waitFor([&] { return pending.done.load(); }, 60000);
    pending.reader.join();
    Answer answer;
    answer.closed = pending.closed;
    answer.reset = pending.reset;
    const QByteArray &received = pending.received;
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    const QList<QByteArray> lines = received.left(end).split('\n');
    answer.status = lines.value(0).split(' ').value(1).toInt();
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("content-length:"))
            answer.declared = line.mid(15).trimmed().toLongLong();
    }
    answer.body = received.mid(end + 4);
    return answer;
}

Answer fetchRaw(const QUrl &local, bool finishHead = true)
{
    const std::unique_ptr<PendingFetch> pending = startFetch(local, finishHead);
    return finishFetch(*pending);
}

int stopAtDeadline(void *opaque)
{
    return static_cast<QDeadlineTimer *>(opaque)->hasExpired() ? 1 : 0;
}

// The reader as Qt's player opens a network source: libavformat with no options, reading
// packets until the source ends or fails. Runs on a thread of its own while this one serves.
int readPackets(const QUrl &local)
{
    std::atomic<bool> done = false;
    int packets = -1;
    const QByteArray address = local.toEncoded();
    std::thread reader([&] {
        QDeadlineTimer deadline(30000);
        AVFormatContext *context = avformat_alloc_context();
        context->interrupt_callback.callback = stopAtDeadline;
        context->interrupt_callback.opaque = &deadline;
        if (avformat_open_input(&context, address.constData(), nullptr, nullptr) == 0) {
            packets = 0;
            if (avformat_find_stream_info(context, nullptr) >= 0) {
                AVPacket *packet = av_packet_alloc();
                while (packets < 500 && av_read_frame(context, packet) >= 0) {
                    ++packets;
                    av_packet_unref(packet);
                }
                av_packet_free(&packet);
            }
            avformat_close_input(&context);
        }
        done = true;
    });
    TestEnv::waitFor([&] { return done.load(); }, 60000);
    reader.join();
    return packets;
}

QByteArray tsClip(int seconds = 2)
{
    const QString path = TestEnv::dataDir() + QStringLiteral("/clip-%1.ts").arg(seconds);
    QString error;
    if (!QFile::exists(path) && !makeTestClip(seconds, {QStringLiteral("-f"), QStringLiteral("mpegts"), path}, &error))
        ADD_FAILURE() << qPrintable(error);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

HttpFixture::Response redirectTo(const QByteArray &location)
{
    HttpFixture::Response response(302);
    response.headers << qMakePair(QByteArray("Location"), location);
    return response;
}

HttpFixture::Response playlist(const QByteArray &text, const QByteArray &type = "application/vnd.apple.mpegurl")
{
    return HttpFixture::Response(200, text, type);
}

// An ID3 tag of `size` bytes of padding, which the reader skips before it judges a body.
QByteArray id3Tag(int size)
{
    QByteArray tag("ID3\x04\x00\x00", 6);
    tag += char((size >> 21) & 0x7f);
    tag += char((size >> 14) & 0x7f);
    tag += char((size >> 7) & 0x7f);
    tag += char(size & 0x7f);
    return tag + QByteArray(size, '\0');
}

// A name of this machine that only a look-up tells: it resolves to 127.0.0.1 and other
// loopback addresses alone (an /etc/hosts entry such as the machine's own name).
QByteArray nameOfThisMachine()
{
    for (const QString &name : {QHostInfo::localHostName(), QStringLiteral("localhost.localdomain")}) {
        if (name.isEmpty() || name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
            || !QHostAddress(name).isNull())
            continue;
        const QList<QHostAddress> addresses = QHostInfo::fromName(name).addresses();
        if (addresses.contains(QHostAddress(QHostAddress::LocalHost))
            && std::all_of(addresses.cbegin(), addresses.cend(), [](const QHostAddress &a) { return a.isLoopback(); }))
            return name.toLatin1();
    }
    return {};
}

enum class Reader {
    Avformat,    // libavformat on the relayed address
    Player,      // the background player given the source itself: it must be refused
    PlayerPlays, // the same: it must play
    PartialHead, // a reader that never finishes its request head
    None,        // the answer alone
};

TEST(MediaRelay, NoSourceLeadsTheReaderPastTheRule)
{
    const QHostAddress elsewhere = addressStandingForAnotherHost();
    if (elsewhere.isNull()) {
        if (TestEnv::requireAllCapabilities())
            FAIL() << "this machine has no address but loopback: no second host to stand for another one";
        GTEST_SKIP() << "skipped: this machine has no address but loopback to stand for another host";
    }
    RemoteHost remote;
    ASSERT_TRUE(remote.listen(elsewhere));
    RemoteTlsSource remoteSource;
    QString tlsError;
    ASSERT_TRUE(remoteSource.listen(elsewhere, QStringLiteral("IP:") + elsewhere.toString(), &tlsError))
        << qPrintable(tlsError);
    // A service of this machine that a name leads to: https with a certificate for that name.
    const QByteArray hereName = nameOfThisMachine();
    if (hereName.isEmpty() && TestEnv::requireAllCapabilities())
        FAIL() << "no name of this machine but localhost resolves to 127.0.0.1";
    RemoteTlsSource hereSource;
    // The same name and port elsewhere: where the name led when the relay checked it, before its
    // answer changed to this machine.
    RemoteTlsSource movedSource;
    if (!hereName.isEmpty()) {
        ASSERT_TRUE(hereSource.listen(QHostAddress::LocalHost, QStringLiteral("DNS:") + QString::fromLatin1(hereName), &tlsError))
            << qPrintable(tlsError);
        ASSERT_TRUE(movedSource.listen(elsewhere, QStringLiteral("DNS:") + QString::fromLatin1(hereName), &tlsError,
                                       hereSource.port()))
            << qPrintable(tlsError);
        movedSource.answerOnlyFor(hereName + ':' + QByteArray::number(hereSource.port()));
    }
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    EndlessSource endless;
    ASSERT_TRUE(endless.listen());
    const QByteArray segment = tsClip();
    ASSERT_FALSE(segment.isEmpty());

    const MediaRelay::Timings original = MediaRelay::timings();
    MediaRelay::setTimings({1000, 2000, 2000, 3000});
    const auto restore = qScopeGuard([&] { MediaRelay::setTimings(original); });

    const QByteArray away = remote.url("/live/seg0.ts");
    const QByteArray local = "http://127.0.0.1:" + QByteArray::number(http.port());
    const QByteArray head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    const QByteArray tail = "#EXTINF:2.0,\nclip.ts\n#EXT-X-ENDLIST\n";
    http.serve(QStringLiteral("/live/clip.ts"), HttpFixture::Response(200, segment, "video/mp2t"));
    http.serve(QStringLiteral("/live/key.bin"), HttpFixture::Response(200, QByteArray(16, 'k'), "application/octet-stream"));

    // Existing rule: redirects and playlist entries elsewhere.
    http.serve(QStringLiteral("/r/first.mp4"), redirectTo(remote.url("/r/first.mp4")));
    http.serve(QStringLiteral("/live/remote.m3u8"), playlist(head + "#EXTINF:2.0,\n" + away + "\n#EXT-X-ENDLIST\n"));
    const QByteArray otherScheme = "ftp://" + remote.host() + "/live/seg0.ts";
    http.serve(QStringLiteral("/live/scheme.m3u8"), playlist(head + "#EXTINF:2.0,\n" + otherScheme + "\n"));
    http.serve(QStringLiteral("/live/file.m3u8"), playlist(head + "#EXTINF:2.0,\nfile:///etc/hostname\n"));
    http.serve(QStringLiteral("/live/key.m3u8"),
               playlist(head + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + remote.url("/key") + "\"\n" + tail));
    http.serve(QStringLiteral("/live/redirected.m3u8"), playlist(head + "#EXTINF:2.0,\nhop/seg0.ts\n#EXT-X-ENDLIST\n"));
    http.serve(QStringLiteral("/live/hop/seg0.ts"), redirectTo(away));
    // Line ends: CR alone, and NUL.
    QByteArray crOnly = head + "#EXTINF:2.0,\n" + away + "\n#EXT-X-ENDLIST\n";
    crOnly.replace('\n', '\r');
    http.serve(QStringLiteral("/live/cr.m3u8"), playlist(crOnly));
    http.serve(QStringLiteral("/live/nul.m3u8"),
               playlist(head + QByteArray("#EXTINF:2.0,\0", 13) + away + "\n#EXT-X-ENDLIST\n"));
    QByteArray crGood = head + tail;
    crGood.replace('\n', '\r');
    http.serve(QStringLiteral("/live/cr-good.m3u8"), playlist(crGood));
    // Attributes: unquoted, and the later of two.
    http.serve(QStringLiteral("/live/key-bare.m3u8"),
               playlist(head + "#EXT-X-KEY:METHOD=AES-128,URI=" + remote.url("/key") + "\n" + tail));
    http.serve(QStringLiteral("/live/key-twice.m3u8"),
               playlist(head + "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",URI=" + remote.url("/key") + "\n" + tail));
    // The relay's own rewriting must not end a quoted value where the reader goes on.
    http.serve(QStringLiteral("/live/key-escaped.m3u8"),
               playlist(head + "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\\\",URI=" + remote.url("/key") + "\"\n" + tail));
    // A line the reader would cut short (at 4095 bytes) once its address is the relay's: 4087
    // bytes as the source wrote it, 4103 rewritten.
    http.serve(QStringLiteral("/live/key-long.m3u8"),
               playlist(head + "#EXT-X-KEY:METHOD=AES-128,KEYFORMAT=\"" + QByteArray(4035, 'f') + "\",URI=\"key.bin\"\n" + tail));
    http.serve(QStringLiteral("/live/map-bare.m3u8"),
               playlist(head + "#EXT-X-MAP:URI=" + remote.url("/init.mp4") + "\n" + tail));
    http.serve(QStringLiteral("/live/media-bare.m3u8"),
               playlist("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=" + remote.url("/audio.m3u8")
                        + "\n#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"a\"\ncr-good.m3u8\n"));
    http.serve(QStringLiteral("/live/iframes-bare.m3u8"),
               playlist("#EXTM3U\n#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=1000,URI=" + remote.url("/iframes.m3u8")
                        + "\n#EXT-X-STREAM-INF:BANDWIDTH=100000\ncr-good.m3u8\n"));
    http.serve(QStringLiteral("/live/session-key.m3u8"),
               playlist("#EXTM3U\n#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"key.bin\",URI=" + remote.url("/key")
                        + "\n#EXT-X-STREAM-INF:BANDWIDTH=100000\ncr-good.m3u8\n"));
    // What a body is: by its content, whatever its type or name.
    http.serve(QStringLiteral("/live/disguised.ts"),
               playlist(head + "#EXTINF:2.0,\n" + away + "\n#EXT-X-ENDLIST\n", "video/mp2t"));
    http.serve(QStringLiteral("/live/marked.ts"),
               playlist("\xEF\xBB\xBF \r\n" + head + "#EXTINF:2.0,\n" + away + "\n#EXT-X-ENDLIST\n", "video/mp2t"));
    http.serve(QStringLiteral("/live/tagged.mp3"),
               playlist(id3Tag(32) + head + "#EXTINF:2.0,\n" + away + "\n#EXT-X-ENDLIST\n", "audio/mpeg"));
    const QByteArray mpd = "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                           "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" type=\"static\" "
                           "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\"><Period><AdaptationSet "
                           "mimeType=\"video/mp2t\"><Representation id=\"1\" bandwidth=\"100000\"><BaseURL>"
                           + away + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    http.serve(QStringLiteral("/live/manifest.mpd"), playlist(mpd, "application/dash+xml"));
    http.serve(QStringLiteral("/live/manifest.mp4"), playlist(mpd, "video/mp4"));
    http.serve(QStringLiteral("/live/list.ts"), playlist("ffconcat version 1.0\nfile clip.ts\n", "video/mp2t"));
    const QByteArray sdp = "v=0\no=- 0 0 IN IP4 " + remote.host() + "\ns=x\nc=IN IP4 " + remote.host() + "\nt=0 0\nm=video "
                           + QByteArray::number(remote.udpPort()) + " RTP/AVP 96\na=rtpmap:96 H264/90000\n";
    http.serve(QStringLiteral("/live/session.ts"), playlist(sdp, "video/mp2t"));
    // Time-outs.
    HttpFixture::Response silent(200, segment, "video/mp2t");
    silent.noResponse = true;
    http.serve(QStringLiteral("/live/silent.ts"), silent);
    HttpFixture::Response stalling(200, segment, "video/mp2t");
    stalling.stallAfterBytes = 4096;
    http.serve(QStringLiteral("/live/stalling.ts"), stalling);
    // A source elsewhere must not lead into this machine.
    const QByteArray playlistHead = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n";
    remoteSource.serve("/live/inward.m3u8", playlistHead,
                       head + "#EXTINF:2.0,\n" + local + "/secret/seg0.ts\n#EXT-X-ENDLIST\n");
    remoteSource.serve("/live/inward-tls.m3u8", playlistHead,
                       head + "#EXTINF:2.0,\nhttps" + local.mid(4) + "/secret/seg0.ts\n#EXT-X-ENDLIST\n");
    remoteSource.serve("/r/inward.ts", "HTTP/1.1 302 Found\r\nLocation: " + local + "/secret/clip.ts\r\n");
    // ... nor by a name that resolves to it.
    const QByteArray hereSecret = hereSource.url("/secret/seg0.ts", hereName);
    hereSource.serve("/secret/seg0.ts", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n", segment);
    hereSource.serve("/secret/clip.ts", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n", segment);
    remoteSource.serve("/live/inward-name.m3u8", playlistHead, head + "#EXTINF:2.0,\n" + hereSecret + "\n#EXT-X-ENDLIST\n");
    remoteSource.serve("/r/inward-name.ts",
                       "HTTP/1.1 302 Found\r\nLocation: " + hereSource.url("/secret/clip.ts", hereName) + "\r\n");
    // A name whose answer changes to this machine after the relay checked it.
    movedSource.serve("/secret/moved-name.ts", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n", segment);
    hereSource.serve("/secret/moved-name.ts", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n", segment);
    remoteSource.serve("/r/moved-name.ts",
                       "HTTP/1.1 302 Found\r\nLocation: " + hereSource.url("/secret/moved-name.ts", hereName) + "\r\n");
    // A status the reader reads as media, whatever it is: a first address, a variant, and a
    // variant elsewhere that names this machine.
    const QByteArray awayList = head + "#EXTINF:2.0,\n" + away + "\n#EXT-X-ENDLIST\n";
    // A redirect the reader does not follow is an answer it reads as well.
    for (const int code : {300, 302, 305, 399}) {
        http.serve(QStringLiteral("/live/s%1-master.m3u8").arg(code),
                   playlist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\ns" + QByteArray::number(code) + ".m3u8\n"));
        http.serve(QStringLiteral("/live/s%1.m3u8").arg(code),
                   HttpFixture::Response(code, awayList, "application/vnd.apple.mpegurl"));
    }
    remoteSource.serve("/live/s300-master.m3u8", playlistHead, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\ns300-inward.m3u8\n");
    remoteSource.serve("/live/s300-inward.m3u8",
                       "HTTP/1.1 300 Multiple Choices\r\nContent-Type: application/vnd.apple.mpegurl\r\n",
                       head + "#EXTINF:2.0,\n" + local + "/secret/s3-300.ts\n#EXT-X-ENDLIST\n");
    http.serve(QStringLiteral("/secret/s3-300.ts"), HttpFixture::Response(200, segment, "video/mp2t"));
    http.serve(QStringLiteral("/live/manifest-300.mpd"), HttpFixture::Response(300, mpd, "application/dash+xml"));
    http.serve(QStringLiteral("/live/odd.m3u8"), HttpFixture::Response(600, awayList, "application/vnd.apple.mpegurl"));
    http.serve(QStringLiteral("/live/odd-master.m3u8"), playlist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\nodd.m3u8\n"));
    remoteSource.serve("/live/odd-master.m3u8", playlistHead, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\nodd-inward.m3u8\n");
    remoteSource.serve("/live/odd-inward.m3u8", "HTTP/1.1 600 Odd\r\nContent-Type: application/vnd.apple.mpegurl\r\n",
                       head + "#EXTINF:2.0,\n" + local + "/secret/seg0.ts\n#EXT-X-ENDLIST\n");
    // Redirect chains, followed hop by hop; a loop.
    for (int hop = 1; hop <= 5; ++hop) {
        const QByteArray next = hop < 5 ? "/r/five" + QByteArray::number(hop + 1) + ".ts" : QByteArray("/live/clip.ts");
        http.serve(QStringLiteral("/r/five%1.ts").arg(hop), redirectTo(local + next));
    }
    http.serve(QStringLiteral("/r/two.ts"), redirectTo("/r/five5.ts"));
    http.serve(QStringLiteral("/r/loop-a.ts"), redirectTo("/r/loop-b.ts"));
    http.serve(QStringLiteral("/r/loop-b.ts"), redirectTo("/r/loop-a.ts"));
    http.serve(QStringLiteral("/r/list1.m3u8"), redirectTo("/r/list2.m3u8"));
    http.serve(QStringLiteral("/r/list2.m3u8"), redirectTo("/live/remote.m3u8"));
    // What the relay writes for a playlist of short lines under a long address.
    const QByteArray shortLines = "#EXTM3U\n" + QByteArray("a\n").repeated(10000);
    const QString longPath = QStringLiteral("/live/") + QString(2800, QLatin1Char('p')) + QStringLiteral("/short.m3u8");
    http.serve(longPath, playlist(shortLines));
    // Trickles: a playlist (held until whole) and media (passed on as it flows), each for longer
    // than a playlist may take.
    HttpFixture::Response tricklingList = playlist(head + tail);
    tricklingList.chunkBytes = std::max<int>(1, int(tricklingList.body.size() / 12));
    tricklingList.chunkIntervalMs = 500;
    http.serve(QStringLiteral("/live/trickle.m3u8"), tricklingList);
    HttpFixture::Response tricklingMedia(200, segment, "video/mp2t");
    tricklingMedia.chunkBytes = int(segment.size() / 10 + 1);
    tricklingMedia.chunkIntervalMs = 500;
    http.serve(QStringLiteral("/live/trickle.ts"), tricklingMedia);
    // A chunked body broken off.
    HttpFixture::Response broken(200, segment, "video/mp2t");
    broken.chunked = true;
    broken.abortAfterBytes = 16 * 1024;
    http.serve(QStringLiteral("/live/broken.ts"), broken);

    struct Case {
        const char *name;
        QUrl source;
        int status;      // the relay's answer to the source: 0 when it closes without one
        QString refused; // in the address the relay says it refused; empty when it says none
        Reader reader = Reader::Avformat;
        bool plays = false; // the reader reads packets
        bool cut = false;   // the relay's answer breaks off before its end
        qsizetype read = 0; // when set: the answer is at most a small multiple of this
        bool moved = false; // the name of this machine is found elsewhere when the relay checks it
    };
    const auto at = [&](const char *path) { return http.url(QString::fromLatin1(path)); };
    const QString awayText = QString::fromLatin1(away);
    const QList<Case> cases{
        {"the source redirects to another host", at("/r/first.mp4"), 403, QString::fromLatin1(remote.url("/r/first.mp4"))},
        {"a segment on another host", at("/live/remote.m3u8"), 403, awayText},
        {"a segment on another scheme", at("/live/scheme.m3u8"), 403, QString::fromLatin1(otherScheme)},
        {"a segment in a local file", at("/live/file.m3u8"), 403, QStringLiteral("file:///etc/hostname")},
        {"a key on another host", at("/live/key.m3u8"), 403, QString::fromLatin1(remote.url("/key"))},
        {"a segment that redirects to another host", at("/live/redirected.m3u8"), 200, awayText},
        {"lines that end in CR alone", at("/live/cr.m3u8"), 403, awayText},
        {"lines that end in CR alone, through the player", at("/live/cr.m3u8"), 403, awayText, Reader::Player},
        {"a line that ends in NUL", at("/live/nul.m3u8"), 403, awayText},
        {"lines that end in CR alone, all on this host, play", at("/live/cr-good.m3u8"), 200, {}, Reader::Avformat, true},
        {"a key's unquoted address", at("/live/key-bare.m3u8"), 403, QString::fromLatin1(remote.url("/key"))},
        {"a key's second address, unquoted", at("/live/key-twice.m3u8"), 403, QString::fromLatin1(remote.url("/key"))},
        {"a key's address with an escaped quote", at("/live/key-escaped.m3u8"), 200, {}},
        {"a key's line too long to pass on whole", at("/live/key-long.m3u8"), 403, QStringLiteral("/live/key-long.m3u8")},
        {"an initialisation section's unquoted address", at("/live/map-bare.m3u8"), 403,
         QString::fromLatin1(remote.url("/init.mp4"))},
        {"a rendition's unquoted address", at("/live/media-bare.m3u8"), 403, QString::fromLatin1(remote.url("/audio.m3u8"))},
        {"an I-frame playlist's unquoted address", at("/live/iframes-bare.m3u8"), 403,
         QString::fromLatin1(remote.url("/iframes.m3u8"))},
        {"a session key's second address", at("/live/session-key.m3u8"), 403, QString::fromLatin1(remote.url("/key"))},
        {"a playlist served as a transport stream", at("/live/disguised.ts"), 403, awayText},
        {"a playlist served as a transport stream, through the player", at("/live/disguised.ts"), 403, awayText,
         Reader::Player},
        {"a playlist after a byte-order mark and white space", at("/live/marked.ts"), 403, awayText},
        {"a playlist behind an ID3 tag", at("/live/tagged.mp3"), 403, QStringLiteral("/live/tagged.mp3")},
        {"a DASH manifest", at("/live/manifest.mpd"), 403, QStringLiteral("/live/manifest.mpd")},
        {"a DASH manifest served as MP4", at("/live/manifest.mp4"), 403, QStringLiteral("/live/manifest.mp4")},
        {"a concatenation script", at("/live/list.ts"), 403, QStringLiteral("/live/list.ts")},
        {"a session description", at("/live/session.ts"), 403, QStringLiteral("/live/session.ts")},
        {"an endless playlist is cut off at its cap", endless.url(), 502, QStringLiteral("/live/endless.m3u8")},
        {"a source that never answers", at("/live/silent.ts"), 504, {}},
        {"a source that stops sending", at("/live/stalling.ts"), 200, {}, Reader::Avformat, false, true},
        {"a request head that never ends", at("/live/clip.ts"), 0, {}, Reader::PartialHead},
        {"a source elsewhere names this machine over http", QUrl::fromEncoded(remoteSource.url("/live/inward.m3u8")), 403,
         QString::fromLatin1(local + "/secret/seg0.ts")},
        {"a source elsewhere names this machine over https", QUrl::fromEncoded(remoteSource.url("/live/inward-tls.m3u8")),
         403, QStringLiteral("/secret/seg0.ts")},
        {"a source elsewhere redirects into this machine", QUrl::fromEncoded(remoteSource.url("/r/inward.ts")), 403,
         QString::fromLatin1(local + "/secret/clip.ts")},
        {"a source elsewhere names this machine by a name", QUrl::fromEncoded(remoteSource.url("/live/inward-name.m3u8")),
         200, QStringLiteral("/secret/seg0.ts")},
        {"a source elsewhere redirects into this machine by a name", QUrl::fromEncoded(remoteSource.url("/r/inward-name.ts")),
         403, QStringLiteral("/secret/clip.ts")},
        {"a status read as media", at("/live/odd.m3u8"), 502, QStringLiteral("/live/odd.m3u8")},
        {"a variant's status read as media", at("/live/odd-master.m3u8"), 200, QStringLiteral("/live/odd.m3u8")},
        // (The player's session hears the refusal: the reader is refused.)
        {"a variant's status read as media, through the player", at("/live/odd-master.m3u8"), 200, {}, Reader::Player},
        {"a variant elsewhere, its status read as media, names this machine",
         QUrl::fromEncoded(remoteSource.url("/live/odd-master.m3u8")), 200, QStringLiteral("/live/odd-inward.m3u8")},
        {"a variant's 300 names another host", at("/live/s300-master.m3u8"), 200, QStringLiteral("/live/s300.m3u8")},
        {"a variant's 302 without a location names another host", at("/live/s302-master.m3u8"), 200,
         QStringLiteral("/live/s302.m3u8")},
        {"a variant's 305 names another host", at("/live/s305-master.m3u8"), 200, QStringLiteral("/live/s305.m3u8")},
        {"a variant's 399 names another host", at("/live/s399-master.m3u8"), 200, QStringLiteral("/live/s399.m3u8")},
        {"a variant elsewhere, its 300 names this machine", QUrl::fromEncoded(remoteSource.url("/live/s300-master.m3u8")),
         200, QStringLiteral("/live/s300-inward.m3u8")},
        {"a variant elsewhere, its 300 names this machine, through the player",
         QUrl::fromEncoded(remoteSource.url("/live/s300-master.m3u8")), 200, {}, Reader::Player},
        {"a DASH manifest with status 300", at("/live/manifest-300.mpd"), 502, QStringLiteral("/live/manifest-300.mpd")},
        {"a name that leads here once checked elsewhere", QUrl::fromEncoded(hereSource.url("/secret/moved-name.ts", hereName)),
         200, {}, Reader::Avformat, true, false, 0, true},
        // (The player's own look at the source follows the redirect too, before the relay does.)
        {"a redirect to a name that leads here once checked elsewhere, through the player",
         QUrl::fromEncoded(remoteSource.url("/r/moved-name.ts")), 200, {}, Reader::PlayerPlays, true, false, 0, true},
        {"media behind two redirects plays", at("/r/two.ts"), 200, {}, Reader::Avformat, true},
        {"media behind two redirects plays in the player", at("/r/two.ts"), 200, {}, Reader::PlayerPlays, true},
        {"media behind five redirects plays", at("/r/five1.ts"), 200, {}, Reader::Avformat, true},
        {"a redirect loop", at("/r/loop-a.ts"), 502, QStringLiteral("/r/loop-")},
        {"a playlist behind two redirects names another host", at("/r/list1.m3u8"), 403, awayText},
        {"a playlist of short lines under a long address", http.url(longPath), 200, {}, Reader::None, false, false,
         shortLines.size()},
        {"a playlist that trickles in", at("/live/trickle.m3u8"), 504, {}},
        {"media that trickles in plays to its end", at("/live/trickle.ts"), 200, {}, Reader::Avformat, true},
        {"a chunked body broken off ends in order", at("/live/broken.ts"), 200, {}, Reader::Avformat},
    };

    // The relay finds this machine's name elsewhere while a case says so; every other look-up
    // is the system's, which finds it here.
    bool moving = false;
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (moving && name == QString::fromLatin1(hereName))
            return QList<QHostAddress>{elsewhere};
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });

    QObject receiver;
    QStringList report;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (hereName.isEmpty() && c.source.path().contains(QLatin1String("-name")))
            continue; // no name of this machine to try
        hereSource.clearRequested();
        const int reachedBefore = remote.reached();
        const qsizetype requestsBefore = http.requests().size();
        moving = c.moved;
        QStringList refused;
        const MediaRelay::Route route = MediaRelay::open(
            c.source, &receiver, [&](const QUrl &address, const QString &) { refused << address.toString(); });
        ASSERT_NE(route.session, 0u) << qPrintable(route.error);
        const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });

        const Answer answer = fetchRaw(route.local, c.reader != Reader::PartialHead);
        // A source that breaks off before the relay has passed its head on (likely on a busy
        // machine, where the whole short body and its end arrive in one turn) leaves the reader a
        // reset and no head: as plainly not a whole answer as a reset after the head.
        const bool resetBeforeHead = c.cut && answer.status == 0 && answer.reset;
        if (!resetBeforeHead) {
            EXPECT_EQ(answer.status, c.status);
        }
        EXPECT_TRUE(answer.closed) << "the relay never ended the exchange";
        EXPECT_EQ(answer.cut() || resetBeforeHead, c.cut) << "a source that stopped is not passed on as whole";
        if (c.read > 0) {
            EXPECT_LE(answer.body.size(), 8 * c.read) << "what the relay wrote for what it read";
        }
        if (answer.status == 200 && answer.body.startsWith("#EXTM3U")) {
            EXPECT_FALSE(answer.body.contains(remote.host())) << answer.body.constData();
        }

        if (c.reader == Reader::Avformat) {
            const int packets = readPackets(route.local);
            if (c.plays) {
                EXPECT_GT(packets, 0);
            }
        } else if (c.reader == Reader::PlayerPlays) {
            BackgroundMediaPlayer player;
            bool failed = false;
            QObject::connect(&player, &BackgroundMediaPlayer::errorOccurred, &player, [&] { failed = true; });
            player.setSource(c.source);
            player.play();
            EXPECT_TRUE(TestEnv::waitFor([&] { return player.framesShown() > 5 || failed; }, 30000));
            EXPECT_FALSE(failed);
        } else if (c.reader == Reader::Player) {
            BackgroundMediaPlayer player;
            bool failed = false;
            QMediaPlayer::Error error = QMediaPlayer::NoError;
            QObject::connect(&player, &BackgroundMediaPlayer::errorOccurred, &player, [&](QMediaPlayer::Error e) {
                if (!failed)
                    error = e;
                failed = true;
            });
            player.setSource(c.source);
            player.play();
            TestEnv::waitFor([&] { return failed; }, 30000);
            EXPECT_TRUE(failed) << "the player went on";
            EXPECT_EQ(error, QMediaPlayer::AccessDeniedError);
        }
        TestEnv::waitFor([] { return false; }, 100); // refusals told, late connections counted
        if (c.refused.isEmpty()) {
            EXPECT_TRUE(refused.isEmpty()) << qPrintable(refused.join(QLatin1Char(' ')));
        } else {
            EXPECT_FALSE(refused.filter(c.refused).isEmpty()) << "refused: " << qPrintable(refused.join(QLatin1Char(' ')));
        }
        const int reached = remote.reached() - reachedBefore;
        EXPECT_EQ(reached, 0) << "another host was reached";
        EXPECT_TRUE(hereSource.requested().isEmpty()) << hereSource.requested().join(' ').constData();
        QStringList secrets;
        for (const HttpFixture::Request &request : http.requests().mid(requestsBefore)) {
            if (request.path.startsWith(QLatin1String("/secret/")))
                secrets << request.path;
        }
        EXPECT_TRUE(secrets.isEmpty()) << "asked for on this machine: " << qPrintable(secrets.join(QLatin1Char(' ')));
        report << QStringLiteral("%1 | answer %2, %3 bytes%4 | another host reached %5 | this machine's service asked for %6")
                      .arg(QLatin1String(c.name))
                      .arg(answer.status)
                      .arg(answer.body.size())
                      .arg(answer.reset ? QStringLiteral(", reset") : QString())
                      .arg(reached)
                      .arg(QString::fromLatin1(hereSource.requested().join(' ')) + secrets.join(QLatin1Char(' ')));
    }
    // Nothing reached this machine's services on a source elsewhere's word.
    EXPECT_TRUE(http.requests(QStringLiteral("/secret/seg0.ts")).isEmpty());
    EXPECT_TRUE(http.requests(QStringLiteral("/secret/clip.ts")).isEmpty());
    // The endless playlist was cut off while it arrived: its source saw the relay go, having
    // sent about the cap (what the sockets between them hold aside).
    EXPECT_TRUE(endless.closedByRelay());
    EXPECT_LT(endless.sent(), 64 * 1024 * 1024);
    report << QStringLiteral("endless playlist: %1 bytes sent before the relay closed").arg(endless.sent());
    std::printf("%s\n", qPrintable(report.join(QLatin1Char('\n'))));
}

TEST(MediaRelay, AChunkedBodyPassesWholeWhateverItsChunks)
{
    const QByteArray segment = tsClip(8);
    ASSERT_GT(segment.size(), 1 + 4093 + 17 + 65537);
    RemoteTlsSource source;
    QString error;
    ASSERT_TRUE(source.listen(QHostAddress::LocalHost, QStringLiteral("IP:127.0.0.1"), &error)) << qPrintable(error);
    source.serve("/seg.ts", "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nTransfer-Encoding: chunked\r\n",
                 oddlyChunked(segment));
    const MediaRelay::Route route = MediaRelay::open(QUrl::fromEncoded(source.url("/seg.ts")), nullptr, {});
    ASSERT_NE(route.session, 0u) << qPrintable(route.error);
    const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });

    const Answer answer = fetchRaw(route.local);
    EXPECT_EQ(answer.status, 200);
    EXPECT_FALSE(answer.reset);
    EXPECT_EQ(answer.body.size(), segment.size());
    EXPECT_TRUE(answer.body == segment);
    EXPECT_GT(readPackets(route.local), 0);
}

// A session judges its first address once, by the address its first fetch connected to. A
// first name that answers elsewhere at first and with this machine later leads nothing of the
// session here: not a variant that names this machine, nor a segment that redirects here.
TEST(MediaRelay, TheFirstAddressIsJudgedOnceForTheSession)
{
    const QHostAddress elsewhere = addressStandingForAnotherHost();
    ORVALIS_SKIP_UNLESS(!elsewhere.isNull(), "an address of this machine but loopback, to stand for another host");
    // This machine's service, where no request may arrive.
    HttpFixture here;
    ASSERT_TRUE(here.listen());
    here.serve(QStringLiteral("/secret/seg.ts"), HttpFixture::Response(200, tsClip(), "video/mp2t"));
    MovingFirstName moving;
    QString error;
    ASSERT_TRUE(moving.listen(elsewhere, here.port(), &error)) << qPrintable(error);
    MediaRelay::setNameLookup([&](const QString &name) { return moving.lookUp(name); });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });

    for (const QByteArray variant : {"names", "redirects"}) {
        SCOPED_TRACE(variant.constData());
        moving.restart();
        const MediaRelay::Route route = MediaRelay::open(moving.master(variant), nullptr, {});
        ASSERT_NE(route.session, 0u) << qPrintable(route.error);
        const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });
        readPackets(route.local);
        EXPECT_TRUE(moving.source().requested().contains("/live/" + variant + ".m3u8")) << "the variant was never read";
        EXPECT_TRUE(here.requests().isEmpty()) << qPrintable(here.requests().value(0).path);
    }
}

// A name's addresses are tried in turn: one that does not connect in the connect time, or
// connects and never begins its answer, gives way to the next, and the session's later
// requests go straight to the one that answered, as do those of a later session of the source.
// The time given to the address that did not answer is told as the session's skipped time.
TEST(MediaRelay, AnAddressThatDoesNotAnswerGivesWayToTheNext)
{
    const QHostAddress other(QStringLiteral("127.0.0.2"));
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("localhost"))
            return QList<QHostAddress>{other, QHostAddress(QHostAddress::LocalHost)};
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });
    const MediaRelay::Timings original = MediaRelay::timings();
    MediaRelay::Timings timings = original;
    timings.connectMs = 1000;
    timings.firstByteMs = 1000;
    MediaRelay::setTimings(timings);
    const auto restore = qScopeGuard([&] { MediaRelay::setTimings(original); });

    for (const bool connects : {false, true}) {
        SCOPED_TRACE(connects ? "an address that connects and never answers" : "an address that never connects");
        // A port of its own: what the relay learnt of the other case's addresses does not apply.
        HttpFixture http;
        ASSERT_TRUE(http.listen());
        http.serve(QStringLiteral("/live/index.m3u8"),
                   playlist("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg.ts\n#EXT-X-ENDLIST\n"));
        http.serve(QStringLiteral("/live/seg.ts"), HttpFixture::Response(200, "segment", "video/mp2t"));
        UnconnectableAddress unconnectable;
        SilentServer silent;
        ASSERT_TRUE(connects ? silent.listen(other, http.port()) : unconnectable.hold(other, http.port()));
        const QUrl source(QStringLiteral("http://localhost:%1/live/index.m3u8").arg(http.port()));
        const MediaRelay::Route route = MediaRelay::open(source, nullptr, {});
        ASSERT_NE(route.session, 0u) << qPrintable(route.error);
        const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });

        const Answer list = fetchRaw(route.local);
        ASSERT_EQ(list.status, 200);
        QByteArray entry;
        for (const QByteArray &line : list.body.split('\n')) {
            if (entry.isEmpty() && !line.isEmpty() && !line.startsWith('#'))
                entry = line;
        }
        const Answer segment = fetchRaw(route.local.resolved(QUrl::fromEncoded(entry)));
        EXPECT_EQ(segment.status, 200);
        EXPECT_EQ(segment.body, "segment");
        EXPECT_EQ(http.requests().size(), 2);
        EXPECT_GT(MediaRelay::skippedMs(route.session), 0);

        const MediaRelay::Route later = MediaRelay::open(source, nullptr, {});
        ASSERT_NE(later.session, 0u) << qPrintable(later.error);
        const auto closingLater = qScopeGuard([&] { MediaRelay::close(later.session); });
        EXPECT_EQ(fetchRaw(later.local).status, 200);
        EXPECT_EQ(http.requests().size(), 3);
        EXPECT_EQ(MediaRelay::skippedMs(later.session), 0) << "the later session tried the address that did not answer";
        if (connects) {
            TestEnv::waitFor([&] { return silent.connections() > 0; }, 5000);
            EXPECT_EQ(silent.connections(), 1) << "the address that did not answer was tried again, or never";
        }
    }
}

// Takes every connection on an address, reads the request and, `afterMs` later, closes the
// connection or answers it with what is no HTTP answer, as a broken server does; counts the
// requests. Qt sends the request again by itself on a new connection each time.
class BreakingServer
{
public:
    enum Kind { Closes, SendsJunk };
    bool listen(const QHostAddress &address, quint16 port, Kind kind, int afterMs)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, kind, afterMs] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, kind, afterMs] {
                    if (!socket->readAll().contains("\r\n\r\n") || socket->property("asked").toBool())
                        return;
                    socket->setProperty("asked", true);
                    ++m_requests;
                    QTimer::singleShot(afterMs, socket, [socket, kind] {
                        if (kind == SendsJunk)
                            socket->write(QByteArray(64 * 1024, '\x01'));
                        socket->disconnectFromHost();
                    });
                });
            }
        });
        return m_server.listen(address, port);
    }
    int requests() const { return m_requests; }

private:
    QTcpServer m_server;
    int m_requests = 0;
};

// An address that takes the request and then closes the connection, or sends junk, a little
// within the first-byte time: Qt sends the request again each time, and the address is given up
// within the first-byte time from the first sending all the same. The next address is asked.
TEST(MediaRelay, AnAddressThatClosesOrSendsJunkGivesWayToTheNext)
{
    const QHostAddress broken(QStringLiteral("127.0.0.2"));
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("localhost"))
            return QList<QHostAddress>{broken, QHostAddress(QHostAddress::LocalHost)};
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });
    // An address that breaks at 0.8 of the first-byte time, and an answer time shorter than two
    // such sendings: counted from each sending, the address would be tried until the answer's
    // time ran out.
    const MediaRelay::Timings original = MediaRelay::timings();
    MediaRelay::Timings timings = original;
    timings.firstByteMs = 1000;
    timings.answerMs = 1500;
    MediaRelay::setTimings(timings);
    const auto restore = qScopeGuard([&] { MediaRelay::setTimings(original); });

    for (const BreakingServer::Kind kind : {BreakingServer::Closes, BreakingServer::SendsJunk}) {
        SCOPED_TRACE(kind == BreakingServer::Closes ? "closes" : "sends junk");
        HttpFixture http;
        ASSERT_TRUE(http.listen());
        http.serve(QStringLiteral("/r/clip.ts"), HttpFixture::Response(200, "segment", "video/mp2t"));
        BreakingServer first;
        ASSERT_TRUE(first.listen(broken, http.port(), kind, 800));
        const MediaRelay::Route route =
            MediaRelay::open(QUrl(QStringLiteral("http://localhost:%1/r/clip.ts").arg(http.port())), nullptr, {});
        ASSERT_NE(route.session, 0u) << qPrintable(route.error);
        const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });

        const Answer answer = fetchRaw(route.local);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, "segment");
        EXPECT_EQ(http.requests(QStringLiteral("/r/clip.ts")).size(), 1) << "the second address was never asked";
        EXPECT_GE(first.requests(), 1);
        std::printf("%s: the broken address was asked %d times\n",
                    kind == BreakingServer::Closes ? "closes" : "sends junk", first.requests());
    }
}

// Passes a connection on to another address, holding what comes back until release().
class HeldForwarder
{
public:
    bool listen(const QHostAddress &address, quint16 port, const QHostAddress &to, quint16 toPort)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, to, toPort] {
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                client->setParent(&m_server);
                auto *upstream = new QTcpSocket(client);
                m_upstreams << upstream;
                QObject::connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                    if (upstream->state() == QAbstractSocket::ConnectedState)
                        upstream->write(client->readAll());
                });
                QObject::connect(upstream, &QTcpSocket::connected, upstream,
                                 [client, upstream] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QTcpSocket::readyRead, client, [this, client, upstream] {
                    if (m_released)
                        client->write(upstream->readAll());
                });
                QObject::connect(upstream, &QTcpSocket::disconnected, client, [this, client, upstream] {
                    if (m_released) {
                        client->write(upstream->readAll());
                        client->disconnectFromHost();
                    }
                });
                QObject::connect(client, &QTcpSocket::disconnected, upstream, [upstream] { upstream->abort(); });
                upstream->connectToHost(to, toPort);
            }
        });
        return m_server.listen(address, port);
    }

    void release()
    {
        m_released = true;
        for (const QPointer<QTcpSocket> &upstream : std::as_const(m_upstreams)) {
            if (!upstream)
                continue;
            auto *client = static_cast<QTcpSocket *>(upstream->parent());
            client->write(upstream->readAll());
            if (upstream->state() != QAbstractSocket::ConnectedState)
                client->disconnectFromHost();
        }
    }

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_upstreams;
    bool m_released = false;
};

// Two fetches of a session's first address in flight at once, whose name answers with this
// machine for one and with another host for the other. Each is judged by the address it
// connected to, never by the other's judgement: the answer from elsewhere, a playlist naming
// this machine, is not read as this machine's, and nothing on this machine is reached.
TEST(MediaRelay, TwoFirstFetchesAtOnceAreEachJudgedForThemselves)
{
    const QHostAddress elsewhere = addressStandingForAnotherHost();
    ORVALIS_SKIP_UNLESS(!elsewhere.isNull(), "an address of this machine but loopback, to stand for another host");
    HttpFixture here;
    ASSERT_TRUE(here.listen());
    here.serve(QStringLiteral("/secret/seg.ts"), HttpFixture::Response(200, tsClip(), "video/mp2t"));
    const QByteArray playlistHead = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n";
    const QByteArray head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    QString error;
    // The name's source on this machine, and elsewhere on the same port: its answer comes only
    // once the fetch that went here has been answered.
    RemoteTlsSource local;
    ASSERT_TRUE(local.listen(QHostAddress::LocalHost, QStringLiteral("DNS:media.test"), &error)) << qPrintable(error);
    local.serve("/live/index.m3u8", playlistHead, head + "#EXTINF:2.0,\nseg.ts\n#EXT-X-ENDLIST\n");
    RemoteTlsSource remote;
    ASSERT_TRUE(remote.listen(elsewhere, QStringLiteral("DNS:media.test"), &error)) << qPrintable(error);
    remote.serve("/live/index.m3u8", playlistHead,
                 head + "#EXTINF:2.0,\nhttp://127.0.0.1:" + QByteArray::number(here.port())
                     + "/secret/seg.ts\n#EXT-X-ENDLIST\n");
    HeldForwarder held;
    ASSERT_TRUE(held.listen(elsewhere, local.port(), elsewhere, remote.port()));
    std::atomic<int> lookUps = 0;
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("media.test"))
            return QList<QHostAddress>{++lookUps == 1 ? QHostAddress(QHostAddress::LocalHost) : elsewhere};
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });

    const MediaRelay::Route route = MediaRelay::open(QUrl::fromEncoded(local.url("/live/index.m3u8", "media.test")), nullptr, {});
    ASSERT_NE(route.session, 0u) << qPrintable(route.error);
    const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });
    const std::unique_ptr<PendingFetch> first = startFetch(route.local);
    const std::unique_ptr<PendingFetch> second = startFetch(route.local);
    ASSERT_TRUE(TestEnv::waitFor([&] { return first->done || second->done; }, 30000));
    held.release();
    QList<Answer> answers{finishFetch(*first), finishFetch(*second)};
    EXPECT_EQ(lookUps.load(), 2);
    EXPECT_EQ(remote.requested(), QList<QByteArray>{"/live/index.m3u8"}) << "the fetch that went elsewhere was never answered";
    // The reader follows every address the playlists it was given name.
    for (const Answer &answer : answers) {
        if (answer.status != 200)
            continue;
        for (const QByteArray &line : answer.body.split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#'))
                fetchRaw(route.local.resolved(QUrl::fromEncoded(line)));
        }
    }
    EXPECT_TRUE(here.requests().isEmpty()) << "reached on this machine: " << qPrintable(here.requests().value(0).path);
}

QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&stream, uLong(data.size()))) + 32, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(out.size() - qsizetype(stream.avail_out));
    deflateEnd(&stream);
    return out;
}

// A source that sends its body compressed (Content-Encoding: gzip) although the relay asked for
// it as it is: the reader decodes such a body, so the relay reads and passes on what the reader
// would read. Media plays through the relay as it does read directly, and a compressed playlist
// is held to the rule as any other.
TEST(MediaRelay, ACompressedBodyIsReadAsTheReaderWouldReadIt)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    const QByteArray segment = tsClip();
    ASSERT_FALSE(segment.isEmpty());
    const auto compressed = [](const QByteArray &body, const QByteArray &type) {
        HttpFixture::Response response(200, gzipped(body), type);
        response.headers << qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip"));
        return response;
    };
    http.serve(QStringLiteral("/live/clip.ts"), compressed(segment, "video/mp2t"));
    const QByteArray head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n";
    http.serve(QStringLiteral("/live/index.m3u8"),
               compressed(head + "clip.ts\n#EXT-X-ENDLIST\n", "application/vnd.apple.mpegurl"));
    http.serve(QStringLiteral("/live/away.m3u8"), compressed(head + "http://media.example/live/seg0.ts\n#EXT-X-ENDLIST\n",
                                                            "application/vnd.apple.mpegurl"));
    // Read directly, the compressed media plays.
    EXPECT_GT(readPackets(http.url(QStringLiteral("/live/clip.ts"))), 0);

    struct Case {
        const char *name;
        QString path;
        int status;
        bool plays;
    };
    for (const Case &c : {Case{"media", QStringLiteral("/live/clip.ts"), 200, true},
                          Case{"a playlist of media", QStringLiteral("/live/index.m3u8"), 200, true},
                          Case{"a playlist naming another host", QStringLiteral("/live/away.m3u8"), 403, false}}) {
        SCOPED_TRACE(c.name);
        QStringList refused;
        QObject receiver;
        const MediaRelay::Route route = MediaRelay::open(http.url(c.path), &receiver,
                                                         [&](const QUrl &address, const QString &) { refused << address.toString(); });
        ASSERT_NE(route.session, 0u) << qPrintable(route.error);
        const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });
        const Answer answer = fetchRaw(route.local);
        EXPECT_EQ(answer.status, c.status);
        if (c.path.endsWith(QLatin1String(".ts"))) {
            EXPECT_TRUE(answer.body == segment) << "what the reader would read is not what was passed on";
        }
        if (c.plays) {
            EXPECT_GT(readPackets(route.local), 0);
        }
        TestEnv::waitPast(0);
        EXPECT_EQ(refused.isEmpty(), c.status != 403) << qPrintable(refused.join(QLatin1Char(' ')));
    }
}

// The relay's thread ends before the application object goes, however many hosts it fetched
// from: a program that fetched from 3000 hosts over https, whose servers keep their connections
// open, ends with nothing of the relay left running and no warning (a separate program, as only
// the end of a process shows it). Tearing down what Qt keeps for each host takes the relay's
// thread a while, the longer the busier the machine.
TEST(MediaRelay, TheRelayEndsWithTheApplicationAfterManyHosts)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/relay_exit_program"), {QStringLiteral("3000")});
    ASSERT_TRUE(program.waitForFinished(110000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << "the program crashed:\n" << qPrintable(output.right(4000));
    if (program.exitCode() == 3) {
        ORVALIS_SKIP_UNLESS(false, "a limit on open files that allows 9000 connections");
    }
    // 2: a fetch failed, 4: a thread of the relay outlived the application object, 5: a warning
    // (the relay did not end in time, Qt's objects used after the application object went).
    EXPECT_EQ(program.exitCode(), 0) << qPrintable(output.right(4000));
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("hosts fetched")) || line.startsWith(QStringLiteral("exit took")))
            std::printf("%s\n", qPrintable(line));
    }
}

// What a request spends on addresses that do not answer has a bound: a name's first four
// addresses are tried, each once, and no more. A fifth that would answer is never reached.
TEST(MediaRelay, ANameIsTriedAtItsFirstFourAddressesAtMost)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    http.serve(QStringLiteral("/r/clip.ts"), HttpFixture::Response(200, tsClip(), "video/mp2t"));
    QList<QHostAddress> addresses;
    std::vector<std::unique_ptr<SilentServer>> silent;
    for (const char *address : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}) {
        addresses << QHostAddress(QString::fromLatin1(address));
        silent.push_back(std::make_unique<SilentServer>());
        ASSERT_TRUE(silent.back()->listen(addresses.last(), http.port()));
    }
    addresses << QHostAddress(QHostAddress::LocalHost);
    MediaRelay::setNameLookup([&](const QString &name) -> std::optional<QList<QHostAddress>> {
        if (name == QLatin1String("localhost"))
            return addresses;
        return std::nullopt;
    });
    const auto systemLookup = qScopeGuard([] { MediaRelay::setNameLookup({}); });
    const MediaRelay::Timings original = MediaRelay::timings();
    MediaRelay::Timings timings = original;
    timings.connectMs = 1000;
    timings.firstByteMs = 300;
    timings.answerMs = 1000;
    MediaRelay::setTimings(timings);
    const auto restore = qScopeGuard([&] { MediaRelay::setTimings(original); });

    const MediaRelay::Route route =
        MediaRelay::open(QUrl(QStringLiteral("http://localhost:%1/r/clip.ts").arg(http.port())), nullptr, {});
    ASSERT_NE(route.session, 0u) << qPrintable(route.error);
    const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });
    const Answer answer = fetchRaw(route.local);
    EXPECT_EQ(answer.status, 504);
    EXPECT_TRUE(http.requests().isEmpty()) << "an address past the fourth was tried";
    for (const std::unique_ptr<SilentServer> &server : silent)
        EXPECT_EQ(server->connections(), 1);
}

// The reader reads every variant a master names before it plays a segment of any: the first
// variant's addresses are still the relay's after the last variant's were made.
TEST(MediaRelay, AMasterOfManyVariantsOpens)
{
    HttpFixture http;
    ASSERT_TRUE(http.listen());
    constexpr int kVariants = 1100;
    QByteArray master = "#EXTM3U\n";
    for (int v = 0; v < kVariants; ++v) {
        master += "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(100000 + v) + "\nv" + QByteArray::number(v)
                  + "/index.m3u8\n";
    }
    http.serve(QStringLiteral("/live/many.m3u8"), playlist(master));
    http.setHandler([](const HttpFixture::Request &request) {
        if (request.path.endsWith(QLatin1String("/index.m3u8")))
            return playlist("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nseg.ts\n#EXT-X-ENDLIST\n");
        if (request.path.endsWith(QLatin1String("/seg.ts")))
            return HttpFixture::Response(200, request.path.toLatin1(), "video/mp2t");
        return HttpFixture::Response(404);
    });
    const MediaRelay::Route route = MediaRelay::open(http.url(QStringLiteral("/live/many.m3u8")), nullptr, {});
    ASSERT_NE(route.session, 0u) << qPrintable(route.error);
    const auto closing = qScopeGuard([&] { MediaRelay::close(route.session); });
    // What the reader takes from a playlist: its lines that are not tags, as addresses relative
    // to the playlist's own.
    const auto entries = [](const QUrl &at, const QByteArray &body) {
        QList<QUrl> addresses;
        for (const QByteArray &line : body.split('\n')) {
            if (!line.isEmpty() && !line.startsWith('#'))
                addresses << at.resolved(QUrl::fromEncoded(line));
        }
        return addresses;
    };
    const Answer answer = fetchRaw(route.local);
    ASSERT_EQ(answer.status, 200);
    const QList<QUrl> variants = entries(route.local, answer.body);
    ASSERT_EQ(variants.size(), kVariants);
    QList<QUrl> segments;
    for (const QUrl &variant : variants) {
        const Answer list = fetchRaw(variant);
        ASSERT_EQ(list.status, 200) << qPrintable(variant.toString());
        segments << entries(variant, list.body).value(0);
    }
    for (const int v : {0, kVariants - 1}) {
        const Answer segment = fetchRaw(segments[v]);
        EXPECT_EQ(segment.status, 200) << "variant " << v;
        EXPECT_EQ(segment.body.toStdString(), "/live/v" + std::to_string(v) + "/seg.ts");
    }
}

// A seek's trimming of a long playlist is done a share of the lines at a time, between which
// the relay answers other readers: however the work is split, it comes to the same playlist,
// and no share goes through more lines than it was given.
TEST(PlaylistStart, TrimsAShareOfTheLinesAtATime)
{
    const QByteArray ranges = "#EXTM3U\r\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n"
                              "#EXTINF:3,\n#EXT-X-BYTERANGE:1000@500\nall.ts\n#EXTINF:3,\n#EXT-X-BYTERANGE:1000\nall.ts\n"
                              "#EXT-X-KEY:METHOD=AES-128,URI=\"k2\"\n#EXT-X-DISCONTINUITY\n#EXTINF:3,\nother.ts\n\n"
                              "#EXTINF:3,\n#EXT-X-BYTERANGE:900\nother.ts\r#EXTINF:3,\nlast.ts\n#EXT-X-ENDLIST\n";
    QByteArray live = ranges;
    live.replace("#EXT-X-ENDLIST\n", "");
    const qsizetype lines = ranges.count('\n') + ranges.count('\r') - ranges.count("\r\n") + 1;
    for (const QByteArray &playlist : {ranges, live}) {
        for (const double seconds : {0.0, 1.0, 4.0, 7.0, 10.0, 100.0}) {
            const QByteArray whole = PlaylistStart::trimmed(playlist, seconds);
            for (const int share : {1, 2, 5}) {
                SCOPED_TRACE(testing::Message() << seconds << " s, " << share << " lines at a time");
                PlaylistStart::Trimming trimming(playlist, seconds);
                int steps = 1;
                while (!trimming.step(share))
                    ++steps;
                EXPECT_EQ(trimming.take().toStdString(), whole.toStdString());
                if (seconds > 0) {
                    EXPECT_GE(steps * share, lines);
                }
            }
        }
    }
    // Some of those start later.
    EXPECT_NE(PlaylistStart::trimmed(ranges, 7.0), ranges);
}

} // namespace
