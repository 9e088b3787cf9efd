#include "EnvHarness.h"
#include "Environment/DataProblems.h"
#include "GitFixture.h"
#include "Services/ConfigService.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QWaitCondition>

#include <unistd.h>

using namespace EnvHarness;

namespace {

GitHubAccount account(const QString& id, const QString& displayName)
{
    GitHubAccount a;
    a.id = id;
    a.displayName = displayName;
    a.authType = GitHubAccount::AuthType::ghCLI;
    return a;
}

// A scan child that waits until the test lets it go.
struct Gate {
    QMutex mutex;
    QWaitCondition opened;
    bool open = false;
    int entered = 0;

    AppEnvironment::ScanFunction function()
    {
        return [this](const AppEnvironment::ScanRequest& request) {
            QMutexLocker lock(&mutex);
            ++entered;
            while (!open)
                opened.wait(&mutex);
            lock.unlock();
            return AppEnvironment::scanRepository(request);
        };
    }
    int enteredCount()
    {
        QMutexLocker lock(&mutex);
        return entered;
    }
    void release()
    {
        QMutexLocker lock(&mutex);
        open = true;
        opened.wakeAll();
    }
};

} // namespace

class EnvironmentLifecycleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Temporaries that saves cut short left, in the data folder and in the reports folder alike,
    // are gone after the start; what the user keeps beside them stays.
    void startSweepsTheReportsFolderToo()
    {
        Harness h;
        h.make();
        const QString reports = h.data.filePath(QStringLiteral("reports"));
        QVERIFY(QDir().mkpath(reports));
        const QStringList leftovers{QStringLiteral(".tarnwick-daily-2026-03-14.md.Ab3dE9.tmp"),
                                    QStringLiteral(".tarnwick-weekly-2026-03-14.md.x1y2z3.tmp")};
        const QStringList kept{QStringLiteral("daily-2026-03-14.md"), QStringLiteral(".tarnwick-notes.txt.Ab3dE9.tmp")};
        for (const QString& name : leftovers + kept) {
            QFile file(reports + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }

        QVERIFY(bootstrap(*h.env));
        QStringList left = QDir(reports).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        QStringList expected = kept;
        expected.sort();
        QCOMPARE(left, expected);
        QVERIFY(shutdown(*h.env));
    }

    void bootstrapRunsOnce()
    {
        GitFixture fx;
        Harness h;
        std::atomic<int> scans = 0;
        h.make({.scanRepository = [&scans](const AppEnvironment::ScanRequest& request) {
            ++scans;
            return AppEnvironment::scanRepository(request);
        }});
        GitRepo repo = fx.init(QStringLiteral("one"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"));
        AppConfig config;
        config.repositories = {configured(repo.path())};
        config.agent.allowedRoots = {fx.root()};
        ConfigService(h.configFile()).save(config);
        QSignalSpy bootstrapped(h.env.get(), &AppEnvironment::didBootstrapChanged);

        bool first = false;
        bool second = false;
        h.env->bootstrap([&] { first = true; });
        h.env->bootstrap([&] { second = true; });
        QVERIFY(second);
        QVERIFY(!first);
        QVERIFY(QTest::qWaitFor([&] { return first; }, 60000));
        QCOMPARE(bootstrapped.size(), 1);
        QCOMPARE(scans.load(), 1);
        QCOMPARE(h.env->config().repositories.size(), std::size_t(1));
        QCOMPARE(h.env->lastScanAt(), std::optional(fixedNow()));
        QVERIFY(QFile::exists(h.storeDir() + QStringLiteral("/repos.json")));
        // The agent is on by default: a server is held (whether it listens depends on who else
        // serves the session's socket path).
        QVERIFY(h.env->mcpServer());

        // Once shut down, a later start-up still does nothing.
        QVERIFY(shutdown(*h.env));
        QVERIFY(bootstrap(*h.env));
        QCOMPARE(scans.load(), 1);
    }

    void bootstrapReseedsAccountsMissingFromTheStore_data()
    {
        QTest::addColumn<bool>("oneMissing");
        QTest::newRow("one missing") << true;
        QTest::newRow("none missing") << false;
    }

    void bootstrapReseedsAccountsMissingFromTheStore()
    {
        QFETCH(bool, oneMissing);
        Harness h;
        const GitHubAccount zed = account(QStringLiteral("acc-z"), QStringLiteral("Zed"));
        const GitHubAccount amy = account(QStringLiteral("acc-a"), QStringLiteral("Amy"));
        const GitHubAccount storeOnly = account(QStringLiteral("acc-m"), QStringLiteral("Mo"));
        {
            Store seeded(h.storeDir());
            seeded.load();
            seeded.upsertAccount(zed);
            seeded.upsertAccount(storeOnly);
            if (!oneMissing)
                seeded.upsertAccount(amy);
            seeded.flush();
        }
        AppConfig config;
        config.accounts = {zed, amy};
        config.agent.allowedRoots = {QStringLiteral("/somewhere")};
        ConfigService(h.configFile()).save(config);
        h.make();
        QSignalSpy saves(h.env.get(), &AppEnvironment::configSaved);

        QVERIFY(bootstrap(*h.env));
        QStringList names;
        for (const GitHubAccount& a : h.env->config().accounts)
            names.append(a.displayName);
        QCOMPARE(names, (QStringList{QStringLiteral("Amy"), QStringLiteral("Mo"), QStringLiteral("Zed")}));
        QCOMPARE(saves.size(), oneMissing ? 1 : 0);
        // Re-seeded accounts reach the file at once, not only with the scan's flush.
        Store reread(h.storeDir());
        reread.load();
        QCOMPARE(reread.accounts().size(), std::size_t(3));
        if (oneMissing)
            QCOMPARE(ConfigService(h.configFile()).load().accounts.size(), std::size_t(3));
    }

    // Newer keys in a configuration entry of an account survive the start (which takes the accounts
    // from the store) and the next save, as those of the settings objects do.
    void accountEntriesKeepWhatANewerVersionWrote_data()
    {
        QTest::addColumn<bool>("inStore");
        QTest::newRow("account in the store") << true;
        QTest::newRow("account re-seeded from the configuration") << false;
    }

    void accountEntriesKeepWhatANewerVersionWrote()
    {
        QFETCH(bool, inStore);
        Harness h;
        const GitHubAccount plain = account(QStringLiteral("acc-z"), QStringLiteral("Zed"));
        GitHubAccount newer = plain;
        newer.keptMembers["orgAccess"] = R"({"orgs":["acme"]})";
        if (inStore) {
            Store seeded(h.storeDir());
            seeded.load();
            seeded.upsertAccount(plain);
            seeded.flush();
        }
        AppConfig config;
        config.accounts = {newer};
        config.autoTrackNewRepos = false;
        config.agent.allowedRoots = {QStringLiteral("/somewhere")};
        ConfigService(h.configFile()).save(config);
        h.make();

        QVERIFY(bootstrap(*h.env));
        QCOMPARE(h.env->config().accounts.size(), std::size_t(1));
        QCOMPARE(h.env->config().accounts.front().keptMembers, newer.keptMembers);
        bool saved = false;
        h.env->saveConfigNow([&saved] { saved = true; });
        QVERIFY(QTest::qWaitFor([&saved] { return saved; }, 20000));
        const AppConfig written = ConfigService(h.configFile()).load();
        QCOMPARE(written.accounts.size(), std::size_t(1));
        QCOMPARE(written.accounts.front().keptMembers, newer.keptMembers);
    }

    // A configuration set aside at start is told as a store file set aside is, with its copy, and
    // before the defaults (and with them the onboarding) take over.
    void aConfigurationSetAsideIsTold_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("wrong type") << QByteArray(R"({"didOnboard": "yes"})");
        QTest::newRow("cut off") << QByteArray("{\"didOnboard\": true, \"scanFol");
    }

    void aConfigurationSetAsideIsTold()
    {
        QFETCH(QByteArray, bytes);
        Harness h;
        {
            QFile file(h.configFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        h.make();
        QStringList events;
        connect(h.env.get(), &AppEnvironment::setAsideFilesChanged, this, [&events] { events << "set aside"; });
        connect(h.env.get(), &AppEnvironment::configChanged, this, [&events] { events << "configuration"; });

        QVERIFY(bootstrap(*h.env));
        const QStringList copies =
            QDir(h.data.path()).entryList({QStringLiteral("config.json.corrupt-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        const QString copy = h.data.filePath(copies.front());
        QFile copied(copy);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), bytes);
        QCOMPARE(h.env->setAsideFiles(), (std::vector<FileSetAside>{{h.configFile(), copy}}));
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.front(), QStringLiteral("set aside"));
        QCOMPARE(events.count(QStringLiteral("set aside")), 1);
        const QString text = DataProblems::setAsideText(h.env->setAsideFiles());
        QVERIFY2(text.startsWith(QStringLiteral("config.json could not be read and was set aside as ") + copy),
                 qPrintable(text));
        QVERIFY(!h.env->config().didOnboard);
    }

    // Settings holding values they cannot hold cost those settings alone: each runs on its default
    // and is named, told once, while the rest of the file (the setup done, the repositories) stands.
    void aSettingOutOfRangeCostsThatSettingAlone()
    {
        Harness h;
        const QByteArray bytes = R"({"didOnboard": true, "scanFolders": ["/src"], "theme": "neon",)"
                                 R"( "agent": {"permissionLevel": -1}})";
        {
            QFile file(h.configFile());
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
        }
        h.make();
        QSignalSpy told(h.env.get(), &AppEnvironment::settingsPassedOverChanged);
        QVERIFY(bootstrap(*h.env));
        QVERIFY(QDir(h.data.path()).entryList({QStringLiteral("config.json.corrupt-*")}, QDir::Files).isEmpty());
        QVERIFY(h.env->setAsideFiles().empty());
        QCOMPARE(told.count(), 1);
        QCOMPARE(h.env->settingsPassedOver(),
                 (QStringList{QStringLiteral("theme: unknown value \"neon\""),
                              QStringLiteral("agent.permissionLevel: no permission level -1")}));
        QVERIFY(h.env->config().didOnboard);
        QCOMPARE(h.env->config().scanFolders, QStringList{QStringLiteral("/src")});
        QCOMPARE(h.env->config().theme, AppConfig().theme);
        QCOMPARE(h.env->config().agent.permissionLevel, AppConfig().agent.permissionLevel);
        const QString text = DataProblems::settingsPassedOverText(h.env->settingsPassedOver());
        QVERIFY2(text.contains(QStringLiteral("theme: unknown value \"neon\"")), qPrintable(text));
    }

    // A configuration that cannot be saved is a save failure like a store file's: it names the
    // file and why, and stands until a save succeeds. As root no permission bit stops a write: a
    // folder or a link loop stands in the file's place.
    void aConfigurationThatCannotBeSavedIsTold_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder in its place") << "folder";
        QTest::newRow("link loop in its place") << "loop";
    }

    void aConfigurationThatCannotBeSavedIsTold()
    {
        QFETCH(QString, kind);
        Harness h;
        AppConfig config;
        config.autoTrackNewRepos = false;
        config.agent.allowedRoots = {QStringLiteral("/somewhere")};
        ConfigService(h.configFile()).save(config);
        h.make();
        QVERIFY(bootstrap(*h.env));
        QVERIFY(h.env->saveFailures().empty());

        QVERIFY(QFile::remove(h.configFile()));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(h.configFile() + QStringLiteral("/occupied")));
        else
            QCOMPARE(::symlink("config.json", QFile::encodeName(h.configFile()).constData()), 0);
        QSignalSpy told(h.env.get(), &AppEnvironment::saveFailureChanged);
        const auto save = [&h] {
            bool saved = false;
            h.env->saveConfigNow([&saved] { saved = true; });
            return QTest::qWaitFor([&saved] { return saved; }, 20000);
        };
        AppConfig changed = h.env->config();
        changed.scanFolders = {QStringLiteral("/home/dev/src")};
        h.env->setConfig(changed);
        QVERIFY(save());
        QCOMPARE(told.size(), 1);
        QCOMPARE(h.env->saveFailures().size(), std::size_t(1));
        QCOMPARE(h.env->saveFailures().front().path, h.configFile());
        const std::optional<QString> text = DataProblems::saveFailureText(h.env->saveFailures());
        QVERIFY(text);
        QVERIFY2(text->startsWith(QStringLiteral("Tarnwick cannot save its data: writing config.json in ") +
                                  h.data.path() + QStringLiteral(" failed (")),
                 qPrintable(*text));
        QCOMPARE(h.env->currentSaveFailures(), h.env->saveFailures());

        if (kind == QLatin1String("folder"))
            QVERIFY(QDir(h.configFile()).removeRecursively());
        else
            QVERIFY(QFile::remove(h.configFile()));
        QVERIFY(save());
        QVERIFY(h.env->saveFailures().empty());
        QCOMPARE(told.size(), 2);
        QCOMPARE(ConfigService(h.configFile()).load().scanFolders, QStringList{QStringLiteral("/home/dev/src")});
    }

    void agentRootsDefaultToTheScanFolders()
    {
        Harness h;
        AppConfig config;
        config.scanFolders = {h.data.filePath(QStringLiteral("code"))};
        config.autoTrackNewRepos = false;
        ConfigService(h.configFile()).save(config);
        h.make();

        QVERIFY(bootstrap(*h.env));
        QCOMPARE(h.env->config().agent.allowedRoots, config.scanFolders);
        QCOMPARE(ConfigService(h.configFile()).load().agent.allowedRoots, config.scanFolders);
        QVERIFY(h.env->mcpServer());

        // Every root removed while the server runs: switched off and on again, it starts with the
        // scan folders, without a restart.
        AppConfig emptied = h.env->config();
        emptied.agent.allowedRoots.clear();
        h.env->setConfig(emptied);
        bool stopped = false;
        h.env->stopAgentServer([&stopped] { stopped = true; });
        QTRY_VERIFY(stopped);
        bool started = false;
        h.env->startAgentServer([&started] { started = true; });
        QTRY_VERIFY(started);
        QVERIFY(h.env->mcpServer());
        QCOMPARE(h.env->config().agent.allowedRoots, config.scanFolders);
        QTRY_COMPARE(ConfigService(h.configFile()).load().agent.allowedRoots, config.scanFolders);
    }

    void shutdownFlushesTheStore()
    {
        Harness h;
        h.make();
        // Before start-up nothing was loaded, so nothing may be written.
        QVERIFY(shutdown(*h.env));
        QVERIFY(!QFile::exists(h.storeDir() + QStringLiteral("/journals.json")));

        Harness started;
        started.make();
        QVERIFY(bootstrap(*started.env));
        const QString journals = started.storeDir() + QStringLiteral("/journals.json");
        QVERIFY(QFile::remove(journals));
        QVERIFY(shutdown(*started.env));
        QVERIFY(QFile::exists(journals));
        QVERIFY(!started.env->isScanning());
    }

    // Shutdown lets the scan's children come back, then ends the run without writing and flushes.
    void shutdownWaitsForARunningScan()
    {
        GitFixture fx;
        Harness h;
        Gate gate;
        h.make({.scanRepository = gate.function()});
        GitRepo repo = fx.init(QStringLiteral("slow"));
        repo.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"));
        AppConfig config;
        config.repositories = {configured(repo.path())};
        h.env->setConfig(config);
        h.env->store().load();

        bool scanDone = false;
        h.env->scanNow([&] { scanDone = true; });
        QVERIFY(QTest::qWaitFor([&] { return gate.enteredCount() == 1; }, 10000));
        bool shutDown = false;
        h.env->shutdown([&] { shutDown = true; });
        QTest::qWait(100);
        QVERIFY(!shutDown);
        QVERIFY(h.env->isScanning());

        gate.release();
        QVERIFY(QTest::qWaitFor([&] { return shutDown; }, 60000));
        QVERIFY(scanDone);
        QVERIFY(!h.env->isScanning());
        QVERIFY(!h.env->lastScanAt());
        QVERIFY(!h.env->store().latestSnapshot(repo.path()));
        QVERIFY(QFile::exists(h.storeDir() + QStringLiteral("/repos.json")));
        // Nothing starts once shutdown has begun.
        bool refused = false;
        h.env->scanNow([&] { refused = true; });
        QVERIFY(refused && !h.env->isScanning());
    }

    void shutdownGivesUpWaitingAfterItsBound()
    {
        GitFixture fx;
        Harness h;
        Gate gate;
        h.make({.scanRepository = gate.function(), .scanStopWait = std::chrono::milliseconds(50)});
        GitRepo repo = fx.init(QStringLiteral("stuck"));
        AppConfig config;
        config.repositories = {configured(repo.path())};
        h.env->setConfig(config);
        h.env->store().load();

        h.env->scanNow();
        QVERIFY(QTest::qWaitFor([&] { return gate.enteredCount() == 1; }, 10000));
        QVERIFY(shutdown(*h.env));
        QVERIFY(h.env->isScanning());
        QVERIFY(QFile::exists(h.storeDir() + QStringLiteral("/repos.json")));
        gate.release();
        QVERIFY(QTest::qWaitFor([&] { return !h.env->isScanning(); }, 60000));
    }

    void observableStateNotifiesOnlyOnChange()
    {
        Harness h;
        h.make();
        QSignalSpy tab(h.env.get(), &AppEnvironment::selectedTabChanged);
        QSignalSpy detected(h.env.get(), &AppEnvironment::newlyDetectedRepoIDsChanged);
        QSignalSpy config(h.env.get(), &AppEnvironment::configChanged);
        QCOMPARE(h.env->selectedTab(), QStringLiteral("today"));
        h.env->setSelectedTab(QStringLiteral("today"));
        h.env->setSelectedTab(QStringLiteral("projects"));
        h.env->setNewlyDetectedRepoIDs({});
        h.env->setNewlyDetectedRepoIDs({QStringLiteral("/a")});
        h.env->setConfig(h.env->config());
        h.env->setConfig(h.env->config());
        QCOMPARE(tab.size(), 1);
        QCOMPARE(detected.size(), 1);
        QCOMPARE(config.size(), 2);
        QCOMPARE(AppEnvironment::shared(), h.env.get());
    }
};

TARNWICK_TEST(EnvironmentLifecycleTest)
#include "EnvironmentLifecycleTest.moc"
