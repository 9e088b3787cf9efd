#include "EnvSyncHarness.h"
#include "EventQueue.h"
#include "GitFixture.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

using namespace EnvSyncHarness;

namespace {

// Every file of the store and the configuration, by name, with its bytes.
QHash<QString, QByteArray> filesOf(const World& w)
{
    QHash<QString, QByteArray> files;
    QStringList paths{w.h.configFile()};
    for (const QString& name : QDir(w.h.storeDir()).entryList(QDir::Files))
        paths.append(w.h.storeDir() + u'/' + name);
    for (const QString& path : std::as_const(paths)) {
        QFile file(path);
        files.insert(path, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    return files;
}

} // namespace

// The environment's GitHub sync: one at a time, the configuration kept in step, start-up's sync.
class EnvSyncEnvironmentTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSecondSyncWhileOneRunsIsSkipped()
    {
        World w;
        std::atomic<bool> release = false;
        w.server.on("GET", "/user", [&release](const FakeHttpServer::Request&) {
            holdUntil(release);
            return Reply(200, "{\"login\":\"octo\"}");
        });
        w.server.on("GET", "/user/repos", Reply(200, "[]"));
        AppConfig config;
        config.sync.syncOnStart = false;
        w.prepare(config, {ghAccount(QStringLiteral("A1"))});
        w.h.make();
        QVERIFY(bootstrap(w.env()));
        QSignalSpy syncing(&w.env(), &AppEnvironment::isSyncingChanged);

        Waiter<RemoteSyncSummary> first;
        w.env().syncNow(false, first.callback());
        QVERIFY(w.env().isSyncing());
        QTRY_COMPARE(requestsTo(w.server, "/user"), 1);

        std::optional<RemoteSyncSummary> second;
        w.env().syncNow(true, [&second](RemoteSyncSummary s) { second = std::move(s); });
        QVERIFY(second);
        QVERIFY(second->skipped);
        QCOMPARE(second->skippedReason, QStringLiteral("a sync is already running"));
        QCOMPARE(second->accountsSynced + second->accountsFailed + second->remoteRepos + second->mappedRepos, 0);
        QVERIFY(!second->syncedAt);
        QVERIFY(w.env().isSyncing());

        release = true;
        QVERIFY(first.wait());
        QVERIFY(!first.value->skipped);
        QCOMPARE(first.value->accountsSynced, qint64(1));
        QCOMPARE(requestsTo(w.server, "/user"), 1);
        QCOMPARE(syncing.size(), 2);
        QCOMPARE(syncing[0].first().toBool(), true);
        QCOMPARE(syncing[1].first().toBool(), false);
    }

    // With a local scan first: the scan's snapshot is what the sync maps; the account's new state
    // reaches the store, the live configuration and the configuration file alike.
    void aSyncKeepsBothCopiesOfTheAccountInStep()
    {
        GitFixture fx;
        World w;
        serveOcto(w.server);
        const auto alpha = fx.trackedClone(QStringLiteral("work/alpha"));
        alpha.clone.git({"remote", "set-url", "origin", "https://github.com/octo/alpha.git"});
        AppConfig config;
        config.sync.syncOnStart = false;
        config.repositories.push_back(EnvHarness::configured(alpha.clone.path()));
        GitHubAccount off = ghAccount(QStringLiteral("B2"), false);
        off.displayName = QStringLiteral("untouched");
        config.accounts = {ghAccount(QStringLiteral("A1")), off};
        w.prepare(config, config.accounts);
        w.h.make();
        QVERIFY(bootstrap(w.env()));
        QVERIFY(w.env().lastScanAt());

        Waiter<RemoteSyncSummary> done;
        w.env().syncNow(true, done.callback());
        QVERIFY(done.wait());

        QCOMPARE(done.value->accountsSynced, qint64(1));
        QCOMPARE(done.value->remoteRepos, qint64(2));
        QCOMPARE(done.value->mappedRepos, qint64(1));
        QCOMPARE(done.value->syncedAt, EnvHarness::fixedNow());
        QCOMPARE(w.env().lastScanAt(), EnvHarness::fixedNow());
        QVERIFY(!w.env().isSyncing());

        for (const auto& accounts : {w.env().config().accounts, w.savedConfig().accounts, w.storedAccounts()}) {
            QCOMPARE(accounts.size(), size_t(2));
            for (const GitHubAccount& a : accounts) {
                if (a.id == QStringLiteral("A1")) {
                    QCOMPARE(a.username, QStringLiteral("octo"));
                    QCOMPARE(a.status, GitHubAccount::Status::connected);
                    QCOMPARE(a.lastSyncAt, EnvHarness::fixedNow());
                } else {
                    QCOMPARE(a.status, GitHubAccount::Status::unchecked);
                    QVERIFY(!a.lastSyncAt);
                }
            }
        }
        QCOMPARE(requestsTo(w.server, "/repos/octo/alpha/branches"), 1);
    }

    void startUpSyncsOnlyWithASyncableAccount_data()
    {
        QTest::addColumn<bool>("syncOnStart");
        QTest::addColumn<bool>("syncEnabled");
        QTest::addColumn<int>("syncs");
        QTest::newRow("sync on start, account syncs") << true << true << 1;
        QTest::newRow("sync on start, account sync off") << true << false << 0;
        QTest::newRow("no sync on start") << false << true << 0;
    }
    void startUpSyncsOnlyWithASyncableAccount()
    {
        QFETCH(bool, syncOnStart);
        QFETCH(bool, syncEnabled);
        QFETCH(int, syncs);
        World w;
        serveOcto(w.server);
        AppConfig config;
        config.sync.syncOnStart = syncOnStart;
        config.accounts = {ghAccount(QStringLiteral("A1"), syncEnabled)};
        w.prepare(config);
        w.h.make();
        QSignalSpy syncing(&w.env(), &AppEnvironment::isSyncingChanged);

        QVERIFY(bootstrap(w.env()));
        // Started, not awaited: start-up is done before the sync has begun.
        QVERIFY(!w.env().isSyncing());
        if (syncs == 1) {
            QTRY_COMPARE(syncing.size(), 2);
        } else {
            // A sync start-up decided on was queued before bootstrap() came back.
            QVERIFY(EventQueue::settle());
            QCOMPARE(syncing.size(), 0);
        }
        QCOMPARE(requestsTo(w.server, "/user"), syncs);
    }

    // Shutdown breaks off a running sync: its request is aborted, the account it was checking is
    // not marked failed, and nothing it would still have done reaches a file after the final
    // flush. A sync asked for afterwards is refused.
    void shutdownCancelsTheRunningSync()
    {
        World w;
        std::atomic<bool> release = false;
        std::atomic<bool> answered = false;
        const auto letGo = qScopeGuard([&release] { release = true; });
        w.server.on("GET", "/user", [&release, &answered](const FakeHttpServer::Request&) {
            holdUntil(release);
            answered = true;
            return Reply(200, "{\"login\":\"octo\"}");
        });
        w.server.on("GET", "/user/repos", Reply(200, "[]"));
        AppConfig config;
        config.sync.syncOnStart = false;
        w.prepare(config, {ghAccount(QStringLiteral("A1"))});
        w.h.make();
        QVERIFY(bootstrap(w.env()));
        const GitHubAccount::Status statusBefore = w.storedAccounts().at(0).status;
        std::optional<RemoteSyncSummary> cancelled;
        w.env().syncNow(false, [&cancelled](RemoteSyncSummary s) { cancelled = std::move(s); });
        QTRY_COMPARE(requestsTo(w.server, "/user"), 1);

        QVERIFY(wait([&w](std::function<void()> done) { w.env().shutdown(std::move(done)); }));
        // Back before the flush, not left behind by it.
        QVERIFY(cancelled && cancelled->skipped);
        QVERIFY(!w.env().isSyncing());
        QCOMPARE(w.storedAccounts().at(0).status, statusBefore);
        const QHash<QString, QByteArray> flushed = filesOf(w);

        // The server answering now, or a late flush, changes nothing.
        // Whatever the answer could still set off has run: a worker still waiting for it has been
        // waited for, and what it queued for this thread has been handled.
        release = true;
        QVERIFY(QTest::qWaitFor([&answered] { return answered.load(); }, 30000));
        QVERIFY(w.env().waitForWorkers(std::chrono::seconds(30)));
        QVERIFY(EventQueue::settle());
        w.env().store().flush();
        QVERIFY(filesOf(w) == flushed);
        QCOMPARE(requestsTo(w.server, "/user/repos"), 0);

        std::optional<RemoteSyncSummary> late;
        w.env().syncNow(false, [&late](RemoteSyncSummary s) { late = std::move(s); });
        QVERIFY(late && late->skipped);
        QCOMPARE(requestsTo(w.server, "/user"), 1);
    }
};

TARNWICK_TEST(EnvSyncEnvironmentTest)
#include "EnvSyncEnvironmentTest.moc"
