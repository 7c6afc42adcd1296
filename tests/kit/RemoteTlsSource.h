#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QSslServer>
#include <QString>

#include <utility>

class QTcpSocket;

// A source over https on any address of this machine (one that stands for another host, say):
// a certificate for `name` ("IP:address", "DNS:name", or several joined by commas), made at
// start and trusted by this process, and answers written byte for byte by path (a body in any
// transfer coding); records the paths asked for. Runs on the thread that made it.
class RemoteTlsSource
{
public:
    bool listen(const QHostAddress &address, const QString &name, QString *error, quint16 port = 0);
    QByteArray url(const QByteArray &path, const QByteArray &host = {}) const;
    quint16 port() const { return m_server.serverPort(); }
    // Answers only requests for `host` (their Host header), as a server of many names does.
    void answerOnlyFor(const QByteArray &host) { m_host = host; }
    QList<QByteArray> requested() const { return m_requested; }
    void clearRequested() { m_requested.clear(); }
    // `head`: the status line and headers, each ending in CRLF ("Connection: close" and the
    // blank line follow).
    void serve(const QByteArray &path, const QByteArray &head, const QByteArray &body = {})
    {
        m_answers.insert(path, {head, body});
    }

private:
    void answer(QTcpSocket *socket);

    QSslServer m_server;
    QHash<QByteArray, std::pair<QByteArray, QByteArray>> m_answers;
    QHash<QTcpSocket *, QByteArray> m_heads;
    QList<QByteArray> m_requested;
    QByteArray m_host;
};

// An IPv4 address of this machine that is not loopback, to stand for another host; none when
// the machine has no other.
QHostAddress addressStandingForAnotherHost();

// `body` in chunked transfer coding as servers may send it: chunks of odd sizes (1, 4093, 17,
// 65537, then the rest), an extension with a quoted value, and a trailer.
QByteArray oddlyChunked(const QByteArray &body);
