/*
 * Keeps a snapshot of the agent server: whether it runs, the agents counted as connected and when
 * the last call came, and emits changed() only when a poll finds it different. A poll is set off
 * by the timer or by either environment signal. After each change, follow() runs the timer only
 * while the server runs. The constructor takes the first snapshot without signalling.
 */
#include "AgentServerWatch.h"

#include "Agent/MCPSocketServer.h"
#include "Environment/AppEnvironment.h"
#include "FigureNotes.h"

#include <algorithm>

AgentServerWatch::AgentServerWatch(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &AgentServerWatch::poll);
    connect(&m_env, &AppEnvironment::mcpServerRunningChanged, this, &AgentServerWatch::poll);
    connect(&m_env, &AppEnvironment::mcpServerChanged, this, &AgentServerWatch::poll);
    read(m_running, m_clients, m_lastCall);
    follow();
}

QString AgentServerWatch::state() const
{
    // Worded from the snapshot, so it matches what the last changed() reported.
    return FigureNotes::agentServerState(m_running, m_clients);
}

QString AgentServerWatch::note() const
{
    return FigureNotes::agentServerNote(m_running, m_clients, m_lastCall);
}

int AgentServerWatch::agentsConnected(int openConnections,
                                      std::optional<std::chrono::steady_clock::duration> sinceLastCall)
{
    // With no open connection, a call 30 s ago counts as one agent and one 90 s ago as none; three
    // open connections count three.
    const bool calling = sinceLastCall && *sinceLastCall < recentCall;
    return std::max(openConnections, calling ? 1 : 0);
}

void AgentServerWatch::read(bool& running, int& clients, std::optional<QDateTime>& lastCall) const
{
    running = m_env.mcpServerRunning();
    // The server is looked at only while it runs; otherwise the counts stay at zero with no last
    // call.
    const MCPSocketServer* server = running ? m_env.mcpServer() : nullptr;
    clients = 0;
    lastCall.reset();
    if (!server)
        return;
    const std::optional<MCPSocketServer::LastRequest> last = server->lastRequest();
    std::optional<std::chrono::steady_clock::duration> since;
    if (last) {
        // The age uses the steady clock so a change of the system time cannot move it; the
        // wall-clock time is kept only to be shown.
        since = std::chrono::steady_clock::now() - last->at;
        lastCall = last->wallClock;
    }
    clients = agentsConnected(server->openConnections(), since);
}

void AgentServerWatch::poll()
{
    bool running = false;
    int clients = 0;
    std::optional<QDateTime> lastCall;
    read(running, clients, lastCall);
    // Nothing changed: no signal, so listeners redraw only on a real change.
    if (running == m_running && clients == m_clients && lastCall == m_lastCall)
        return;
    m_running = running;
    m_clients = clients;
    m_lastCall = lastCall;
    // The timer is started or stopped before listeners hear of the change.
    follow();
    Q_EMIT changed();
}

void AgentServerWatch::follow()
{
    // Only a running server has clients to count.
    if (m_running && !m_timer.isActive())
        m_timer.start();
    else if (!m_running)
        m_timer.stop();
}
