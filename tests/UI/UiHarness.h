#pragma once

#include "../App/EnvHarness.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>
#include <QWaitCondition>
#include <QWidget>

#include <functional>

// An environment with one tracked repository whose scan the test holds open until it lets go, so
// the busy states can be looked at while a scan runs.
namespace UiHarness {

struct HeldScan {
    QMutex mutex;
    QWaitCondition opened;
    bool open = false;
    bool entered = false;

    AppEnvironment::ScanFunction function()
    {
        return [this](const AppEnvironment::ScanRequest& request) {
            QMutexLocker lock(&mutex);
            entered = true;
            while (!open)
                opened.wait(&mutex);
            lock.unlock();
            return AppEnvironment::scanRepository(request);
        };
    }
    bool waitEntered()
    {
        return QTest::qWaitFor(
            [this] {
                QMutexLocker lock(&mutex);
                return entered;
            },
            10000);
    }
    void release()
    {
        QMutexLocker lock(&mutex);
        open = true;
        opened.wakeAll();
    }
    ~HeldScan() { release(); }
};

struct Env {
    GitFixture fx;
    EnvHarness::Harness h;
    HeldScan held;
    GitRepo repo;

    // `onboarded` sets the configuration as the onboarding would have left it.
    explicit Env(bool onboarded = true)
    {
        h.make({.scanRepository = held.function()});
        repo = fx.init(QStringLiteral("alpha"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
        AppConfig config;
        config.didOnboard = onboarded;
        config.autoTrackNewRepos = false;
        config.repositories = {EnvHarness::configured(repo.path())};
        h.env->setConfig(config);
        h.env->store().load();
    }
    ~Env() { held.release(); }

    AppEnvironment& env() { return *h.env; }
};

// Starts work that reports its end through the callback it is given; true once it has.
inline bool waitDone(const std::function<void(std::function<void()>)>& start)
{
    bool done = false;
    start([&done] { done = true; });
    return QTest::qWaitFor([&done] { return done; }, 60000);
}

// The first widget of type W under `root` with `name` as its object or accessible name.
template <class W> W* named(QWidget* root, const QString& name)
{
    for (W* w : root->findChildren<W*>())
        if (w->objectName() == name || w->accessibleName() == name)
            return w;
    return nullptr;
}

// The first widget under `root`, shown within it, whose accessible name starts with `prefix`.
inline QWidget* shownStartingWith(QWidget* root, const QString& prefix)
{
    QCoreApplication::processEvents();
    for (QWidget* w : root->findChildren<QWidget*>())
        if (w->accessibleName().startsWith(prefix) && w->isVisibleTo(root))
            return w;
    return nullptr;
}

// Turns the agent server's setting on or off, its socket in `run`, a folder of the test's own;
// the answer is the socket's path.
inline QString agentSocketIn(Env& e, const QTemporaryDir& run, bool enabled)
{
    AppConfig config = e.env().config();
    config.agent.enabled = enabled;
    config.agent.socketPath = run.filePath(QStringLiteral("a.sock"));
    e.env().setConfig(config);
    return config.agent.socketPath;
}

// The configuration file as the environment last saved it; empty when there is none.
inline QString savedFile(Env& e)
{
    QFile f(e.h.configFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace UiHarness
