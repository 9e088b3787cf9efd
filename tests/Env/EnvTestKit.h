/*
 * Gives each test a real Store rooted in a fresh temporary folder, plus small builders for the
 * model records the test then stores. TempStore creates the folder, builds the store on its path
 * and loads it once; tests reach the store through * or ->. The builders return plain values, so
 * each test chooses what to upsert and in what order.
 */
#pragma once

#include "Models/AppConfig.h"
#include "Models/CommitRecord.h"
#include "Models/DayActivity.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/SyncState.h"
#include "Models/WorkSession.h"
#include "Services/Store.h"
#include "Util/IsoDate.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A real store in a temporary folder, loaded empty and then filled by each test, plus record
// builders that fill what the queries read and leave the rest at its default.
namespace EnvTestKit {

class TempStore {
public:
    TempStore()
        : m_store(std::make_unique<Store>(m_dir.path()))
    {
        // On an invalid folder QVERIFY records the failure and returns from the constructor, so
        // load is skipped.
        QVERIFY(m_dir.isValid());
        m_store->load();
    }
    Store& operator*() { return *m_store; }
    Store* operator->() { return m_store.get(); }

private:
    // Declared before m_store so the folder exists when the store is built on its path, and is
    // removed only after the store is destroyed.
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
};

inline QDateTime utc(const char* iso)
{
    // Expects text that IsoDate::parse accepts, since its result is dereferenced directly.
    return *IsoDate::parse(iso);
}

// A wall-clock time in the process's current zone.
inline QDateTime local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

inline RepoConfig repo(const QString& id, const QString& name, bool tracked = true)
{
    RepoConfig c;
    c.id = id;
    c.name = name;
    c.localPath = id;
    c.trackingEnabled = tracked;
    c.addedAt = utc("2025-01-01T00:00:00Z");
    return c;
}

inline AppConfig configWith(std::vector<RepoConfig> repos)
{
    AppConfig config;
    config.repositories = std::move(repos);
    return config;
}

inline RepoSnapshot snapshot(const QString& repoID, const QString& branch = QStringLiteral("main"))
{
    RepoSnapshot s;
    s.repoID = repoID;
    s.branch = branch;
    s.capturedAt = utc("2026-03-01T00:00:00Z");
    return s;
}

// A snapshot with `dirty` modified files, so today's summary lists the repository.
inline RepoSnapshot dirtySnapshot(const QString& repoID, qint64 dirty)
{
    RepoSnapshot s = snapshot(repoID);
    s.files.modified = dirty;
    return s;
}

inline CommitRecord commit(const QString& repoID, const QDateTime& at,
                           const QString& message = QStringLiteral("Change"))
{
    // One counter for the whole test process, so every commit gets a distinct hash: the third call
    // yields 39 zeros then "3", and shortSha is its last seven characters, "0000003".
    static int serial = 0;
    CommitRecord c;
    c.repoID = repoID;
    c.sha = QStringLiteral("%1").arg(++serial, 40, 16, QLatin1Char('0'));
    c.shortSha = c.sha.right(7);
    c.message = message;
    c.committedAt = at.toUTC();
    c.branch = QStringLiteral("main");
    return c;
}

inline WorkSession session(const QString& repoID, const QDateTime& startedAt, const QDateTime& endedAt)
{
    WorkSession s;
    s.repoID = repoID;
    s.startedAt = startedAt.toUTC();
    s.endedAt = endedAt.toUTC();
    // Taken from the given times, so 12:00 to 12:30 gives 1800; an end before the start gives a
    // negative count.
    s.estimatedSeconds = startedAt.secsTo(endedAt);
    return s;
}

inline DayActivity day(const QString& repoID, const QString& dateKey, qint64 commits, qint64 seconds = 0)
{
    DayActivity d;
    d.repoID = repoID;
    d.dateKey = dateKey;
    d.commitCount = commits;
    d.estimatedSeconds = seconds;
    return d;
}

inline SyncState syncState(const std::optional<QString>& repoID, SyncStateStatus status, qint64 ahead = 0,
                           qint64 behind = 0)
{
    SyncState s;
    // A state with no repository gets the id "orphan", so two such states share one id.
    s.id = repoID.value_or(QStringLiteral("orphan"));
    s.repoID = repoID;
    s.status = status;
    s.localAhead = ahead;
    s.localBehind = behind;
    s.calculatedAt = utc("2026-03-01T00:00:00Z");
    return s;
}

} // namespace EnvTestKit
