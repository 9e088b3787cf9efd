#pragma once

#include <QString>

#include <atomic>
#include <thread>
#include <vector>

// A server on 127.0.0.1 that takes every connection and never answers: the peer of a client stuck
// waiting for a reply. Connections stay open until the server goes.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    QString baseUrl() const; // "http://127.0.0.1:<port>"
    // Connections taken so far.
    int connections() const { return m_connections.load(); }

private:
    void serve();

    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    int m_port = 0;
    std::atomic<int> m_connections{0};
    std::vector<int> m_open; // the serving thread's alone
    std::thread m_thread;
};
