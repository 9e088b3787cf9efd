/*
 * Each method copies its arguments and a pointer to the store into a lambda, queues that lambda
 * with onStore, and passes the caller's callback through deliver to receive the lambda's return
 * value. None of them writes to the store. latestSnapshots and repositoryDetail gather several
 * reads inside one queued call rather than queueing one call per read.
 */
#include "AppEnvironment.h"
#include "Deliver.h"
#include "Env/EnvQueries.h"

// Reads for the repository screens. Like the other queries they run on the store's queue, after
// every write made before them, with the configuration and the time as they are when asked.

void AppEnvironment::activityRanking(std::function<void(std::vector<ActivityRow>)> done)
{
    onStore(
        [store = &m_store, config = m_config, now = now()] { return EnvQueries::activityRanking(*store, config, now); },
        deliver(std::move(done)));
}

void AppEnvironment::recentCommits(const QString& repoID, qint64 limit,
                                   std::function<void(std::vector<CommitRecord>)> done)
{
    onStore([store = &m_store, repoID, limit] { return store->commits(repoID, limit); }, deliver(std::move(done)));
}

void AppEnvironment::latestSnapshots(const QStringList& repoIDs, std::function<void(QHash<QString, RepoSnapshot>)> done)
{
    onStore(
        [store = &m_store, repoIDs] {
            QHash<QString, RepoSnapshot> found;
            // A repository with no stored snapshot gets no key at all, so a caller tells "never
            // scanned" by the missing entry; a duplicate id just inserts the same key again.
            for (const QString& id : repoIDs)
                if (std::optional<RepoSnapshot> snapshot = store->latestSnapshot(id))
                    found.insert(id, std::move(*snapshot));
            return found;
        },
        deliver(std::move(done)));
}

void AppEnvironment::branchRecords(const QString& repoID, std::function<void(std::vector<BranchRecord>)> done)
{
    onStore([store = &m_store, repoID] { return store->branches(repoID); }, deliver(std::move(done)));
}

void AppEnvironment::repositoryDetail(const QString& repoID, qint64 commitLimit, const QDateTime& sessionsSince,
                                      std::function<void(RepositoryDetail)> done)
{
    onStore(
        [store = &m_store, repoID, commitLimit, sessionsSince] {
            // The snapshot, commits and sessions come from three reads in one queued call; the
            // snapshot stays optional, so a repository never scanned still yields its commits and
            // sessions.
            return RepositoryDetail{store->latestSnapshot(repoID), store->commits(repoID, commitLimit),
                                    store->sessions(repoID, sessionsSince)};
        },
        deliver(std::move(done)));
}
