#pragma once

#include "Agent/AgentEnvAccess.h"

#include <QPointer>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class AppEnvironment;

// The environment as the agent service reaches it. Each call is posted to the main thread and the
// calling (connection) thread waits for the answer; the main thread never waits for it. A call
// whose answer can no longer come (the environment went, or close() ran) is answered "none" at
// once, so no connection is left waiting when the environment goes away.
class EnvironmentAgentAccess final : public AgentEnvAccess {
public:
    explicit EnvironmentAgentAccess(AppEnvironment& environment);
    ~EnvironmentAgentAccess() override;

    std::optional<AppConfig> currentConfig() override;
    bool applyConfigChange(ConfigChange change) override;
    std::optional<QStringList> rescanNow() override;
    std::optional<RemoteSyncSummary> syncRemoteNow() override;

    // Answers every waiting call "none" and every later one at once.
    void close();

    struct Waiter;

private:
    template <class R> std::optional<R> callOnMain(std::function<void(AppEnvironment&, std::function<void(R)>)> start);

    QPointer<AppEnvironment> m_environment;
    std::mutex m_mutex;
    bool m_closed = false;
    std::set<std::shared_ptr<Waiter>> m_waiting;
};
