#include "ActivityRowNames.h"
#include "RepoScreensFixture.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "UI/Activity/ActivitySyncViewModel.h"
#include "UI/Branches/BranchesView.h"
#include "UI/Branches/BranchesViewModel.h"
#include "UI/Components/DurationText.h"
#include "UI/NeedsAttention/NeedsAttentionViewModel.h"
#include "UI/ProjectDetail/ProjectDetailView.h"
#include "UI/ProjectDetail/ProjectDetailViewModel.h"
#include "Util/DateHelpers.h"

#include <QSignalSpy>
#include <QTest>

using MaybeDays = std::optional<qint64>;

using namespace RepoScreensFixture;

namespace {

WorkSession session(const QString& repoID, const QDateTime& endedAt, qint64 seconds)
{
    WorkSession w;
    w.repoID = repoID;
    w.startedAt = endedAt.addSecs(-seconds);
    w.endedAt = endedAt;
    w.estimatedSeconds = seconds;
    return w;
}

QStringList described(const NeedsAttentionViewModel::Groups& g)
{
    QStringList out;
    const std::pair<const char*, const std::vector<AttentionItem>*> lists[] = {
        {"push", &g.needsPush}, {"commit", &g.needsCommit}, {"behind", &g.behind}, {"stale", &g.staleDirty}};
    for (const auto& [title, items] : lists)
        for (const AttentionItem& item : *items)
            out << QStringLiteral("%1 %2: %3").arg(QLatin1String(title), item.name, item.detail);
    return out;
}

QStringList branchNames(const std::vector<BranchRecord>& records)
{
    QStringList out;
    for (const BranchRecord& b : records)
        out << b.name;
    return out;
}

QDateTime localAsUtc(int y, int m, int d, int h, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime).toUTC();
}

} // namespace

class RepositoryModelsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { DateHelpers::setWeekRuleOverride(std::nullopt); }

    // The same store read in two zones: a session that ended shortly after midnight in Berlin
    // ended the evening before in New York.
    void activitySplitFollowsTheLocalDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("worked");
        QTest::addColumn<QStringList>("rest");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << QStringList{"alpha", "gamma"} << QStringList{"beta"};
        QTest::newRow("New York") << QByteArray("America/New_York") << QStringList{"gamma"}
                                  << QStringList{"alpha", "beta"};
    }
    void activitySplitFollowsTheLocalDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, worked);
        QFETCH(QStringList, rest);
        const ScopedTimeZone tz(zone);
        const QDateTime now = QDateTime(QDate(2026, 3, 29), QTime(12, 0), Qt::UTC);
        ClockedFixture fx(now);
        const RepoConfig a = codeRepo(QStringLiteral("alpha"));
        const RepoConfig b = codeRepo(QStringLiteral("beta"));
        const RepoConfig c = codeRepo(QStringLiteral("gamma"));
        fx.configure({a, b, c});
        RepoSnapshot sa = snapshot(a, now);
        sa.remoteURL = QStringLiteral("git@github.com:me/alpha.git");
        sa.lastCommitAt = now.addDays(-10);
        RepoSnapshot sb = snapshot(b, now);
        sb.lastCommitAt = now.addDays(-3);
        RepoSnapshot sc = snapshot(c, now);
        sc.remoteURL = QStringLiteral("https://example.org/gamma.git");
        // Committed two hours ago, today in both zones. Files changed without a commit or a session
        // would not count: they are no work of their own.
        sc.lastCommitAt = now.addSecs(-2 * 3600);
        for (const RepoSnapshot& s : {sa, sb, sc})
            fx.store().upsertSnapshot(s);
        fx.store().upsertSessions({session(a.id, QDateTime(QDate(2026, 3, 28), QTime(23, 30), Qt::UTC), 1800)});

        ActivitySyncViewModel vm;
        QSignalSpy loaded(&vm, &ActivitySyncViewModel::didLoadChanged);
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QVERIFY(vm.didLoad());
        QCOMPARE(loaded.count(), 1);
        QStringList workedNames = names(vm.workedToday());
        QStringList restNames = names(vm.rest());
        QCOMPARE(QSet<QString>(workedNames.begin(), workedNames.end()), QSet<QString>(worked.begin(), worked.end()));
        QCOMPARE(QSet<QString>(restNames.begin(), restNames.end()), QSet<QString>(rest.begin(), rest.end()));
        // Both keep the ranking's relative order.
        QStringList all = names(vm.rows());
        QStringList inOrder;
        for (const QString& n : all)
            if (workedNames.contains(n))
                inOrder << n;
        QCOMPARE(workedNames, inOrder);
        QCOMPARE(vm.localOnlyCount(), qint64(1));
    }

    void emptyRankingStillCompletesTheLoad()
    {
        ClockedFixture fx(EnvHarness::fixedNow());
        ActivitySyncViewModel vm;
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QVERIFY(vm.didLoad());
        QVERIFY(vm.rows().empty() && vm.workedToday().empty() && vm.rest().empty());
        QCOMPARE(vm.localOnlyCount(), qint64(0));
    }

    // Only the load started last is shown, whatever order the answers come in.
    void overlappingLoadsKeepTheNewest()
    {
        ClockedFixture fx(EnvHarness::fixedNow());
        const RepoConfig a = codeRepo(QStringLiteral("alpha"));
        fx.configure({a});
        fx.store().upsertSnapshot(snapshot(a, fx.now));
        ActivitySyncViewModel vm;
        QSignalSpy rows(&vm, &ActivitySyncViewModel::rowsChanged);
        bool firstAnswered = false;
        vm.load(fx.env(), [&firstAnswered] { firstAnswered = true; });
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QVERIFY2(QTest::qWaitFor([&] { return firstAnswered; }, 60000), "the first load never answered");
        QCOMPARE(rows.count(), 1);
        QCOMPARE(names(vm.rows()), QStringList{"alpha"});
    }

    void actionOutcomeTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("connected") << 0 << "Connected as octo — synced.";
        QTest::newRow("connected, no login") << 1 << "Connected as  — synced.";
        QTest::newRow("token invalid") << 2 << "gh connect failed — check `gh auth status`.";
        QTest::newRow("no account") << 3 << "gh connect failed — check `gh auth status`.";
        QTest::newRow("gh not installed")
            << 7
            << "gh connect failed — The gh command-line tool was not found on your login shell's PATH. Install it and "
               "run \u201cgh auth login\u201d, or add a personal access token instead.";
        QTest::newRow("sync ran") << 4 << "Synced.";
        QTest::newRow("sync skipped") << 5 << "Sync skipped: a sync is already running.";
        QTest::newRow("sync failed") << 6 << "Sync failed: work: token rejected";
        // A repository whose branches could not be listed is no failed sync.
        QTest::newRow("sync ran, a repository's branches not read")
            << 8 << "Synced, with warnings: work: local branches not read, the last ones read are kept (git failed)";
    }
    void actionOutcomeTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        GitHubAccount account;
        account.username = QStringLiteral("octo");
        account.status = GitHubAccountStatus::connected;
        RemoteSyncSummary summary;
        switch (kind) {
        case 0:
            QCOMPARE(ActivitySyncViewModel::connectMessage(account), text);
            return;
        case 1:
            account.username.clear();
            QCOMPARE(ActivitySyncViewModel::connectMessage(account), text);
            return;
        case 2:
            account.status = GitHubAccountStatus::tokenInvalid;
            QCOMPARE(ActivitySyncViewModel::connectMessage(account), text);
            return;
        case 3:
            QCOMPARE(ActivitySyncViewModel::connectMessage(std::nullopt), text);
            return;
        case 7:
            // What the import found is said, not a command of a tool that is not there.
            QCOMPARE(ActivitySyncViewModel::connectMessage(
                         std::nullopt, QStringLiteral("The gh command-line tool was not found on your login shell's "
                                                      "PATH. Install it and run \u201cgh auth login\u201d, or add a "
                                                      "personal access token instead.")),
                     text);
            return;
        case 5:
            summary.skipped = true;
            summary.skippedReason = QStringLiteral("a sync is already running");
            break;
        case 6:
            summary.accountsFailed = 1;
            summary.errors = {QStringLiteral("work: token rejected")};
            break;
        case 8:
            summary.accountsSynced = 1;
            summary.warnings = {
                QStringLiteral("work: local branches not read, the last ones read are kept (git failed)")};
            break;
        default:
            break;
        }
        QCOMPARE(ActivitySyncViewModel::syncMessage(summary), text);
    }

    void connectedAccountPrefersAConnectedOne()
    {
        GitHubAccount first;
        first.displayName = QStringLiteral("first");
        first.status = GitHubAccountStatus::tokenInvalid;
        GitHubAccount second = first;
        second.displayName = QStringLiteral("second");
        second.status = GitHubAccountStatus::connected;
        QCOMPARE(ActivitySyncViewModel::connectedAccount({first, second})->displayName, QStringLiteral("second"));
        QCOMPARE(ActivitySyncViewModel::connectedAccount({first})->displayName, QStringLiteral("first"));
        QVERIFY(!ActivitySyncViewModel::connectedAccount({}));
    }

    // The rules of the four groups, one repository per row, judged at a fixed time.
    void needsAttentionRules_data()
    {
        QTest::addColumn<bool>("tracked");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<int>("ahead");
        QTest::addColumn<int>("behind");
        QTest::addColumn<int>("modified");
        QTest::addColumn<int>("untracked");
        QTest::addColumn<qint64>("lastCommitAgo"); // seconds; -1: none
        QTest::addColumn<MaybeDays>("ownThreshold");
        QTest::addColumn<QStringList>("expected");
        const qint64 day = 86400;
        QTest::newRow("untracked never listed")
            << false << true << 3 << 1 << 2 << 0 << 10 * day << MaybeDays() << QStringList{};
        QTest::newRow("never scanned") << true << false << 0 << 0 << 0 << 0 << -1LL << MaybeDays() << QStringList{};
        QTest::newRow("clean and in step")
            << true << true << 0 << 0 << 0 << 0 << 100 * day << MaybeDays() << QStringList{};
        QTest::newRow("ahead, dirty and stale")
            << true << true << 3 << 0 << 2 << 1 << 10 * day << MaybeDays()
            << QStringList{"push r: 3 ahead", "commit r: 3 dirty", "stale r: dirty 10d"};
        QTest::newRow("behind only") << true << true << 0 << 1 << 0 << 0 << day << MaybeDays()
                                     << QStringList{"behind r: 1 behind"};
        QTest::newRow("exactly three days") << true << true << 0 << 0 << 1 << 0 << 3 * day << MaybeDays()
                                            << QStringList{"commit r: 1 dirty", "stale r: dirty 3d"};
        QTest::newRow("two days 23 hours")
            << true << true << 0 << 0 << 1 << 0 << 3 * day - 3600 << MaybeDays() << QStringList{"commit r: 1 dirty"};
        QTest::newRow("no last commit: from the capture") << true << true << 0 << 0 << 14 << 0 << -1LL << MaybeDays()
                                                          << QStringList{"commit r: 14 dirty", "stale r: dirty 5d"};
        QTest::newRow("own threshold 0") << true << true << 0 << 0 << 1 << 0 << 47 * 3600LL << MaybeDays(0)
                                         << QStringList{"commit r: 1 dirty", "stale r: dirty 1d"};
        QTest::newRow("own threshold above the default")
            << true << true << 0 << 0 << 1 << 0 << 10 * day << MaybeDays(30) << QStringList{"commit r: 1 dirty"};
        QTest::newRow("clean is never stale")
            << true << true << 0 << 0 << 0 << 0 << 400 * day << MaybeDays() << QStringList{};
    }
    void needsAttentionRules()
    {
        QFETCH(bool, tracked);
        QFETCH(bool, scanned);
        QFETCH(int, ahead);
        QFETCH(int, behind);
        QFETCH(int, modified);
        QFETCH(int, untracked);
        QFETCH(qint64, lastCommitAgo);
        QFETCH(MaybeDays, ownThreshold);
        QFETCH(QStringList, expected);
        const QDateTime now = EnvHarness::fixedNow();
        AppConfig config;
        RepoConfig r = codeRepo(QStringLiteral("r"));
        r.trackingEnabled = tracked;
        r.staleDaysThreshold = ownThreshold;
        config.repositories = {r};
        QHash<QString, RepoSnapshot> snapshots;
        if (scanned) {
            RepoSnapshot s = snapshot(r, now.addDays(-5));
            s.ahead = ahead;
            s.behind = behind;
            s.files.modified = modified;
            s.files.untracked = untracked;
            if (lastCommitAgo >= 0)
                s.lastCommitAt = now.addSecs(-lastCommitAgo);
            snapshots.insert(r.id, s);
        }
        QCOMPARE(described(NeedsAttentionViewModel::classify(config, snapshots, now)), expected);
    }

    // Through the store: configuration order kept, a set but empty display name used as it is.
    void needsAttentionLoadsFromTheStore()
    {
        ClockedFixture fx(EnvHarness::fixedNow());
        RepoConfig named = codeRepo(QStringLiteral("zeta"), QString());
        RepoConfig plain = codeRepo(QStringLiteral("alpha"));
        fx.configure({named, plain});
        for (const RepoConfig& r : {named, plain}) {
            RepoSnapshot s = snapshot(r, fx.now);
            s.ahead = 2;
            s.branch = QString();
            fx.store().upsertSnapshot(s);
        }
        NeedsAttentionViewModel vm;
        QVERIFY(!vm.didLoad());
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QVERIFY(vm.didLoad() && !vm.isLoading() && !vm.isAllClear());
        QCOMPARE(described({vm.needsPush(), {}, {}, {}, {}}), (QStringList{"push : 2 ahead", "push alpha: 2 ahead"}));
        // The branch as Today names it: none is a dash.
        QCOMPARE(vm.needsPush().front().branch, QStringLiteral("—"));

        fx.configure({});
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QVERIFY(vm.isAllClear());
    }

    void repositoryOptionsSortWithoutCase()
    {
        RepoConfig untracked = codeRepo(QStringLiteral("aaa"));
        untracked.trackingEnabled = false;
        const std::vector<BranchesViewModel::RepoOption> options = BranchesViewModel::options(
            {codeRepo(QStringLiteral("beta")), codeRepo(QStringLiteral("Alpha")), codeRepo(QStringLiteral("alpha")),
             untracked, codeRepo(QStringLiteral("zz"), QStringLiteral("Gamma"))});
        QStringList shown;
        for (const auto& o : options)
            shown << o.name;
        QCOMPARE(shown, (QStringList{"Alpha", "alpha", "beta", "Gamma"}));
        QCOMPARE(options.back().id, QStringLiteral("/code/zz"));
    }

    void branchesNewestFirstUndatedLast()
    {
        const QDateTime now = EnvHarness::fixedNow();
        std::vector<BranchRecord> records{branch("r", "yesterday", now.addDays(-1)), branch("r", "none-1", {}),
                                          branch("r", "last-week", now.addDays(-7)), branch("r", "none-2", {})};
        BranchesViewModel::sortNewestFirst(records);
        QCOMPARE(branchNames(records), (QStringList{"yesterday", "last-week", "none-1", "none-2"}));
    }

    void branchFilter_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("empty") << "" << QStringList{"main", "hotfix/login", "FIX-12", "caf\u00e9"};
        QTest::newRow("blanks only") << "  \t " << QStringList{"main", "hotfix/login", "FIX-12", "caf\u00e9"};
        QTest::newRow("trimmed, case ignored") << "  Fix " << QStringList{"hotfix/login", "FIX-12"};
        QTest::newRow("inner blank kept") << "fix 1" << QStringList{};
        QTest::newRow("composed and decomposed") << "cafe\u0301" << QStringList{"caf\u00e9"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }
    void branchFilter()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        const std::vector<BranchRecord> records{branch("r", "main", {}), branch("r", "hotfix/login", {}),
                                                branch("r", "FIX-12", {}),
                                                branch("r", QStringLiteral("caf\u00e9"), {})};
        QCOMPARE(branchNames(BranchesViewModel::filter(records, search)), shown);
    }

    void branchStaleness_data()
    {
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("stale");
        QTest::newRow("an hour") << 3600LL << false;
        QTest::newRow("exactly 30 days") << 30 * 86400LL << false;
        QTest::newRow("30 days and a second") << 30 * 86400LL + 1 << true;
        QTest::newRow("31 days") << 31 * 86400LL << true;
    }
    void branchStaleness()
    {
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, stale);
        const QDateTime now = EnvHarness::fixedNow();
        QCOMPARE(BranchesViewModel::isStale(branch("r", "b", now.addSecs(-ageSeconds)), now), stale);
        QVERIFY(!BranchesViewModel::isStale(branch("r", "b", {}), now));
    }

    void branchesLoadSelectsAndKeepsTheSelection()
    {
        ClockedFixture fx(EnvHarness::fixedNow());
        BranchesViewModel vm;
        QVERIFY(!vm.isEmpty());
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QVERIFY(vm.repos().empty() && !vm.selectedRepoID() && vm.didLoad() && vm.isEmpty());

        RepoConfig beta = codeRepo(QStringLiteral("beta"));
        RepoConfig alpha = codeRepo(QStringLiteral("alpha"));
        fx.configure({beta, alpha});
        fx.store().replaceBranches(
            alpha.id, {branch(alpha.id, "old", fx.now.addDays(-40)), branch(alpha.id, "new", fx.now.addDays(-1))});
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QCOMPARE(vm.selectedRepoID(), std::optional<QString>(alpha.id));
        QCOMPARE(branchNames(vm.branches()), (QStringList{"new", "old"}));
        vm.setBranchSearch(QStringLiteral("zzz"));
        QVERIFY(vm.filteredBranches().empty() && !vm.isEmpty());

        // Untracked but still selected: the selection and its stored branches stay.
        alpha.trackingEnabled = false;
        fx.configure({beta, alpha});
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QCOMPARE(vm.repos().size(), std::size_t(1));
        QCOMPARE(vm.selectedRepoID(), std::optional<QString>(alpha.id));
        QCOMPARE(vm.branches().size(), std::size_t(2));
        QCOMPARE(vm.branchSearch(), QStringLiteral("zzz"));
    }

    // A list read for a repository that is no longer selected never replaces the current one.
    void branchesOfAnEarlierSelectionAreDropped()
    {
        ClockedFixture fx(EnvHarness::fixedNow());
        const RepoConfig a = codeRepo(QStringLiteral("a"));
        const RepoConfig b = codeRepo(QStringLiteral("b"));
        fx.configure({a, b});
        fx.store().replaceBranches(a.id, {branch(a.id, "from-a", {})});
        fx.store().replaceBranches(b.id, {branch(b.id, "from-b", {})});
        BranchesViewModel vm;
        vm.setSelectedRepoID(a.id);
        bool firstAnswered = false;
        vm.loadBranches(fx.env(), [&firstAnswered] { firstAnswered = true; });
        vm.setSelectedRepoID(b.id);
        QVERIFY(finish([&](auto done) { vm.loadBranches(fx.env(), done); }));
        QVERIFY2(QTest::qWaitFor([&] { return firstAnswered; }, 60000), "the first read never answered");
        QCOMPARE(branchNames(vm.branches()), QStringList{"from-b"});
        QVERIFY(!vm.isLoading());
    }

    void checkoutCommand_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("command");
        QTest::newRow("plain") << "/Users/me/src/app"
                               << "feature/x"
                               << "git -C \"/Users/me/src/app\" switch feature/x";
        QTest::newRow("blank in path") << "/home/me/my app"
                                       << "main"
                                       << "git -C '/home/me/my app' switch main";
        QTest::newRow("dollar in path") << "/home/$(x)"
                                        << "main"
                                        << "git -C '/home/$(x)' switch main";
        QTest::newRow("quote in branch") << "/src"
                                         << "it's"
                                         << "git -C \"/src\" switch 'it'\\''s'";
    }
    void checkoutCommand()
    {
        QFETCH(QString, path);
        QFETCH(QString, branch);
        QFETCH(QString, command);
        QCOMPARE(BranchesView::checkoutCommand(path, branch), command);
    }

    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("compact");
        QTest::newRow("negative") << -120LL << "0m"
                                  << "0m";
        QTest::newRow("zero") << 0LL << "0m"
                              << "0m";
        QTest::newRow("59 s") << 59LL << "0m"
                              << "0m";
        QTest::newRow("60 s") << 60LL << "1m"
                              << "1m";
        QTest::newRow("150 s") << 150LL << "2m"
                               << "2m";
        QTest::newRow("3599 s") << 3599LL << "59m"
                                << "59m";
        QTest::newRow("an hour") << 3600LL << "1h 0m"
                                 << "1h";
        QTest::newRow("3660 s") << 3660LL << "1h 1m"
                                << "1h 1m";
        QTest::newRow("5400 s") << 5400LL << "1h 30m"
                                << "1h 30m";
        QTest::newRow("25 hours") << 90000LL << "25h 0m"
                                  << "25h";
    }
    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, detail);
        QFETCH(QString, compact);
        QCOMPARE(ProjectDetailView::durationText(seconds), detail);
        QCOMPARE(DurationText::compact(seconds), compact);
    }

    void statusCommandQuotesThePath()
    {
        QCOMPARE(ProjectDetailView::statusCommand(QStringLiteral("/src/app")),
                 QStringLiteral("cd '/src/app' && git status"));
        QCOMPARE(ProjectDetailView::statusCommand(QStringLiteral("/src/it's")),
                 QStringLiteral("cd '/src/it'\\''s' && git status"));
    }

    // Sunday evening of a daylight-saving change: today and the week by the user's week rule,
    // sessions counted whole in the period they ended in, commits only among the 25 newest.
    void projectDetailCountsTodayAndTheWeek_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<bool>("mondayWeeks");
        QTest::addColumn<qint64>("weekSeconds");
        QTest::newRow("Berlin, Monday weeks") << QByteArray("Europe/Berlin") << true << 7800LL;
        QTest::newRow("Berlin, Sunday weeks") << QByteArray("Europe/Berlin") << false << 5400LL;
        QTest::newRow("New York, Monday weeks") << QByteArray("America/New_York") << true << 7800LL;
    }
    void projectDetailCountsTodayAndTheWeek()
    {
        QFETCH(QByteArray, zone);
        QFETCH(bool, mondayWeeks);
        QFETCH(qint64, weekSeconds);
        const ScopedTimeZone tz(zone);
        DateHelpers::setWeekRuleOverride(mondayWeeks ? WeekRule::iso() : WeekRule::unitedStates());
        ClockedFixture fx(localAsUtc(2026, 3, 29, 20));
        RepoConfig r = codeRepo(QStringLiteral("app"));
        r.remoteURL = QStringLiteral("https://me:s3cret@example.org/app.git");
        fx.configure({r});
        std::vector<CommitRecord> commits;
        for (int i = 0; i < 30; ++i)
            commits.push_back(commit(r.id, i, localAsUtc(2026, 3, 29, 9, i)));
        fx.store().upsertCommits(commits);
        fx.store().upsertSessions(
            {session(r.id, localAsUtc(2026, 3, 24, 12), 1800), session(r.id, localAsUtc(2026, 3, 29, 0, 30), 5400),
             session(r.id, localAsUtc(2026, 3, 28, 23, 59), 600), session(r.id, localAsUtc(2026, 3, 20, 12), 999)});

        ProjectDetailViewModel vm(r.id);
        QCOMPARE(vm.displayName(), r.id);
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QCOMPARE(vm.commits().size(), std::size_t(25));
        QCOMPARE(vm.commits().front().message, QStringLiteral("Commit 29"));
        QCOMPARE(vm.commitsToday(), qint64(25));
        QCOMPARE(vm.commitsThisWeek(), qint64(25));
        QCOMPARE(vm.secondsToday(), qint64(5400));
        QCOMPARE(vm.secondsThisWeek(), weekSeconds);
        QCOMPARE(vm.displayName(), QStringLiteral("app"));
        QCOMPARE(vm.branch(), QStringLiteral("main"));
        // Never scanned: no statuses; the configured remote, without its secret.
        QVERIFY(vm.statuses().empty());
        QCOMPARE(vm.remoteURL(), std::optional<QString>(QStringLiteral("https://example.org/app.git")));
        QVERIFY(!vm.isLoading());
    }

    void projectDetailFallbacks()
    {
        ClockedFixture fx(EnvHarness::fixedNow());
        RepoConfig r = codeRepo(QStringLiteral("app"), QString());
        r.remoteURL = QStringLiteral("git@example.org:me/configured.git");
        RepoSnapshot s = snapshot(r, fx.now);
        s.branch = QString();
        s.remoteURL = QStringLiteral("git@example.org:me/scanned.git");
        s.files.modified = 1;
        fx.store().upsertSnapshot(s);

        // Removed from the configuration: the snapshot still shows, the statuses do not.
        ProjectDetailViewModel gone(r.id);
        QVERIFY(finish([&](auto done) { gone.load(fx.env(), done); }));
        QCOMPARE(gone.displayName(), r.id);
        QCOMPARE(gone.path(), r.id);
        QCOMPARE(gone.branch(), QString());
        QCOMPARE(gone.remoteURL(), s.remoteURL);
        QVERIFY(gone.statuses().empty());

        fx.configure({r});
        ProjectDetailViewModel vm(r.id);
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QCOMPARE(vm.displayName(), QString());
        QCOMPARE(vm.remoteURL(), s.remoteURL);
        QVERIFY(std::find(vm.statuses().begin(), vm.statuses().end(), RepoStatus::needsCommit) != vm.statuses().end());
    }

    // Work time today without a commit today is activity: the statuses say so, as the "Time
    // Today" tile does; a day with neither reads inactive.
    void projectDetailIsActiveWithWorkTimeAlone_data()
    {
        QTest::addColumn<qint64>("secondsToday");
        QTest::addColumn<RepoStatus>("expected");
        QTest::newRow("30 minutes, no commit") << 1800LL << RepoStatus::activeToday;
        QTest::newRow("nothing today") << 0LL << RepoStatus::inactive;
    }
    void projectDetailIsActiveWithWorkTimeAlone()
    {
        QFETCH(qint64, secondsToday);
        QFETCH(RepoStatus, expected);
        ClockedFixture fx(EnvHarness::fixedNow());
        RepoConfig r = codeRepo(QStringLiteral("app"));
        fx.configure({r});
        RepoSnapshot s = snapshot(r, fx.now);
        s.remoteURL = QStringLiteral("git@example.org:me/app.git");
        s.lastCommitAt = fx.now.addDays(-2);
        fx.store().upsertSnapshot(s);
        fx.store().upsertCommits({commit(r.id, 1, fx.now.addDays(-2))});
        if (secondsToday > 0)
            fx.store().upsertSessions({session(r.id, fx.now.addSecs(-60), secondsToday)});

        ProjectDetailViewModel vm(r.id);
        QVERIFY(finish([&](auto done) { vm.load(fx.env(), done); }));
        QCOMPARE(vm.commitsToday(), qint64(0));
        QCOMPARE(vm.secondsToday(), secondsToday);
        const RepoStatusList& statuses = vm.statuses();
        QVERIFY(std::find(statuses.begin(), statuses.end(), expected) != statuses.end());
        const RepoStatus other = expected == RepoStatus::activeToday ? RepoStatus::inactive : RepoStatus::activeToday;
        QVERIFY(std::find(statuses.begin(), statuses.end(), other) == statuses.end());
    }
};

TARNWICK_TEST(RepositoryModelsTest)
#include "RepositoryModelsTest.moc"
