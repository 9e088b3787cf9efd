#pragma once

// A small world for the GitHub sync and account tests: real fixture repositories, a real store in
// a temporary folder and a fake GitHub API on 127.0.0.1 that every client made meanwhile talks to.

#include "Env/GitHubAccess.h"
#include "EnvGuard.h"
#include "FakeHttpServer.h"
#include "Git/GitScanner.h"
#include "GitFixture.h"
#include "GitHub/GitHubHost.h"
#include "Models/AppConfig.h"
#include "Security/KeychainStore.h"
#include "Services/Store.h"
#include "Util/IsoDate.h"

#include <QTemporaryDir>

#include <memory>

namespace EnvSync {

using Reply = FakeHttpServer::Reply;

inline const QByteArray fakeToken = "gho_fakeTokenForTheSyncTests";

inline QDateTime at(const char* iso)
{
    return *IsoDate::parse(iso);
}

inline QByteArray repoJson(const QByteArray& owner, const QByteArray& name)
{
    return "{\"name\":\"" + name + "\",\"full_name\":\"" + owner + '/' + name + "\",\"owner\":{\"login\":\"" + owner +
           "\"},\"html_url\":\"https://github.com/" + owner + '/' + name + "\",\"default_branch\":\"main\"}";
}

// The account the store holds under `id`, if any.
inline std::optional<GitHubAccount> accountOf(const Store& store, const QString& id)
{
    for (const GitHubAccount& a : store.accounts())
        if (a.id == id)
            return a;
    return std::nullopt;
}

inline GitHubAccount account(const QString& id, const QString& displayName,
                             GitHubAccount::AuthType type = GitHubAccount::AuthType::ghCLI)
{
    GitHubAccount a;
    a.id = id;
    a.displayName = displayName;
    a.authType = type;
    a.status = GitHubAccount::Status::connected;
    return a;
}

inline RepoConfig repoConfig(const QString& id, const QString& name, const QString& localPath,
                             std::optional<QString> remoteURL = std::nullopt)
{
    RepoConfig r;
    r.id = id;
    r.name = name;
    r.localPath = localPath;
    r.remoteURL = std::move(remoteURL);
    r.addedAt = at("2026-01-01T00:00:00Z");
    return r;
}

inline QStringList paths(const std::vector<FakeHttpServer::Request>& requests)
{
    QStringList out;
    for (const auto& r : requests)
        out.append(QString::fromUtf8(r.path));
    return out;
}

// The store folder, the store, the fake API (with the API base pointed at it) and the fixture repos.
struct World {
    GitFixture git;
    QTemporaryDir storeDir;
    std::unique_ptr<Store> store;
    FakeHttpServer server;
    EnvGuard apiBase{GitHubHost::apiBaseVariable, server.baseUrl().toUtf8()};
    KeychainStore keychain{QStringLiteral("com.orvel.tarnwick")};
    GitHubAccess github = GitHubAccess::live(keychain);
    AppConfig config;

    World()
    {
        store = std::make_unique<Store>(storeDir.path());
        store->load();
    }

    // A second store on the same folder: what the flush left on disk.
    std::unique_ptr<Store> reread() const
    {
        auto copy = std::make_unique<Store>(storeDir.path());
        copy->load();
        return copy;
    }

    // Scans the repository for real and stores its snapshot; returns the configured repository.
    RepoConfig track(const GitRepo& repo, const QString& name)
    {
        const RepoSnapshot snapshot = GitScanner().scan(repo.path(), false);
        store->upsertSnapshot(snapshot);
        RepoConfig config = repoConfig(snapshot.repoID, name, repo.path());
        this->config.repositories.push_back(config);
        return config;
    }
};

} // namespace EnvSync
