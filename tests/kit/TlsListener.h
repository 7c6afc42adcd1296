#pragma once

#include <QObject>
#include <QSslServer>
#include <QString>

// A TLS server on 127.0.0.1 with a self-signed certificate that only completes handshakes
// and counts what reaches it: a stand-in for an endpoint whose certificate nobody trusts.
class TlsListener : public QObject
{
    Q_OBJECT
public:
    explicit TlsListener(QObject *parent = nullptr);

    // Listens on a free port; false with the reason.
    bool listen(QString *error = nullptr);
    quint16 port() const { return m_server.serverPort(); }

    int connections() const { return m_connections; }      // TCP connections accepted
    int handshakesDone() const { return m_handshakesDone; } // TLS sessions the peer accepted
    int failedHandshakes() const { return m_failedHandshakes; }
    qint64 bytesReceived() const { return m_bytesReceived; } // decrypted application data

private:
    QSslServer m_server;
    int m_connections = 0;
    int m_handshakesDone = 0;
    int m_failedHandshakes = 0;
    qint64 m_bytesReceived = 0;
};
