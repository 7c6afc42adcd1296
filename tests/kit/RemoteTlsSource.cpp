/*
 * Runs a small HTTPS server inside the test process, with a throwaway certificate and canned
 * replies. listen() has the openssl program make the key and certificate, adds the certificate to
 * the process-wide trust and then opens the port. After that the event loop drives the work: data
 * on a connection goes to answer(), which gathers the request head, looks its path up in
 * m_answers, replies and closes. Two free functions help such tests with an address and a chunked
 * body.
 */
#include "RemoteTlsSource.h"

#include <QFile>
#include <QNetworkInterface>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpSocket>
#include <QTemporaryDir>

bool RemoteTlsSource::listen(const QHostAddress &address, const QString &name, QString *error, quint16 port)
{
    // Holds k.pem and c.pem only until listen() returns; by then both have been read into memory.
    QTemporaryDir dir;
    QProcess openssl;
    openssl.setWorkingDirectory(dir.path());
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), QStringLiteral("k.pem"), QStringLiteral("-out"), QStringLiteral("c.pem"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=remote"),
                   QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + name});
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        *error = QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(dir.path() + QStringLiteral("/c.pem"));
    QFile keyFile(dir.path() + QStringLiteral("/k.pem"));
    if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("no certificate");
        return false;
    }
    // Sockets that already exist keep their configuration, so listen() has to run before the
    // client under test creates its connection.
    QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificates(chain);
    QSslConfiguration::setDefaultConfiguration(trusted);
    QSslConfiguration server = QSslConfiguration::defaultConfiguration();
    server.setLocalCertificateChain(chain);
    server.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
    m_server.setSslConfiguration(server);
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    if (!m_server.listen(address, port)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

QByteArray RemoteTlsSource::url(const QByteArray &path, const QByteArray &host) const
{
    return "https://" + (host.isEmpty() ? m_server.serverAddress().toString().toLatin1() : host) + ':'
           + QByteArray::number(m_server.serverPort()) + path;
}

void RemoteTlsSource::answer(QTcpSocket *socket)
{
    // A request may arrive in pieces, so they are gathered per socket until the blank line that
    // ends the headers.
    QByteArray &head = m_heads[socket];
    head += socket->readAll();
    if (!head.contains("\r\n\r\n"))
        return;
    // "GET /a HTTP/1.1" splits at spaces into "GET", "/a" and the rest, so value(1) is "/a". It is
    // recorded before the lookup, so paths answered with 404 or 421 are listed too.
    const QByteArray path = head.split(' ').value(1);
    m_requested << path;
    std::pair<QByteArray, QByteArray> reply = m_answers.value(path, {"HTTP/1.1 404 Not Found\r\n", {}});
    // The whole header value must match, port included: "media.test" does not match "Host:
    // media.test:8443".
    if (!m_host.isEmpty() && !head.toLower().contains("\r\nhost: " + m_host.toLower() + "\r\n"))
        reply = {"HTTP/1.1 421 Misdirected Request\r\n", {}};
    const auto &[status, body] = reply;
    socket->write(status + "Connection: close\r\n\r\n" + body);
    // Closes only after the pending reply is written; for a reply without a length, the close
    // marks the end of the body.
    socket->disconnectFromHost();
    m_heads.remove(socket);
}

QHostAddress addressStandingForAnotherHost()
{
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback() && !address.isLinkLocal())
            return address;
    }
    return {};
}

QByteArray oddlyChunked(const QByteArray &body)
{
    QByteArray chunked;
    qsizetype at = 0;
    // A body of 70000 bytes gives chunks headed 1, ffd, 11 and 10001 (hexadecimal), 69648 bytes
    // together, and the remaining 352 bytes follow as chunk 160. The quoted semicolon in the
    // extension trips a parser that splits at every semicolon.
    for (const qsizetype size : {1, 4093, 17, 65537}) {
        const qsizetype n = std::min(size, body.size() - at);
        chunked += QByteArray::number(n, 16) + (size == 17 ? ";name=\"a;b\";flag" : "") + "\r\n" + body.mid(at, n) + "\r\n";
        at += n;
    }
    if (at < body.size())
        chunked += QByteArray::number(body.size() - at, 16) + "\r\n" + body.mid(at) + "\r\n";
    return chunked + "0\r\nX-Checked: yes\r\n\r\n";
}
