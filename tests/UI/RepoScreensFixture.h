#pragma once

#include "../App/EnvHarness.h"

// An environment on a temporary store whose clock stands where the test puts it, and the records
// the repository screens' tests store in it.
namespace RepoScreensFixture {

struct ClockedFixture {
    EnvHarness::Harness h;
    QDateTime now;

    explicit ClockedFixture(const QDateTime& at = EnvHarness::fixedNow())
        : now(at)
    {
        h.make({.clock = [this] { return now; }});
        h.env->store().load();
    }
    AppEnvironment& env() { return *h.env; }
    Store& store() { return h.env->store(); }
    void configure(std::vector<RepoConfig> repos, std::vector<GitHubAccount> accounts = {})
    {
        AppConfig config;
        config.didOnboard = true;
        config.repositories = std::move(repos);
        config.accounts = std::move(accounts);
        h.env->setConfig(config);
    }
};

// A tracked repository at /code/<name>.
inline RepoConfig codeRepo(const QString& name, const std::optional<QString>& displayName = std::nullopt)
{
    RepoConfig r;
    r.id = QStringLiteral("/code/") + name;
    r.name = name;
    r.displayName = displayName;
    r.localPath = r.id;
    return r;
}

// A clean scan on main.
inline RepoSnapshot snapshot(const RepoConfig& config, const QDateTime& capturedAt)
{
    RepoSnapshot s;
    s.repoID = config.id;
    s.capturedAt = capturedAt;
    s.branch = QStringLiteral("main");
    return s;
}

inline CommitRecord commit(const QString& repoID, int n, const QDateTime& at)
{
    CommitRecord c;
    c.repoID = repoID;
    c.sha = QStringLiteral("%1").arg(n, 40, 10, QLatin1Char('0'));
    c.shortSha = c.sha.right(7);
    c.message = QStringLiteral("Commit %1").arg(n);
    c.committedAt = at;
    c.branch = QStringLiteral("main");
    return c;
}

// A local branch.
inline BranchRecord branch(const QString& repoID, const QString& name, const std::optional<QDateTime>& date)
{
    BranchRecord b;
    b.repoID = repoID;
    b.name = name;
    b.isLocal = true;
    b.id = BranchRecord::makeId(repoID, name, true);
    b.lastCommitDate = date;
    return b;
}

// Runs one asynchronous step, given its completion callback, to its end.
template <class Start> bool finish(Start start)
{
    bool done = false;
    start([&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; }, 20000);
}

} // namespace RepoScreensFixture
