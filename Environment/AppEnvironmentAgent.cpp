// Agent hosting and the user's decisions on agent proposals.
#include "Agent/AgentCatalog.h"
#include "Agent/AgentService.h"
#include "Agent/MCPSocketServer.h"
#include "AppEnvironment.h"
#include "EnvironmentAgentAccess.h"
#include "Util/Log.h"
#include "Util/PathHelpers.h"

#include <QSet>
#include <QTimer>
#include <QUuid>

#include <chrono>

QString AppEnvironment::defaultAgentSocketPath()
{
    return PathHelpers::appSupportDir() + QStringLiteral("/tarnwick-agent.sock");
}

QString AppEnvironment::agentSocketPath() const
{
    return m_config.agent.socketPath.isEmpty() ? defaultAgentSocketPath() : m_config.agent.socketPath;
}

int AppEnvironment::mcpToolCount()
{
    return AgentCatalog::toolCount();
}

void AppEnvironment::setMcpServer(std::unique_ptr<MCPSocketServer> server)
{
    m_mcpServer = std::move(server);
    Q_EMIT mcpServerChanged();
}

void AppEnvironment::startAgentServer(Done done)
{
    // Held, listening or not: only a stop and a new start try again. Nothing serves agents once
    // the data folder is lost (checkDataFolder()).
    if (m_mcpServer || m_lifecycle != Lifecycle::running || m_dataFolderLostTold) {
        if (done)
            done();
        return;
    }
    // The stopped server may still hold the path and the requests in hand: the new one starts
    // once that stop has settled, unless the switch goes off again first.
    if (m_agentStopsInBound > 0) {
        m_agentStartPending = true;
        if (done)
            m_agentStartWaiters.push_back(std::move(done));
        return;
    }
    // The agent's roots default to the scan folders whenever the server starts without any (start-up
    // has saved them already): switched on again after the user removed every root, the server
    // would otherwise refuse every path until the next launch. It reads the configuration in hand;
    // the save follows.
    if (m_config.agent.allowedRoots.isEmpty() && !m_config.scanFolders.isEmpty()) {
        changeConfig([](AppConfig& c) { c.agent.allowedRoots = c.scanFolders; });
        saveConfig({});
    }
    // The server's threads end before it is released, and it is released before the environment
    // goes: the queued call always finds the environment there. The requests work for the
    // environment's token: shutdown ends their git children. Only a call that may have filed or
    // settled a proposal asks the main thread to count them again: a stream of reads leaves it be.
    setMcpServer(std::make_unique<MCPSocketServer>(
        [this, service = m_agentService.get()](const QString& tool, std::string_view args) {
            if (m_beforeAgentRequest)
                m_beforeAgentRequest(tool);
            AgentResult result = service->handle(tool, args);
            // A git call that ran (confirmed; git succeeded or failed on its own) changed what the
            // screens count: a push leaves nothing ahead. The repositories are read again once it
            // has ended, not at the next timed scan.
            const bool gitRan =
                AgentCatalog::gitTools().contains(tool) && (result.ok || result.errorCode == QLatin1String("error"));
            if (!AgentService::onlyReads(tool))
                QMetaObject::invokeMethod(
                    this,
                    [this, gitRan] {
                        agentRequestHandled();
                        if (gitRan)
                            scanNow();
                    },
                    Qt::QueuedConnection);
            return result;
        },
        agentSocketPath(), m_cancel));
    // Binding is quick and local; the server's threads take over from here.
    m_mcpServer->start();
    setMcpServerRunning(m_mcpServer->running());
    if (done)
        done();
}

