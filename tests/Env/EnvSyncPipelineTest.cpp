/*
 * Runs the GitHub sync pipeline from end to end against real git clones, a store on disk and a
 * fake GitHub API. It then checks the run's summary, the accounts the run returns and what a
 * second store reads back from the same folder. Most tests build a fresh World, seed accounts and
 * repositories into the store or the config, register canned replies on the fake server and call
 * runSync once or twice. Checks go both to the returned Run and to disk, so a change that updates
 * only memory, or writes only files, fails here. The token comes either from GITHUB_TOKEN, set for
 * the scope of a test, or from a replaced w.github.token function.
 */
#include "Env/AccountManagement.h"
#include "Env/GitHubSyncPipeline.h"
#include "EnvSyncFixtures.h"
#include "Git/GitCommand.h"
#include "TestRegistry.h"
#include "Util/CancelToken.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

using namespace EnvSync;

namespace {

using Status = GitHubAccount::Status;
using SyncStatus = SyncStateStatus;
using MappingKind = RepositoryMapping::Kind;

// A fixed clock handed to every sync. The tests compare lastSyncAt, syncedAt and calculatedAt with
// it exactly, so a stamp taken from the wall clock would fail them.
const QDateTime startedAt = at("2026-05-04T08:00:00Z");

// Maps each record to a string with f and sorts the result, so comparisons do not depend on the
// order in which the store returns records. Duplicates are kept and would show up as repeated
// lines.
template <class R, class F> QStringList project(const std::vector<R>& records, F f)
{
    QStringList out;
    for (const R& r : records)
        out.append(f(r));
    out.sort();
    return out;
}

// One line per branch: the name, then " L" if it is local and " R" if it is remote. For example, a
// branch that is both becomes "main L R". The lines come back sorted through project.
QStringList branchLines(const std::vector<BranchRecord>& branches)
{
    return project(branches, [](const BranchRecord& b) {
        return b.name + (b.isLocal ? QStringLiteral(" L") : QString()) +
               (b.isRemote ? QStringLiteral(" R") : QString());
    });
}

// The first sync state stored for repoID, or nullopt. Tests dereference it only where a state must
// exist, and test its absence to show that an untracked repository lost its state.
std::optional<SyncState> stateOf(const Store& store, const QString& repoID)
{
    for (const SyncState& s : store.syncStates())
        if (s.repoID == repoID)
            return s;
    return std::nullopt;
}

// A remote repository as an earlier sync would have cached it, so a failed or skipped sync can be
// seen to keep it. Its id comes from makeID, which the first test expects in the form
// account:owner/name, as in A1:octo/alpha.
RemoteRepository cachedRemote(const QString& accountID, const QString& owner, const QString& name)
{
    RemoteRepository r;
    r.id = RemoteRepository::makeID(accountID, owner, name);
    r.accountID = accountID;
    r.owner = owner;
    r.name = name;
    r.fullName = owner + QLatin1Char('/') + name;
    r.defaultBranch = QStringLiteral("main");
    r.lastSyncedAt = at("2026-05-01T08:00:00Z");
    return r;
}

// Syncs once at startedAt and appends every posted reminder to posted. With a null pointer the
// callback is still passed but drops each event.
GitHubSyncPipeline::Run runSync(World& w, std::vector<ReminderEvent>* posted = nullptr)
{
    return GitHubSyncPipeline::run(*w.store, w.config, w.github, startedAt, [posted](const ReminderEvent& r) {
        if (posted)
            posted->push_back(r);
    });
}

} // namespace

