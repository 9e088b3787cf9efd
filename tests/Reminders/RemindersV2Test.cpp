/*
 * Checks RemindersV2::reconcile, which takes now, ReminderPrefs, RepoConfigs, SyncStates, GitHub
 * accounts and the existing reminders and returns ReminderChanges. It raises needsPull and
 * noUpstream per repository state, one remoteOnly reminder counting every remote-only state, and
 * tokenIssue for each account whose token is invalid. An open reminder of the same kind and
 * repository younger than six hours holds back a new one, and open alignment reminders whose
 * condition has gone are resolved. Every test runs against one tracked config, api, through the
 * local reconcile wrapper at the fixed now().
 */
#include "Reminders/RemindersV2.h"

#include "ReminderFixtures.h"
#include "TestRegistry.h"

#include <QTest>

using namespace ReminderFixtures;


namespace {

// SyncState builder; a state without repoID gets the id "remote", otherwise the id equals the
// repoID, and behind fills localBehind.
SyncState state(SyncState::Status status, std::optional<QString> repoID, qint64 behind = 0)
{
    SyncState s;
    s.id = repoID.value_or(QStringLiteral("remote"));
    s.repoID = std::move(repoID);
    s.status = status;
    s.localBehind = behind;
    s.calculatedAt = now();
    return s;
}

// GitHubAccount builder; only id, displayName, username and status are set.
GitHubAccount account(const QString& id, const QString& displayName, const QString& username,
                      GitHubAccount::Status status)
{
    GitHubAccount a;
    a.id = id;
    a.displayName = displayName;
    a.username = username;
    a.status = status;
    return a;
}

// Only api is configured, so a state for any other path is named by its id in messages.
std::vector<RepoConfig> configs()
{
    return {repo(kApi, QStringLiteral("api"))};
}

// Fills in the fixed now() and configs and defaults the rest; its argument order differs from
// RemindersV2::reconcile, with existing before prefs and accounts.
ReminderChanges reconcile(const std::vector<SyncState>& states, const std::vector<ReminderEvent>& existing = {},
                          const ReminderPrefs& prefs = {}, const std::vector<GitHubAccount>& accounts = {})
{
    return RemindersV2::reconcile(now(), prefs, configs(), states, accounts, existing);
}

} // namespace

