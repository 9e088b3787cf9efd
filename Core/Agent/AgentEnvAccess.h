#pragma once

#include "Models/AppConfig.h"
#include "Models/RemoteSyncSummary.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The agent service's only way into the application environment. The environment serves each
// call on its main thread; the calling thread (a connection's) waits for the answer. An answer is
// absent when the environment could not give one (it is going away).
class AgentEnvAccess {
public:
    using ConfigChange = std::function<void(AppConfig&)>;

    virtual ~AgentEnvAccess() = default;

    // A copy of the live configuration at the moment of the call.
    virtual std::optional<AppConfig> currentConfig() = 0;
    // The same, shared rather than copied (never changed afterwards); null when none could be given.
    // Every request reads the configuration: an environment that keeps a published copy hands it
    // out here without copying it per request.
    virtual std::shared_ptr<const AppConfig> sharedConfig()
    {
        std::optional<AppConfig> config = currentConfig();
        return config ? std::make_shared<const AppConfig>(std::move(*config)) : nullptr;
    }
    // Applies the change to the live configuration, restarts what depends on it and saves it;
    // answers whether the configuration reached its file.
    virtual bool applyConfigChange(ConfigChange change) = 0;
    // One local scan; the ids of the repositories it enrolled.
    virtual std::optional<QStringList> rescanNow() = 0;
    // One GitHub inventory sync without a local scan.
    virtual std::optional<RemoteSyncSummary> syncRemoteNow() = 0;
};
