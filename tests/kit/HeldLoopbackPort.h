#pragma once

#include <QtGlobal>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket bound to 127.0.0.1:port that never listens: connections to the port are refused
// by the system, and the system gives the port to nobody else while it is bound. -1 on failure.
inline int holdLoopbackPort(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without address reuse even an explicit bind elsewhere fails; with it, the bind also
    // works while closed connections still linger on the port, and only a request for "any
    // free port" is kept away.
    for (const int reuse : {0, 1}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
            return fd;
        ::close(fd);
    }
    return -1;
}