class RemindersV2Test : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void messages_data()
    {
        QTest::addColumn<std::vector<SyncState>>("states");
        QTest::addColumn<std::vector<GitHubAccount>>("accounts");
        QTest::addColumn<bool>("behindRemote");
        QTest::addColumn<QStringList>("expected");

        using S = SyncState::Status;
        using A = GitHubAccount::Status;
        const std::optional<QString> api(kApi);
        const std::vector<GitHubAccount> noAccounts;
        // Three remote-only states give one reminder counting all three, including the state that
        // has a repoID.
        QTest::newRow("three remote-only")
            << std::vector{state(S::remoteOnly, std::nullopt), state(S::remoteOnly, std::nullopt),
                           state(S::remoteOnly, QStringLiteral("/home/dev/old"))}
            << noAccounts << true
            << QStringList{"remoteOnly 3 repositories on GitHub only, never cloned locally. Review them."};
        QTest::newRow("one remote-only") << std::vector{state(S::remoteOnly, std::nullopt)} << noAccounts << true
                                         << QStringList{"remoteOnly 1 repository on GitHub only, never cloned "
                                                        "locally. Review them."};
        // The behind count comes from localBehind and the name from the matching config.
        QTest::newRow("one behind") << std::vector{state(S::needsPull, api, 1)} << noAccounts << true
                                    << QStringList{"needsPull api: 1 commit behind the remote. Pull."};
        QTest::newRow("four behind") << std::vector{state(S::needsPull, api, 4)} << noAccounts << true
                                     << QStringList{"needsPull api: 4 commits behind the remote. Pull."};
        QTest::newRow("no upstream")
            << std::vector{state(S::noUpstream, api)} << noAccounts << true
            << QStringList{"noUpstream api: the local branch has no upstream. Set one with push -u origin."};
        QTest::newRow("untracked repository is named by its id")
            << std::vector{state(S::noUpstream, QStringLiteral("/home/dev/web"))} << noAccounts << true
            << QStringList{"noUpstream /home/dev/web: the local branch has no upstream. Set one with push -u origin."};
        // behindRemote off suppresses needsPull only; noUpstream and remoteOnly are still raised.
        QTest::newRow("pull switched off, the rest regardless")
            << std::vector{state(S::needsPull, api, 2), state(S::noUpstream, api), state(S::remoteOnly, std::nullopt)}
            << noAccounts << false
            << QStringList{"noUpstream api: the local branch has no upstream. Set one with push -u origin.",
                           "remoteOnly 1 repository on GitHub only, never cloned locally. Review them."};
        // needsPull and noUpstream need a repoID; states without one raise nothing.
        QTest::newRow("states without a repository raise no pull or upstream reminder")
            << std::vector{state(S::needsPull, std::nullopt, 2), state(S::noUpstream, std::nullopt)} << noAccounts
            << true << QStringList{};
        QTest::newRow("other statuses raise nothing")
            << std::vector{state(S::synced, api),    state(S::needsPush, api),      state(S::diverged, api),
                           state(S::localOnly, api), state(S::accountMissing, api), state(S::unknown, api)}
            << noAccounts << true << QStringList{};
        // Only tokenInvalid accounts are reported, not error, unchecked or connected; A2 has an
        // empty display name, so its username is used.
        QTest::newRow("invalid tokens by display name, else user name")
            << std::vector<SyncState>{}
            << std::vector{account(QStringLiteral("A1"), QStringLiteral("Work"), QStringLiteral("jdoe"),
                                   A::tokenInvalid),
                           account(QStringLiteral("A2"), QString(), QStringLiteral("jdoe-home"), A::tokenInvalid),
                           account(QStringLiteral("A3"), QStringLiteral("Failing"), QStringLiteral("x"), A::error),
                           account(QStringLiteral("A4"), QStringLiteral("New"), QStringLiteral("y"), A::unchecked),
                           account(QStringLiteral("A5"), QStringLiteral("Fine"), QStringLiteral("z"), A::connected)}
            << true
            << QStringList{QStringLiteral("tokenIssue Account \u201CWork\u201D \u2014 the GitHub token is invalid or "
                                          "expired. Revalidate it."),
                           QStringLiteral("tokenIssue Account \u201Cjdoe-home\u201D \u2014 the GitHub token is invalid "
                                          "or expired. Revalidate it.")};
        // Emission order is fixed: per-repository states in input order, then the single
        // remoteOnly, then accounts, even though the remoteOnly state comes first here.
        QTest::newRow("order: states, remote-only, accounts")
            << std::vector{state(S::remoteOnly, std::nullopt), state(S::needsPull, api, 1), state(S::noUpstream, api)}
            << std::vector{account(QStringLiteral("A1"), QStringLiteral("Work"), QStringLiteral("jdoe"),
                                   A::tokenInvalid)}
            << true
            << QStringList{"needsPull api: 1 commit behind the remote. Pull.",
                           "noUpstream api: the local branch has no upstream. Set one with push -u origin.",
                           "remoteOnly 1 repository on GitHub only, never cloned locally. Review them.",
                           QStringLiteral("tokenIssue Account \u201CWork\u201D \u2014 the GitHub token is invalid or "
                                          "expired. Revalidate it.")};
    }

    void messages()
    {
        QFETCH(std::vector<SyncState>, states);
        QFETCH(std::vector<GitHubAccount>, accounts);
        QFETCH(bool, behindRemote);
        QFETCH(QStringList, expected);

        ReminderPrefs prefs;
        prefs.behindRemote = behindRemote;
        const ReminderChanges changes = reconcile(states, {}, prefs, accounts);
        QCOMPARE(described(changes.emit), expected);
        QVERIFY(changes.resolve.empty());
    }

    // Each new reminder's repoID is the repository path, none for remoteOnly, and the account id
    // for tokenIssue.
    void carriesTheRepositoryOrAccount()
    {
        const ReminderChanges changes = reconcile(
            {state(SyncState::Status::noUpstream, kApi), state(SyncState::Status::remoteOnly, std::nullopt)}, {}, {},
            {account(QStringLiteral("A1"), QStringLiteral("Work"), QStringLiteral("jdoe"),
                     GitHubAccount::Status::tokenInvalid)});
        QCOMPARE(changes.emit.size(), std::size_t(3));
        QCOMPARE(changes.emit[0].repoID, std::optional<QString>(kApi));
        QVERIFY(!changes.emit[1].repoID);
        QCOMPARE(changes.emit[2].repoID, std::optional<QString>(QStringLiteral("A1")));
        for (const ReminderEvent& r : changes.emit) {
            QCOMPARE(r.triggeredAt, now());
            QVERIFY(!r.resolvedAt);
            QVERIFY(!r.id.isNull());
        }
    }

    // Rows give the ages of open noUpstream reminders for api; a new one is raised only when the
    // youngest is at least six hours old.
    void openReminderHoldsBackForSixHours_data()
    {
        QTest::addColumn<QList<qint64>>("openAgesSeconds");
        QTest::addColumn<bool>("raisedAgain");
        QTest::newRow("5 hours old") << QList<qint64>{5 * 3600} << false;
        QTest::newRow("a second short of 6 hours") << QList<qint64>{6 * 3600 - 1} << false;
        // 21600 s is exactly at the limit and raises, while 21599 s in the row above does not.
        QTest::newRow("exactly 6 hours old") << QList<qint64>{6 * 3600} << true;
        QTest::newRow("a day old") << QList<qint64>{24 * 3600} << true;
        // The 1-hour-old reminder holds a new one back even though another is a day old.
        QTest::newRow("an old and a recent one") << QList<qint64>{24 * 3600, 3600} << false;
        // The youngest is exactly six hours old, so a new one is raised.
        QTest::newRow("several old ones") << QList<qint64>{18 * 3600, 12 * 3600, 6 * 3600} << true;
    }

    void openReminderHoldsBackForSixHours()
    {
        QFETCH(QList<qint64>, openAgesSeconds);
        QFETCH(bool, raisedAgain);

        std::vector<ReminderEvent> open;
        for (qint64 age : openAgesSeconds)
            open.push_back(openReminder(ReminderKind::noUpstream, kApi, now().addSecs(-age)));
        const ReminderChanges changes = reconcile({state(SyncState::Status::noUpstream, kApi)}, open);
        QCOMPARE(changes.emit.size(), std::size_t(raisedAgain ? 1 : 0));
        QVERIFY(changes.resolve.empty()); // the older ones stay open beside a new one
    }

    // Neither open reminder matches noUpstream for api, so one is emitted; both are resolved,
    // needsPull because api's state is no longer needsPull, and web's because no state shows web
    // without an upstream.
    void onlySameKindAndRepositoryHoldBack()
    {
        const std::vector open{openReminder(ReminderKind::needsPull, kApi, now()),
                               openReminder(ReminderKind::noUpstream, QStringLiteral("/home/dev/web"), now())};
        const ReminderChanges changes = reconcile({state(SyncState::Status::noUpstream, kApi)}, open);
        QCOMPARE(changes.emit.size(), std::size_t(1));
        QCOMPARE(changes.resolve, ids({&open[0], &open[1]}));
    }

    // With resolvedAt set, the reminder is not open and does not hold back a new one.
    void resolvedReminderHoldsNothingBack()
    {
        ReminderEvent done = openReminder(ReminderKind::noUpstream, kApi, now().addSecs(-60));
        done.resolvedAt = now().addSecs(-30);
        const ReminderChanges changes = reconcile({state(SyncState::Status::noUpstream, kApi)}, {done});
        QCOMPARE(changes.emit.size(), std::size_t(1));
        QVERIFY(changes.resolve.empty());
    }

    // A synced state clears both needsPull reminders sharing api's key, and remoteOnly clears
    // because no state is remote-only.
    void clearedConditionResolvesEveryOpenReminderOfItsKey()
    {
        const std::vector open{openReminder(ReminderKind::needsPull, kApi, now().addSecs(-13 * 3600)),
                               openReminder(ReminderKind::needsPull, kApi, now().addSecs(-7 * 3600)),
                               openReminder(ReminderKind::remoteOnly, std::nullopt, now().addSecs(-3600))};
        const ReminderChanges changes = reconcile({state(SyncState::Status::synced, kApi)}, open);
        QVERIFY(changes.emit.empty());
        QCOMPARE(changes.resolve, ids({&open[0], &open[1], &open[2]}));
    }

    // The open remoteOnly is one hour old; the count going from one to two keeps it, with nothing
    // emitted or resolved.
    void changedRemoteOnlyCountKeepsItsReminder()
    {
        const std::vector open{openReminder(ReminderKind::remoteOnly, std::nullopt, now().addSecs(-3600))};
        const ReminderChanges changes = reconcile(
            {state(SyncState::Status::remoteOnly, std::nullopt), state(SyncState::Status::remoteOnly, std::nullopt)},
            open);
        QVERIFY(changes.emit.empty());
        QVERIFY(changes.resolve.empty());
    }

    void resolvesOnlyAlignmentKinds()
    {
        std::vector<ReminderEvent> open;
        for (ReminderKind kind : allCases<ReminderKind>())
            open.push_back(openReminder(kind, kApi, now().addDays(-1)));
        // No states or accounts are passed, so no alignment condition holds.
        const ReminderChanges changes = reconcile({}, open);
        QVERIFY(changes.emit.empty());
        // needsPull, noUpstream, remoteOnly, tokenIssue: the fifth to eighth kinds.
        QCOMPARE(changes.resolve, ids({&open[4], &open[5], &open[6], &open[7]}));
    }

    // The token reminder is keyed by account id A1; while the account stays tokenInvalid the
    // 1-hour-old reminder stays open and holds back a new one, and once the account is connected
    // it is resolved.
    void tokenReminderClearsWhenTheAccountRecovers()
    {
        const std::vector open{openReminder(ReminderKind::tokenIssue, QStringLiteral("A1"), now().addSecs(-3600))};
        const ReminderChanges stillBad = reconcile(
            {}, open, {},
            {account(QStringLiteral("A1"), QStringLiteral("Work"), QString(), GitHubAccount::Status::tokenInvalid)});
        QVERIFY(stillBad.emit.empty());
        QVERIFY(stillBad.resolve.empty());

        const ReminderChanges fixed = reconcile(
            {}, open, {},
            {account(QStringLiteral("A1"), QStringLiteral("Work"), QString(), GitHubAccount::Status::connected)});
        QCOMPARE(fixed.resolve, ids({&open[0]}));
    }
};

TARNWICK_TEST(RemindersV2Test)
#include "RemindersV2Test.moc"
