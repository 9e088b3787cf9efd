#include "AppEnvironment.h"
#include "Env/GitHubAccess.h"
#include "Env/GitHubSyncPipeline.h"
#include "Env/SyncOutcome.h"
#include "Util/Log.h"

namespace {

RemoteSyncSummary shuttingDownSummary()
{
    RemoteSyncSummary refused;
    refused.skipped = true;
    refused.skippedReason = QStringLiteral("the application is shutting down");
    return refused;
}

} // namespace

// The GitHub sync: the guard and the bookkeeping on the main thread, the run itself on the GitHub
// pool (GitHubSyncPipeline), the configuration mirrored and saved when it is back.

void AppEnvironment::syncNow(bool includeLocalScan, std::function<void(RemoteSyncSummary)> done)
{
    // Tested and set in one step on the main thread: no second run can slip in between.
    if (m_isSyncing) {
        if (done)
            done(GitHubSyncPipeline::skippedSummary());
        return;
    }
    // Once shutdown has begun nothing may write behind the final flush.
    if (m_lifecycle != Lifecycle::running) {
        if (done)
            done(shuttingDownSummary());
        return;
    }
    setIsSyncing(true);

    auto run = [this, done = std::move(done)]() mutable {
        // Shutdown may have begun during the local scan.
        if (m_lifecycle != Lifecycle::running) {
            finishSync(shuttingDownSummary(), std::move(done));
            return;
        }
        // Taken after the optional scan and before anything is read: the time of every engine call.
        const QDateTime startedAt = m_clock();
        onWorker(
            m_githubPool,
            [this, store = &m_store, config = m_config, github = GitHubAccess::live(m_keychain), startedAt] {
                return GitHubSyncPipeline::run(
                    *store, config, github, startedAt, [this](const ReminderEvent& reminder) {
                        QMetaObject::invokeMethod(
                            this, [this, reminder] { m_notify(reminder); }, Qt::QueuedConnection);
                    });
            },
            [this, startedAt, done = std::move(done)](GitHubSyncPipeline::Run result) mutable {
                if (result.cancelled) {
                    finishSync(shuttingDownSummary(), std::move(done));
                    return;
                }
                for (const GitHubAccount& account : result.updatedAccounts)
                    mirrorAccountToConfig(account);
                if (!result.summary.errors.isEmpty())
                    qCInfo(Log::app).noquote() << "GitHub sync:" << result.summary.errors.join(QStringLiteral("; "));
                auto finish = [this, startedAt, result = std::move(result), done = std::move(done)]() mutable {
                    setUnresolvedReminders(std::move(result.unresolvedReminders));
                    setLastScanAt(startedAt);
                    startWatcher();
                    Q_EMIT syncFinished();
                    finishSync(std::move(result.summary), std::move(done));
                };
                saveConfig(std::move(finish));
            });
    };
    // A scan that is running already reads the repositories: the sync does not wait for it (nor
    // behind a repository whose git hangs), as joining it would make it.
    if (includeLocalScan && !m_isScanning)
        scanNow(std::move(run));
    else
        run();
}

void AppEnvironment::finishSync(RemoteSyncSummary summary, std::function<void(RemoteSyncSummary)> done)
{
    // Kept where every window shows it: a sync started from the menu, a shortcut or the timer has
    // no button of its own to say that it brought nothing.
    setSyncProblem(SyncOutcome::problem(summary, m_config.accounts).value_or(QString()));
    setIsSyncing(false);
    if (done)
        done(std::move(summary));
    const std::vector<Done> waiting = std::exchange(m_afterSync, {});
    for (const Done& waiter : waiting)
        waiter();
}

// Shutdown cancels a running sync, which then stops between two steps and comes back without
// writing more; shutdown waits for that, within a bound, so that what it did write reaches the
// final flush.
void AppEnvironment::whenSyncStopped(Done done)
{
    whenStopped(m_isSyncing, m_afterSync, m_syncStopWait,
                "shutdown: the running GitHub sync did not end in time; flushing without it", std::move(done));
}
