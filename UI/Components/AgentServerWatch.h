#pragma once

#include <QObject>
#include <QTimer>

class AppEnvironment;

// Whether the agent server listens and how many agents hold a connection to it, for the screens
// that say so. The server tells nobody when a client comes or goes: the count is read once a
// second, and a change of either is signalled.
class AgentServerWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int pollMs = 1000;

    explicit AgentServerWatch(AppEnvironment& env, QObject* parent = nullptr);

    bool running() const { return m_running; }
    int clients() const { return m_clients; }
    // "Stopped", "Listening" or how many agents are connected.
    QString state() const;
    // What that means, for a tool tip.
    QString note() const;

Q_SIGNALS:
    void changed();

private:
    void poll();
    void follow();

    AppEnvironment& m_env;
    QTimer m_timer;
    bool m_running = false;
    int m_clients = 0;
};
