#pragma once

#include "Environment/AppEnvironment.h"
#include "GitFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// An environment on a temporary data folder with a fixed clock. The store is loaded up front
// unless a test goes through bootstrap() itself.
namespace EnvHarness {

// Midday of the fixtures' commit day: their commits are "today".
inline QDateTime fixedNow()
{
    return GitRepo::defaultDate().addSecs(2 * 3600);
}

inline RepoConfig configured(const QString& localPath, const QDateTime& addedAt = fixedNow())
{
    RepoConfig repo;
    repo.id = QFileInfo(localPath).canonicalFilePath();
    if (repo.id.isEmpty())
        repo.id = localPath;
    repo.name = QFileInfo(localPath).fileName();
    repo.localPath = localPath;
    repo.addedAt = addedAt;
    return repo;
}

struct Harness {
    QTemporaryDir data;
    std::unique_ptr<AppEnvironment> env;

    QString storeDir() const { return data.filePath(QStringLiteral("store")); }
    QString configFile() const { return data.filePath(QStringLiteral("config.json")); }

    void make(AppEnvironment::Dependencies dependencies = {})
    {
        if (!dependencies.clock)
            dependencies.clock = [] { return fixedNow(); };
        if (!dependencies.notify)
            dependencies.notify = [](const ReminderEvent&) {};
        dependencies.reportsDir = data.filePath(QStringLiteral("reports"));
        env = std::make_unique<AppEnvironment>(storeDir(), configFile(), std::move(dependencies));
    }
};

// Runs one scan to its end.
inline bool scan(AppEnvironment& env)
{
    bool finished = false;
    env.scanNow([&finished] { finished = true; });
    return QTest::qWaitFor([&finished] { return finished; }, 60000);
}

// Runs the environment's start (bootstrap) to its end.
inline bool bootstrap(AppEnvironment& env)
{
    bool finished = false;
    env.bootstrap([&finished] { finished = true; });
    return QTest::qWaitFor([&finished] { return finished; }, 60000);
}

// Runs the environment's shutdown to its end.
inline bool shutdown(AppEnvironment& env)
{
    bool finished = false;
    env.shutdown([&finished] { finished = true; });
    return QTest::qWaitFor([&finished] { return finished; }, 60000);
}

} // namespace EnvHarness
