// The questions and writes of the agent review, journal, MCP and reports screens.
#include "AppEnvironment.h"
#include "Env/AiSummaryRequest.h"
#include "Env/EnvQueries.h"

// The config is copied into the task and now() is read when the call is made. The query therefore
// uses the settings and the time as they were when it was asked for, even if it runs later.
void AppEnvironment::insights(InsightsPeriod period, std::function<void(ActivityInsights)> done)
{
    onStore([store = &m_store, config = m_config, period,
             now = now()] { return EnvQueries::insights(*store, config, period, now); },
            [done = std::move(done)](ActivityInsights insights) {
                // Every callback in this file is optional. An empty one drops the result without
                // failing.
                if (done)
                    done(std::move(insights));
            });
}

void AppEnvironment::v2DailyReport(std::function<void(V2DailyReport)> done)
{
    // Follows the same pattern as insights, without a period.
    onStore([store = &m_store, config = m_config, now = now()] { return EnvQueries::v2DailyReport(*store, config, now); },
            [done = std::move(done)](V2DailyReport report) {
                if (done)
                    done(std::move(report));
            });
}

void AppEnvironment::generateAISummary(const QDateTime& day, std::function<void(std::optional<QString>)> done)
{
    // The provider's round trip would hold up every store call queued behind it: the GitHub pool
    // takes it, and the store's own lock keeps the reads consistent.
    onWorker(
        m_githubPool,
        [store = &m_store, keychain = &m_keychain, config = m_config, day, now = now()] {
            // The store and the keychain are reached through pointers to this environment's
            // members. The environment must therefore outlive the task on the pool.
            return EnvQueries::generateAISummary(*store, config, *keychain, day, now);
        },
        [done = std::move(done)](std::optional<QString> text) {
            if (done)
                done(std::move(text));
        });
}

void AppEnvironment::journal(const QString& dateKey, std::function<void(std::optional<DailyJournal>)> done)
{
    // dateKey is copied into the task. done receives whatever optional store->journal returns,
    // including an empty one.
    onStore([store = &m_store, dateKey] { return store->journal(dateKey); },
            [done = std::move(done)](std::optional<DailyJournal> found) {
                if (done)
                    done(std::move(found));
            });
}

void AppEnvironment::saveJournal(const DailyJournal& journal, Done done)
{
    onStore(
        [store = &m_store, journal] {
            // The upsert and the flush run in one task, in that order. done is therefore called
            // only after the journal has been flushed, not merely queued for writing.
            store->upsertJournal(journal);
            store->flush();
        },
        [done = std::move(done)] {
            if (done)
                done();
        });
}

void AppEnvironment::auditEntries(std::optional<qint64> limit, std::function<void(std::vector<AuditLogEntry>)> done)
{
    // limit is passed through unchanged; what an empty limit means is up to store->auditEntries.
    onStore([store = &m_store, limit] { return store->auditEntries(limit); },
            [done = std::move(done)](std::vector<AuditLogEntry> entries) {
                if (done)
                    done(std::move(entries));
            });
}

void AppEnvironment::commitsByRepo(const QStringList& repoIDs, std::optional<qint64> limit,
                                   std::function<void(QHash<QString, std::vector<CommitRecord>>)> done)
{
    onStore(
        [store = &m_store, repoIDs, limit] {
            // The store is queried once per id. A repeated id is queried again and its earlier
            // entry is replaced by insert. An empty list yields an empty hash.
            QHash<QString, std::vector<CommitRecord>> byRepo;
            for (const QString& id : repoIDs)
                byRepo.insert(id, store->commits(id, limit));
            return byRepo;
        },
        [done = std::move(done)](QHash<QString, std::vector<CommitRecord>> byRepo) {
            if (done)
                done(std::move(byRepo));
        });
}

void AppEnvironment::claudeStatus(std::function<void(QString)> done)
{
    // Runs on the git pool with no store access, since the registration status reads nothing from
    // the store.
    onWorker(m_gitPool, [] { return ClaudeRegistration::status(); },
             [done = std::move(done)](QString text) {
                 if (done)
                     done(std::move(text));
             });
}

void AppEnvironment::saveConfigNow(Done done)
{
    // Simply forwards to saveConfig, with the same completion.
    saveConfig(std::move(done));
}
