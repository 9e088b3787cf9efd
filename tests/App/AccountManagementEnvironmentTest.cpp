/*
 * Tests the environment's account operations: connecting through gh, validating, removing, and
 * adding a token account. Each test builds a World whose server answers as octo, bootstraps the
 * environment without a start-up sync, starts one asynchronous operation and waits for its
 * callback. The test then checks the same account in three copies: the live configuration, the
 * saved configuration file and the store. ids and find compare those lists by account id.
 */
#include "EnvSyncHarness.h"
#include "GitFixture.h"
#include "GitHub/AuthResolver.h"
#include "SecretServiceCheck.h"
#include "TestRegistry.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace EnvSyncHarness;

namespace {

using Status = GitHubAccount::Status;

// Sorted, so the expected list does not depend on storage order.
QStringList ids(const std::vector<GitHubAccount>& accounts)
{
    QStringList out;
    for (const GitHubAccount& a : accounts)
        out.append(a.id);
    out.sort();
    return out;
}

// Returns a copy of the first account with that id, or nullopt; callers dereference it only after
// an operation should have left it there.
std::optional<GitHubAccount> find(const std::vector<GitHubAccount>& accounts, const QString& id)
{
    for (const GitHubAccount& a : accounts)
        if (a.id == id)
            return a;
    return std::nullopt;
}

} // namespace

// The account operations of the environment: every change reaches the store's file, the live
// configuration and the configuration file.
class AccountManagementEnvironmentTest : public QObject {
    Q_OBJECT

    void makeBootstrapped(World& w, const std::vector<GitHubAccount>& accounts = {})
    {
        AppConfig config;
        // With the start-up sync off, bootstrapping syncs nothing, so the syncing spy sees only
        // syncs the tested operation starts.
        config.sync.syncOnStart = false;
        config.accounts = accounts;
        // The same accounts go into the configuration and into the store, so all three copies
        // start out equal.
        w.prepare(config, accounts);
        w.h.make();
        QVERIFY(bootstrap(w.env()));
    }

private Q_SLOTS:
    void connectingThroughGhImportsAndSyncs_data()
    {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<GitHubAccount::Status>("status");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<int>("syncs");
        // Columns are: a token present, the expected status, the expected display name, and how
        // many syncs the import starts.
        QTest::newRow("logged in") << true << Status::connected << "octo" << 1;
        // No usable login: nothing is imported, nothing synced.
        QTest::newRow("no token anywhere") << false << Status::tokenInvalid << "" << 0;
    }
    void connectingThroughGhImportsAndSyncs()
    {
        QFETCH(bool, hasToken);
        QFETCH(GitHubAccount::Status, status);
        QFETCH(QString, displayName);
        QFETCH(int, syncs);
        // git and the login shell look for tokens under a home of the test's own.
        const GitFixture isolated;
        World w;
        const EnvGuard token("GITHUB_TOKEN", hasToken ? std::optional(fakeToken) : std::nullopt);
        serveOcto(w.server);
        makeBootstrapped(w);
        // Attached after bootstrapping, so both spies count only signals from the connect call.
        QSignalSpy configChanges(&w.env(), &AppEnvironment::configChanged);
        QSignalSpy syncing(&w.env(), &AppEnvironment::isSyncingChanged);

        Waiter<std::pair<std::optional<GitHubAccount>, QString>> done;
        // The callback fills done.value; it is read only after the wait succeeded.
        w.env().connectGitHubViaGh([&done](std::optional<GitHubAccount> account, QString problem) {
            done.value = std::pair(std::move(account), std::move(problem));
        });
        QVERIFY(done.wait());
        const auto& [imported, problem] = *done.value;

        // An empty display name marks the row where no login is found.
        if (displayName.isEmpty()) {
            QVERIFY(!imported);
            // Said as the import found it: on a machine without gh, that gh is not there.
            QCOMPARE(problem, AuthResolver::whyNoGhToken());
            if (QStandardPaths::findExecutable(QStringLiteral("gh")).isEmpty())
                QVERIFY2(problem.startsWith(QStringLiteral("The gh command-line tool was not found")),
                         qPrintable(problem));
            QCOMPARE(syncing.size(), 0);
            QVERIFY(w.env().config().accounts.empty());
            QVERIFY(w.storedAccounts().empty());
            return;
        }
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        const GitHubAccount account = *imported;
        QCOMPARE(account.status, status);
        QCOMPARE(account.displayName, displayName);
        // Each sync switches syncing on and then off, so one sync gives 2 signals and none gives
        // 0.
        QCOMPARE(syncing.size(), 2 * syncs);
        QVERIFY(configChanges.size() >= 1);
        for (const auto& copy : {w.env().config().accounts, w.savedConfig().accounts, w.storedAccounts()}) {
            const auto same = find(copy, account.id);
            QVERIFY(same);
            QCOMPARE(same->status, status);
            QCOMPARE(same->displayName, displayName);
            // Only the sync sets a last sync time.
            QCOMPARE(same->lastSyncAt.has_value(), syncs == 1);
        }
    }

