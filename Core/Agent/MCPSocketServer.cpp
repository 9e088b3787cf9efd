#include "MCPSocketServer.h"

#include "AgentRequestLine.h"
#include "AgentResult.h"
#include "AgentService.h"

#include <QMetaObject>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

struct MCPSocketServer::Shared {
    Handler handler;
    std::mutex mutex;
    std::condition_variable idle;
    int liveThreads = 0; // the accept loop and every connection
    int connections = 0;
    std::set<int> connectionFDs;
    bool stopping = false;
    int wakeFD = -1;
    std::vector<std::pair<QObject*, std::function<void()>>> stoppedWaiters;

    // Called by every thread of the server as its last step.
    void threadEnded()
    {
        std::vector<std::pair<QObject*, std::function<void()>>> waiters;
        {
            std::scoped_lock lock(mutex);
            if (--liveThreads == 0) {
                idle.notify_all();
                waiters = std::move(stoppedWaiters);
                stoppedWaiters.clear();
            }
        }
        for (auto& [context, done] : waiters)
            QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    }
};

namespace {

void log(const QString& message)
{
    const QByteArray line = "[tarnwick-agent] " + message.toUtf8() + "\n";
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
}

QString errnoText(int error)
{
    return QString::number(error);
}

using AgentRequestLine::errorEnvelope;

// Writes the whole reply line; a peer that has gone makes the write fail, never the process end.
void writeLine(int fd, const MCPJSON& value)
{
    std::string text = value.jsonString();
    text.push_back('\n');
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += std::size_t(n);
        } else if (n == 0) {
            return;
        } else if (errno != EINTR && errno != EAGAIN) {
            return;
        }
    }
}

// One connection, its lines one after another until the peer closes or the server stops.
void serveConnection(const std::shared_ptr<MCPSocketServer::Shared>& shared, int fd)
{
    std::string pending;
    char buffer[4096];
    bool open = true;
    while (open) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, std::size_t(n));
        std::size_t start = 0;
        while (open) {
            const std::size_t end = pending.find('\n', start);
            if (end == std::string::npos)
                break;
            const std::string_view line(pending.data() + start, end - start);
            start = end + 1;
            if (line.size() > MCPSocketServer::maxLineBytes) {
                writeLine(fd, errorEnvelope(QStringLiteral("invalid_params"), QStringLiteral("request line too long"),
                                            std::nullopt));
                open = false;
            } else if (!line.empty()) {
                writeLine(fd, AgentRequestLine::reply(shared->handler, line));
            }
        }
        pending.erase(0, start);
        // A line that never ends must not grow without bound.
        if (open && pending.size() > MCPSocketServer::maxLineBytes) {
            writeLine(fd, errorEnvelope(QStringLiteral("invalid_params"), QStringLiteral("request line too long"),
                                        std::nullopt));
            open = false;
        }
        std::scoped_lock lock(shared->mutex);
        if (shared->stopping)
            open = false;
    }
    {
        std::scoped_lock lock(shared->mutex);
        shared->connectionFDs.erase(fd);
        --shared->connections;
        ::close(fd);
    }
    shared->threadEnded();
}

bool samePeerUser(int fd)
{
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

void spawnConnection(const std::shared_ptr<MCPSocketServer::Shared>& shared, int fd)
{
    {
        std::scoped_lock lock(shared->mutex);
        if (shared->stopping) {
            ::close(fd);
            return;
        }
        if (shared->connections >= MCPSocketServer::maxConnections) {
            writeLine(fd, errorEnvelope(QStringLiteral("error"), QStringLiteral("too many connections"), std::nullopt));
            ::close(fd);
            return;
        }
        ++shared->connections;
        ++shared->liveThreads;
        shared->connectionFDs.insert(fd);
    }
    try {
        std::thread(serveConnection, shared, fd).detach();
    } catch (const std::system_error&) {
        std::scoped_lock lock(shared->mutex);
        shared->connectionFDs.erase(fd);
        --shared->connections;
        --shared->liveThreads;
        ::close(fd);
    }
}

void acceptLoop(std::shared_ptr<MCPSocketServer::Shared> shared, int listenFD)
{
    pollfd fds[2] = {{listenFD, POLLIN, 0}, {shared->wakeFD, POLLIN, 0}};
    while (true) {
        {
            std::scoped_lock lock(shared->mutex);
            if (shared->stopping)
                break;
        }
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
        if (ready <= 0 || !(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFD, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED)
                continue;
            // Out of descriptors or memory: the connection stays queued; try again a moment later
            // rather than leave the door shut for good.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                pollfd wake = {shared->wakeFD, POLLIN, 0};
                ::poll(&wake, 1, 100);
                continue;
            }
            break;
        }
        if (!samePeerUser(fd)) {
            ::close(fd);
            continue;
        }
        spawnConnection(shared, fd);
    }
    ::close(listenFD);
    shared->threadEnded();
}

} // namespace

MCPSocketServer::MCPSocketServer(AgentService& agentService, QString socketPath)
    : MCPSocketServer(Handler([&agentService](const QString& tool, std::string_view args) {
                          return agentService.handle(tool, args);
                      }),
                      std::move(socketPath))
{
}

MCPSocketServer::MCPSocketServer(Handler handler, QString socketPath)
    : m_socketPath(std::move(socketPath))
    , m_shared(std::make_shared<Shared>())
{
    m_shared->handler = std::move(handler);
}

MCPSocketServer::~MCPSocketServer()
{
    stop();
    std::unique_lock lock(m_shared->mutex);
    m_shared->idle.wait(lock, [&] { return m_shared->liveThreads == 0; });
    if (m_shared->wakeFD >= 0)
        ::close(m_shared->wakeFD);
    m_shared->wakeFD = -1;
}

