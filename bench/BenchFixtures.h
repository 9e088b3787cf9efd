/*
 * Builds the fixtures for benchmarks of the running environment, in three steps that share only
 * the list of repository paths. makeRepositories creates a bare origin and clones it; configFor
 * turns those paths into a configuration tracking exactly them; writeHistory fills a store in the
 * data folder with records keyed by the same paths. makeRepositories must run first, since the
 * other two take its result. An empty list from it means some git or file step failed.
 */
#pragma once

// The fixtures of the benchmarks that run the environment: a hundred clones of one origin, the
// configuration tracking them, and a year of history for them in a store.

#include "BenchKit.h"
#include "Models/AppConfig.h"
#include "Services/Store.h"
#include "Util/DateHelpers.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

namespace BenchFixtures {

// With these values writeHistory keeps 5 residues of 7 over days 1 to 365, so each repository gets
// 260 or 261 active days of 3 commits.
constexpr int repoCount = 100;
constexpr int historyDays = 365;
constexpr int commitsPerActiveDay = 3;

// Clones of one origin, each one commit ahead with a modified and an untracked file.
inline QStringList makeRepositories(const QString& root)
{
    // fast-import reads BenchKit::history(40) on standard input, building the origin's 40 commits
    // in one process. Any failed step returns an empty list, never a partial one.
    const QString origin = root + QStringLiteral("/origin.git");
    if (!BenchKit::git(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"),
                              QStringLiteral("-b"), QStringLiteral("main"), origin}) ||
        !BenchKit::git(origin, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, BenchKit::history(40)))
        return {};
    QStringList repos;
    for (int i = 0; i < repoCount; ++i) {
        // Zero-padded to three digits (r000 to r099), so sorting by name keeps index order.
        const QString repo = root + QStringLiteral("/repos/r%1").arg(i, 3, 10, QLatin1Char('0'));
        // The chain stops at the first failure. The local commit puts each clone one ahead of
        // origin/main. src/file1.txt is one of the files history() writes (src/file<i%5>.txt), so
        // overwriting it leaves a modification, and notes.txt stays untracked.
        if (!BenchKit::git(root, {QStringLiteral("clone"), QStringLiteral("-q"), origin, repo}) ||
            !BenchKit::writeFile(repo + QStringLiteral("/local.txt"), "local\n") ||
            !BenchKit::git(repo, {QStringLiteral("add"), QStringLiteral("local.txt")}) ||
            !BenchKit::git(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                                  QStringLiteral("Local")}) ||
            !BenchKit::writeFile(repo + QStringLiteral("/src/file1.txt"), "dirty\n") ||
            !BenchKit::writeFile(repo + QStringLiteral("/notes.txt"), "untracked\n"))
            return {};
        repos.append(repo);
    }
    return repos;
}

// The path serves as id and local path, and the folder name as display name. autoTrackNewRepos off
// keeps tracking to these paths, and the agent's allowed roots point outside the fixture tree.
inline AppConfig configFor(const QStringList& repos)
{
    AppConfig config;
    config.autoTrackNewRepos = false;
    config.agent.allowedRoots = {QStringLiteral("/nowhere")};
    for (const QString& path : repos) {
        RepoConfig repo;
        repo.id = path;
        repo.name = QFileInfo(path).fileName();
        repo.localPath = path;
        repo.addedAt = QDateTime::currentDateTimeUtc();
        config.repositories.push_back(repo);
    }
    return config;
}

// A 40-hex-digit id derived only from repository, day and commit index, so rerunning writeHistory
// yields the same shas.
inline QString sha(int repo, int day, int n)
{
    return QString::fromLatin1(QCryptographicHash::hash(QStringLiteral("%1/%2/%3").arg(repo).arg(day).arg(n).toUtf8(),
                                                        QCryptographicHash::Sha1)
                                   .toHex());
}

// A year of history: every repository active on five days of seven, with commits, a session and
// the day's activity, and one resolved reminder a week.
inline void writeHistory(const QString& dataDir, const QStringList& repos)
{
    Store store(dataDir);
    store.load();
    const QDateTime today = QDateTime::currentDateTimeUtc();
    for (int r = 0; r < repos.size(); ++r) {
        const QString& id = repos[r];
        std::vector<CommitRecord> commits;
        std::vector<WorkSession> sessions;
        std::vector<ReminderEvent> reminders;
        // Counts down, so records go in oldest first; today (day 0) is never written.
        for (int day = historyDays; day >= 1; --day) {
            // Adding r shifts the two idle days per week. Repository 0 rests where day%7 is 5 or
            // 6, and repository 1 where it is 4 or 5.
            if ((day + r) % 7 >= 5)
                continue;
            // Six hours before now on that day. The commits follow at 0, 1800 and 3600 s, all
            // inside the 5400 s session starting at the same moment.
            const QDateTime morning = today.addDays(-day).addSecs(-6 * 3600);
            for (int n = 0; n < commitsPerActiveDay; ++n) {
                CommitRecord c;
                c.repoID = id;
                c.sha = sha(r, day, n);
                c.shortSha = c.sha.left(7);
                c.message = QStringLiteral("Change %1 of day %2: adjust the parser and its tests").arg(n).arg(day);
                c.authorName = QStringLiteral("Bench Person");
                c.authorEmail = QStringLiteral("bench@example.org");
                c.committedAt = morning.addSecs(n * 1800);
                c.branch = QStringLiteral("main");
                commits.push_back(c);
            }
            WorkSession s;
            s.repoID = id;
            s.startedAt = morning;
            s.endedAt = morning.addSecs(5400);
            s.estimatedSeconds = 5400;
            sessions.push_back(s);
            DayActivity a;
            a.repoID = id;
            a.dateKey = DateHelpers::dateKey(morning);
            a.commitCount = commitsPerActiveDay;
            a.estimatedSeconds = 5400;
            a.filesTouched = 2;
            a.pushed = true;
            a.branchesTouched = {QStringLiteral("main")};
            a.statuses = {QStringLiteral("synced"), QStringLiteral("activeToday")};
            // Day activity is upserted day by day, while commits, sessions and reminders are
            // gathered and upserted once per repository.
            store.upsertDayActivity(a);
            // Here day%7 is 0, so the day is active only when r%7 is below 5. For those
            // repositories that gives 52 reminders, on days 7 through 364.
            if (day % 7 == 0) {
                ReminderEvent e;
                e.repoID = id;
                e.message = QStringLiteral("%1: 1 unpushed commit. Push them.").arg(QFileInfo(id).fileName());
                e.triggeredAt = morning;
                e.resolvedAt = morning.addSecs(3600);
                reminders.push_back(e);
            }
        }
        store.upsertCommits(std::move(commits));
        store.upsertSessions(std::move(sessions));
        store.upsertReminders(std::move(reminders));
    }
    // One flush, after every repository, writes the year to dataDir.
    store.flush();
}

} // namespace BenchFixtures
