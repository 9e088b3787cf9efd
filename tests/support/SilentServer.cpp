/*
 * Runs a loopback TCP listener on its own thread that accepts connections and either keeps or
 * closes each one without sending anything. The constructor binds an ephemeral port and starts
 * serve(); the destructor wakes serve() through a pipe, joins it, then closes the descriptors.
 */
#include "SilentServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

SilentServer::SilentServer(Mode mode, const char* at)
    : m_mode(mode)
    , m_address(QString::fromLatin1(at))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port zero from the empty initialisation lets the kernel choose; getsockname then reads back
    // the chosen port. On any failure the constructor returns with no thread and port 0.
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::inet_pton(AF_INET, at, &address.sin_addr) != 1 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

SilentServer::~SilentServer()
{
    if (m_thread.joinable()) {
        // One byte on the pipe makes poll in serve() report the stop end readable, which ends the
        // loop.
        [[maybe_unused]] const ssize_t written = ::write(m_stop[1], "x", 1);
        m_thread.join();
    }
    for (int fd : {m_listener, m_stop[0], m_stop[1]})
        if (fd >= 0)
            ::close(fd);
}

QString SilentServer::baseUrl() const
{
    return QStringLiteral("http://%1:%2").arg(m_address).arg(m_port);
}

void SilentServer::serve()
{
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents != 0)
            break;
        const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            ++m_connections;
            if (m_mode == Mode::hangUp)
                ::close(connection);
            else
                m_open.push_back(connection);
        }
    }
    for (int fd : m_open)
        ::close(fd);
}