namespace {

// Creates the missing folders of `dir` owner-only, then checks that the folder is the user's own
// and closed to everyone else: the socket's mode alone does not keep others from replacing it.
bool prepareFolder(const QString& dir)
{
    const QByteArray native = dir.toUtf8();
    for (qsizetype i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native.at(i) == '/') {
            const QByteArray prefix = native.left(i);
            if (::mkdir(prefix.constData(), 0700) != 0 && errno != EEXIST) {
                log(QStringLiteral("cannot create the socket folder ") + dir + QStringLiteral(": errno=") +
                    errnoText(errno));
                return false;
            }
        }
    }
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 077) != 0) {
        log(QStringLiteral("the socket folder ") + dir +
            QStringLiteral(" must be a folder of your own that nobody else may enter (mode 0700)"));
        return false;
    }
    return true;
}

bool fillAddress(sockaddr_un& address, const QByteArray& path)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) + 1 > MCPSocketServer::maxPathBytes)
        return false;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

// Whether something answers on the socket file at `path`.
bool socketAnswers(const QByteArray& path)
{
    sockaddr_un address;
    if (!fillAddress(address, path))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

} // namespace

void MCPSocketServer::start()
{
    if (m_running)
        return;
    {
        std::scoped_lock lock(m_shared->mutex);
        if (m_shared->liveThreads > 0) {
            log(QStringLiteral("the previous run of the socket server has not ended yet"));
            return;
        }
        m_shared->stopping = false;
    }
    const QByteArray path = m_socketPath.toUtf8();
    sockaddr_un address;
    if (!fillAddress(address, path)) {
        log(QStringLiteral("socket path too long (") + QString::number(path.size() + 1) + QStringLiteral(" > ") +
            QString::number(maxPathBytes) + QStringLiteral(") — ") + m_socketPath);
        return;
    }
    const qsizetype slash = m_socketPath.lastIndexOf(QLatin1Char('/'));
    if (!m_socketPath.startsWith(QLatin1Char('/')) || slash == m_socketPath.size() - 1) {
        log(QStringLiteral("the socket path must be an absolute file path: ") + m_socketPath);
        return;
    }
    if (slash > 0 && !prepareFolder(m_socketPath.left(slash)))
        return;

    // Only a socket nobody answers on is ours to replace; a live one belongs to another instance.
    struct stat existing {};
    if (::lstat(path.constData(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            log(m_socketPath + QStringLiteral(" exists and is not a socket; leaving it alone"));
            return;
        }
        if (socketAnswers(path)) {
            log(QStringLiteral("another Tarnwick is already serving ") + m_socketPath + QStringLiteral("; not starting"));
            return;
        }
        ::unlink(path.constData());
    }

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        log(QStringLiteral("socket() failed: errno=") + errnoText(errno));
        return;
    }
    // The file is created owner-only from the start, not narrowed afterwards.
    const mode_t oldMask = ::umask(077);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(oldMask);
    if (bound != 0) {
        log(QStringLiteral("bind() failed: errno=") + errnoText(bindError) + QStringLiteral(" path=") + m_socketPath);
        ::close(fd);
        return;
    }
    ::chmod(path.constData(), 0600);
    struct stat created {};
    if (::lstat(path.constData(), &created) != 0 || !S_ISSOCK(created.st_mode) || created.st_uid != ::getuid() ||
        (created.st_mode & 0777) != 0600) {
        log(QStringLiteral("the socket file did not get mode 0600: ") + m_socketPath);
        ::unlink(path.constData());
        ::close(fd);
        return;
    }
    if (::listen(fd, 32) != 0) {
        log(QStringLiteral("listen() failed: errno=") + errnoText(errno));
        ::unlink(path.constData());
        ::close(fd);
        return;
    }
    if (m_shared->wakeFD < 0)
        m_shared->wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_device = created.st_dev;
    m_inode = created.st_ino;
    {
        std::scoped_lock lock(m_shared->mutex);
        ++m_shared->liveThreads;
    }
    try {
        std::thread(acceptLoop, m_shared, fd).detach();
    } catch (const std::system_error&) {
        log(QStringLiteral("cannot start the accept thread"));
        ::unlink(path.constData());
        ::close(fd);
        m_shared->threadEnded();
        return;
    }
    m_running = true;
    log(QStringLiteral("MCP socket listening on ") + m_socketPath);
}

void MCPSocketServer::stop()
{
    if (!m_running)
        return;
    m_running = false;
    {
        std::scoped_lock lock(m_shared->mutex);
        m_shared->stopping = true;
        // Wakes every read; each connection closes its own descriptor as it ends.
        for (const int fd : m_shared->connectionFDs)
            ::shutdown(fd, SHUT_RDWR);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_shared->wakeFD, &one, sizeof one);
    // Another instance may have taken the path since: only the file this server bound goes.
    const QByteArray path = m_socketPath.toUtf8();
    struct stat current {};
    if (::lstat(path.constData(), &current) == 0 && current.st_dev == m_device && current.st_ino == m_inode)
        ::unlink(path.constData());
}

void MCPSocketServer::whenStopped(QObject* context, std::function<void()> done)
{
    std::scoped_lock lock(m_shared->mutex);
    if (m_shared->liveThreads == 0)
        QMetaObject::invokeMethod(context, std::move(done), Qt::QueuedConnection);
    else
        m_shared->stoppedWaiters.emplace_back(context, std::move(done));
}

bool MCPSocketServer::waitStopped(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->idle.wait_for(lock, timeout, [&] { return m_shared->liveThreads == 0; });
}
