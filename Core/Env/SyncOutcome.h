#pragma once

#include "Models/GitHubAccount.h"
#include "Models/RemoteSyncSummary.h"

#include <QString>

#include <optional>
#include <vector>

// What the user is told after a sync they asked for. The summary itself stays as the agent and the
// menus receive it; this only reads it together with the accounts as they stand afterwards.
namespace SyncOutcome {

// Why the sync brought nothing (or not everything) from GitHub, in words for the user; none when
// every sync-enabled account synced. `accounts` are the configured accounts after the run.
std::optional<QString> problem(const RemoteSyncSummary& summary, const std::vector<GitHubAccount>& accounts);

} // namespace SyncOutcome
