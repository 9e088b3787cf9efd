#pragma once

// Helpers of the environment's GitHub sync, account and loop tests: an environment bootstrapped
// from a prepared configuration, a fake GitHub API that every client made meanwhile talks to, and
// waits for the asynchronous members.

#include "EnvGuard.h"
#include "EnvHarness.h"
#include "FakeHttpServer.h"
#include "GitHub/GitHubHost.h"
#include "Services/ConfigService.h"

#include <QTest>

#include <atomic>
#include <optional>
#include <thread>

namespace EnvSyncHarness {

using EnvHarness::bootstrap;
using EnvHarness::shutdown;

using Reply = FakeHttpServer::Reply;

inline const QByteArray fakeToken = "gho_fakeTokenForTheEnvironmentTests";

inline GitHubAccount ghAccount(const QString& id, bool syncEnabled = true)
{
    GitHubAccount a;
    a.id = id;
    a.displayName = QStringLiteral("gh");
    a.authType = GitHubAccount::AuthType::ghCLI;
    a.syncEnabled = syncEnabled;
    return a;
}

// The fake API's answers for the user "octo" with the repositories octo/alpha and octo/beta.
inline void serveOcto(FakeHttpServer& server)
{
    server.on("GET", "/user", Reply(200, "{\"login\":\"octo\",\"avatar_url\":\"https://avatars.example/octo\"}"));
    server.on("GET", "/user/repos",
              Reply(200, "[{\"name\":\"alpha\",\"full_name\":\"octo/alpha\",\"owner\":{\"login\":\"octo\"}},"
                         "{\"name\":\"beta\",\"full_name\":\"octo/beta\",\"owner\":{\"login\":\"octo\"}}]"));
    server.on("GET", "/repos/octo/alpha/branches", Reply(200, "[{\"name\":\"main\",\"commit\":{\"sha\":\"a1\"}}]"));
}

inline int requestsTo(const FakeHttpServer& server, const QByteArray& path)
{
    int n = 0;
    for (const auto& request : server.requests())
        n += request.path == path ? 1 : 0;
    return n;
}

// An environment whose configuration file holds `config` and whose store holds `accounts`, with
// GITHUB_TOKEN set and the GitHub API pointed at the fake server; bootstrap() loads both.
struct World {
    EnvHarness::Harness h;
    FakeHttpServer server;
    EnvGuard apiBase{GitHubHost::apiBaseVariable, server.baseUrl().toUtf8()};
    EnvGuard token{"GITHUB_TOKEN", fakeToken};
    EnvGuard ghToken{"GH_TOKEN", std::nullopt};

    void prepare(const AppConfig& config, const std::vector<GitHubAccount>& storedAccounts = {})
    {
        ConfigService(h.configFile()).save(config);
        Store store(h.storeDir());
        store.load();
        for (const GitHubAccount& account : storedAccounts)
            store.upsertAccount(account);
        store.flush();
    }

    AppEnvironment& env() { return *h.env; }

    // The configuration as the file now holds it.
    AppConfig savedConfig() const { return ConfigService(h.configFile()).load(); }

    // The store as the files now hold it.
    std::vector<GitHubAccount> storedAccounts() const
    {
        Store store(h.storeDir());
        store.load();
        return store.accounts();
    }
};

// Holds a fake server's reply (on the server's thread) until the test lets it go, 20 s at most.
inline void holdUntil(const std::atomic<bool>& released)
{
    for (int i = 0; i < 2000 && !released.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

template <class T> struct Waiter {
    std::optional<T> value;
    std::function<void(T)> callback()
    {
        return [this](T v) { value = std::move(v); };
    }
    bool wait()
    {
        return QTest::qWaitFor([this] { return value.has_value(); }, 60000);
    }
};

inline bool wait(const std::function<void(std::function<void()>)>& operation)
{
    bool finished = false;
    operation([&finished] { finished = true; });
    return QTest::qWaitFor([&finished] { return finished; }, 60000);
}

} // namespace EnvSyncHarness
