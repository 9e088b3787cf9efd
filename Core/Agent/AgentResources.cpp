// The agent's resources: fixed URIs that answer what the read tools answer, readable at every
// permission level, and the settings view that get_settings shares with one of them.
#include "AgentRows.h"
#include "AgentService.h"
#include "Services/Store.h"

#include <functional>

using namespace AgentRows;

// Builds the settings view field by field. The repositories show up only as a count, never as
// entries.
AgentJSON AgentService::settingsResource(const AppConfig& config)
{
    // Chosen field by field: nothing that names a secret, an account or a server leaves here.
    return AgentJSON::Object{
        {"scanFolders", texts(config.scanFolders)},
        {"scanIntervalMinutes", config.scanIntervalMinutes},
        {"autoTrackNewRepos", config.autoTrackNewRepos},
        {"dailyReviewTime", config.dailyReviewTime},
        {"theme", rawValue(config.theme)},
        {"mapping",
         AgentJSON::Object{
             {"autoMapByURL", config.mapping.autoMapByURL},
             {"defaultCloneFolder", config.mapping.defaultCloneFolder},
         }},
        {"agent",
         AgentJSON::Object{
             {"enabled", config.agent.enabled},
             {"permissionLevel", rawValue(config.agent.permissionLevel)},
             {"allowedRoots", texts(config.agent.allowedRoots)},
             {"maxScanDepth", config.agent.maxScanDepth},
             {"requireGuiConfirmation", config.agent.requireGuiConfirmation},
         }},
        {"repositoryCount", qint64(config.repositories.size())},
    };
}

// Looks up the URI by exact text in a fixed table and builds only the entry that matches. A
// successful read is audited once the answer is built. A missing `uri` returns before any audit;
// an unknown one goes through fail.
AgentResult AgentService::handleResourceRead(const AgentArgs& args, const AppConfig& config)
{
    const QString tool = QStringLiteral("resources/read");
    const std::optional<QString> uri = AgentArgsRead::string(args, "uri", AgentArgsRead::Mistyped::absent);
    // Not a read of anything yet, so nothing to audit.
    if (!uri)
        return AgentResult::failure(QStringLiteral("not_found"), QStringLiteral("`uri` required"));

    // The table is rebuilt on each call. Its lambdas capture `config` and `this` by reference,
    // which holds because they run only inside this call.
    const std::vector<std::pair<const char*, std::function<AgentJSON()>>> resources = {
        {"tarnwick://repositories/local", [&] { return listLocalRepos(config); }},
        {"tarnwick://repositories/remote", [&] { return listRemoteRepos(AgentArgs::object()); }},
        {"tarnwick://repositories/unmapped",
         [&] {
             return AgentJSON(AgentJSON::Object{
                 {"remote", unmappedRemote()},
                 {"local", unmappedLocal(config, AgentArgs::object())},
             });
         }},
        {"tarnwick://repositories/needs-attention",
         [&] {
             AgentJSON::Array out;
             for (const SyncState& state : m_store.syncStates())
                 if (state.status != SyncState::Status::synced)
                     out.push_back(syncJSON(state));
             return AgentJSON(std::move(out));
         }},
        {"tarnwick://mappings/candidates",
         [&] {
             AgentJSON::Array out;
             for (const PendingProposal& proposal : m_store.proposals())
                 if (proposal.kind == PendingProposal::Kind::mapping)
                     out.push_back(proposalJSON(proposal));
             return AgentJSON(std::move(out));
         }},
        {"tarnwick://reports/today", [&] { return todaySummaryJSON(daySummary(config, now())); }},
        {"tarnwick://reports/week", [&] { return weeklySummaryJSON(weekSummary(config, now())); }},
        {"tarnwick://settings", [&] { return settingsResource(config); }},
        {"tarnwick://audit-log", [&] { return AgentJSON(rows(m_store.auditEntries(100), auditJSON)); }},
    };
    // A linear search; because the names in the table differ, at most one entry can match.
    for (const auto& [name, build] : resources) {
        if (*uri != QLatin1String(name))
            continue;
        const AgentJSON answer = build();
        // After the read: the audit-log resource never shows the entry of its own read.
        audit(tool, args, QStringLiteral("ok"), *uri);
        // Only the JSON text is returned; the request line parses it again to embed it in the
        // reply.
        return AgentResult::success(answer.serializedText());
    }
    return fail(tool, args, QStringLiteral("not_found"), QStringLiteral("unknown resource `") + *uri + QLatin1Char('`'),
                QStringLiteral("error"), QStringLiteral("unknown uri ") + *uri);
}
