#include "AppEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

// Read-only questions of the repository and GitHub screens. Like the popover's, they run on the
// store's queue with the configuration as it is when asked.

namespace {

template <class T> std::function<void(T)> orNothing(std::function<void(T)> done)
{
    return [done = std::move(done)](T value) {
        if (done)
            done(std::move(value));
    };
}

} // namespace

void AppEnvironment::allSnapshots(std::function<void(std::vector<RepoSnapshot>)> done)
{
    onStore([store = &m_store] { return store->allSnapshots(); }, orNothing(std::move(done)));
}

void AppEnvironment::inventory(InventoryFilter filter, std::function<void(std::vector<InventoryRow>)> done)
{
    onStore([store = &m_store, config = m_config, filter] { return EnvQueries::inventory(*store, config, filter); },
            orNothing(std::move(done)));
}

void AppEnvironment::gitAlignmentGroups(std::function<void(AlignmentGroups)> done)
{
    onStore([store = &m_store, config = m_config] { return EnvQueries::gitAlignmentGroups(*store, config); },
            orNothing(std::move(done)));
}

void AppEnvironment::gitAlignmentGroupsDerived(std::function<void(AlignmentGroups)> done)
{
    onStore([store = &m_store, config = m_config,
             now = now()] { return EnvQueries::gitAlignmentGroupsDerived(*store, config, now); },
            orNothing(std::move(done)));
}

void AppEnvironment::suggestedCommands(const QStringList& repoIDs,
                                       std::function<void(std::vector<std::optional<ActionSuggestion>>)> done)
{
    onStore([store = &m_store, config = m_config,
             repoIDs] { return EnvQueries::suggestedCommands(*store, config, repoIDs); },
            orNothing(std::move(done)));
}

void AppEnvironment::accountsInventory(std::function<void(AccountsInventory)> done)
{
    // Three reads, as the screen's model makes them: a write may fall between two of them.
    onStore(
        [store = &m_store] {
            AccountsInventory out;
            out.accounts = store->accounts();
            out.remoteRepos = store->remoteRepos(std::nullopt);
            out.mappings = store->mappings();
            return out;
        },
        orNothing(std::move(done)));
}

void AppEnvironment::secretServiceAvailable(std::function<void(bool)> done)
{
    // A D-Bus round trip: off the main thread, on the GitHub pool the keychain calls use.
    onWorker(
        m_githubPool,
        [] {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (!bus.isConnected() || !bus.interface())
                return false;
            const QString name = QStringLiteral("org.freedesktop.secrets");
            const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(name);
            if (registered.isValid() && registered.value())
                return true;
            const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
            return activatable.isValid() && activatable.value().contains(name);
        },
        orNothing(std::move(done)));
}
