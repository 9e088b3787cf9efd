#pragma once

#include "AgentRequestLine.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>
#include <sys/un.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class AgentService;
class CancelToken;

// What one server allows its clients.
struct MCPSocketServerLimits {
    // Open connections, idle ones included; a new one past the limit takes the place of the
    // longest idle one, or is told "too many connections" when every one is at work.
    int maxConnections = 1024;
    // Connections whose requests are being handled at once; more wait for a worker.
    int maxWorkers = 64;
    // A connection that neither sends nor waits for a reply this long is closed.
    std::chrono::milliseconds idleTimeout{60000};
    // A reply that makes no progress this long (the client does not read) ends its connection.
    std::chrono::milliseconds sendTimeout{10000};
    // A request line must be whole this long after its first byte came, however steadily the rest
    // trickles in; the clock runs only while the server reads the connection.
    std::chrono::milliseconds lineTimeout{10000};
    // Bytes of unfinished request lines all connections together may hold. Past it the connection
    // holding the most (the longest waiting among equals) is told and closed, so that many
    // unfinished lines cannot take the memory a few long ones may have. Complete requests waiting
    // for a worker do not count: each is bounded by the line limit.
    std::size_t pendingBudget = std::size_t(32) << 20;
    // How long the destructor waits for the server's threads. Past it, threads that only finish a
    // reply or wind down are left to end on their own; a request still in the handler ends the
    // process (see ~MCPSocketServer). Longer than any request's own bound, and than the
    // application's exit deadline, which settles a stuck shutdown first.
    std::chrono::milliseconds destroyWait{30000};
};

// The agents' door: a UNIX stream socket that reads one JSON request per line and writes one JSON
// reply line per request. Only peers of this user are served.
//
// One thread accepts and reads every connection (epoll), so a connection that only sits there
// costs a descriptor and a few bytes, never a thread. A connection with a complete request line
// is handed to a worker (a bounded pool whose idle threads linger a little), which handles its
// lines one after another and writes each reply; the work a request hands to the main thread is
// waited for by that worker. A peer that goes (or stops reading) loses
// the lines it left behind: nothing is carried out for a client that is no longer there.
//
// start() and stop() are called from one thread (the main thread). stop() never waits for a
// connection: the request a worker is handling is still answered, and whenStopped() tells when the
// last thread has ended. The destructor stops and waits for them, for `destroyWait` at most, so the
// service must outlive the server.
class MCPSocketServer {
public:
    using Handler = AgentRequestLine::Handler;

    using Limits = MCPSocketServerLimits;

    static constexpr int maxConnections = Limits{}.maxConnections;
    static constexpr std::size_t maxLineBytes = 1 << 20;
    // The longest socket path, terminating zero included: what a UNIX socket address holds here.
    static constexpr std::size_t maxPathBytes = sizeof(sockaddr_un::sun_path);
    // Once stopped, how long a reply already begun may still take to be written.
    static constexpr std::chrono::milliseconds stopSendGrace{2000};

    // `cancel`: the token the requests work for, so that stopping the application ends their git
    // children rather than waiting for them.
    MCPSocketServer(AgentService& agentService, QString socketPath, std::shared_ptr<const CancelToken> cancel = {});
    MCPSocketServer(Handler handler, QString socketPath, std::shared_ptr<const CancelToken> cancel);
    // For tests: any handler in place of a service.
    MCPSocketServer(Handler handler, QString socketPath, Limits limits = {});
    ~MCPSocketServer();
    MCPSocketServer(const MCPSocketServer&) = delete;
    MCPSocketServer& operator=(const MCPSocketServer&) = delete;

    const QString& socketPath() const { return m_socketPath; }
    // Binds and listens; a failure is logged and leaves the server stopped.
    void start();
    // Closes the door: the socket file (ours only) goes at once, idle connections close, a
    // request being handled is answered before its connection closes.
    void stop();
    bool running() const { return m_running; }
    // `done` on `context`'s thread once every thread of the server has ended (at once when none runs).
    // Dropped when `context` goes first, or when the server goes before its threads have ended.
    void whenStopped(QObject* context, std::function<void()> done);
    // Blocks until every thread has ended or `timeout` passed; answers whether they all ended.
    bool waitStopped(std::chrono::milliseconds timeout);
    // The connections open now.
    int openConnections() const;
    // Of them, those with a request waiting for or in the hands of a worker.
    int connectionsAtWork() const;
    // Bytes of unfinished request lines, over every connection.
    std::size_t pendingBytes() const;
    // When a request was last taken up, on the steady clock (for how long ago) and the wall clock
    // (to say when); none before the first. A client that connects once per call holds no
    // connection between its calls: this is how one still counts as there.
    struct LastRequest {
        std::chrono::steady_clock::time_point at;
        QDateTime wallClock;
    };
    std::optional<LastRequest> lastRequest() const;

    struct Shared;

private:
    const QString m_socketPath;
    std::shared_ptr<Shared> m_shared;
    bool m_running = false;
    // The socket file as bound: stop() removes this file and no other.
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
