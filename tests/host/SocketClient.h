#pragma once

#include "host/HostSocket.h"

#include <QFile>
#include <QString>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// A client of the host's socket as the relay is one, for what a process cannot show: its descriptor,
// or -1 where nobody listens.
inline int connectTo(const QString& path)
{
    const auto address = HostSocket::address(QFile::encodeName(path).toStdString());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (!address || ::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
