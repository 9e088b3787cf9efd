#pragma once

#include "../App/EnvHarness.h"

#include <QTest>

#include <functional>

// An environment on a temporary data folder whose clock stands still at `now` and whose store is
// filled by hand: three tracked repositories (alpha, beta, gamma) with snapshots, and whatever
// commits, sessions and day activity a test adds. Nothing is scanned.
namespace DayFixture {

inline QString repoPath(const QString& name)
{
    return QStringLiteral("/fx/") + name;
}

struct Env {
    EnvHarness::Harness h;
    QDateTime now;

    explicit Env(const QDateTime& at)
        : now(at)
    {
        h.make({.clock = [at] { return at; }});
        AppConfig config;
        config.didOnboard = true;
        config.autoTrackNewRepos = false;
        for (const char* name : {"alpha", "beta", "gamma"}) {
            RepoConfig r;
            r.id = repoPath(QLatin1String(name));
            r.name = QLatin1String(name);
            r.localPath = r.id;
            r.addedAt = at.addDays(-400);
            config.repositories.push_back(r);
        }
        h.env->setConfig(config);
        h.env->store().load();
        for (const RepoConfig& r : config.repositories)
            snapshot(r.id, {});
    }

    AppEnvironment& env() { return *h.env; }
    Store& store() { return h.env->store(); }

    void snapshot(const QString& repoID, GitFileCounts files, qint64 ahead = 0, qint64 behind = 0,
                  std::optional<QString> remote = QStringLiteral("git@github.com:me/x.git"))
    {
        RepoSnapshot s;
        s.repoID = repoID;
        s.capturedAt = now;
        s.branch = QStringLiteral("main");
        s.remoteURL = std::move(remote);
        s.hasUpstream = true;
        s.files = files;
        s.ahead = ahead;
        s.behind = behind;
        store().upsertSnapshot(s);
    }

    void commit(const QString& repoID, const QDateTime& at, const QString& sha)
    {
        CommitRecord c;
        c.repoID = repoID;
        c.sha = sha;
        c.shortSha = sha.left(7);
        c.message = QStringLiteral("Change ") + sha;
        c.committedAt = at;
        c.branch = QStringLiteral("main");
        store().upsertCommits({c});
    }

    void session(const QString& repoID, const QDateTime& start, qint64 seconds)
    {
        WorkSession s;
        s.repoID = repoID;
        s.startedAt = start;
        s.endedAt = start.addSecs(seconds);
        s.estimatedSeconds = seconds;
        store().upsertSessions({s});
    }

    void day(const QString& repoID, const QString& key, qint64 commits, qint64 seconds, qint64 files = 0,
             bool pushed = false, QStringList statuses = {})
    {
        DayActivity a;
        a.repoID = repoID;
        a.dateKey = key;
        a.commitCount = commits;
        a.estimatedSeconds = seconds;
        a.filesTouched = files;
        a.pushed = pushed;
        a.statuses = std::move(statuses);
        store().upsertDayActivity(a);
    }
};

// Waits until `done` holds; the answers come back through the event loop.
inline bool settle(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 20000);
}

// A local wall-clock moment in the process's time zone.
inline QDateTime local(int y, int m, int d, int hh = 12, int mm = 0)
{
    return QDateTime(QDate(y, m, d), QTime(hh, mm), Qt::LocalTime);
}

} // namespace DayFixture
