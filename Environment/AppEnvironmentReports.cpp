// The questions and writes of the agent review, journal, MCP and reports screens.
#include "AppEnvironment.h"
#include "Deliver.h"
#include "Env/AiSummaryRequest.h"
#include "Env/EnvQueries.h"

void AppEnvironment::insights(InsightsPeriod period, std::function<void(ActivityInsights)> done)
{
    onStore([store = &m_store, config = m_config, period,
             now = now()] { return EnvQueries::insights(*store, config, period, now); },
            deliver(std::move(done)));
}

void AppEnvironment::v2DailyReport(std::function<void(V2DailyReport)> done)
{
    onStore(
        [store = &m_store, config = m_config, now = now()] { return EnvQueries::v2DailyReport(*store, config, now); },
        deliver(std::move(done)));
}

void AppEnvironment::generateAISummary(const QDateTime& day, std::function<void(std::optional<QString>)> done)
{
    // The provider's round trip would hold up every store call queued behind it: the GitHub pool
    // takes it, and the store's own lock keeps the reads consistent.
    onWorker(
        m_githubPool,
        [store = &m_store, keychain = &m_keychain, config = m_config, day, now = now()] {
            // The current time is taken when the method is called, so time spent waiting in the
            // pool does not move the summary's "now".
            return EnvQueries::generateAISummary(*store, config, *keychain, day, now);
        },
        deliver(std::move(done)));
}

void AppEnvironment::explainedAISummary(const QDateTime& day,
                                        std::function<void(EnvQueries::AISummaryOutcome)> done)
{
    // Same path as generateAISummary, on the same pool and with the same captured values; only the
    // result differs, an AISummaryOutcome rather than an optional text.
    onWorker(
        m_githubPool,
        [store = &m_store, keychain = &m_keychain, config = m_config, day, now = now()] {
            return EnvQueries::explainedAISummary(*store, config, *keychain, day, now);
        },
        deliver(std::move(done)));
}

void AppEnvironment::journal(const QString& dateKey, std::function<void(std::optional<DailyJournal>)> done)
{
    onStore([store = &m_store, dateKey] { return store->journal(dateKey); }, deliver(std::move(done)));
}

void AppEnvironment::saveJournal(const DailyJournal& journal, Done done)
{
    onStore(
        [store = &m_store, journal] {
            store->upsertJournal(journal);
            // The flush happens in the same queued call as the upsert, so when done runs the
            // journal has already been flushed, not merely upserted.
            store->flush();
        },
        [done = std::move(done)] {
            // Wrapped by hand rather than through deliver, since the store call returns nothing to
            // pass on; a null done is skipped.
            if (done)
                done();
        });
}

void AppEnvironment::auditEntries(std::optional<qint64> limit, std::function<void(std::vector<AuditLogEntry>)> done)
{
    onStore([store = &m_store, limit] { return store->auditEntries(limit); }, deliver(std::move(done)));
}

void AppEnvironment::commitsByRepo(const QStringList& repoIDs, std::optional<qint64> limit,
                                   std::function<void(QHash<QString, std::vector<CommitRecord>>)> done)
{
    onStore(
        [store = &m_store, repoIDs, limit] {
            QHash<QString, std::vector<CommitRecord>> byRepo;
            // Every id gets an entry, possibly an empty list, unlike latestSnapshots, which leaves
            // missing repositories out; the same limit applies to each repository.
            for (const QString& id : repoIDs)
                byRepo.insert(id, store->commits(id, limit));
            return byRepo;
        },
        deliver(std::move(done)));
}

void AppEnvironment::claudeStatus(std::function<void(QString)> done)
{
    // Runs on the git pool rather than the store's queue, since the status call takes no store.
    onWorker(
        m_gitPool, [] { return ClaudeRegistration::status(); }, deliver(std::move(done)));
}

void AppEnvironment::saveConfigNow(Done done)
{
    // Passes done straight through to saveConfig.
    saveConfig(std::move(done));
}
