/*
 * Builds the heavy-year fixture in an order callers must keep. writeSessions writes the sessions
 * file into the store's folder; the caller then loads the store and runs fill, which upserts per
 * repository a snapshot and 1000 commits, then day activities, one journal per day and audit
 * entries. Both functions draw from QRandomGenerator with fixed seeds, so each run produces the
 * same sessions, commits and activities. The exceptions are the fields taken from the current time
 * and the audit ids from QUuid. Every record's repository id comes from repo(), so sessions,
 * commits and activities of one index share a path.
 */
#pragma once

// A heavy year of history (200 repositories, about 200 000 commits, a full audit log), the fixture
// the store's and the agent socket's benchmarks load.

#include "Services/Store.h"
#include "Util/JsonWriter.h"

#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

namespace HeavyYear {

// 200 × 1000 gives the 200 000 commits. The 70 000 day activities are 350 per repository, one per
// day for 350 days from yearStart, because fill advances the date once every 200 records. The 50
// 000 sessions are 250 per repository.
constexpr int repoCount = 200;
constexpr int commitsPerRepo = 1000;
constexpr int dayActivityCount = 70000;
constexpr int sessionCount = 50000;
constexpr int auditCount = 5000;

// fieldWidth 3 with '0' pads, so 7 gives project-007, and ids share one length for r up to 999.
inline QString repo(int r)
{
    return QStringLiteral("/home/dev/src/project-%1").arg(r, 3, 10, QLatin1Char('0'));
}

// One generator draw per character. fill takes 40 digits for a sha and its first 7 for the short
// sha.
inline QString hex(QRandomGenerator& random, int digits)
{
    static const char alphabet[] = "0123456789abcdef";
    QString out(digits, Qt::Uninitialized);
    for (int i = 0; i < digits; ++i)
        out[i] = QLatin1Char(alphabet[random.bounded(16)]);
    return out;
}

// Words are drawn independently, so a message need not read as a sentence.
inline const char* const words[] = {"Fix",    "Refactor", "scanner",  "session", "estimate", "for",    "detached",
                             "heads",  "Add",      "tests",    "around",  "journal",  "export", "Update",
                             "README", "Improve",  "handling", "of",      "remote",   "branch", "names"};

inline QString message(QRandomGenerator& random)
{
    QString out;
    // bounded(7) yields 0 to 6, so a message has 3 to 9 words.
    const int count = 3 + random.bounded(7);
    for (int i = 0; i < count; ++i) {
        if (i)
            out += QLatin1Char(' ');
        out += QLatin1String(words[random.bounded(int(std::size(words)))]);
    }
    return out;
}

// The list upsert searches linearly, right for a scan's few sessions but not for building a year of
// them: the sessions go straight into the file the store then loads.
inline void writeSessions(const QString& dir)
{
    QRandomGenerator random(20260602);
    const QDateTime yearStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC);
    std::vector<WorkSession> sessions;
    sessions.reserve(sessionCount);
    // Sessions rotate through the repositories by i % 200. Each starts at a random second of the
    // 365 days from yearStart and lasts 600 to 7799 s. estimatedSeconds is that measured span, so
    // it always equals endedAt minus startedAt.
    for (int i = 0; i < sessionCount; ++i) {
        WorkSession s;
        s.repoID = repo(i % repoCount);
        s.startedAt = yearStart.addSecs(qint64(random.bounded(365 * 86400)));
        s.endedAt = s.startedAt.addSecs(600 + random.bounded(7200));
        s.estimatedSeconds = s.startedAt.secsTo(s.endedAt);
        s.confidence = WorkSession::Confidence::medium;
        s.source = WorkSession::Source::mixed;
        sessions.push_back(std::move(s));
    }
    // The whole array is serialized in memory first. The file is written only when the open
    // succeeds.
    JsonWriter w;
    w.recordArray(sessions);
    QFile f(dir + QStringLiteral("/sessions.json"));
    if (f.open(QIODevice::WriteOnly))
        f.write(w.text().data(), qint64(w.text().size()));
}