// Each slot is one test case for QTest. A slot ending in _data fills the rows that the slot of the
// same name without that suffix reads with QFETCH.
class EnvSyncPipelineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A `gh` account whose token comes from GITHUB_TOKEN, three real clones: one mapped and in step
    // with its upstream, one mapped without an upstream, one without a GitHub remote.
    void syncsAGhAccountIntoTheStore()
    {
        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        // alpha is a clone with an upstream, and its origin is repointed at a GitHub URL so that
        // it pairs with octo/alpha. topic is a local branch only.
        const auto alpha = w.git.trackedClone(QStringLiteral("work/alpha"));
        alpha.clone.git({"remote", "set-url", "origin", "https://github.com/octo/alpha.git"});
        alpha.clone.git({"branch", "topic"});
        // delta has a commit and an SSH-style remote for octo/beta but no upstream branch. The
        // test expects it mapped to A1:octo/beta with state noUpstream, so this URL form pairs by
        // owner and name as well.
        const GitRepo delta = w.git.init(QStringLiteral("work/delta"));
        delta.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("First"));
        delta.git({"remote", "add", "origin", "git@github.com:octo/beta.git"});
        // gamma has no remote at all and is expected to end up as a localOnly mapping and state.
        const GitRepo gamma = w.git.init(QStringLiteral("work/gamma"));
        gamma.commitFile(QStringLiteral("g.txt"), "g\n", QStringLiteral("First"));
        const RepoConfig alphaRepo = w.track(alpha.clone, QStringLiteral("alpha"));
        const RepoConfig deltaRepo = w.track(delta, QStringLiteral("delta"));
        const RepoConfig gammaRepo = w.track(gamma, QStringLiteral("gamma"));
        // The account uses the default ghCLI auth type, and its token is taken from GITHUB_TOKEN.
        w.store->upsertAccount(account(QStringLiteral("A1"), QStringLiteral("gh")));

        // The login and avatar from this reply are expected back on the updated account.
        w.server.on("GET", "/user", Reply(200, "{\"login\":\"octo\",\"avatar_url\":\"https://avatars.example/octo\"}"));
        w.server.on("GET", "/user/repos",
                    Reply(200, "[" + repoJson("octo", "alpha") + ',' + repoJson("octo", "beta") + ']'));
        // The remote main points at alpha's own HEAD, which is why alpha counts as synced. feature
        // exists only remotely.
        w.server.on("GET", "/repos/octo/alpha/branches",
                    Reply(200, "[{\"name\":\"main\",\"commit\":{\"sha\":\"" + alpha.clone.head().toUtf8() +
                                   "\"}},{\"name\":\"feature\",\"commit\":{\"sha\":\"f00\"}}]"));
        w.server.on("GET", "/repos/octo/beta/branches",
                    Reply(200, "[{\"name\":\"main\",\"commit\":{\"sha\":\"b00\"}}]"));

        std::vector<ReminderEvent> posted;
        // The run returns the summary, the updated accounts and the unresolved reminders, and it
        // also flushes to disk, which reread checks below.
        const auto run = runSync(w, &posted);

        // accountsSynced is 1. remoteRepos is 2, for alpha and beta. mappedRepos is 2, for alpha
        // and delta, because gamma's localOnly mapping does not count. All other fields keep their
        // default values, so any error, warning or failure code would break this comparison.
        RemoteSyncSummary expected;
        expected.accountsSynced = 1;
        expected.remoteRepos = 2;
        expected.mappedRepos = 2;
        expected.syncedAt = startedAt;
        QCOMPARE(run.summary, expected);

        // The token went to the fake API in the request header, and only tracked repositories'
        // branches were asked for.
        const auto requests = w.server.requests();
        // Exactly these four requests, in this order: the user, its repositories, then branches
        // for the two remotes that a tracked clone maps to.
        QCOMPARE(paths(requests),
                 QStringList({"/user", "/user/repos", "/repos/octo/alpha/branches", "/repos/octo/beta/branches"}));
        for (const auto& request : requests)
            QCOMPARE(request.headers.value("authorization"), "Bearer " + fakeToken);

        // One returned account, carrying what /user reported and the run's start time.
        QCOMPARE(run.updatedAccounts.size(), size_t(1));
        const GitHubAccount& updated = run.updatedAccounts[0];
        QCOMPARE(updated.username, QStringLiteral("octo"));
        QCOMPARE(updated.avatarURL, QStringLiteral("https://avatars.example/octo"));
        QCOMPARE(updated.lastSyncAt, startedAt);
        QCOMPARE(updated.status, Status::connected);

        // Everything reached the disk.
        const auto disk = w.reread();
        QCOMPARE(accountOf(*disk, QStringLiteral("A1"))->username, QStringLiteral("octo"));
        QCOMPARE(accountOf(*disk, QStringLiteral("A1"))->status, Status::connected);
        // Remote repositories are stored under account-scoped ids, one per entry in the
        // /user/repos reply.
        QCOMPARE(project(disk->remoteRepos(), [](const RemoteRepository& r) { return r.id; }),
                 QStringList({"A1:octo/alpha", "A1:octo/beta"}));
        // Each mapping is written as "local>remote kind", with "-" for a side the mapping lacks.
        QCOMPARE(project(disk->mappings(),
                         [](const RepositoryMapping& m) {
                             return m.localRepoID.value_or(QStringLiteral("-")) + QLatin1Char('>') +
                                    m.remoteRepoID.value_or(QStringLiteral("-")) + QLatin1Char(' ') + rawValue(m.kind);
                         }),
                 QStringList({alphaRepo.id + ">A1:octo/alpha mapped", deltaRepo.id + ">A1:octo/beta mapped",
                              gammaRepo.id + ">- localOnly"}));
        // One sync state per tracked repository, whatever its kind of mapping.
        QCOMPARE(disk->syncStates().size(), size_t(3));
        QCOMPARE(stateOf(*disk, alphaRepo.id)->status, SyncStatus::synced);
        QCOMPARE(stateOf(*disk, deltaRepo.id)->status, SyncStatus::noUpstream);
        QCOMPARE(stateOf(*disk, gammaRepo.id)->status, SyncStatus::localOnly);
        QCOMPARE(stateOf(*disk, alphaRepo.id)->calculatedAt, startedAt);
        // Remote-side branches are kept under the remote id. alpha's own records merge both sides:
        // main is on both, feature only remote, topic only local.
        QCOMPARE(branchLines(disk->branches(QStringLiteral("A1:octo/alpha"))), QStringList({"feature R", "main R"}));
        QCOMPARE(branchLines(disk->branches(alphaRepo.id)), QStringList({"feature R", "main L R", "topic L"}));
        QCOMPARE(branchLines(disk->branches(gammaRepo.id)), QStringList({"main L"}));
        // One health entry per tracked repository, gamma included.
        QCOMPARE(disk->health().size(), size_t(3));

        // The branch without an upstream is the one new reminder, stored before it was posted.
        QCOMPARE(posted.size(), size_t(1));
        // Comparing the posted id with the unresolved reminder ties the event to the stored
        // record.
        QCOMPARE(posted[0].kind, ReminderKind::noUpstream);
        QCOMPARE(posted[0].repoID, deltaRepo.id);
        QCOMPARE(run.unresolvedReminders.size(), size_t(1));
        QCOMPARE(run.unresolvedReminders[0].id, posted[0].id);
        QCOMPARE(disk->reminders(true).size(), size_t(1));
    }

    // Each row names whether a token is set, the replies for /user and /user/repos, the status the
    // account should be left with, the start of its error line and its failure code.
    void aFailingAccountKeepsItsCacheAndCountsAsFailed_data()
    {
        QTest::addColumn<bool>("hasToken");
        QTest::addColumn<FakeHttpServer::Reply>("userReply");
        QTest::addColumn<FakeHttpServer::Reply>("reposReply");
        QTest::addColumn<GitHubAccount::Status>("status");
        QTest::addColumn<QString>("errorStart");
        QTest::addColumn<QString>("code");

        // These replies are reused by rows that fail elsewhere. An empty array is a complete,
        // empty listing.
        const FakeHttpServer::Reply ok(200, "{\"login\":\"octo\"}");
        const FakeHttpServer::Reply none(200, "[]");
        // Without a token no request is sent, and the whole error line is the expected text, with
        // no detail after it.
        QTest::newRow("no token") << false << ok << none << Status::tokenInvalid
                                  << "Mine: no token available (Keychain / gh CLI)"
                                  << "invalid_token";
        QTest::newRow("rejected token") << true << FakeHttpServer::Reply(401, "{\"message\":\"Bad credentials\"}")
                                        << none << Status::tokenInvalid << "Mine: tokenInvalid \u2014 "
                                        << "invalid_token";
        // A 403 counts as rate limited only when x-ratelimit-remaining is 0. The row with 12
        // remaining maps to the plain "error" code, while 429 is rate limited on its own.
        QTest::newRow("rate limited") << true << FakeHttpServer::Reply(403, "{}", {{"x-ratelimit-remaining", "0"}})
                                      << none << Status::error << "Mine: error \u2014 "
                                      << "rate_limited";
        QTest::newRow("too many requests")
            << true << FakeHttpServer::Reply(429, "{}") << none << Status::error << "Mine: error \u2014 "
            << "rate_limited";
        QTest::newRow("forbidden, not rate limited")
            << true << FakeHttpServer::Reply(403, "{}", {{"x-ratelimit-remaining", "12"}}) << none << Status::error
            << "Mine: error \u2014 "
            << "error";
        QTest::newRow("server error") << true << FakeHttpServer::Reply(500, "oops") << none << Status::error
                                      << "Mine: error \u2014 "
                                      << "error";
        // The body is cut off mid-array, so decoding fails after a 200.
        QTest::newRow("undecodable user")
            << true << FakeHttpServer::Reply(200, "[1,2") << none << Status::error << "Mine: error \u2014 "
            << "error";
        // The first page names a next one that cannot be reached: the listing is incomplete.
        QTest::newRow("unfollowable next page")
            << true << ok
            << FakeHttpServer::Reply(200, "[]", {{"Link", "<http://127.0.0.1:1/user repos?page=2>; rel=\"next\""}})
            << Status::error << "Mine: error \u2014 GitHub: next page link cannot be followed"
            << "error";
    }
    // Whatever the cause, the account keeps its username, its lastSyncAt and its cached remote,
    // and the run counts one failure.
    void aFailingAccountKeepsItsCacheAndCountsAsFailed()
    {
        QFETCH(bool, hasToken);
        QFETCH(FakeHttpServer::Reply, userReply);
        QFETCH(FakeHttpServer::Reply, reposReply);
        QFETCH(GitHubAccount::Status, status);
        QFETCH(QString, errorStart);
        QFETCH(QString, code);

        World w;
        // GH_TOKEN is guarded with no value as well, so in the no-token row neither variable can
        // supply one.
        const EnvGuard token("GITHUB_TOKEN", hasToken ? std::optional(fakeToken) : std::nullopt);
        const EnvGuard ghToken("GH_TOKEN", std::nullopt);
        GitHubAccount mine = account(QStringLiteral("A1"), QStringLiteral("Mine"));
        mine.username = QStringLiteral("octo");
        mine.lastSyncAt = at("2026-05-01T08:00:00Z");
        w.store->upsertAccount(mine);
        // The one cached remote, octo/old, must survive the failed sync. It is also what
        // summary.remoteRepos counts below.
        w.store->replaceRemoteRepos(mine.id, {cachedRemote(mine.id, QStringLiteral("octo"), QStringLiteral("old"))});
        // The account goes into the config as well as the store.
        w.config.accounts.push_back(mine);
        w.server.on("GET", "/user", userReply);
        w.server.on("GET", "/user/repos", reposReply);

        std::vector<ReminderEvent> posted;
        const auto run = runSync(w, &posted);
        QCOMPARE(run.summary.failureCodes, QStringList{code});

        QCOMPARE(run.summary.accountsSynced, qint64(0));
        QCOMPARE(run.summary.accountsFailed, qint64(1));
        // 1 here is the cached octo/old, which is counted although nothing was fetched.
        QCOMPARE(run.summary.remoteRepos, qint64(1));
        // syncedAt stays unset when no account synced.
        QVERIFY(!run.summary.syncedAt);
        QCOMPARE(run.summary.errors.size(), 1);
        QVERIFY2(run.summary.errors[0].startsWith(errorStart), qPrintable(run.summary.errors[0]));
        // With a token the line carries detail beyond the expected prefix. Without one, the prefix
        // is the whole message.
        QVERIFY(run.summary.errors[0].size() > errorStart.size() || !hasToken);
        // Requests go out exactly when a token exists.
        QCOMPARE(hasToken, !w.server.requests().empty());

        const auto disk = w.reread();
        const GitHubAccount stored = *accountOf(*disk, mine.id);
        QCOMPARE(stored.status, status);
        // A failure does not move lastSyncAt forward.
        QCOMPARE(stored.lastSyncAt, mine.lastSyncAt);
        QCOMPARE(stored.username, mine.username);
        QCOMPARE(run.updatedAccounts.size(), size_t(1));
        QCOMPARE(run.updatedAccounts[0].status, status);
        QCOMPARE(disk->remoteRepos().size(), size_t(1));
        // The reason goes with the account to the screens: the summary's text without the name and
        // status in front (never written to the files).
        const std::optional<QString> why = run.updatedAccounts[0].lastProblem;
        // lastProblem rides on the returned account only. The reread store has none, and the
        // summary's error line ends with it, case-insensitively.
        QVERIFY(why && !why->isEmpty());
        QVERIFY2(run.summary.errors[0].endsWith(*why, Qt::CaseInsensitive), qPrintable(*why));
        QVERIFY(!stored.lastProblem);

        // The reminders judge the account as this run left it.
        const bool tokenReminder = std::any_of(posted.begin(), posted.end(), [](const ReminderEvent& r) {
            return r.kind == ReminderKind::tokenIssue && r.repoID == QStringLiteral("A1");
        });
        QCOMPARE(tokenReminder, status == Status::tokenInvalid);
    }

    // A keyring that cannot be asked says nothing about the token: the account keeps its status and
    // its cache, GitHub is not asked, and the answer names the keyring.
    void aKeyringThatCannotBeAskedLeavesTheTokenStatus_data()
    {
        // access is carried as int and cast back, so the row holds the enum's underlying value.
        QTest::addColumn<int>("access");
        QTest::addColumn<QString>("words");
        QTest::newRow("locked") << int(KeychainStore::Access::locked) << QStringLiteral("keyring is locked");
        QTest::newRow("missing") << int(KeychainStore::Access::missing)
                                 << QStringLiteral("keyring (Secret Service) is missing");
    }

    void aKeyringThatCannotBeAskedLeavesTheTokenStatus()
    {
        QFETCH(int, access);
        QFETCH(QString, words);
        World w;
        // Token lookup goes through AuthResolver::token, but the keychain read reports the row's
        // access state and returns no secret.
        w.github.token = [access](const GitHubAccount& a) {
            return AuthResolver::token(a, [access](const QString&) {
                return KeychainStore::Read{KeychainStore::Access(access), std::nullopt};
            });
        };
        // A pat account with a keychainRef, so its token can only come from the keychain.
        GitHubAccount mine = account(QStringLiteral("A1"), QStringLiteral("Mine"), GitHubAccount::AuthType::pat);
        mine.keychainRef = QStringLiteral("com.orvel.tarnwick.account.A1");
        mine.lastSyncAt = at("2026-05-01T08:00:00Z");
        w.store->upsertAccount(mine);
        w.config.accounts.push_back(mine);

        const auto run = runSync(w);

        QCOMPARE(run.summary.accountsFailed, qint64(1));
        // The error is the display name followed by AuthResolver::keyringProblem's text. Its
        // failure code is "error", not invalid_token.
        QCOMPARE(run.summary.errors,
                 QStringList{QStringLiteral("Mine: ") + AuthResolver::keyringProblem(KeychainStore::Access(access))});
        QVERIFY2(run.summary.errors[0].contains(words), qPrintable(run.summary.errors[0]));
        QCOMPARE(run.summary.failureCodes, QStringList{QStringLiteral("error")});
        // GitHub is never asked when the keyring cannot be read.
        QVERIFY(w.server.requests().empty());
        const GitHubAccount stored = *accountOf(*w.reread(), mine.id);
        // The stored status is still connected, the same as before the run.
        QCOMPARE(stored.status, GitHubAccount::Status::connected);
        QCOMPARE(stored.lastSyncAt, mine.lastSyncAt);
        QCOMPARE(run.updatedAccounts.size(), size_t(1));
        QCOMPARE(run.updatedAccounts[0].status, GitHubAccount::Status::connected);
        QVERIFY(run.updatedAccounts[0].lastProblem && run.updatedAccounts[0].lastProblem->contains(words));

        // Account validation reads the keyring the same way and leaves the status alone too.
        const GitHubAccount checked = AccountManagement::validatedStamp(mine, w.github);
        QCOMPARE(checked.status, GitHubAccount::Status::connected);
        QCOMPARE(checked.lastProblem, run.updatedAccounts[0].lastProblem);
    }

    // Two accounts, in display-name order; the first fails, the second syncs.
    void accountsRunInDisplayNameOrderAndFailAlone()
    {
        World w;
        // Only account B gets the token the fake server accepts.
        w.github.token = [](const GitHubAccount& a) {
            return AuthResolver::Lookup{QString::fromLatin1(a.id == QStringLiteral("B") ? "good" : "bad")};
        };
        // B is inserted before A, so the order seen below has to come from the display names Alpha
        // and Beta.
        w.store->upsertAccount(account(QStringLiteral("B"), QStringLiteral("Beta"), GitHubAccount::AuthType::pat));
        w.store->upsertAccount(account(QStringLiteral("A"), QStringLiteral("Alpha"), GitHubAccount::AuthType::pat));
        // The handler answers by the authorization header, so each account gets its own /user
        // reply from one route.
        w.server.on("GET", "/user", [](const FakeHttpServer::Request& r) {
            return r.headers.value("authorization") == "Bearer good" ? Reply(200, "{\"login\":\"beta\"}")
                                                                     : Reply(401, "{\"message\":\"Bad credentials\"}");
        });
        w.server.on("GET", "/user/repos", Reply(200, "[" + repoJson("beta", "one") + ']'));

        const auto run = runSync(w);

        QCOMPARE(run.summary.accountsSynced, qint64(1));
        QCOMPARE(run.summary.accountsFailed, qint64(1));
        QCOMPARE(run.summary.syncedAt, startedAt);
        QCOMPARE(run.summary.errors.size(), 1);
        QVERIFY(run.summary.errors[0].startsWith(QStringLiteral("Alpha: tokenInvalid \u2014 ")));
        QCOMPARE(run.summary.remoteRepos, qint64(1));
        // project sorts, so this checks contents only. The check right after it checks order:
        // Alpha's account comes first.
        QCOMPARE(project(run.updatedAccounts, [](const GitHubAccount& a) { return a.id + rawValue(a.status); }),
                 QStringList({"AtokenInvalid", "Bconnected"}));
        QCOMPARE(run.updatedAccounts[0].id, QStringLiteral("A"));
        // B's repository was stored although A failed first.
        QCOMPARE(w.reread()->remoteRepos(QStringLiteral("B")).size(), size_t(1));
    }

    // Nothing to sync still recomputes the alignment from the cache and flushes.
    void withoutSyncEnabledAccountsNothingIsRequested()
    {
        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        GitHubAccount off = account(QStringLiteral("A1"), QStringLiteral("Off"));
        // With syncing disabled, the account is neither asked for nor returned among the updated
        // accounts.
        off.syncEnabled = false;
        w.store->upsertAccount(off);
        // Two cached remotes that the run should still map from, without fetching them again.
        w.store->replaceRemoteRepos(off.id, {cachedRemote(off.id, QStringLiteral("octo"), QStringLiteral("alpha")),
                                             cachedRemote(off.id, QStringLiteral("octo"), QStringLiteral("beta"))});
        const auto alpha = w.git.trackedClone(QStringLiteral("work/alpha"));
        alpha.clone.git({"remote", "set-url", "origin", "https://github.com/octo/alpha.git"});
        const RepoConfig alphaRepo = w.track(alpha.clone, QStringLiteral("alpha"));

        const auto run = runSync(w);

        // remoteRepos is 2, both from the cache. mappedRepos is 1, for alpha. accountsSynced stays
        // 0 and syncedAt stays unset, because nothing was fetched.
        RemoteSyncSummary expected;
        expected.remoteRepos = 2;
        expected.mappedRepos = 1;
        QCOMPARE(run.summary, expected);
        QVERIFY(w.server.requests().empty());
        QVERIFY(run.updatedAccounts.empty());
        const auto disk = w.reread();
        // alpha's state is worked out from the cache alone.
        QCOMPARE(stateOf(*disk, alphaRepo.id)->status, SyncStatus::synced);
        QCOMPARE(accountOf(*disk, off.id)->status, Status::connected);
        // Two mappings from one tracked repository and two cached remotes.
        QCOMPARE(disk->mappings().size(), size_t(2));
    }

    // A tracked repository without a snapshot pairs by its configured remote; one that stops being
    // tracked loses its sync state but keeps its branch records and health.
    void configuredRemotesAndTrackingChanges()
    {
        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        w.store->upsertAccount(account(QStringLiteral("A1"), QStringLiteral("gh")));
        w.server.on("GET", "/user", Reply(200, "{\"login\":\"octo\"}"));
        w.server.on("GET", "/user/repos", Reply(200, "[" + repoJson("octo", "alpha") + ']'));
        w.server.on("GET", "/repos/octo/alpha/branches", Reply(200, "[{\"name\":\"main\"}]"));
        // A repository whose folder does not exist and which is never scanned. Its only clue is a
        // configured URL whose owner and name differ in case from octo/alpha.
        const RepoConfig unscanned =
            repoConfig(w.git.path(QStringLiteral("missing")), QStringLiteral("missing"),
                       w.git.path(QStringLiteral("missing")), QStringLiteral("https://github.com/Octo/Alpha"));
        w.config.repositories.push_back(unscanned);
        const GitRepo gamma = w.git.init(QStringLiteral("work/gamma"));
        gamma.commitFile(QStringLiteral("g.txt"), "g\n", QStringLiteral("First"));
        const RepoConfig gammaRepo = w.track(gamma, QStringLiteral("gamma"));

        runSync(w);
        // The branches are asked for, so the configured URL paired with octo/alpha despite the
        // case.
        QVERIFY(paths(w.server.requests()).contains(QStringLiteral("/repos/octo/alpha/branches")));
        // With no snapshot there is no local side, so the state is remoteOnly and the branch
        // records are remote only.
        QCOMPARE(stateOf(*w.store, unscanned.id)->status, SyncStatus::remoteOnly);
        QCOMPARE(branchLines(w.store->branches(unscanned.id)), QStringList({"main R"}));
        const auto health = w.store->health(unscanned.id);
        QCOMPARE(health.size(), size_t(1));
        // Health is still computed, but without local activity it does not claim recent activity.
        QVERIFY(!health[0].reasonsPositive.contains(QStringLiteral("Active recently")));

        // Index 1 is gamma: unscanned was pushed first, and track appended gamma after it.
        w.config.repositories[1].trackingEnabled = false;
        runSync(w);
        const auto disk = w.reread();
        // gamma's sync state is gone, while its branch records and its health entry stay on disk.
        QVERIFY(!stateOf(*disk, gammaRepo.id));
        QCOMPARE(disk->syncStates().size(), size_t(1));
        QCOMPARE(branchLines(disk->branches(gammaRepo.id)), QStringList({"main L"}));
        QCOMPARE(disk->health(gammaRepo.id).size(), size_t(1));
    }

    void aBranchListingThatTimesOutKeepsTheBranchesAndIsSaid_data()
    {
        QTest::addColumn<bool>("tokenAccepted");
        QTest::newRow("the account synced") << true;
        QTest::newRow("the account's token was refused") << false;
    }

    // A repository whose local branches cannot be listed in time keeps the branch records it had,
    // and the sync says why, as a warning: a listing that failed is no repository without
    // branches, and no account failed for it. The accounts' own outcome stands as it is.
    void aBranchListingThatTimesOutKeepsTheBranchesAndIsSaid()
    {
        QFETCH(bool, tokenAccepted);
        World w;
        const GitRepo gamma = w.git.init(QStringLiteral("work/gamma"));
        gamma.commitFile(QStringLiteral("g.txt"), "g\n", QStringLiteral("First"));
        gamma.git({QStringLiteral("branch"), QStringLiteral("topic")});
        const RepoConfig gammaRepo = w.track(gamma, QStringLiteral("gamma"));
        // A first sync with no account records gamma's two local branches, stamped at startedAt.
        runSync(w);
        const std::vector<BranchRecord> before = w.store->branches(gammaRepo.id);
        QCOMPARE(branchLines(before), QStringList({"main L", "topic L"}));

        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        // The account is added only after the baseline sync, so that sync had no GitHub side.
        w.store->upsertAccount(account(QStringLiteral("A1"), QStringLiteral("gh")));
        if (tokenAccepted) {
            w.server.on("GET", "/user", Reply(200, "{\"login\":\"octo\"}"));
            w.server.on("GET", "/user/repos", Reply(200, "[]"));
        } else {
            w.server.on("GET", "/user", Reply(401, "{\"message\":\"Bad credentials\"}"));
        }
        // Every listing of its refs now waits on a file that never ends; the ceiling cuts it short.
        QCOMPARE(::mkfifo(QFile::encodeName(gamma.filePath(QStringLiteral(".git/packed-refs"))).constData(), 0600), 0);
        // A 2-second ceiling. The scope guard restores the previous value even when a QCOMPARE
        // returns early.
        const std::optional<double> previous = GitCommand::setTimeoutCeiling(2);
        const auto restore = qScopeGuard([&] { GitCommand::setTimeoutCeiling(previous); });
        // An hour later than the baseline, so records read again would carry a different
        // lastSyncedAt from kept ones.
        const GitHubSyncPipeline::Run run =
            GitHubSyncPipeline::run(*w.store, w.config, w.github, startedAt.addSecs(3600), {});

        // The warning names the repository and the command with the 2 s ceiling. It adds no error
        // and no failure, whichever way the account went.
        QCOMPARE(run.summary.warnings,
                 QStringList({QStringLiteral("gamma: local branches not read, the last ones read are kept (git "
                                             "for-each-ref timed out after 2 s)")}));
        QCOMPARE(run.summary.accountsSynced, qint64(tokenAccepted ? 1 : 0));
        QCOMPARE(run.summary.accountsFailed, qint64(tokenAccepted ? 0 : 1));
        QCOMPARE(run.summary.errors.size(), tokenAccepted ? 0 : 1);
        QCOMPARE(run.summary.failureCodes,
                 tokenAccepted ? QStringList() : QStringList({QStringLiteral("invalid_token")}));
        const auto disk = w.reread();
        QCOMPARE(branchLines(disk->branches(gammaRepo.id)), branchLines(before));
        // Kept, not read again: they keep the time they were read.
        for (const BranchRecord& kept : disk->branches(gammaRepo.id))
            QCOMPARE(kept.lastSyncedAt, startedAt);
    }

    // A cancelled run stops where it is: the account whose request was broken off is not stored as
    // failed, later accounts are not asked for, and no file is written.
    void aCancelledRunWritesNothing_data()
    {
        QTest::addColumn<bool>("cancelFirst"); // else while the first account's request waits
        QTest::newRow("cancelled before the run") << true;
        QTest::newRow("cancelled while GitHub is silent") << false;
    }

    void aCancelledRunWritesNothing()
    {
        QFETCH(bool, cancelFirst);
        World w;
        const EnvGuard token("GITHUB_TOKEN", fakeToken);
        const auto alpha = w.git.trackedClone(QStringLiteral("work/alpha"));
        alpha.clone.git({"remote", "set-url", "origin", "https://github.com/octo/alpha.git"});
        w.track(alpha.clone, QStringLiteral("alpha"));
        w.store->upsertAccount(account(QStringLiteral("A1"), QStringLiteral("first")));
        w.store->upsertAccount(account(QStringLiteral("B2"), QStringLiteral("second")));
        // Flushed first, so before reads the same files the cancelled run must leave untouched.
        w.store->flush();
        const auto before = w.reread();

        // The /user handler polls release every 10 ms for up to 2000 rounds, about 20 s, so the
        // request hangs until cancellation or release.
        std::atomic<bool> release = false;
        w.server.on("GET", "/user", [&release](const FakeHttpServer::Request&) {
            for (int i = 0; i < 2000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return Reply(200, "{\"login\":\"octo\"}");
        });
        w.server.on("GET", "/user/repos", Reply(200, "[" + repoJson("octo", "alpha") + ']'));

        // The token is shared with the worker thread. CancelToken::Scope makes it the one the run
        // on that thread sees.
        auto cancel = std::make_shared<CancelToken>();
        if (cancelFirst)
            cancel->cancel();
        std::future<GitHubSyncPipeline::Run> running = std::async(std::launch::async, [&w, cancel] {
            const CancelToken::Scope scope(cancel);
            return runSync(w);
        });
        if (!cancelFirst) {
            // QTRY_COMPARE waits until the first account's /user request has reached the server,
            // then cancels mid-request.
            QTRY_COMPARE(w.server.requests().size(), std::size_t(1));
            cancel->cancel();
        }
        // 15 s is shorter than the handler's 20 s wait, so a run that only ends because the reply
        // finally came back times out here. release is set before QVERIFY so that the handler
        // stops even when the check fails.
        const bool backInTime = running.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
        release = true;
        QVERIFY(backInTime);
        const GitHubSyncPipeline::Run run = running.get();

        QVERIFY(run.cancelled);
        QVERIFY(run.updatedAccounts.empty());
        // At most the first account's /user was sent. B2 was never asked for.
        QCOMPARE(paths(w.server.requests()), cancelFirst ? QStringList() : QStringList{"/user"});
        for (const GitHubAccount& account : w.store->accounts())
            QCOMPARE(account.status, Status::connected);
        // The in-memory store holds no remote repositories and no changed status either.
        QVERIFY(w.store->remoteRepos().empty());
        const auto disk = w.reread();
        // On disk the accounts match the flushed baseline, with no status or lastSyncAt change.
        QCOMPARE(disk->accounts().size(), before->accounts().size());
        for (const GitHubAccount& account : disk->accounts()) {
            QCOMPARE(account.status, Status::connected);
            QCOMPARE(account.lastSyncAt, accountOf(*before, account.id)->lastSyncAt);
        }
        // No sync state, mapping or health entry was written for the tracked alpha.
        QVERIFY(disk->syncStates().empty());
        QVERIFY(disk->mappings().empty());
        QVERIFY(disk->health().empty());
    }

    void theRefusedRunCountsNothing()
    {
        // The summary for a run refused because one is already going: skipped with its reason, and
        // every count and list left at its default.
        const RemoteSyncSummary refused = GitHubSyncPipeline::skippedSummary();
        RemoteSyncSummary expected;
        expected.skipped = true;
        expected.skippedReason = QStringLiteral("a sync is already running");
        QCOMPARE(refused, expected);
    }
};

TARNWICK_TEST(EnvSyncPipelineTest)
#include "EnvSyncPipelineTest.moc"
