#pragma once

#include "Models/CommitRecord.h"
#include "Models/DayActivity.h"
#include "Models/RepoConfig.h"
#include "Models/RepoSnapshot.h"
#include "Models/SyncState.h"
#include "Models/WorkSession.h"
#include "ScopedTimeZone.h"
#include "Util/IsoDate.h"

#include <QDateTime>
#include <QString>

// Record builders for the aggregator tests: each builder fills what the
// engines read and leaves the rest at its default.
namespace AggregatorTestKit {

inline QDateTime utc(const char* iso)
{
    return *IsoDate::parse(iso);
}

// A wall-clock time in the process's current zone.
inline QDateTime local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

inline RepoConfig config(const QString& id, const QString& name, bool tracked = true)
{
    RepoConfig c;
    c.id = id;
    c.name = name;
    c.localPath = id;
    c.trackingEnabled = tracked;
    c.addedAt = utc("2025-01-01T00:00:00Z");
    return c;
}

inline RepoSnapshot snapshot(const QString& repoID, const QString& branch = QStringLiteral("main"))
{
    RepoSnapshot s;
    s.repoID = repoID;
    s.branch = branch;
    s.capturedAt = utc("2026-03-01T00:00:00Z");
    return s;
}

inline CommitRecord commit(const QString& repoID, const QDateTime& at, const QString& branch = QStringLiteral("main"))
{
    // Each record its own commit, as git's hashes make them: the totals across repositories count
    // a hash that two repositories hold once.
    static int made = 0;
    CommitRecord c;
    c.repoID = repoID;
    c.sha = QStringLiteral("%1").arg(++made, 40, 16, QLatin1Char('0'));
    c.shortSha = c.sha.left(7);
    c.message = QStringLiteral("Change");
    c.committedAt = at;
    c.branch = branch;
    return c;
}

inline WorkSession session(const QString& repoID, const QDateTime& startedAt, const QDateTime& endedAt, qint64 seconds)
{
    WorkSession s;
    s.repoID = repoID;
    s.startedAt = startedAt;
    s.endedAt = endedAt;
    s.estimatedSeconds = seconds;
    return s;
}

inline DayActivity day(const QString& repoID, const QString& dateKey, qint64 commits, qint64 seconds)
{
    DayActivity d;
    d.repoID = repoID;
    d.dateKey = dateKey;
    d.commitCount = commits;
    d.estimatedSeconds = seconds;
    return d;
}

} // namespace AggregatorTestKit