void AppEnvironment::stopAgentServer(Done done)
{
    // Switched off again before a waiting start was carried out: it is not.
    if (m_agentStartPending) {
        m_agentStartPending = false;
        for (const Done& waiter : std::exchange(m_agentStartWaiters, {}))
            waiter();
    }
    if (m_mcpServer) {
        // Released from `mcpServer` now, kept until its connections have ended: until then they
        // may still ask this thread for the configuration, which it keeps answering. A request
        // stuck past the bound (work no token reaches) does not hold up the rest: the stop settles
        // without it, and the server is released whenever its threads do end.
        std::unique_ptr<MCPSocketServer> stopping = std::move(m_mcpServer);
        setMcpServer(nullptr);
        stopping->stop();
        setMcpServerRunning(false);
        MCPSocketServer* server = stopping.get();
        m_stoppingServers.push_back(std::move(stopping));
        ++m_agentStopsInBound;
        auto settled = std::make_shared<bool>(false);
        const auto settle = [this, settled] {
            if (std::exchange(*settled, true))
                return;
            agentStopSettled();
        };
        server->whenStopped(this, [this, server, settle] {
            std::erase_if(m_stoppingServers, [server](const auto& held) { return held.get() == server; });
            settle();
        });
        QTimer::singleShot(m_agentStopWait, this, [settled, settle] {
            if (!*settled)
                qCWarning(Log::app)
                    << "agent server: a request did not end in time after the stop; going on without it";
            settle();
        });
    }
    if (m_agentStopsInBound == 0) {
        if (done)
            done();
    } else if (done) {
        m_afterAgentStops.push_back(std::move(done));
    }
}

void AppEnvironment::agentStopSettled()
{
    if (--m_agentStopsInBound > 0)
        return;
    for (const Done& waiter : std::exchange(m_afterAgentStops, {}))
        waiter();
    if (!m_agentStartPending)
        return;
    m_agentStartPending = false;
    std::vector<Done> waiters = std::exchange(m_agentStartWaiters, {});
    startAgentServer([waiters = std::move(waiters)] {
        for (const Done& waiter : waiters)
            waiter();
    });
}

void AppEnvironment::refreshPendingProposalCount(Done done)
{
    onStore([store = &m_store] { return qint64(store->proposals(PendingProposal::Status::pending).size()); },
            [this, done = std::move(done)](qint64 count) {
                setPendingProposalCount(count);
                if (done)
                    done();
            });
}

void AppEnvironment::agentRequestHandled()
{
    // One read at a time; requests answered meanwhile ask for one more after it, so the last
    // proposal filed is always counted.
    if (m_proposalRefresh != ProposalRefresh::idle) {
        m_proposalRefresh = ProposalRefresh::again;
        return;
    }
    m_proposalRefresh = ProposalRefresh::reading;
    refreshPendingProposalCount([this] {
        // A token spent or a proposal filed changes no count the badge shows: screens that list
        // proposals follow this instead.
        Q_EMIT agentProposalsChanged();
        const bool again = m_proposalRefresh == ProposalRefresh::again;
        m_proposalRefresh = ProposalRefresh::idle;
        if (again)
            agentRequestHandled();
    });
}

void AppEnvironment::approveProposal(const QString& id, std::function<void(std::optional<QString>)> done)
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QDateTime expiresAt = now().addSecs(approvalSeconds);
    onStore([store = &m_store, id, token, expiresAt] { return store->approvePendingProposal(id, token, expiresAt); },
            [this, token, done = std::move(done)](std::optional<PendingProposal> approved) {
                refreshPendingProposalCount([this, token, approved, done] {
                    if (!approved) {
                        if (done)
                            done(std::nullopt);
                        return;
                    }
                    const QString what = approved->intendedTool ? *approved->intendedTool : rawValue(approved->kind);
                    auditHumanDecision(QStringLiteral("agent_review.confirm"), *approved,
                                       QStringLiteral("approved ") + what + QStringLiteral("; token valid 15m"),
                                       [token, done] {
                                           if (done)
                                               done(token);
                                       });
                });
            });
}

