/*
 * Runs a TLS server that presents the certificate of selfSignedPki() and counts connections,
 * finished and failed handshakes and received bytes. The constructor wires the signals once;
 * listen() then loads the certificate and opens a free port on 127.0.0.1. Incoming data is read,
 * counted and dropped, and no application data is sent back.
 */
#include "TlsListener.h"

#include "TestPki.h"

#include <QSslConfiguration>
#include <QSslSocket>

TlsListener::TlsListener(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket *socket) {
        ++m_connections;
        connect(socket, &QSslSocket::encrypted, this, [this] { ++m_handshakesDone; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { m_bytesReceived += socket->readAll().size(); });
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    });
    connect(&m_server, &QSslServer::errorOccurred, this,
            [this](QSslSocket *, QAbstractSocket::SocketError) { ++m_failedHandshakes; });
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, [this] {
        // Taking the sockets empties the server's queue, which holds a limited number of
        // connections; each then belongs to this object until its disconnect deletes it.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            socket->setParent(this);
    });
}

bool TlsListener::listen(QString *error)
{
    const TestPki &pki = selfSignedPki();
    if (!pki.error.isEmpty()) {
        if (error)
            *error = pki.error;
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(pki.serverChain);
    config.setPrivateKey(pki.serverKey);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
    // Set before the port opens, so that the first connection already finds the certificate and
    // key.
    m_server.setSslConfiguration(config);
    m_server.setHandshakeTimeout(30000);
    if (!m_server.listen(QHostAddress::LocalHost, 0)) {
        if (error)
            *error = m_server.errorString();
        return false;
    }
    return true;
}
