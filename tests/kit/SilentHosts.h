#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Addresses that never answer, for what a client does about them: one that takes connections
// and says nothing, and one where a connection never completes.

// Takes every connection on `address`:`port`, reads what comes and never answers; counts them.
// Runs on the thread that made it.
class SilentServer
{
public:
    bool listen(const QHostAddress &address, quint16 port = 0)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++m_connections;
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            }
        });
        return m_server.listen(address, port);
    }
    quint16 port() const { return m_server.serverPort(); }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// An IPv4 address and port where a connection never completes: a listening socket whose queue
// is full (one connection, never accepted, fills a queue of none), so the system drops every
// later attempt as if its packets were lost. The caller waits as on an unreachable host.
class UnconnectableAddress
{
public:
    UnconnectableAddress() = default;
    UnconnectableAddress(const UnconnectableAddress &) = delete;
    UnconnectableAddress &operator=(const UnconnectableAddress &) = delete;
    ~UnconnectableAddress()
    {
        for (const int fd : {m_filler, m_listener}) {
            if (fd >= 0)
                ::close(fd);
        }
    }

    bool hold(const QHostAddress &address, quint16 port)
    {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(address.toIPv4Address());
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        return m_listener >= 0 && m_filler >= 0
               && ::bind(m_listener, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0 && ::listen(m_listener, 0) == 0
               && ::connect(m_filler, reinterpret_cast<const sockaddr *>(&at), sizeof at) == 0;
    }

private:
    int m_listener = -1;
    int m_filler = -1;
};