void AppEnvironment::rejectProposal(const QString& id, Done done)
{
    onStore(
        [store = &m_store, id] {
            std::optional<PendingProposal> found = store->proposal(id);
            // A rejection that did not reach the disk is not one: the save's failure is told, and
            // the audit records no decision the next start would not find.
            if (store->rejectProposal(id) != Store::RejectOutcome::rejected)
                found.reset();
            return found;
        },
        [this, done = std::move(done)](std::optional<PendingProposal> found) {
            refreshPendingProposalCount([this, found, done] {
                if (!found) {
                    if (done)
                        done();
                    return;
                }
                auditHumanDecision(QStringLiteral("agent_review.reject"), *found, QStringLiteral("rejected by user"),
                                   done);
            });
        });
}

void AppEnvironment::auditHumanDecision(const QString& tool, const PendingProposal& proposal, const QString& detail,
                                        Done done)
{
    AuditLogEntry entry;
    entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    entry.at = now();
    entry.actor = QStringLiteral("user");
    entry.tool = tool;
    entry.argsSummary = QStringLiteral("proposalId=") + proposal.id + QStringLiteral(" title=") + proposal.title;
    entry.status = QStringLiteral("ok");
    entry.detail = detail;
    entry.proposalId = proposal.id;
    onStore([store = &m_store, entry = std::move(entry)]() mutable { store->appendAudit(std::move(entry)); },
            [done = std::move(done)] {
                if (done)
                    done();
            });
}

void AppEnvironment::applyConfigChange(const AgentEnvAccess::ConfigChange& change, std::function<void(bool)> done)
{
    // After the final flush nothing may change the configuration any more.
    if (m_lifecycle != Lifecycle::running) {
        if (done)
            done(false);
        return;
    }
    changeConfig([&](AppConfig& c) { change(c); });
    startWatcher();
    saveConfigReporting([this, done = std::move(done)](bool saved) {
        if (m_lifecycle == Lifecycle::running)
            startPeriodicScanning();
        if (done)
            done(saved);
    });
}

void AppEnvironment::rescanNowOnMain(std::function<void(QStringList)> done)
{
    std::vector<std::function<void(QStringList)>> replies;
    replies.push_back(std::move(done));
    startRescans(std::move(replies));
}

void AppEnvironment::startRescans(std::vector<std::function<void(QStringList)>> replies)
{
    // Dropped replies answer their callers that Tarnwick is going away.
    if (m_lifecycle != Lifecycle::running)
        return;
    // The running scan may have read a repository before the request came: the request gets a
    // scan of its own once that one ends. Requests that come meanwhile share that next scan.
    if (m_isScanning) {
        const bool first = m_rescansWaiting.empty();
        for (auto& reply : replies)
            m_rescansWaiting.push_back(std::move(reply));
        if (first)
            m_afterScan.push_back([this] { startRescans(std::exchange(m_rescansWaiting, {})); });
        return;
    }
    QSet<QString> before;
    for (const RepoConfig& repo : m_config.repositories)
        before.insert(repo.id);
    const quint64 completedBefore = m_scansCompleted;
    scanNow([this, before, completedBefore, replies = std::move(replies)] {
        if (m_scansCompleted == completedBefore)
            return;
        QStringList added;
        for (const RepoConfig& repo : m_config.repositories)
            if (!before.contains(repo.id))
                added.push_back(repo.id);
        for (const auto& reply : replies)
            if (reply)
                reply(added);
    });
}

void AppEnvironment::registerWithClaude(const QString& scope, std::function<void(QString)> done)
{
    // The login shell and `claude` may take seconds: never on the main thread.
    onWorker(
        m_gitPool, [scope] { return ClaudeRegistration::registerBridge(scope); },
        [scope, done = std::move(done)](const ClaudeRegistrationResult& result) {
            if (done)
                done(registrationMessage(scope, result));
        });
}

QString AppEnvironment::registrationMessage(const QString& scope, const ClaudeRegistrationResult& result)
{
    if (result.ok)
        return QStringLiteral("Registered with Claude Code (scope: %1). Restart Claude Code to load the tools.")
            .arg(scope);
    const QString reason = result.hint.value_or(result.errorCode.value_or(QStringLiteral("unknown error")));
    return QStringLiteral("Registration failed: ") + reason;
}
