/*
 * Drives AccountManagement's validation, adding, importing, removal and config mirroring of GitHub
 * accounts against a World fixture. The fixture offers a store, a keychain, a GitHub client and a
 * fake HTTP server. Each slot builds a fresh World, registers the reply the fake API gives for GET
 * /user, and uses EnvGuard values to set or unset GITHUB_TOKEN, GH_TOKEN or the API base variable.
 * Results are checked on the returned account and on a store reread from disk, and the fake
 * server's request log shows whether any network call was made. Keychain writes go through a
 * SecretWriter, a pair of store and delete callbacks that tests can make refuse or record.
 */
#include "Env/AccountManagement.h"

#include "ClosedPort.h"
#include "EnvSyncFixtures.h"
#include "SecretServiceCheck.h"
#include "TestRegistry.h"
#include "Util/CancelToken.h"

#include <QRegularExpression>
#include <QTest>

#include <future>

using namespace EnvSync;

namespace {

using Status = GitHubAccount::Status;
using AuthType = GitHubAccount::AuthType;

// A 200 reply naming the login octocat with an avatar URL; it serves as the accepted-token answer
// in most slots.
const FakeHttpServer::Reply octocat(200, "{\"login\":\"octocat\",\"avatar_url\":\"https://avatars.example/octocat\"}");

// Records the keychain deletions that the removal makes.
struct DeletionLog {
    // Names passed to the delete callback, in call order.
    QStringList deleted;
    // The store callback always reports success. The delete callback captures this, so the log
    // must outlive the writer it returns.
    AccountManagement::SecretWriter writer()
    {
        return {[](const QString&, const QString&) { return true; },
                [this](const QString& name) { deleted.append(name); }};
    }
};

} // namespace

class AccountManagementTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void loginsMatchIgnoringCase_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("resolved");
        QTest::addColumn<bool>("matches");
        // An empty expected login matches anything.
        QTest::newRow("nothing expected") << ""
                                          << "octocat" << true;
        // Case is ignored, but the whole login must match: octo is not a match for octocat.
        QTest::newRow("case differs") << "OctoCat"
                                      << "octocat" << true;
        QTest::newRow("prefix only") << "octo"
                                     << "octocat" << false;
        QTest::newRow("other user") << "hubot"
                                    << "octocat" << false;
    }
    void loginsMatchIgnoringCase()
    {
        QFETCH(QString, expected);
        QFETCH(QString, resolved);
        QFETCH(bool, matches);
        QCOMPARE(AccountManagement::loginMatches(expected, resolved), matches);
    }

    // A `gh` account validated with the token from GITHUB_TOKEN against the fake API.
    void validationSetsTheStatus_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<GitHubAccount::Status>("status");
        QTest::addColumn<QString>("newUsername");

        // Reading the rows: the username is taken from GitHub only on success, in GitHub's
        // spelling (OctoCat becomes octocat). A login that differs from the stored one marks the
        // token invalid and keeps the old name. 401 also means tokenInvalid, while a 403 with no
        // rate limit left, a 502 and no connection mean error.
        QTest::newRow("first validation") << "" << octocat << true << Status::connected << "octocat";
        QTest::newRow("same login, other case") << "OctoCat" << octocat << true << Status::connected << "octocat";
        QTest::newRow("token of another user") << "hubot" << octocat << true << Status::tokenInvalid << "hubot";
        QTest::newRow("rejected token") << "hubot" << FakeHttpServer::Reply(401, "{}") << true << Status::tokenInvalid
                                        << "hubot";
        QTest::newRow("rate limited") << "" << FakeHttpServer::Reply(403, "{}", {{"x-ratelimit-remaining", "0"}})
                                      << true << Status::error << "";
        QTest::newRow("server error") << "" << FakeHttpServer::Reply(502, "") << true << Status::error << "";
        QTest::newRow("no network") << "" << octocat << false << Status::error << "";
    }
    void validationSetsTheStatus()
    {
        QFETCH(QString, username);
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(bool, reachable);
        QFETCH(GitHubAccount::Status, status);
        QFETCH(QString, newUsername);

        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        // The unreachable case points the API at a loopback port with nothing listening, so the
        // request fails without reaching the fake server.
        const EnvGuard base(GitHubHost::apiBaseVariable,
                            reachable ? w.server.baseUrl().toUtf8()
                                      : "http://127.0.0.1:" + QByteArray::number(closedLoopbackPort()));
        w.server.on("GET", "/user", reply);
        GitHubAccount gh = account(QStringLiteral("G"), QStringLiteral("gh"));
        gh.username = username;
        gh.avatarURL = QStringLiteral("https://avatars.example/old");
        gh.lastSyncAt = at("2026-05-01T08:00:00Z");
        gh.scopesNote = QStringLiteral("repo");
        w.store->upsertAccount(gh);

        // Validation looks the account up by id in the store and uses the client w.github to call
        // /user.
        const auto validated = AccountManagement::validateAccount(*w.store, w.github, gh.id);

        QVERIFY(validated);
        QCOMPARE(validated->status, status);
        QCOMPARE(validated->username, newUsername);
        // The avatar URL is replaced only on a connected result; otherwise the old one stays.
        QCOMPARE(validated->avatarURL, status == Status::connected
                                           ? std::optional(QStringLiteral("https://avatars.example/octocat"))
                                           : gh.avatarURL);
        // Display name, last sync time and scopes note are never touched by validation.
        QCOMPARE(validated->displayName, gh.displayName);
        QCOMPARE(validated->lastSyncAt, gh.lastSyncAt);
        QCOMPARE(validated->scopesNote, gh.scopesNote);
        // The new status must be saved, not only returned.
        QCOMPARE(accountOf(*w.reread(), gh.id)->status, status);
        // Only a reachable server logs a request; it must carry GITHUB_TOKEN as a Bearer token.
        if (reachable)
            QCOMPARE(w.server.requests().at(0).headers.value("authorization"), "Bearer " + fakeToken);
    }

    // A check broken off because the application stops says nothing about the token: the account
    // keeps its status, whether the cancel came before the request or after the `gh` lookup.
    void aCancelledCheckLeavesTheStatus_data()
    {
        QTest::addColumn<AuthType>("type");
        QTest::newRow("gh account") << AuthType::ghCLI;
        QTest::newRow("token account") << AuthType::pat;
    }
    void aCancelledCheckLeavesTheStatus()
    {
        QFETCH(AuthType, type);
        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        w.server.on("GET", "/user", octocat);
        GitHubAccount stored = account(QStringLiteral("G"), QStringLiteral("gh"), type);
        // The keychain reference names an item that isn't there.
        stored.keychainRef = QStringLiteral("tarnwick-test-no-such-item");
        w.store->upsertAccount(stored);
        auto cancel = std::make_shared<CancelToken>();
        // The token is cancelled before validation starts.
        cancel->cancel();

        // The call runs on another thread under a CancelToken::Scope holding the cancelled token.
        // get() waits for it, so the checks below see its finished result.
        const auto validated = std::async(std::launch::async, [&w, &stored, cancel] {
                                   const CancelToken::Scope scope(cancel);
                                   return AccountManagement::validateAccount(*w.store, w.github, stored.id);
                               }).get();

        // A cancelled check still returns the account, with the status it had, both returned and
        // in the store.
        QVERIFY(validated);
        QCOMPARE(validated->status, Status::connected);
        QCOMPARE(accountOf(*w.store, stored.id)->status, Status::connected);
        // No request reached the fake API for either account type.
        QVERIFY(w.server.requests().empty());
    }

    void validatingAnUnknownAccountChangesNothing()
    {
        World w;
        // An unknown id returns nothing, makes no request and never creates accounts.json.
        QVERIFY(!AccountManagement::validateAccount(*w.store, w.github, QStringLiteral("nobody")));
        QVERIFY(w.server.requests().empty());
        QVERIFY(!QFile::exists(w.storeDir.filePath(QStringLiteral("accounts.json"))));
    }

    // The token goes to the keychain and only there; the account is stored whatever GitHub says.
    void addingATokenAccount_data()
    {
        QTest::addColumn<FakeHttpServer::Reply>("reply");
        QTest::addColumn<GitHubAccount::Status>("status");
        // The account is stored in all three cases, with a status taken from GitHub's reply.
        QTest::newRow("accepted") << octocat << Status::connected;
        QTest::newRow("rejected") << FakeHttpServer::Reply(401, "{}") << Status::tokenInvalid;
        QTest::newRow("rate limited") << FakeHttpServer::Reply(403, "{}", {{"x-ratelimit-remaining", "0"}})
                                      << Status::error;
    }
    void addingATokenAccount()
    {
        TARNWICK_NEEDS_SECRET_SERVICE();
        QFETCH(FakeHttpServer::Reply, reply);
        QFETCH(GitHubAccount::Status, status);
        World w;
        w.server.on("GET", "/user", reply);
        const QString pat = QStringLiteral("ghp_addedTokenForTheAccountTest");

        // SecretWriter::of builds the store and delete callbacks from the World's keychain.
        const auto added = AccountManagement::addAccount(*w.store, AccountManagement::SecretWriter::of(w.keychain),
                                                         w.github, QStringLiteral("Work"), pat);

        QVERIFY(added);
        // The id must be an uppercase UUID in 8-4-4-4-12 hex groups.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(added->id)
                    .hasMatch());
        // The keychain item's name is a fixed prefix followed by the account id.
        QCOMPARE(added->keychainRef, QStringLiteral("com.orvel.tarnwick.account.") + added->id);
        QCOMPARE(added->displayName, QStringLiteral("Work"));
        QCOMPARE(added->authType, AuthType::pat);
        QCOMPARE(added->status, status);
        // A new account starts with sync on and no last sync time.
        QVERIFY(added->syncEnabled);
        QVERIFY(!added->lastSyncAt);
        QCOMPARE(w.keychain.string(added->keychainRef), pat);
        // The check against GitHub uses the new token, not GITHUB_TOKEN, which this slot doesn't
        // set.
        QCOMPARE(w.server.requests().at(0).headers.value("authorization"), "Bearer " + pat.toUtf8());
        QCOMPARE(accountOf(*w.reread(), added->id)->status, status);
        // Nothing of the token outside the keychain.
        for (const QString& name : QDir(w.storeDir.path()).entryList(QDir::Files)) {
            // Every file in the store folder is scanned for the raw token bytes.
            QFile file(w.storeDir.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains(pat.toUtf8()));
        }

        // Removing a token account deletes its keychain item and the account.
        AccountManagement::removeAccount(*w.store, AccountManagement::SecretWriter::of(w.keychain), added->id);
        QVERIFY(!w.keychain.string(added->keychainRef));
        QVERIFY(!accountOf(*w.reread(), added->id));
    }

    void aRefusedKeychainWriteStoresNothing()
    {
        World w;
        w.server.on("GET", "/user", octocat);
        // The store callback refuses and the delete callback does nothing.
        const AccountManagement::SecretWriter refusing{[](const QString&, const QString&) { return false; },
                                                       [](const QString&) {}};
        // With the keychain refusing, addAccount fails before asking GitHub: no request, no
        // account and no accounts.json.
        QVERIFY(!AccountManagement::addAccount(*w.store, refusing, w.github, QStringLiteral("Work"),
                                               QStringLiteral("ghp_x")));
        QVERIFY(w.store->accounts().empty());
        QVERIFY(w.server.requests().empty());
        QVERIFY(!QFile::exists(w.storeDir.filePath(QStringLiteral("accounts.json"))));
    }

    // Importing twice refreshes the same account: sync on again, last sync forgotten, and the login
    // as its display name once connected.
    void importingRefreshesTheGhAccount()
    {
        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        w.server.on("GET", "/user", octocat);

        // A first import from gh uses the login as the display name. It sets gh authentication and
        // leaves keychainRef empty, since the token stays with gh.
        const GitHubAccount first = *AccountManagement::importAccountFromGh(*w.store, w.github).account;
        QCOMPARE(first.status, Status::connected);
        QCOMPARE(first.displayName, QStringLiteral("octocat"));
        QCOMPARE(first.username, QStringLiteral("octocat"));
        QCOMPARE(first.authType, AuthType::ghCLI);
        QVERIFY(first.keychainRef.isEmpty());

        // Turning sync off and setting a last sync time shows what a second import resets.
        GitHubAccount changed = first;
        changed.syncEnabled = false;
        changed.lastSyncAt = at("2026-05-01T08:00:00Z");
        w.store->upsertAccount(changed);

        // The second import reuses the same id, turns sync back on, clears the last sync time, and
        // still leaves one account.
        const GitHubAccount second = *AccountManagement::importAccountFromGh(*w.store, w.github).account;
        QCOMPARE(second.id, first.id);
        QVERIFY(second.syncEnabled);
        QVERIFY(!second.lastSyncAt);
        QCOMPARE(w.reread()->accounts().size(), size_t(1));
    }

    // Without a login that GitHub accepts, a first import stores nothing and says why; an account
    // imported before is refreshed to show its token is no good, and keeps its name.
    void importingWithoutAWorkingLogin_data()
    {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("problemPattern");
        // The problem patterns are anchored at the start. The first two rows accept either message
        // because whether the gh tool is installed depends on the machine running the test.
        QTest::newRow("no gh, first import")
            << false << ""
            << ""
            << "^(The gh command-line tool was not found|gh is installed but holds no)";
        QTest::newRow("no gh, earlier name kept")
            << false << "Mine"
            << "Mine"
            << "^(The gh command-line tool was not found|gh is installed but holds no)";
        // GitHub answers octocat while the stored account's username is hubot, so the login is
        // refused.
        QTest::newRow("logged in as someone else") << true << "Mine"
                                                   << "Mine"
                                                   << "^GitHub refused the login gh holds";
    }
    void importingWithoutAWorkingLogin()
    {
        QFETCH(bool, hasToken);
        QFETCH(QString, storedName);
        QFETCH(QString, displayName);
        QFETCH(QString, problemPattern);
        World w; // the login shell and git look under a home of the test's own: no gh login, no credentials
        // Without GITHUB_TOKEN and with GH_TOKEN unset, no token can be found in the environment.
        const EnvGuard token("GITHUB_TOKEN", hasToken ? std::optional(fakeToken) : std::nullopt);
        const EnvGuard ghToken("GH_TOKEN", std::nullopt);
        w.server.on("GET", "/user", octocat);
        // A stored name means an account imported earlier, with username hubot.
        if (!storedName.isEmpty()) {
            GitHubAccount earlier = account(QStringLiteral("G"), storedName);
            earlier.username = QStringLiteral("hubot");
            w.store->upsertAccount(earlier);
        }

        const AccountManagement::ImportOutcome outcome = AccountManagement::importAccountFromGh(*w.store, w.github);

        QVERIFY2(QRegularExpression(problemPattern).match(outcome.problem).hasMatch(), qPrintable(outcome.problem));
        // An empty expected name marks a first import: no account is returned and nothing is
        // saved.
        if (displayName.isEmpty()) {
            QVERIFY(!outcome.account);
            QVERIFY(w.reread()->accounts().empty());
            return;
        }
        // An earlier account is refreshed to tokenInvalid and keeps its display name, both
        // returned and on disk.
        QCOMPARE(outcome.account->status, Status::tokenInvalid);
        QCOMPARE(outcome.account->displayName, displayName);
        QCOMPARE(accountOf(*w.reread(), outcome.account->id)->displayName, displayName);
    }

    // A login GitHub rejects adds no account either.
    void aRejectedLoginAddsNoAccount()
    {
        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        // Even on a first import, a 401 reply stores nothing and gives a problem text.
        w.server.on("GET", "/user", FakeHttpServer::Reply(401, "{\"message\":\"Bad credentials\"}"));
        const AccountManagement::ImportOutcome outcome = AccountManagement::importAccountFromGh(*w.store, w.github);
        QVERIFY(!outcome.account);
        QVERIFY(!outcome.problem.isEmpty());
        QVERIFY(w.reread()->accounts().empty());
    }

    void theFirstGhAccountByNameIsRefreshed()
    {
        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        w.server.on("GET", "/user", octocat);
        // Three accounts: gh accounts named zed and bee, and a token account named ay.
        w.store->upsertAccount(account(QStringLiteral("Z"), QStringLiteral("zed")));
        w.store->upsertAccount(account(QStringLiteral("B"), QStringLiteral("bee")));
        w.store->upsertAccount(account(QStringLiteral("P"), QStringLiteral("ay"), AuthType::pat));

        // bee sorts before zed, so account B is refreshed. ay sorts first but is a token account
        // and is not considered. No new account is added, so there are still three.
        QCOMPARE(AccountManagement::importAccountFromGh(*w.store, w.github).account->id, QStringLiteral("B"));
        QCOMPARE(w.store->accounts().size(), size_t(3));
    }

    // Removal deletes a keychain item only for token accounts, takes the account's remote
    // repositories with it and flushes even for an unknown id.
    void removingAnAccount_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("deleted");
        QTest::addColumn<QStringList>("remaining");
        // Only the token account P has a keychain item to delete; removing an unknown id deletes
        // nothing and removes nothing.
        QTest::newRow("token account") << "P" << QStringList{"com.orvel.tarnwick.account.P"} << QStringList{"G"};
        QTest::newRow("gh account") << "G" << QStringList{} << QStringList{"P"};
        QTest::newRow("unknown id") << "X" << QStringList{} << QStringList{"G", "P"};
    }
    void removingAnAccount()
    {
        QFETCH(QString, id);
        QFETCH(QStringList, deleted);
        QFETCH(QStringList, remaining);
        World w;
        GitHubAccount pat = account(QStringLiteral("P"), QStringLiteral("pat"), AuthType::pat);
        pat.keychainRef = QStringLiteral("com.orvel.tarnwick.account.P");
        w.store->upsertAccount(pat);
        w.store->upsertAccount(account(QStringLiteral("G"), QStringLiteral("gh")));
        // Each account gets one remote repository, so removal can be checked to take the
        // repository with it.
        for (const QString& owner : {QStringLiteral("P"), QStringLiteral("G")}) {
            RemoteRepository r;
            r.id = RemoteRepository::makeID(owner, QStringLiteral("o"), QStringLiteral("n"));
            r.accountID = owner;
            r.owner = QStringLiteral("o");
            r.name = QStringLiteral("n");
            r.lastSyncedAt = at("2026-05-01T08:00:00Z");
            w.store->replaceRemoteRepos(owner, {r});
        }
        DeletionLog log;

        // The logging writer records deletions instead of touching a real keychain.
        AccountManagement::removeAccount(*w.store, log.writer(), id);

        QCOMPARE(log.deleted, deleted);
        // Reading back from disk shows that the removal was saved, even for the unknown id.
        const auto disk = w.reread();
        QStringList accounts;
        for (const GitHubAccount& a : disk->accounts())
            accounts.append(a.id);
        accounts.sort();
        // Both lists are sorted, so the comparison doesn't depend on store order.
        QCOMPARE(accounts, remaining);
        QStringList repoOwners;
        for (const RemoteRepository& r : disk->remoteRepos())
            repoOwners.append(r.accountID);
        repoOwners.sort();
        QCOMPARE(repoOwners, remaining);
    }

    void theConfigurationMirrorsTheStore()
    {
        AppConfig config;
        // The config holds two entries with id A on purpose.
        config.accounts = {account(QStringLiteral("A"), QStringLiteral("one")),
                           account(QStringLiteral("B"), QStringLiteral("two")),
                           account(QStringLiteral("A"), QStringLiteral("dup"))};
        GitHubAccount renamed = account(QStringLiteral("A"), QStringLiteral("renamed"));
        // Mirroring replaces the first entry with the same id in place and leaves the second A,
        // named dup, as it was. An unknown id such as C is appended at the end.
        AccountManagement::mirrorAccountToConfig(config, renamed);
        AccountManagement::mirrorAccountToConfig(config, account(QStringLiteral("C"), QStringLiteral("new")));
        QStringList names;
        for (const GitHubAccount& a : config.accounts)
            names.append(a.displayName);
        QCOMPARE(names, QStringList({"renamed", "two", "dup", "new"}));

        // Removing by id drops every entry with that id, both A entries here, leaving B and C.
        AccountManagement::removeAccountFromConfig(config, QStringLiteral("A"));
        names.clear();
        for (const GitHubAccount& a : config.accounts)
            names.append(a.id);
        QCOMPARE(names, QStringList({"B", "C"}));
    }
};

// The .moc include after this supplies the Q_OBJECT code for the class declared in this .cpp.
TARNWICK_TEST(AccountManagementTest)
#include "AccountManagementTest.moc"
