#pragma once

// What the agent benchmarks share: a heavy year in a temporary data folder, the agent switched on
// at the read level with its socket there, and the environment serving both.

#include "Environment/AppEnvironment.h"
#include "HeavyYear.h"
#include "Services/ConfigService.h"
#include "Util/HeapRelease.h"

#include <QDir>
#include <QTemporaryDir>

#include <sys/socket.h>

#include <memory>
#include <string>

namespace AgentBench {

// Sends one request line and takes its reply line out of `pending` (into `reply` when given);
// false when the connection failed.
inline bool exchange(int fd, const std::string& line, std::string& pending, std::string* reply = nullptr)
{
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
        return false;
    char buffer[65536];
    std::size_t end;
    while ((end = pending.find('\n')) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, std::size_t(n));
    }
    if (reply)
        reply->assign(pending, 0, end);
    pending.erase(0, end + 1);
    return true;
}

struct Served {
    QTemporaryDir tmp{QDir::tempPath() + QStringLiteral("/tw-bench-XXXXXX")};
    QString storeDir = tmp.filePath(QStringLiteral("store"));
    AppConfig config;
    std::unique_ptr<AppEnvironment> env;

    Served()
    {
        // As the application's process does at start-up.
        HeapRelease::configure();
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
