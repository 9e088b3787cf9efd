#pragma once

#include "Env/GitHubAccess.h"
#include "Models/AppConfig.h"
#include "Models/GitHubAccount.h"
#include "Models/ReminderEvent.h"
#include "Models/RemoteSyncSummary.h"

#include <QDateTime>

#include <functional>
#include <vector>

class Store;

// One GitHub sync after its optional local scan: every sync-enabled account's inventory fetched
// and cached, then mappings, sync states, branch records, health and the alignment reminders
// recomputed for the tracked repositories, and the store flushed. Blocking, for a worker thread;
// the environment keeps the one-sync-at-a-time guard, mirrors the returned accounts into its live
// configuration, saves it and publishes the rest.
namespace GitHubSyncPipeline {

inline constexpr char alreadyRunningReason[] = "a sync is already running";

// What a run leaves for the environment besides the store it has written.
struct Run {
    RemoteSyncSummary summary;
    // Every processed account with its new status (and on success login, avatar and last sync), in
    // processing order: the configuration must take them over before it is saved.
    std::vector<GitHubAccount> updatedAccounts;
    // The open reminders once the store was flushed.
    std::vector<ReminderEvent> unresolvedReminders;
    // The thread's CancelToken was cancelled: the run stopped between two steps, leaving the
    // accounts, the alignment and the files as they were (an account whose listing had fully
    // arrived may have its repositories and branches in the store). The rest of the run is empty.
    bool cancelled = false;
};

using Post = std::function<void(const ReminderEvent&)>;

// The answer to a sync asked for while one runs: nothing done, nothing counted.
RemoteSyncSummary skippedSummary();

// Runs the sync with `startedAt` as the time of every engine call, of every account that synced and
// of the summary. `config` is the configuration as the run began; its accounts are mirrored on the
// way, so the reminders judge the accounts as this run left them. New reminders are stored, then
// handed to `post` one by one, before the flush. Never throws; a failing account only counts.
// Stops between steps when the calling thread's CancelToken is cancelled (see Run::cancelled).
Run run(Store& store, AppConfig config, const GitHubAccess& github, const QDateTime& startedAt, const Post& post);

} // namespace GitHubSyncPipeline
