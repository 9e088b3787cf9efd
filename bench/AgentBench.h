#pragma once

// What the agent benchmarks share: a heavy year in a temporary data folder, the agent switched on
// at the read level with its socket there, and the environment serving both.

#include "Environment/AppEnvironment.h"
#include "HeavyYear.h"
#include "Services/ConfigService.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace AgentBench {

struct Served {
    QTemporaryDir tmp{QDir::tempPath() + QStringLiteral("/tw-bench-XXXXXX")};
    QString storeDir = tmp.filePath(QStringLiteral("store"));
    AppConfig config;
    std::unique_ptr<AppEnvironment> env;

    Served()
    {
        {
            Store store(storeDir);
            HeavyYear::writeSessions(storeDir);
            store.load();
            HeavyYear::fill(store);
            store.flush();
        }
        config.agent.enabled = true;
        config.agent.permissionLevel = AgentPermissionLevel::readOnly;
        config.agent.socketPath = tmp.filePath(QStringLiteral("run/agent.sock"));
        config.sync.syncOnStart = false;
    }

    // Saves the configuration as it stands now and makes the environment; bootstrap() starts it.
    AppEnvironment& environment()
    {
        const QString configFile = tmp.filePath(QStringLiteral("config.json"));
        ConfigService(configFile).save(config);
        AppEnvironment::Dependencies dependencies;
        dependencies.reportsDir = tmp.filePath(QStringLiteral("reports"));
        dependencies.notify = [](const ReminderEvent&) {};
        env = std::make_unique<AppEnvironment>(storeDir, configFile, std::move(dependencies));
        return *env;
    }
};

} // namespace AgentBench
