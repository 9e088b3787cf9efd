#pragma once

#include "Agent/AgentEnvAccess.h"

#include <QMetaObject>
#include <QPointer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class AppEnvironment;

// The environment as the agent service reaches it. Each call that acts is posted to the main thread
// and the calling (connection) thread waits for the answer; the main thread never waits for it. A
// call whose answer can no longer come (the environment went, or close() ran) is answered "none" at
// once, so no connection is left waiting when the environment goes away.
//
// The configuration is the exception: every agent request reads it, and a round trip through a
// busy main thread for each would make that thread the queue every agent waits in. The main thread
// hands over a copy whenever it changes the configuration, in the same step as the change, so a
// request reads the configuration as the main thread holds it at that moment without going there.
class EnvironmentAgentAccess final : public AgentEnvAccess {
public:
    explicit EnvironmentAgentAccess(AppEnvironment& environment);
    ~EnvironmentAgentAccess() override;

    std::optional<AppConfig> currentConfig() override;
    std::shared_ptr<const AppConfig> sharedConfig() override;
    bool applyConfigChange(ConfigChange change) override;
    std::optional<QStringList> rescanNow() override;
    std::optional<RemoteSyncSummary> syncRemoteNow() override;

    // Answers every waiting call "none" and every later one at once.
    void close();

    struct Waiter;

private:
    template <class R> std::optional<R> callOnMain(std::function<void(AppEnvironment&, std::function<void(R)>)> start);

    // Called on the main thread at every change of the configuration.
    void publishConfig();

    QPointer<AppEnvironment> m_environment;
    QMetaObject::Connection m_configWatch;
    std::mutex m_mutex;
    bool m_closed = false;
    // The configuration as the main thread last changed it; shared, never changed in place.
    std::shared_ptr<const AppConfig> m_config;
    std::set<std::shared_ptr<Waiter>> m_waiting;
};
