#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <optional>

class AppEnvironment;

// Whether the agent server listens and how many agents are there, for the screens that say so.
// The bridge opens a connection per call and closes it with the answer, so an agent that keeps
// calling holds none most of the time: an agent counts as connected while it holds a connection,
// or while its calls keep coming (one within `recentCall`). The server tells nobody when a client
// comes or goes: both are read once a second, and a change is signalled.
class AgentServerWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int pollMs = 1000;
    static constexpr std::chrono::seconds recentCall{60};

    explicit AgentServerWatch(AppEnvironment& env, QObject* parent = nullptr);

    bool running() const { return m_running; }
    // The agents counted as connected.
    int clients() const { return m_clients; }
    // When the last call came (wall clock); none before the first since the server started.
    const std::optional<QDateTime>& lastCall() const { return m_lastCall; }
    // "Stopped", "Listening" or how many agents are connected.
    QString state() const;
    // What that means, for a tool tip, with when the last call came.
    QString note() const;

    // The agents counted: those holding a connection, or one for calls that keep coming.
    static int agentsConnected(int openConnections, std::optional<std::chrono::steady_clock::duration> sinceLastCall);

Q_SIGNALS:
    void changed();

private:
    void poll();
    void read(bool& running, int& clients, std::optional<QDateTime>& lastCall) const;
    void follow();

    AppEnvironment& m_env;
    QTimer m_timer;
    bool m_running = false;
    int m_clients = 0;
    std::optional<QDateTime> m_lastCall;
};
