#pragma once

#include "AgentJSON.h"
#include "Models/AuditLogEntry.h"
#include "Models/LocalProjectMatch.h"
#include "Models/PendingProposal.h"
#include "Models/RemoteRepository.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/ReportRecords.h"
#include "Models/RepositoryMapping.h"
#include "Models/SyncState.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

// How each record reaches an agent: one JSON object per record with a fixed set of keys. An absent
// optional is written as null under its key, never left out, so an agent can tell "none" from "not
// sent". Identifier keys end in "Id". Pure functions: no store, no state.
namespace AgentRows {

// `remoteURL`, when given, wins over the configured one (callers pass the latest scan's).
AgentJSON repoConfigJSON(const RepoConfig& repo, const std::optional<QString>& remoteURL = std::nullopt);
AgentJSON remoteJSON(const RemoteRepository& remote);
AgentJSON syncJSON(const SyncState& state);
// Never carries the confirmation token, whatever the proposal's status.
AgentJSON proposalJSON(const PendingProposal& proposal);
AgentJSON todaySummaryJSON(const TodaySummary& summary);
AgentJSON weeklySummaryJSON(const WeeklySummary& summary);
AgentJSON auditJSON(const AuditLogEntry& entry);
AgentJSON snapshotJSON(const RepoSnapshot& snapshot);
AgentJSON mappingJSON(const RepositoryMapping& mapping);
AgentJSON activityRowJSON(const ActivityRow& row);
AgentJSON matchJSON(const LocalProjectMatch& match);

// Small pieces the tools share with the rows.
AgentJSON text(const std::optional<QString>& value);      // the text or null
AgentJSON texts(const QStringList& values);               // array of strings, in order
AgentJSON isoTime(const std::optional<QDateTime>& value); // ISO 8601 UTC text or null
AgentJSON::Array rows(auto const& records, auto builder)
{
    AgentJSON::Array out;
    out.reserve(records.size());
    for (const auto& record : records)
        out.push_back(builder(record));
    return out;
}

} // namespace AgentRows
