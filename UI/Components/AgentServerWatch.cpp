#include "AgentServerWatch.h"

#include "Agent/MCPSocketServer.h"
#include "Environment/AppEnvironment.h"
#include "FigureNotes.h"

AgentServerWatch::AgentServerWatch(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    m_timer.setInterval(pollMs);
    connect(&m_timer, &QTimer::timeout, this, &AgentServerWatch::poll);
    connect(&m_env, &AppEnvironment::mcpServerRunningChanged, this, &AgentServerWatch::poll);
    connect(&m_env, &AppEnvironment::mcpServerChanged, this, &AgentServerWatch::poll);
    m_running = m_env.mcpServerRunning();
    m_clients = m_running && m_env.mcpServer() ? m_env.mcpServer()->openConnections() : 0;
    follow();
}

QString AgentServerWatch::state() const
{
    return FigureNotes::agentServerState(m_running, m_clients);
}

QString AgentServerWatch::note() const
{
    return FigureNotes::agentServerNote(m_running, m_clients);
}

void AgentServerWatch::poll()
{
    const bool running = m_env.mcpServerRunning();
    const MCPSocketServer* server = m_env.mcpServer();
    const int clients = running && server ? server->openConnections() : 0;
    if (running == m_running && clients == m_clients)
        return;
    m_running = running;
    m_clients = clients;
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
