#pragma once

#include "AgentRequestLine.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include <sys/types.h>


class AgentService;

// The agents' door: a UNIX stream socket that reads one JSON request per line and writes one JSON
// reply line per request. One thread accepts; each connection is served on its own thread, its
// lines one after another. Only peers of this user are served.
//
// start() and stop() are called from one thread (the main thread). stop() never waits for a
// connection: it wakes every thread, and whenStopped() tells when the last one has ended. The
// destructor stops and waits for them, so the service must outlive the server.
class MCPSocketServer {
public:
    using Handler = AgentRequestLine::Handler;

    static constexpr int maxConnections = 64;
    static constexpr std::size_t maxLineBytes = 1 << 20;
    // The address limit of the platform the wire format was made for, terminating zero included.
    static constexpr std::size_t maxPathBytes = 104;

    MCPSocketServer(AgentService& agentService, QString socketPath);
    // For tests: any handler in place of a service.
    MCPSocketServer(Handler handler, QString socketPath);
    ~MCPSocketServer();
    MCPSocketServer(const MCPSocketServer&) = delete;
    MCPSocketServer& operator=(const MCPSocketServer&) = delete;

    const QString& socketPath() const { return m_socketPath; }
    // Binds and listens; a failure is logged and leaves the server stopped.
    void start();
    // Closes the door: the socket file (ours only) goes at once, every thread is woken and ends.
    void stop();
    bool running() const { return m_running; }
    // `done` on `context`'s thread once every thread of the server has ended (at once when none runs).
    void whenStopped(QObject* context, std::function<void()> done);
    // Blocks until every thread has ended or `timeout` passed; answers whether they all ended.
    bool waitStopped(std::chrono::milliseconds timeout);

    struct Shared;

private:
    const QString m_socketPath;
    std::shared_ptr<Shared> m_shared;
    bool m_running = false;
    // The socket file as bound: stop() removes this file and no other.
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
