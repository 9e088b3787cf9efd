/*
 * Gives screen and model tests a Fixture whose environment has already loaded its store, plus
 * factory functions that return record values with fixed defaults. Every time stamp is
 * EnvHarness::fixedNow, so comparisons of dates stay stable. Tests put these records into the
 * store or pass them to setRepos, then build the model or screen under test. run turns an
 * operation that takes a completion into a blocking wait.
 */
#pragma once

#include "../App/EnvHarness.h"

#include <QTest>

#include <functional>

// An environment on a temporary data folder whose store the test fills directly, for the models
// and screens that only read it.
namespace ScreenFixture {

struct Fixture {
    EnvHarness::Harness h;

    Fixture()
    {
        // The environment exists only after make(). Loading its store next lets tests write
        // records into it straight away.
        h.make();
        h.env->store().load();
    }
    AppEnvironment& env() { return *h.env; }
    ::Store& store() { return h.env->store(); }
    // Onboarding is marked done as well, so a RootView built on this config shows the main screens
    // rather than the wizard. staleDays goes into reminders.staleDirtyAfterDays and defaults to 3.
    void setRepos(std::vector<RepoConfig> repos, qint64 staleDays = 3)
    {
        AppConfig config = env().config();
        config.didOnboard = true;
        config.repositories = std::move(repos);
        config.reminders.staleDirtyAfterDays = staleDays;
        env().setConfig(config);
    }
};

inline QDateTime now()
{
    return EnvHarness::fixedNow();
}

inline RepoConfig repo(const QString& id, bool tracked = true)
{
    RepoConfig r;
    r.id = id;
    r.name = id;
    // Each repository gets its own local path built from its id; for example, id "alpha" gives
    // "/work/alpha".
    r.localPath = QStringLiteral("/work/") + id;
    r.trackingEnabled = tracked;
    r.addedAt = now();
    return r;
}

inline RepoSnapshot snapshot(const QString& repoID, const std::optional<QDateTime>& lastCommit = std::nullopt)
{
    RepoSnapshot s;
    s.repoID = repoID;
    s.capturedAt = now();
    s.branch = QStringLiteral("main");
    s.remoteURL = QStringLiteral("https://github.com/octo/") + repoID;
    s.hasUpstream = true;
    s.lastCommitAt = lastCommit;
    return s;
}

inline RemoteRepository remote(const QString& accountID, const QString& name, bool isPrivate = false,
                               bool archived = false)
{
    RemoteRepository r;
    r.accountID = accountID;
    r.owner = QStringLiteral("octo");
    r.name = name;
    r.fullName = QStringLiteral("octo/") + name;
    r.id = RemoteRepository::makeID(accountID, r.owner, name);
    r.isPrivate = isPrivate;
    r.isArchived = archived;
    r.lastSyncedAt = now();
    return r;
}

inline RepositoryMapping mapping(const std::optional<QString>& local, const std::optional<QString>& remote,
                                 RepositoryMappingKind kind)
{
    RepositoryMapping m;
    // The id is the local id when there is one, otherwise the remote id. For example,
    // mapping(nullopt, "r1", kind) gets the id "r1", and "?" is used only when both are absent.
    m.id = local ? *local : remote.value_or(QStringLiteral("?"));
    m.localRepoID = local;
    m.remoteRepoID = remote;
    m.kind = kind;
    m.createdAt = now();
    return m;
}

inline SyncState state(const QString& repoID, SyncStateStatus status, qint64 ahead = 0, qint64 behind = 0)
{
    SyncState s;
    s.id = repoID;
    s.repoID = repoID;
    s.status = status;
    s.localAhead = ahead;
    s.localBehind = behind;
    s.hasUpstream = true;
    s.calculatedAt = now();
    return s;
}

inline GitHubAccount account(const QString& id, const QString& displayName)
{
    GitHubAccount a;
    a.id = id;
    a.displayName = displayName;
    return a;
}

// Runs an operation that takes a completion and waits for it.
inline bool run(const std::function<void(std::function<void()>)>& operation)
{
    bool finished = false;
    operation([&finished] { finished = true; });
    // The completion sets a flag that the wait polls while the event loop runs. False after 60 s
    // means the operation never completed.
    return QTest::qWaitFor([&finished] { return finished; }, 60000);
}

} // namespace ScreenFixture
