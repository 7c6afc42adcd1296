/*
 * Sets up two playlist chains on a TLS source that both end at a loopback address, and answers the
 * look-ups of the names in them. listen() comes first, since lookUp() hands out the address stored
 * there.
 */
#include "MovingFirstName.h"

bool MovingFirstName::listen(const QHostAddress &elsewhere, quint16 herePort, QString *error)
{
    m_elsewhere = elsewhere;
    if (!m_source.listen(elsewhere, QStringLiteral("DNS:media.test,DNS:cdn.test"), error))
        return false;
    const QByteArray secret = "http://127.0.0.1:" + QByteArray::number(herePort) + "/secret/seg.ts";
    const QByteArray playlistHead = "HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\n";
    const QByteArray head = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (const QByteArray variant : {"names", "redirects"}) {
        m_source.serve("/live/" + variant + "-master.m3u8", playlistHead,
                       "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n" + m_source.url("/live/" + variant + ".m3u8", "cdn.test")
                           + "\n");
    }
    // Without an end tag this playlist counts as live, so players load it again; the redirecting
    // one is complete.
    m_source.serve("/live/names.m3u8", playlistHead, head + "#EXTINF:2.0,\n" + secret + "\n");
    m_source.serve("/live/redirects.m3u8", playlistHead, head + "#EXTINF:2.0,\nseg.ts\n#EXT-X-ENDLIST\n");
    // 127.1 is 127.0.0.1 written short.
    QByteArray shortSecret = secret;
    shortSecret.replace("127.0.0.1", "127.1");
    m_source.serve("/live/seg.ts", "HTTP/1.1 302 Found\r\nLocation: " + shortSecret + "\r\n");
    return true;
}

QUrl MovingFirstName::master(const QByteArray &variant) const
{
    return QUrl::fromEncoded(m_source.url("/live/" + variant + "-master.m3u8", "media.test"));
}

std::optional<QList<QHostAddress>> MovingFirstName::lookUp(const QString &name)
{
    // The count goes up before the comparison: look-ups 1 and 2 give m_elsewhere, the third and
    // later ones loopback. Look-ups of other names don't count.
    if (name == QLatin1String("media.test"))
        return QList<QHostAddress>{++m_firstLookups <= 2 ? m_elsewhere : QHostAddress(QHostAddress::LocalHost)};
    if (name == QLatin1String("cdn.test"))
        return QList<QHostAddress>{m_elsewhere};
    return std::nullopt;
}
