/*
 * Forwards configuration saves, and runs repository discovery and keychain writes on worker pools
 * (git and GitHub respectively). Each result comes back to the caller's optional callback, which
 * is skipped when empty.
 */
#include "AppEnvironment.h"

void AppEnvironment::saveConfiguration(std::function<void(bool)> done, std::optional<AppConfig> copy)
{
    saveConfigReporting(std::move(done), std::move(copy));
}

void AppEnvironment::discoverRepositories(const QStringList& folders, int maxDepth,
                                          std::shared_ptr<RepoDiscovery::Progress> progress,
                                          std::function<void(std::optional<QList<DiscoveredRepo>>)> done)
{
    onWorker(
        m_gitPool,
        [folders, maxDepth, progress] { return RepoDiscovery().discover(folders, maxDepth, {}, progress.get()); },
        [progress, done = std::move(done)](const QList<DiscoveredRepo>& found) {
            if (!done)
                return;
            // A cancelled discovery answers nullopt instead of the partial list found before
            // cancellation, so callers can tell the two apart.
            if (progress && progress->cancelled.load())
                done(std::nullopt);
            else
                done(found);
        });
}

void AppEnvironment::storeSecret(const QString& secret, const QString& account, std::function<void(bool)> done)
{
    // The keychain write runs on the GitHub pool; the callback receives whether it was stored.
    onWorker(
        m_githubPool, [keychain = &m_keychain, secret, account] { return keychain->set(secret, account); },
        [done = std::move(done)](bool stored) {
            if (done)
                done(stored);
        });
}