    void validatingAndRemovingKeepBothCopies()
    {
        World w;
        serveOcto(w.server);
        // G's username octo is the login the served user answers to; H must come out of every step
        // unchanged.
        GitHubAccount stale = ghAccount(QStringLiteral("G"));
        stale.username = QStringLiteral("octo");
        GitHubAccount other = ghAccount(QStringLiteral("H"));
        other.displayName = QStringLiteral("other");
        makeBootstrapped(w, {stale, other});

        // Validating G marks it connected and takes the served avatar into all three copies.
        QVERIFY(
            wait([&w](std::function<void()> done) { w.env().validateAccount(QStringLiteral("G"), std::move(done)); }));
        for (const auto& copy : {w.env().config().accounts, w.savedConfig().accounts, w.storedAccounts()}) {
            QCOMPARE(find(copy, QStringLiteral("G"))->status, Status::connected);
            QCOMPARE(find(copy, QStringLiteral("G"))->avatarURL, QStringLiteral("https://avatars.example/octo"));
        }

        // An unknown id still completes the wait and changes neither account.
        QVERIFY(wait(
            [&w](std::function<void()> done) { w.env().validateAccount(QStringLiteral("nobody"), std::move(done)); }));
        QCOMPARE(ids(w.env().config().accounts), QStringList({"G", "H"}));

        QVERIFY(
            wait([&w](std::function<void()> done) { w.env().removeAccount(QStringLiteral("G"), std::move(done)); }));
        QCOMPARE(ids(w.env().config().accounts), QStringList({"H"}));
        QCOMPARE(ids(w.savedConfig().accounts), QStringList({"H"}));
        QCOMPARE(ids(w.storedAccounts()), QStringList({"H"}));
    }

    void addingATokenAccountKeepsTheTokenInTheKeychainOnly()
    {
        TARNWICK_NEEDS_SECRET_SERVICE();
        World w;
        serveOcto(w.server);
        makeBootstrapped(w);
        const QString pat = QStringLiteral("ghp_environmentTestToken");

        Waiter<std::optional<GitHubAccount>> done;
        w.env().addAccount(QStringLiteral("Work"), pat, done.callback());
        QVERIFY(done.wait());
        // done.value holds an optional account inside an optional, so the account needs two
        // dereferences.
        const GitHubAccount account = **done.value;
        QCOMPARE(account.status, Status::connected);
        // The token is readable from the keychain under keychainRef, and the saved configuration
        // carries only that reference.
        QCOMPARE(w.env().keychain().string(account.keychainRef), pat);
        QCOMPARE(find(w.savedConfig().accounts, account.id)->keychainRef, account.keychainRef);
        QFile config(w.h.configFile());
        QVERIFY(config.open(QIODevice::ReadOnly));
        // The configuration file's raw bytes must not contain the token.
        QVERIFY(!config.readAll().contains(pat.toUtf8()));

        QVERIFY(wait([&](std::function<void()> d) { w.env().removeAccount(account.id, std::move(d)); }));
        // Removing the account also deletes its keychain entry.
        QVERIFY(!w.env().keychain().string(account.keychainRef));
        QVERIFY(w.env().config().accounts.empty());
    }
};

TARNWICK_TEST(AccountManagementEnvironmentTest)
#include "AccountManagementEnvironmentTest.moc"
