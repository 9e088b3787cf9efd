#include "Env/EnvQueries.h"
#include "Env/GitHubSyncPipeline.h"
#include "EnvSyncFixtures.h"
#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "TestRegistry.h"
#include "Util/DateHelpers.h"

#include <QDir>
#include <QTest>
#include <QUuid>

#include <algorithm>

using namespace EnvSync;

namespace {

using SyncStatus = SyncStateStatus;
using Kind = RepositoryMappingKind;

qint64 groupSize(const EnvQueries::AlignmentGroups& groups, SyncStatus status)
{
    const auto found = groups.find(status);
    return found == groups.end() ? 0 : qint64(found->second.size());
}

qint64 rowsOfKind(const std::vector<InventoryRow>& rows, Kind kind)
{
    return std::count_if(rows.begin(), rows.end(), [kind](const InventoryRow& r) { return r.kind == kind; });
}

WorkSession measured(const QString& repoID, const QDateTime& endedAt, qint64 seconds)
{
    WorkSession s;
    s.id = QUuid::createUuid();
    s.repoID = repoID;
    s.startedAt = endedAt.addSecs(-seconds);
    s.endedAt = endedAt;
    s.estimatedSeconds = seconds;
    return s;
}

} // namespace

// One small tree of real repositories, scanned for real, and the figures the screens show of it:
// Today (summary and GitHub card), Activity, Git Alignment (counters and sections), the backlog's
// inventory and the version 2 report. Where two screens name the same thing, they must agree,
// before any GitHub sync and after a sync with no account.
class FiguresAgreeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Worked on today means one thing on every screen: a commit, or a measured work session. Files
    // left uncommitted long ago, first seen by today's first scan (and dated today by the disk), are
    // not work; Today lists them as uncommitted, Activity ranks them with the rest.
    void workedByOneRuleOnEveryScreen_data()
    {
        QTest::addColumn<bool>("commitToday");
        QTest::addColumn<qint64>("sessionSeconds"); // below 0: no session
        QTest::addColumn<bool>("worked");
        QTest::newRow("first sight of old changes") << false << qint64(-1) << false;
        QTest::newRow("a commit today") << true << qint64(-1) << true;
        QTest::newRow("a session not yet measured") << false << qint64(0) << false;
        QTest::newRow("a measured session") << false << qint64(60) << true;
    }
    void workedByOneRuleOnEveryScreen()
    {
        QFETCH(bool, commitToday);
        QFETCH(qint64, sessionSeconds);
        QFETCH(bool, worked);
        World w;
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime start = Aggregator::startOfDay(now);
        const GitRepo repo = w.git.init(QStringLiteral("old"));
        repo.commitFile(QStringLiteral("a.txt"), "1", QStringLiteral("long ago"), start.addDays(-20));
        if (commitToday)
            repo.commitFile(QStringLiteral("b.txt"), "2", QStringLiteral("today"), std::max(start, now.addSecs(-120)));
        // Untouched for weeks, yet the copy onto this disk dates it now.
        repo.write(QStringLiteral("draft.txt"), "draft", std::max(start, now.addSecs(-60)));

        const GitScanner::RepoScan scan = GitScanner().scanWithCommits(repo.path(), false, now, start);
        w.store->upsertSnapshot(scan.snapshot);
        w.store->upsertCommits(std::vector<CommitRecord>(scan.commits.begin(), scan.commits.end()));
        const QString id = scan.snapshot.repoID;
        w.config.repositories.push_back(repoConfig(id, QStringLiteral("old"), repo.path()));
        if (sessionSeconds >= 0)
            w.store->upsertSessions({measured(id, std::max(start, now.addSecs(-30)), sessionSeconds)});
        w.store->upsertDayActivity(Aggregator::dayActivity(id, DateHelpers::dateKey(now), scan.snapshot,
                                                           w.store->commitsBetween(start, now),
                                                           w.store->sessions(id, start), now));

        const TodaySummary today = EnvQueries::todaySummary(*w.store, w.config, now);
        QCOMPARE(today.lines.size(), std::size_t(1)); // listed either way: it has uncommitted changes
        const std::vector<ActivityRow> ranking = EnvQueries::activityRanking(*w.store, w.config, now);
        QCOMPARE(ranking.size(), std::size_t(1));
        const ActivityInsights insights = EnvQueries::insights(*w.store, w.config, InsightsPeriod::today, now);
        const WeeklySummary week = EnvQueries::weeklySummary(*w.store, w.config, now);
        const std::vector<DayBreakdown> heat = EnvQueries::heatmap(*w.store, w.config, 1, now);
        const qint64 n = worked ? 1 : 0;
        QCOMPARE(today.lines.front().workedInWindow, worked);
        QCOMPARE(ranking.front().workedToday, worked);
        QCOMPARE(
            QList<qint64>({today.activeProjects, insights.projectsWorked, week.activeRepos, heat.at(0).projectCount}),
            (QList<qint64>{n, n, n, n}));
        const RepoStatusList& statuses = ranking.front().statuses;
        QCOMPARE(std::find(statuses.begin(), statuses.end(), RepoStatus::activeToday) != statuses.end(), worked);
    }

    // The same commits stored under two repositories (a folder renamed and enrolled again while
    // the old path is still configured, or a repository and its linked worktree) are counted once
    // by every total across repositories; each repository's own line keeps what it holds.
    void sharedCommitsCountOnceInEveryTotal_data()
    {
        QTest::addColumn<bool>("worktree");
        QTest::addColumn<qint64>("commits");
        QTest::addColumn<qint64>("active");
        QTest::addColumn<QList<qint64>>("lineCommits"); // of the two holders, in configuration order
        // 3 in the renamed folder, 2 elsewhere: 5 and 2 projects, not 8 and 3.
        QTest::newRow("folder renamed") << false << qint64(5) << qint64(2) << QList<qint64>{3, 3};
        // 3 shared, 1 on the worktree's own branch, 2 elsewhere: 6 and 3 projects, not 9.
        QTest::newRow("linked worktree") << true << qint64(6) << qint64(3) << QList<qint64>{3, 4};
    }
    void sharedCommitsCountOnceInEveryTotal()
    {
        QFETCH(bool, worktree);
        QFETCH(qint64, commits);
        QFETCH(qint64, active);
        QFETCH(QList<qint64>, lineCommits);
        World w;
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime start = Aggregator::startOfDay(now);
        const QDateTime when = std::max(start, now.addSecs(-120));
        const auto scanAndStore = [&](const QString& path, const QString& name) {
            const GitScanner::RepoScan scan = GitScanner().scanWithCommits(path, false, now, start);
            w.store->upsertSnapshot(scan.snapshot);
            w.store->upsertCommits(std::vector<CommitRecord>(scan.commits.begin(), scan.commits.end()));
            const QString id = scan.snapshot.repoID;
            if (std::none_of(w.config.repositories.cbegin(), w.config.repositories.cend(),
                             [&](const RepoConfig& r) { return r.id == id; }))
                w.config.repositories.push_back(repoConfig(id, name, path));
            w.store->upsertDayActivity(Aggregator::dayActivity(id, DateHelpers::dateKey(now), scan.snapshot,
                                                               w.store->commitsBetween(start, now),
                                                               w.store->sessions(id, start), now));
            return id;
        };

        const GitRepo first = w.git.init(QStringLiteral("work/app"));
        for (int i = 0; i < 3; ++i)
            first.commitFile(QStringLiteral("f%1.txt").arg(i), "x", QStringLiteral("app %1").arg(i), when);
        const GitRepo other = w.git.init(QStringLiteral("work/other"));
        other.commitFile(QStringLiteral("a.txt"), "1", QStringLiteral("other 1"), when);
        other.commitFile(QStringLiteral("b.txt"), "2", QStringLiteral("other 2"), when);
        const QString firstID = scanAndStore(first.path(), QStringLiteral("app"));
        QString secondID;
        if (worktree) {
            const QString linked = w.git.path(QStringLiteral("work/app-feature"));
            first.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-b"),
                       QStringLiteral("feature"), linked});
            GitRepo(linked).commitFile(QStringLiteral("g.txt"), "y", QStringLiteral("feature"), when);
            secondID = scanAndStore(linked, QStringLiteral("app-feature"));
        } else {
            const QString renamed = w.git.path(QStringLiteral("work/app-renamed"));
            QVERIFY(QDir().rename(first.path(), renamed));
            secondID = scanAndStore(renamed, QStringLiteral("app-renamed"));
            // The old path's next scan finds its folder gone; its history stays.
            QVERIFY(scanAndStore(first.path(), QStringLiteral("app")) == firstID);
            QVERIFY(w.store->latestSnapshot(firstID)->error);
        }
        scanAndStore(other.path(), QStringLiteral("other"));

        const TodaySummary today = EnvQueries::todaySummary(*w.store, w.config, now);
        const TodaySummary period = EnvQueries::summary(*w.store, w.config, now, now, now);
        const ActivityInsights insights = EnvQueries::insights(*w.store, w.config, InsightsPeriod::today, now);
        const WeeklySummary week = EnvQueries::weeklySummary(*w.store, w.config, now);
        const std::vector<DayBreakdown> heat = EnvQueries::heatmap(*w.store, w.config, 1, now);
        const DailyReport report = Aggregator::dailyReport(now, today, std::nullopt);
        QCOMPARE(QList<qint64>({today.totalCommits, period.totalCommits, insights.commits, week.totalCommits,
                                heat.at(0).commitCount, report.summary.totalCommits}),
                 QList<qint64>(6, commits));
        QCOMPARE(QList<qint64>({today.activeProjects, period.activeProjects, insights.projectsWorked, week.activeRepos,
                                heat.at(0).projectCount}),
                 QList<qint64>(5, active));
        const DayBreakdown* weekDay = nullptr;
        for (const DayBreakdown& d : week.perDay)
            if (d.dateKey == DateHelpers::dateKey(now))
                weekDay = &d;
        QVERIFY(weekDay);
        QCOMPARE(weekDay->commitCount, commits);
        QCOMPARE(weekDay->projectCount, active);

        // Each holder's own line keeps its own figures.
        const auto lineOf = [&](const QString& id) {
            const auto line = std::find_if(today.lines.cbegin(), today.lines.cend(),
                                           [&](const RepoTodayLine& l) { return l.repoID == id; });
            return line == today.lines.cend() ? qint64(-1) : line->commitsToday;
        };
        QCOMPARE(QList<qint64>({lineOf(firstID), lineOf(secondID)}), lineCommits);
        const auto weekLineOf = [&](const QString& id) {
            const auto line = std::find_if(week.perRepo.cbegin(), week.perRepo.cend(),
                                           [&](const WeekRepoLine& l) { return l.repoID == id; });
            return line == week.perRepo.cend() ? qint64(-1) : line->commits;
        };
        QCOMPARE(QList<qint64>({weekLineOf(firstID), weekLineOf(secondID)}), lineCommits);
    }

    void screensAgreeOnOneTree()
    {
        World w;
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime start = Aggregator::startOfDay(now);
        const QDateTime when = std::max(start, now.addSecs(-120));
        const QString github = QStringLiteral("https://github.com/o/");

        // Each repository's commits are its own (distinct messages, so distinct hashes): commits that
        // several repositories share count once in the totals.
        // Two commits pushed, then the remote renamed to GitHub's: an upstream that holds them.
        const GitFixture::Tracked pushed = w.git.trackedClone(QStringLiteral("pushed"));
        pushed.clone.commitFile(QStringLiteral("a.txt"), "1", QStringLiteral("pushed one"), when);
        pushed.clone.commitFile(QStringLiteral("b.txt"), "2", QStringLiteral("pushed two"), when);
        pushed.clone.git({QStringLiteral("push"), QStringLiteral("origin"), QStringLiteral("HEAD")});
        pushed.clone.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                          github + QStringLiteral("pushed.git")});
        // One commit not pushed to its GitHub upstream.
        const GitFixture::Tracked ahead = w.git.trackedClone(QStringLiteral("ahead"));
        ahead.clone.commitFile(QStringLiteral("a.txt"), "1", QStringLiteral("ahead one"), when);
        ahead.clone.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                         github + QStringLiteral("ahead.git")});
        // One commit pushed to a bare folder on this machine: pushed, yet not on GitHub.
        const GitFixture::Tracked bare = w.git.trackedClone(QStringLiteral("bare"));
        bare.clone.commitFile(QStringLiteral("a.txt"), "1", QStringLiteral("bare one"), when);
        bare.clone.git({QStringLiteral("push"), QStringLiteral("origin"), QStringLiteral("HEAD")});
        // Two commits on a branch with a GitHub remote but no upstream.
        const GitRepo noUpstream = w.git.init(QStringLiteral("noupstream"));
        noUpstream.commitFile(QStringLiteral("a.txt"), "1", QStringLiteral("noupstream one"), when);
        noUpstream.commitFile(QStringLiteral("b.txt"), "2", QStringLiteral("noupstream two"), when);
        noUpstream.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                        github + QStringLiteral("noupstream.git")});
        // One commit, no remote at all.
        const GitRepo plain = w.git.init(QStringLiteral("plain"));
        plain.commitFile(QStringLiteral("a.txt"), "1", QStringLiteral("plain one"), when);

        for (const auto& [repo, name] :
             {std::pair{pushed.clone, "pushed"}, std::pair{ahead.clone, "ahead"}, std::pair{bare.clone, "bare"},
              std::pair{noUpstream, "noupstream"}, std::pair{plain, "plain"}}) {
            GitScanner::RepoScan scan = GitScanner().scanWithCommits(repo.path(), false, now, start);
            w.store->upsertSnapshot(scan.snapshot);
            w.store->upsertCommits(std::vector<CommitRecord>(scan.commits.begin(), scan.commits.end()));
            w.config.repositories.push_back(repoConfig(scan.snapshot.repoID, QLatin1String(name), repo.path()));
        }
        const std::vector<RepoSnapshot> snapshots = w.store->allSnapshots();

        // Before any GitHub sync.
        const TodaySummary today = EnvQueries::todaySummary(*w.store, w.config, now);
        const AlignmentSummary card = EnvQueries::alignment(*w.store, w.config, now);
        const AlignmentOverview overview = Aggregator::alignmentOverview(w.config.repositories, snapshots);
        const EnvQueries::AlignmentGroups derived = EnvQueries::gitAlignmentGroupsDerived(*w.store, w.config, now);
        QCOMPARE(today.totalCommits, qint64(7));
        // Today's card: pushed are the two commits of "pushed" and the one in the bare folder.
        QCOMPARE(QList<qint64>({card.pushedCommitsToday, card.localOnlyCommitsToday}), (QList<qint64>{3, 4}));
        QCOMPARE(card.pushedCommitsToday + card.localOnlyCommitsToday, today.totalCommits);
        // Git Alignment's counters: every remote counts, the bare folder's too; only the plain
        // repository has none.
        QCOMPARE(QList<qint64>({overview.tracked, overview.withRemote, overview.localOnly, overview.synced,
                                overview.needsPush, overview.noUpstream}),
                 (QList<qint64>{5, 4, 1, 2, 1, 1}));
        // They count what Today's tiles count.
        QCOMPARE(QList<qint64>({overview.needsPush, overview.needsPull}),
                 (QList<qint64>{today.needsPushCount, today.behindCount}));
        // Each section lists what its counter counts: the bare folder's clone is not local only.
        QCOMPARE(QList<qint64>({groupSize(derived, SyncStatus::needsPush), groupSize(derived, SyncStatus::noUpstream),
                                groupSize(derived, SyncStatus::localOnly)}),
                 (QList<qint64>{overview.needsPush, overview.noUpstream, overview.localOnly}));
        QCOMPARE(QList<qint64>({card.needsPush, card.needsPull, card.noUpstream}),
                 (QList<qint64>{overview.needsPush, overview.needsPull, overview.noUpstream}));
        // Activity and Today agree on who worked today (every repository committed today).
        const std::vector<ActivityRow> ranking = EnvQueries::activityRanking(*w.store, w.config, now);
        const qint64 workedOnActivity =
            std::count_if(ranking.begin(), ranking.end(), [](const ActivityRow& r) { return r.workedToday; });
        const qint64 workedOnToday = std::count_if(today.lines.begin(), today.lines.end(),
                                                   [](const RepoTodayLine& l) { return l.workedInWindow; });
        QCOMPARE(workedOnActivity, qint64(5));
        QCOMPARE(workedOnToday, workedOnActivity);
        const ActivityInsights insights = EnvQueries::insights(*w.store, w.config, InsightsPeriod::today, now);
        QCOMPARE(insights.commits, today.totalCommits);
        // The backlog says what GitHub does not hold: the plain repository and the bare folder's
        // clone (the GitHub clones are account issues). Git Alignment's sections before a sync say
        // where local work stands against any remote, as its counters do.
        const std::vector<InventoryRow> inventory = EnvQueries::inventory(*w.store, w.config, InventoryFilter::all);
        QCOMPARE(rowsOfKind(inventory, Kind::localOnly), groupSize(derived, SyncStatus::localOnly) + 1);
        QCOMPARE(rowsOfKind(inventory, Kind::remoteInaccessible), qint64(3));

        // A sync with no account: the stored states replace the derived ones.
        const GitHubSyncPipeline::Run run = GitHubSyncPipeline::run(*w.store, w.config, w.github, now, {});
        QCOMPARE(run.summary.accountsSynced + run.summary.accountsFailed, qint64(0));
        const AlignmentSummary after = EnvQueries::alignment(*w.store, w.config, now);
        const EnvQueries::AlignmentGroups stored = EnvQueries::gitAlignmentGroups(*w.store, w.config);
        // The commits did not move.
        QCOMPARE(QList<qint64>({after.pushedCommitsToday, after.localOnlyCommitsToday}), (QList<qint64>{3, 4}));
        // No account lists the GitHub clones: they are account issues, not local only. Once GitHub's
        // view is stored, the sections keep it: local only is what the backlog calls so.
        QCOMPARE(groupSize(stored, SyncStatus::localOnly), rowsOfKind(inventory, Kind::localOnly));
        QCOMPARE(groupSize(stored, SyncStatus::remoteInaccessible), qint64(3));
        // The card's upstream counts are the counters' after a sync too: no stored state of a clone
        // no account lists hides where git says it stands.
        QCOMPARE(QList<qint64>({after.needsPush, after.needsPull, after.noUpstream}),
                 (QList<qint64>{overview.needsPush, overview.needsPull, overview.noUpstream}));
        const std::vector<InventoryRow> afterInventory =
            EnvQueries::inventory(*w.store, w.config, InventoryFilter::localOnly);
        QCOMPARE(qint64(afterInventory.size()), groupSize(stored, SyncStatus::localOnly));
        // The version 2 report carries the card's figures.
        const V2DailyReport report = EnvQueries::v2DailyReport(*w.store, w.config, now);
        QCOMPARE(QList<qint64>({report.alignment.pushedCommitsToday, report.alignment.localOnlyCommitsToday,
                                report.alignment.noUpstream}),
                 (QList<qint64>{after.pushedCommitsToday, after.localOnlyCommitsToday, after.noUpstream}));
    }
};

TARNWICK_TEST(FiguresAgreeTest)
#include "FiguresAgreeTest.moc"
