#include "EnvironmentAgentAccess.h"

#include "AppEnvironment.h"

#include <QMetaObject>

#include <any>

// One waiting call. Its answer is given once: by the main thread's reply, or "none" when the
// reply can no longer come.
struct EnvironmentAgentAccess::Waiter {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::any value; // empty: none
    // The configuration saves the call led to, as they had ended by its answer.
    AppEnvironment::ConfigSaveWatch configSaves;

    void noteConfigSaves(const AppEnvironment::ConfigSaveWatch& saves)
    {
        std::scoped_lock lock(mutex);
        if (!done)
            configSaves = saves;
    }

    void finish(std::any answer)
    {
        std::scoped_lock lock(mutex);
        if (done)
            return;
        done = true;
        value = std::move(answer);
        answered.notify_all();
    }
};

namespace {

// Travels with the reply: when the last copy of the reply is destroyed without having been called
// (the posted call was dropped, or the environment dropped the work), the waiter hears "none".
struct ReplyGuard {
    explicit ReplyGuard(std::shared_ptr<EnvironmentAgentAccess::Waiter> w)
        : waiter(std::move(w))
    {
    }
    ReplyGuard(const ReplyGuard&) = delete;
    ReplyGuard& operator=(const ReplyGuard&) = delete;
    ~ReplyGuard() { waiter->finish({}); }
    std::shared_ptr<EnvironmentAgentAccess::Waiter> waiter;
};

} // namespace

EnvironmentAgentAccess::EnvironmentAgentAccess(AppEnvironment& environment)
    : m_environment(&environment)
{
    publishConfig();
    // Direct: the copy is replaced before the change's step on the main thread ends.
    m_configWatch = QObject::connect(
        &environment, &AppEnvironment::configChanged, &environment, [this] { publishConfig(); }, Qt::DirectConnection);
}

EnvironmentAgentAccess::~EnvironmentAgentAccess()
{
    QObject::disconnect(m_configWatch);
    close();
}

void EnvironmentAgentAccess::publishConfig()
{
    auto copy = m_environment ? std::make_shared<const AppConfig>(m_environment->config()) : nullptr;
    std::scoped_lock lock(m_mutex);
    // `copy` takes the one replaced, released once the lock is.
    m_config.swap(copy);
}

void EnvironmentAgentAccess::close()
{
    std::set<std::shared_ptr<Waiter>> waiting;
    {
        std::scoped_lock lock(m_mutex);
        m_closed = true;
        waiting.swap(m_waiting);
    }
    for (const auto& waiter : waiting)
        waiter->finish({});
}

template <class R>
std::optional<R> EnvironmentAgentAccess::callOnMain(std::function<void(AppEnvironment&, std::function<void(R)>)> start)
{
    auto waiter = std::make_shared<Waiter>();
    AppEnvironment* environment = nullptr;
    {
        std::scoped_lock lock(m_mutex);
        if (m_closed)
            return std::nullopt;
        environment = m_environment.data();
        if (!environment)
            return std::nullopt;
        m_waiting.insert(waiter);
    }
    auto guard = std::make_shared<ReplyGuard>(waiter);
    // Posted, never a blocking call into the main thread: a busy main thread only makes this wait
    // longer, and an environment that goes first drops the call, which answers "none". The saves
    // of the configuration made from the call's start to its answer travel with the answer.
    QMetaObject::invokeMethod(
        environment,
        [environment, start = std::move(start), guard]() mutable {
            std::shared_ptr<const AppEnvironment::ConfigSaveWatch> saves = environment->watchConfigSaves();
            start(*environment, [guard, saves](R answer) {
                guard->waiter->noteConfigSaves(*saves);
                guard->waiter->finish(std::move(answer));
            });
        },
        Qt::QueuedConnection);
    guard.reset();

    std::unique_lock lock(waiter->mutex);
    waiter->answered.wait(lock, [&] { return waiter->done; });
    std::optional<R> answer;
    if (waiter->value.has_value())
        answer = std::any_cast<R>(std::move(waiter->value));
    if (waiter->configSaves.saves > 0)
        ConfigSaves::note(waiter->configSaves.lost);
    lock.unlock();
    std::scoped_lock forget(m_mutex);
    m_waiting.erase(waiter);
    return answer;
}

std::shared_ptr<const AppConfig> EnvironmentAgentAccess::sharedConfig()
{
    std::scoped_lock lock(m_mutex);
    if (m_closed || !m_environment)
        return nullptr;
    return m_config;
}

std::optional<AppConfig> EnvironmentAgentAccess::currentConfig()
{
    const std::shared_ptr<const AppConfig> config = sharedConfig();
    if (!config)
        return std::nullopt;
    return *config;
}

bool EnvironmentAgentAccess::applyConfigChange(ConfigChange change)
{
    const std::optional<bool> saved =
        callOnMain<bool>([change = std::move(change)](AppEnvironment& environment, std::function<void(bool)> reply) {
            environment.applyConfigChange(change, std::move(reply));
        });
    return saved.value_or(false);
}

std::optional<QStringList> EnvironmentAgentAccess::rescanNow()
{
    return callOnMain<QStringList>([](AppEnvironment& environment, std::function<void(QStringList)> reply) {
        environment.rescanNowOnMain(std::move(reply));
    });
}

std::optional<RemoteSyncSummary> EnvironmentAgentAccess::syncRemoteNow()
{
    return callOnMain<RemoteSyncSummary>([](AppEnvironment& environment, std::function<void(RemoteSyncSummary)> reply) {
        environment.syncNow(false, std::move(reply));
    });
}
