#pragma once

#include "UnixSocket.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QString>

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>

// One agent request to the real program's socket, and what the program's processes look like.
namespace AgentLine {

inline int connectTo(const QString& path)
{
    return UnixSocket::connectTo(QFile::encodeName(path).toStdString());
}

inline bool connects(const QString& path)
{
    const int fd = connectTo(path);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

// Sends one request line and reads its reply line (empty when none came within `timeoutMs`).
inline QByteArray ask(const QString& path, const QByteArray& line, int timeoutMs = 60000)
{
    const int fd = connectTo(path);
    if (fd < 0)
        return {};
    QByteArray reply;
    if (::send(fd, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) == line.size()) {
        QDeadlineTimer deadline(timeoutMs);
        while (!reply.contains('\n') && !deadline.hasExpired()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
                break;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, n);
        }
    }
    ::close(fd);
    return reply.left(reply.indexOf('\n'));
}

// Alive and not a zombie waiting for its parent.
inline bool running(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

} // namespace AgentLine
