#pragma once

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

// A server on 127.0.0.1 that takes every connection and never answers: the peer of a client stuck
// waiting for a reply. Connections stay open until the server goes, unless the server hangs up on
// each at once (the peer of a client that must fail fast, counting where it connected).
class SilentServer {
public:
    enum class Mode { silent, hangUp };
    // `address` is an IPv4 loopback address (127.0.0.1 by default; any of 127.0.0.0/8 works here).
    explicit SilentServer(Mode mode = Mode::silent, const char* address = "127.0.0.1");
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    QString baseUrl() const; // "http://<address>:<port>"
    int port() const { return m_port; }
    // Connections taken so far.
    int connections() const { return m_connections.load(); }

private:
    void serve();

    Mode m_mode = Mode::silent;
    QString m_address;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::vector<int> m_open; // the serving thread's alone
    std::thread m_thread;
};
