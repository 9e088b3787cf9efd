/*
 * Tests Aggregator::insights over a fixed window, 2026-03-01T00:00:00Z through
 * 2026-03-31T23:59:59Z, using builders from AggregatorTestKit. insightsOf fixes the window and
 * label, so each test varies only the configurations, snapshots, commits and sessions, and
 * insightFigures flattens the seven counters into one list so a single comparison checks them all.
 * The tests pin inclusive ends, attribution of a session by its end, empty and reversed windows,
 * which repositories are counted, and how branch pairs and unpushed commits are tallied.
 */
#include "Report/AggregatorInsights.h"

#include "AggregatorTestKit.h"
#include "TestRegistry.h"

#include <QTest>

using namespace AggregatorTestKit;

namespace {

// Both ends belong to the window: the window's test expects a commit at either end to count.
const QDateTime windowStart = utc("2026-03-01T00:00:00Z");
const QDateTime windowEnd = utc("2026-03-31T23:59:59Z");

// projectsWorked, withRemote, localOnly, commits, branchesActive, unpushedCommits, estimatedSeconds
QList<qint64> insightFigures(const ActivityInsights& i)
{
    // The order matches the comment above, and every expected QList in this file relies on it.
    return {i.projectsWorked, i.withRemote,      i.localOnly,       i.commits,
            i.branchesActive, i.unpushedCommits, i.estimatedSeconds};
}

ActivityInsights insightsOf(const std::vector<RepoConfig>& configs, const std::vector<RepoSnapshot>& snapshots,
                            const std::vector<CommitRecord>& commits, const std::vector<WorkSession>& sessions = {})
{
    return Aggregator::insights(windowStart, windowEnd, QStringLiteral("Last 30 days"), configs, snapshots, commits,
                                sessions);
}

} // namespace

class AggregatorInsightsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowIncludesBothEnds_data()
    {
        QTest::addColumn<QDateTime>("committedAt");
        QTest::addColumn<qint64>("commits");
        QTest::newRow("at start") << windowStart << qint64(1);
        QTest::newRow("at end") << windowEnd << qint64(1);
        // A millisecond outside either end already drops the commit, so the bounds are not rounded
        // to seconds.
        QTest::newRow("a millisecond before start") << windowStart.addMSecs(-1) << qint64(0);
        QTest::newRow("a millisecond after end") << windowEnd.addMSecs(1) << qint64(0);
    }

    void windowIncludesBothEnds()
    {
        QFETCH(QDateTime, committedAt);
        QFETCH(qint64, commits);
        const ActivityInsights i = insightsOf({config("/a", "a")}, {}, {commit("/a", committedAt)});
        QCOMPARE(i.commits, commits);
        // A single commit in the window also makes its repository count as worked.
        QCOMPARE(i.projectsWorked, commits);
    }

    // Sessions count whole by the time they ended, wherever they began.
    void sessionsCountByTheirEnd_data()
    {
        // The session's seconds equal its whole span, so the expectation is either the full span
        // or zero; for example, 02-28 23:00 to 03-01 01:00 counts all 7200 seconds even though
        // half lies before the window.
        QTest::addColumn<QDateTime>("startedAt");
        QTest::addColumn<QDateTime>("endedAt");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("began before, ended inside")
            << utc("2026-02-28T23:00:00Z") << utc("2026-03-01T01:00:00Z") << qint64(7200);
        QTest::newRow("began inside, ended after")
            << utc("2026-03-31T23:00:00Z") << utc("2026-04-01T01:00:00Z") << qint64(0);
        QTest::newRow("ended at the end") << utc("2026-03-31T22:59:59Z") << windowEnd << qint64(3600);
    }

    void sessionsCountByTheirEnd()
    {
        QFETCH(QDateTime, startedAt);
        QFETCH(QDateTime, endedAt);
        QFETCH(qint64, seconds);
        const qint64 whole = startedAt.secsTo(endedAt);
        const ActivityInsights i = insightsOf({config("/a", "a")}, {}, {}, {session("/a", startedAt, endedAt, whole)});
        QCOMPARE(i.estimatedSeconds, seconds);
        // A session that contributes seconds makes its repository worked; one ending after the
        // window adds neither seconds nor a project.
        QCOMPARE(i.projectsWorked, qint64(seconds > 0 ? 1 : 0));
    }

    void emptyWindowKeepsTheLabel()
    {
        const std::vector<RepoConfig> configs{config("/a", "a")};
        const std::vector<CommitRecord> commits{commit("/a", utc("2026-03-10T12:00:00Z"))};
        // A configured, scanned repository with no commits or sessions leaves every counter at
        // zero, and the label passes through unchanged.
        const ActivityInsights none = insightsOf(configs, {snapshot("/a")}, {});
        QCOMPARE(none.label, QStringLiteral("Last 30 days"));
        QCOMPARE(insightFigures(none), (QList<qint64>{0, 0, 0, 0, 0, 0, 0}));
        // A start after the end holds nothing, not even what lies between them.
        const ActivityInsights reversed =
            Aggregator::insights(windowEnd, windowStart, QStringLiteral("x"), configs, {snapshot("/a")}, commits, {});
        QCOMPARE(insightFigures(reversed), (QList<qint64>{0, 0, 0, 0, 0, 0, 0}));
    }

    // One window over repositories of every kind: remote through the scan or only the configuration,
    // local only, worked through a session alone, untracked and unknown.
    void countsOverTrackedRepositories()
    {
        RepoConfig viaConfig = config("/cfg", "cfg");
        viaConfig.remoteURL = QStringLiteral("https://example.org/cfg.git");
        const std::vector<RepoConfig> configs{config("/scan", "scan"),      viaConfig,
                                              config("/local", "local"),    config("/sess", "sess"),
                                              config("/off", "off", false), config("/idle", "idle")};
        RepoSnapshot scan = snapshot("/scan", QStringLiteral("feature"));
        scan.remoteURL = QStringLiteral(""); // present though empty: still a remote
        scan.ahead = 2;
        RepoSnapshot cfg = snapshot("/cfg");
        cfg.ahead = 4;
        RepoSnapshot local = snapshot("/local");
        local.ahead = 3;
        RepoSnapshot sess = snapshot("/sess", QStringLiteral("topic"));
        sess.remoteURL = QStringLiteral("git@example.org:sess.git");
        sess.ahead = 1;
        RepoSnapshot idle = snapshot("/idle");
        idle.remoteURL = QStringLiteral("git@example.org:idle.git");
        idle.ahead = 9;
        const QDateTime t = utc("2026-03-10T12:00:00Z");
        // The commits for "/off" (untracked) and "/nowhere" (never configured) are expected to add
        // to no counter.
        const std::vector<CommitRecord> commits{
            commit("/scan", t, "main"), commit("/scan", t, "main"),  commit("/scan", t, "fix"),
            commit("/cfg", t, ""),      commit("/local", t, "main"), commit("/off", t, "off-branch"),
            commit("/nowhere", t, "x"),
        };
        const std::vector<WorkSession> sessions{session("/sess", t, t.addSecs(900), 900),
                                                session("/off", t, t.addSecs(60), 60)};
        // Expected figures: 4 worked (scan, cfg and local by commits, sess by its session), 3 with
        // a remote (scan, cfg by configuration, sess), 1 local only, 5 commits, and 7 unpushed,
        // which counts only worked repositories with a remote, so local's 3 and idle's 9 are left
        // out; the 60 seconds of the untracked "/off" are not counted.
        const ActivityInsights i = insightsOf(configs, {scan, cfg, local, sess, idle}, commits, sessions);
        // Branch pairs: scan@main, scan@fix (the snapshot's feature is not used), cfg@main from its
        // snapshot (its only commit has no branch), local@main, sess@topic from its snapshot.
        QCOMPARE(insightFigures(i), (QList<qint64>{4, 3, 1, 5, 5, 2 + 4 + 1, 900}));
    }

    // The same branch name in two repositories gives two pairs, and the repeated "/a" main commit
    // adds nothing.
    void sameBranchNameInTwoRepositoriesMakesTwoPairs()
    {
        const QDateTime t = utc("2026-03-10T12:00:00Z");
        const ActivityInsights i =
            insightsOf({config("/a", "a"), config("/b", "b")}, {},
                       {commit("/a", t, "main"), commit("/b", t, "main"), commit("/a", t, "main")});
        QCOMPARE(i.branchesActive, qint64(2));
    }

    // Pairs stay apart even when a repository's path holds "@": "/x/a" on branch "b@c" and
    // "/x/a@b" on branch "c" are different pairs, and neither hides the other's snapshot branch.
    void atSignInAPathKeepsPairsApart()
    {
        // Three pairs are expected; if a pair were keyed by joining path and branch with "@", both
        // "/x/a" with "b@c" and "/x/a@b" with "c" would read "/x/a@b@c" and collapse into one.
        const QDateTime t = utc("2026-03-10T12:00:00Z");
        const std::vector<RepoConfig> configs{config("/x/a", "a"), config("/x/a@b", "ab"), config("/x/a@", "a-at")};
        const ActivityInsights i =
            insightsOf(configs, {snapshot("/x/a@", QStringLiteral("dev"))},
                       {commit("/x/a", t, "b@c"), commit("/x/a@b", t, "c"), commit("/x/a@", t, "")});
        QCOMPARE(i.branchesActive, qint64(3));
    }

    void laterSnapshotOfARepositoryWins()
    {
        // Only the later snapshot in the list counts: it has no remote and is one ahead, so the
        // repository is local only and contributes 0 unpushed, while the older snapshot's remote
        // and 5 are ignored.
        RepoSnapshot old = snapshot("/a");
        old.remoteURL = QStringLiteral("https://example.org/a.git");
        old.ahead = 5;
        RepoSnapshot latest = snapshot("/a");
        latest.ahead = 1;
        const ActivityInsights i = insightsOf({config("/a", "a")}, {old, latest}, {commit("/a", windowStart)});
        QCOMPARE(insightFigures(i), (QList<qint64>{1, 0, 1, 1, 1, 0, 0}));
    }
};

TARNWICK_TEST(AggregatorInsightsTest)
#include "AggregatorInsightsTest.moc"
