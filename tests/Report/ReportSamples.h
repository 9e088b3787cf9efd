#pragma once

#include "ScopedTimeZone.h"

#include "Models/CommitRecord.h"
#include "Models/ReportRecords.h"
#include "Util/IsoDate.h"

#include <QFile>
#include <QHash>
#include <QTest>

#include <time.h>

#include <vector>

// The records behind the expected files in tests/fixtures/reports, shared by the Markdown and the
// export tests so one hand-checked day serves both.
namespace ReportSamples {

inline QDateTime at(const char* iso)
{
    return *IsoDate::parse(iso);
}

inline QString fixturePath(const QString& name)
{
    const QString root = qEnvironmentVariable("TARNWICK_TEST_DATA");
    if (!root.isEmpty())
        return root + QStringLiteral("/reports/") + name;
    return QStringLiteral(__FILE__).section(QLatin1Char('/'), 0, -3) + QStringLiteral("/fixtures/reports/") + name;
}

inline QString fixture(const QString& name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(file.fileName()));
    return QString::fromUtf8(file.readAll());
}

inline RepoTodayLine line(const char* id, const char* name, const char* branch, qint64 commits, GitFileCounts files,
                          qint64 ahead, qint64 behind, RepoStatusList statuses, qint64 seconds)
{
    RepoTodayLine l;
    l.repoID = QString::fromUtf8(id);
    l.name = QString::fromUtf8(name);
    l.branch = QString::fromUtf8(branch);
    l.commitsToday = commits;
    l.files = files;
    l.ahead = ahead;
    l.behind = behind;
    l.statuses = std::move(statuses);
    l.estimatedSeconds = seconds;
    return l;
}

inline GitFileCounts counts(qint64 modified, qint64 staged, qint64 untracked, qint64 deleted, qint64 renamed)
{
    GitFileCounts c;
    c.modified = modified;
    c.staged = staged;
    c.untracked = untracked;
    c.deleted = deleted;
    c.renamed = renamed;
    return c;
}

inline DailyReport emptyDay()
{
    DailyReport r;
    r.dateKey = QStringLiteral("2026-03-14");
    r.summary.dateKey = r.dateKey;
    return r;
}

// Three repositories, two pending items and a journal whose blockers are empty.
inline DailyReport fullDay()
{
    DailyReport r = emptyDay();
    TodaySummary& s = r.summary;
    s.activeProjects = 2;
    s.totalCommits = 3;
    s.needsPushCount = 1;
    s.needsCommitCount = 1;
    s.behindCount = 1;
    s.modifiedFiles = 4;
    s.stagedFiles = 2;
    s.lines = {line("/home/u/src/tarnwick", "tarnwick", "main", 2, counts(2, 1, 3, 0, 1), 2, 0,
                    {RepoStatus::needsCommit, RepoStatus::activeToday}, 5400),
               line("/home/u/src/notes", "notes", "", 0, counts(2, 1, 0, 1, 0), 0, 1, {RepoStatus::behindRemote}, 0),
               line("/home/u/src/scratch", "say \"hi\", ok", "feature/x", 1, counts(0, 0, 0, 0, 0), 0, 0, {}, 59)};
    r.pending = QStringList{QStringLiteral("Push tarnwick (2 commits ahead)"), QStringLiteral("Pull notes (1 behind)")};
    DailyJournal journal;
    journal.dateKey = r.dateKey;
    journal.manualNotes = QStringLiteral("Worked on export.\nAlso reviewed PRs.");
    journal.generatedSummary = QStringLiteral("never printed");
    journal.tomorrowNotes = QStringLiteral("Ship it");
    r.journal = journal;
    return r;
}

inline CommitRecord commit(const char* repoID, const char* shortSha, const char* message, const char* committedAt)
{
    CommitRecord c;
    c.repoID = QString::fromUtf8(repoID);
    c.shortSha = QString::fromUtf8(shortSha);
    c.sha = c.shortSha + QStringLiteral("000000000000000000000000000000000");
    c.message = QString::fromUtf8(message);
    c.committedAt = at(committedAt);
    return c;
}

// The tarnwick commits of the full day (times in UTC) plus one of the day before.
inline QHash<QString, std::vector<CommitRecord>> fullDayCommits()
{
    const char* repo = "/home/u/src/tarnwick";
    return {{QString::fromUtf8(repo),
             {commit(repo, "a1b2c3d", "\n\nFix crash\nDetails", "2026-03-14T09:00:00Z"),
              commit(repo, "0000111", "Yesterday's work", "2026-03-13T18:00:00Z"),
              commit(repo, "e4f5a6b", "Add export", "2026-03-14T15:30:00Z"),
              commit(repo, "2222333", "", "2026-03-14T12:00:00Z")}}};
}

using ::ScopedTimeZone;

} // namespace ReportSamples