inline void fill(Store& store)
{
    QRandomGenerator random(20260601);
    const QDateTime yearStart = QDateTime::fromSecsSinceEpoch(1735689600, Qt::UTC); // 2025-01-01
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QStringList branches{QStringLiteral("main"), QStringLiteral("develop"),
                               QStringLiteral("feature/session-engine"), QStringLiteral("fix/remote-urls")};
    // Each snapshot's branch cycles through the four names by r; each repository's thousand
    // commits go to the store in one upsert call.
    for (int r = 0; r < repoCount; ++r) {
        RepoSnapshot s;
        s.repoID = repo(r);
        s.capturedAt = now;
        s.branch = branches[r % branches.size()];
        s.remoteURL = QStringLiteral("git@github.com:orvel/project-%1.git").arg(r);
        s.hasUpstream = true;
        s.lastCommitSha = hex(random, 40);
        s.lastCommitMessage = message(random);
        s.lastCommitAt = now;
        store.upsertSnapshot(s);

        std::vector<CommitRecord> commits;
        commits.reserve(commitsPerRepo);
        for (int c = 0; c < commitsPerRepo; ++c) {
            CommitRecord commit;
            commit.repoID = repo(r);
            commit.sha = hex(random, 40);
            commit.shortSha = commit.sha.left(7);
            commit.message = message(random);
            // Authorship depends only on r: repositories with r divisible by 3 get the second name
            // and email.
            commit.authorName = (r % 3) ? QStringLiteral("Dana Developer") : QStringLiteral("Sam Maintainer");
            commit.authorEmail = (r % 3) ? QStringLiteral("dana@example.com") : QStringLiteral("sam@example.org");
            commit.committedAt = yearStart.addSecs(qint64(random.bounded(365 * 86400)));
            // Branch cycles by commit index rather than at random. c % 17 == 0 marks c = 0, 17, …,
            // 986 local-only, 59 commits per repository.
            commit.branch = branches[c % branches.size()];
            commit.isLocalOnly = c % 17 == 0;
            commit.insertions = random.bounded(400);
            commit.deletions = random.bounded(200);
            commits.push_back(std::move(commit));
        }
        store.upsertCommits(std::move(commits));
    }
    for (int i = 0; i < dayActivityCount; ++i) {
        DayActivity a;
        a.repoID = repo(i % repoCount);
        a.dateKey = yearStart.addDays(i / repoCount).toString(QStringLiteral("yyyy-MM-dd"));
        a.commitCount = random.bounded(12);
        a.estimatedSeconds = random.bounded(20000);
        a.filesTouched = random.bounded(40);
        a.pushed = i % 2 == 0;
        a.branchesTouched = {QStringLiteral("develop"), QStringLiteral("main")};
        a.statuses = {QStringLiteral("activeToday"), QStringLiteral("synced")};
        store.upsertDayActivity(a);
    }
    // One journal per day of the 365, created and updated at that day's start from yearStart.
    for (int d = 0; d < 365; ++d) {
        DailyJournal j;
        j.dateKey = yearStart.addDays(d).toString(QStringLiteral("yyyy-MM-dd"));
        j.manualNotes = message(random);
        j.generatedSummary = message(random) + QLatin1Char(' ') + message(random);
        j.createdAt = j.updatedAt = yearStart.addDays(d);
        store.upsertJournal(j);
    }
    // Audit times fall in the 80 days before now, so they differ from run to run while tool,
    // arguments and status stay fixed.
    for (int i = 0; i < auditCount; ++i) {
        AuditLogEntry e;
        e.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        e.at = now.addSecs(-qint64(random.bounded(80 * 86400)));
        e.actor = QStringLiteral("claude");
        e.tool = QStringLiteral("list_projects");
        e.argsSummary = QStringLiteral("limit=20");
        e.status = QStringLiteral("ok");
        store.appendAudit(e);
    }
}

} // namespace HeavyYear
