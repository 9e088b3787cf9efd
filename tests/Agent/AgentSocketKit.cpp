/*
 * Implements the test client for the agent socket: blocking helpers open a Unix socket, send bytes
 * and split what comes back into newline-ended lines, while exchange and call run that work on a
 * worker thread and await it so the test thread's event loop keeps running. Served saves a
 * configuration into its temporary folder, then builds and bootstraps an AppEnvironment on it.
 * start must succeed before approve or approveLatest, which use env unchecked, and the destructor
 * shuts the environment down.
 */
#include "AgentSocketKit.h"

#include "OwnThreads.h"
#include "UnixSocket.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace AgentSocketKit {

int openConnection(const QString& socketPath)
{
    return UnixSocket::connectTo(socketPath.toUtf8().toStdString());
}

Exchange exchangeBlocking(const QString& socketPath, const QByteArray& bytes, int lines, bool shutWrite)
{
    Exchange result;
    const int fd = openConnection(socketPath);
    if (fd < 0)
        return result;
    result.connected = true;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a peer that already closed into an error instead of SIGPIPE; a failed
        // send only stops sending, and reading still goes ahead.
        const ssize_t n = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += n;
    }
    if (shutWrite)
        ::shutdown(fd, SHUT_WR);
    QByteArray pending;
    QDeadlineTimer deadline(30000);
    while (result.lines.size() < lines && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        // The timeout is kept at 1 ms or more so an expired deadline never becomes a zero or
        // unlimited wait; a poll timeout or error ends reading without setting closedByServer.
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            break;
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            result.closedByServer = true;
            break;
        }
        // Bytes after the last newline stay pending: "a\nb\nc" yields a and b, and c is dropped
        // when the loop ends. One recv can also bring more lines than requested.
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            result.lines.push_back(pending.left(end));
            pending.remove(0, end + 1);
        }
    }
    ::close(fd);
    return result;
}

Exchange exchange(const QString& socketPath, const QByteArray& bytes, int lines, bool shutWrite)
{
    // Arguments are captured by copy because await can give up after its timeout while the worker
    // still runs.
    return await(OwnThreads::run([=] { return exchangeBlocking(socketPath, bytes, lines, shutWrite); }));
}

bool connects(const QString& socketPath)
{
    const int fd = openConnection(socketPath);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

nlohmann::json call(const QString& socketPath, const QString& tool, const nlohmann::json& args)
{
    const nlohmann::json request = {{"tool", tool.toStdString()}, {"args", args}};
    const Exchange reply = exchange(socketPath, QByteArray::fromStdString(request.dump() + "\n"), 1);
    if (reply.lines.isEmpty())
        return nullptr;
    // With exceptions off, malformed reply text gives a discarded json value rather than throwing.
    return nlohmann::json::parse(reply.lines.front().toStdString(), nullptr, false);
}

AppConfig Served::agentConfig(AgentPermissionLevel level, const QStringList& roots)
{
    AppConfig config;
    config.agent.enabled = true;
    config.agent.permissionLevel = level;
    config.agent.allowedRoots = roots;
    config.sync.syncOnStart = false;
    return config;
}

bool Served::start(AppConfig config, AppEnvironment::Dependencies dependencies)
{
    // An explicit socket path in the given configuration is kept.
    if (config.agent.socketPath.isEmpty())
        config.agent.socketPath = socketPath();
    QDir().mkpath(storeDir());
    if (!ConfigService(configFile()).save(config))
        return false;
    // An unset notify is replaced by a do-nothing callable.
    if (!dependencies.notify)
        dependencies.notify = [](const ReminderEvent&) {};
    dependencies.reportsDir = data.filePath(QStringLiteral("reports"));
    env = std::make_unique<AppEnvironment>(storeDir(), configFile(), std::move(dependencies));
    bool started = false;
    env->bootstrap([&started] { started = true; });
    // False when bootstrap's callback has not run within 60 s while events are processed.
    return QTest::qWaitFor([&] { return started; }, 60000);
}

void Served::shutdown()
{
    // Nothing to stop when start never created the environment.
    if (!env)
        return;
    bool stopped = false;
    env->shutdown([&stopped] { stopped = true; });
    if (!QTest::qWaitFor([&] { return stopped; }, 60000))
        QTest::qFail("the environment's shutdown did not finish in time", __FILE__, __LINE__);
}

Served::~Served()
{
    shutdown();
}

std::optional<QString> Served::approve(const QString& proposalID)
{
    // The outer optional records whether the callback came at all; the inner one is the token,
    // which may itself be empty.
    std::optional<std::optional<QString>> token;
    env->approveProposal(proposalID, [&token](std::optional<QString> t) { token = t; });
    if (!QTest::qWaitFor([&] { return token.has_value(); }, 30000))
        QTest::qFail("the approval was not answered in time", __FILE__, __LINE__);
    // After a timeout the outer optional is empty, so the result is nullopt.
    return token ? *token : std::nullopt;
}

std::optional<QString> Served::approveLatest()
{
    std::vector<PendingProposal> pending = env->store().proposals(PendingProposal::Status::pending);
    if (pending.empty())
        return std::nullopt;
    return approve(pending.front().id);
}

bool closedByServer(int fd)
{
    char buffer[65536];
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // A reset counts as closure like end of file; any data read is skipped and polling
        // continues.
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
    return false;
}

} // namespace AgentSocketKit
