/*
 * Tests Aggregator::activityRanking, Aggregator::alignmentOverview and
 * Aggregator::hasGitHubRemote. rank passes the same instant to both of the ranking's time
 * parameters and defaults the sessions, sync states and recency flag; idsOf and holds read results
 * back, and syncState builds a state whose id falls back to "orphan" when it has no repository.
 * The tests cover which paths and repositories are ranked, what counts as worked today compared
 * with activeToday across Berlin's spring-forward night, the configured stale threshold, the
 * fields a row carries, the ranking order and the alignment counters.
 */
#include "AggregatorTestKit.h"
#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "TestRegistry.h"

#include <QTest>

#include <algorithm>

using namespace AggregatorTestKit;

namespace {

QStringList idsOf(const std::vector<ActivityRow>& rows)
{
    QStringList ids;
    for (const ActivityRow& r : rows)
        ids << r.repoID;
    return ids;
}

// True when the status appears anywhere in the list, regardless of its position.
bool holds(const RepoStatusList& statuses, RepoStatus status)
{
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

std::vector<ActivityRow> rank(const QDateTime& now, const std::vector<RepoConfig>& configs,
                              const std::vector<RepoSnapshot>& snapshots, const std::vector<WorkSession>& sessions = {},
                              const std::vector<SyncState>& syncStates = {}, bool pureRecency = false)
{
    // Both time arguments of activityRanking receive the same instant, so the tests never separate
    // them.
    return Aggregator::activityRanking(now, configs, snapshots, sessions, syncStates, now, pureRecency);
}

SyncState syncState(const std::optional<QString>& repoID, SyncStateStatus status)
{
    SyncState s;
    // A state without a repository still needs an id, so "orphan" stands in; the row test expects
    // such a state to attach to no row.
    s.id = repoID.value_or(QStringLiteral("orphan"));
    s.repoID = repoID;
    s.status = status;
    return s;
}

} // namespace

class AggregatorRankingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rankedPaths_data()
    {
        // The rows expect paths inside dependency, cache, trash or Flatpak data folders to be left
        // out, matched as whole path components and case-sensitively: a path ending in Pods ranks
        // while one inside Pods does not, and a lower-case library/caches ranks.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("ranked");
        QTest::newRow("ordinary clone") << "/home/u/src/app" << true;
        QTest::newRow("inside node_modules") << "/home/u/src/app/node_modules/dep" << false;
        QTest::newRow("ends in the Pods folder's name") << "/home/u/ios/Pods" << true;
        QTest::newRow("inside Pods") << "/home/u/ios/Pods/Dep" << false;
        QTest::newRow("macOS caches") << "/Users/u/Library/Caches/x/repo" << false;
        QTest::newRow("caches spelt in lower case") << "/Users/u/library/caches/x/repo" << true;
        QTest::newRow("macOS trash") << "/Users/u/.Trash/repo" << false;
        QTest::newRow("XDG cache") << "/home/u/.cache/yay/pkg" << false;
        QTest::newRow("home trash") << "/home/u/.local/share/Trash/files/repo" << false;
        QTest::newRow("volume trash") << "/media/usb/.Trash-1000/files/repo" << false;
        QTest::newRow("Flatpak data") << "/home/u/.var/app/org.example.App/data/repo" << false;
        QTest::newRow("XDG data folder") << "/home/u/.local/share/chezmoi" << true;
    }

    void rankedPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, ranked);
        // The id stays "/repo" and the snapshot is keyed by it, so only localPath changes between
        // rows.
        RepoConfig c = config(QStringLiteral("/repo"), QStringLiteral("repo"));
        c.localPath = path;
        QCOMPARE(rank(utc("2026-03-11T12:00:00Z"), {c}, {snapshot(c.id)}).size(), size_t(ranked ? 1 : 0));
    }

    void onlyTrackedRepositoriesWithASnapshotAreRanked()
    {
        // "/b" is untracked and "/c" has no snapshot, so only "/a" is ranked.
        const std::vector<RepoConfig> configs{config("/a", "a"), config("/b", "b", false), config("/c", "c")};
        QCOMPARE(idsOf(rank(utc("2026-03-11T12:00:00Z"), configs, {snapshot("/a"), snapshot("/b")})),
                 QStringList{"/a"});
    }

    // What makes a repository worked on today, and how much narrower activeToday
    // is. Times are on the ranking day or the day before in local time, here
    // across Berlin's spring-forward night.
    void workedTodayAndActiveToday_data()
    {
        // Worked today holds when commits are counted today, the last commit falls today or a
        // session ended today; activeToday needs counted commits or session seconds, so a last
        // commit today with none counted is worked yet inactive, and a tree change alone is
        // neither.
        QTest::addColumn<qint64>("commitsToday");
        QTest::addColumn<QDateTime>("lastCommitAt");
        QTest::addColumn<QDateTime>("treeChangedAt");
        QTest::addColumn<QDateTime>("sessionEnded");
        QTest::addColumn<bool>("worked");
        QTest::addColumn<bool>("active");
        QTest::addColumn<qint64>("seconds");

        // 13:00 CET on the 28th, the day before the ranking day.
        const QDateTime yesterday = utc("2026-03-28T12:00:00Z");
        const QDateTime lateYesterday = utc("2026-03-28T22:59:59Z"); // 23:59:59 CET
        const QDateTime earlyToday = utc("2026-03-28T23:00:00Z");    // 00:00 CET on the 29th
        const QDateTime lateToday = utc("2026-03-29T21:59:59Z");     // 23:59:59 CEST
        const QDateTime tomorrow = utc("2026-03-29T22:00:00Z");      // 00:00 CEST on the 30th
        QTest::newRow("nothing today") << qint64(0) << yesterday << yesterday << yesterday << false << false
                                       << qint64(0);
        QTest::newRow("commits counted today")
            << qint64(2) << yesterday << yesterday << yesterday << true << true << qint64(0);
        // Files dated today by the disk are not work of their own (a first scan finds old ones so);
        // a change the scans see happen opens a session.
        QTest::newRow("working tree changed today only")
            << qint64(0) << yesterday << lateToday << lateYesterday << false << false << qint64(0);
        QTest::newRow("last commit today, none counted")
            << qint64(0) << earlyToday << yesterday << yesterday << true << false << qint64(0);
        // A session ending at the first second of the 29th counts all 600 of its seconds.
        QTest::newRow("session ended today")
            << qint64(0) << yesterday << yesterday << earlyToday << true << true << qint64(600);
        QTest::newRow("session ended tomorrow")
            << qint64(0) << yesterday << yesterday << tomorrow << false << false << qint64(0);
    }

    void workedTodayAndActiveToday()
    {
        QFETCH(qint64, commitsToday);
        QFETCH(QDateTime, lastCommitAt);
        QFETCH(QDateTime, treeChangedAt);
        QFETCH(QDateTime, sessionEnded);
        QFETCH(bool, worked);
        QFETCH(bool, active);
        QFETCH(qint64, seconds);
        // The ranking day is 2026-03-29 in Berlin, whose clocks go forward that night; now,
        // 10:00Z, is 12:00 CEST.
        ScopedTimeZone tz("Europe/Berlin");
        RepoSnapshot s = snapshot("/a");
        s.remoteURL = QStringLiteral("git@example.org:u/a.git");
        s.commitsToday = commitsToday;
        s.lastCommitAt = lastCommitAt;
        s.lastWorkingTreeChangeAt = treeChangedAt;
        // Started the day before: a session belongs to the day it ended.
        const std::vector<WorkSession> sessions{session("/a", utc("2026-03-27T20:00:00Z"), sessionEnded, 600),
                                                session("/other", earlyTodayOf(), earlyTodayOf(), 50)};
        const auto rows = rank(utc("2026-03-29T10:00:00Z"), {config("/a", "a")}, {s}, sessions);
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows[0].workedToday, worked);
        QCOMPARE(rows[0].estimatedSecondsToday, seconds);
        // A remote with nothing ahead gives synced, followed by the activity status.
        QCOMPARE(rows[0].statuses,
                 (RepoStatusList{RepoStatus::synced, active ? RepoStatus::activeToday : RepoStatus::inactive}));
        // The last activity is the later of the last commit and the tree change; sessions do not
        // feed it.
        QCOMPARE(rows[0].lastActivityAt, std::max(lastCommitAt, treeChangedAt));
    }

    // The stale rule reads the configured threshold (3 days without one) against
    // `now`.
    void staleThresholdComesFromTheConfiguration_data()
    {
        QTest::addColumn<std::optional<qint64>>("threshold");
        QTest::addColumn<bool>("stale");
        // The last commit lies two days before now, so the default of three days is not stale
        // while one day is.
        QTest::newRow("default of 3 days") << std::optional<qint64>() << false;
        QTest::newRow("1 day") << std::optional<qint64>(1) << true;
    }

    void staleThresholdComesFromTheConfiguration()
    {
        QFETCH(std::optional<qint64>, threshold);
        QFETCH(bool, stale);
        RepoConfig c = config("/a", "a");
        c.staleDaysThreshold = threshold;
        RepoSnapshot s = snapshot("/a");
        s.files.modified = 1;
        s.lastCommitAt = utc("2026-03-09T12:00:00Z");
        const auto rows = rank(utc("2026-03-11T12:00:00Z"), {c}, {s});
        QCOMPARE(holds(rows[0].statuses, RepoStatus::stale), stale);
        // needsCommit comes from the modified file, and is required because stale only appears on
        // a dirty tree.
        QVERIFY(holds(rows[0].statuses, RepoStatus::needsCommit));
    }

    void rowCarriesSnapshotConfigurationAndSyncState()
    {
        RepoConfig a = config("/a", "a");
        a.displayName = QStringLiteral("Alpha");
        a.localPath = QStringLiteral("/home/u/a");
        a.remoteURL = QStringLiteral("https://example.org/a.git");
        RepoConfig b = config("/b", "b");
        b.remoteURL = QStringLiteral("https://example.org/b-config.git");
        RepoSnapshot sa = snapshot("/a", QStringLiteral("feature"));
        sa.files = {1, 2, 3, 4, 5};
        sa.ahead = 6;
        sa.behind = 7;
        sa.hasUpstream = true;
        RepoSnapshot sb = snapshot("/b");
        sb.remoteURL = QStringLiteral("https://example.org/b-scanned.git");
        // This earlier snapshot of "/b" is listed first, so the later sb must replace it.
        RepoSnapshot stale = snapshot("/b");
        // Two states name "/a", and the later, needsPush, is expected to win; the orphan state
        // joins no row, and "/b" has no state.
        const std::vector<SyncState> states{syncState(QStringLiteral("/a"), SyncStateStatus::synced),
                                            syncState(std::nullopt, SyncStateStatus::diverged),
                                            syncState(QStringLiteral("/a"), SyncStateStatus::needsPush)};
        const auto rows = rank(utc("2026-03-11T12:00:00Z"), {a, b}, {stale, sa, sb}, {}, states);
        QCOMPARE(rows.size(), size_t(2));
        const ActivityRow& ra = rows[0];
        QCOMPARE(ra.name, QStringLiteral("Alpha"));
        QCOMPARE(ra.localPath, QStringLiteral("/home/u/a"));
        QCOMPARE(ra.branch, QStringLiteral("feature"));
        QCOMPARE(ra.files, (GitFileCounts{1, 2, 3, 4, 5}));
        QCOMPARE(ra.ahead, 6);
        QCOMPARE(ra.behind, 7);
        QVERIFY(ra.hasUpstream);
        QVERIFY(ra.hasRemote);
        // The configured remote fills in because the snapshot for "/a" has none.
        QCOMPARE(ra.remoteURL, a.remoteURL);                 // the snapshot has none
        QCOMPARE(ra.syncStatus, SyncStateStatus::needsPush); // the later state wins
        QVERIFY(!ra.lastActivityAt);
        QCOMPARE(rows[1].remoteURL,
                 sb.remoteURL); // the later snapshot wins, and its remote beats the
                                // configured one
        QVERIFY(!rows[1].syncStatus);

        // With no remote in either the configuration or the snapshot, the row has hasRemote false,
        // an empty optional URL and the noRemote status.
        RepoConfig local = config("/l", "l");
        const auto localRows = rank(utc("2026-03-11T12:00:00Z"), {local}, {snapshot("/l")});
        QVERIFY(!localRows[0].hasRemote);
        QVERIFY(!localRows[0].remoteURL);
        QVERIFY(holds(localRows[0].statuses, RepoStatus::noRemote));
    }

    // Worked-on-today first (unless pure recency), then most recent, then by name
    // regardless of case.
    void rankingOrder_data()
    {
        // Both "today" repositories are worked through commitsToday, and today-old ranks first
        // because its last activity at 09:00 on the 9th beats today-new's 08:00; next comes
        // /recent, then /a and /B by name ignoring case, alpha before Beta; with pure recency
        // /recent's later time puts it first.
        QTest::addColumn<bool>("pureRecency");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("worked first") << false << QStringList{"/today-old", "/today-new", "/recent", "/a", "/B"};
        QTest::newRow("pure recency") << true << QStringList{"/recent", "/today-old", "/today-new", "/a", "/B"};
    }

    void rankingOrder()
    {
        QFETCH(bool, pureRecency);
        QFETCH(QStringList, order);
        const QDateTime now = utc("2026-03-11T12:00:00Z");
        const std::vector<RepoConfig> configs{config("/B", "Beta"), config("/a", "alpha"), config("/today-new", "new"),
                                              config("/recent", "recent"), config("/today-old", "old")};
        RepoSnapshot recent = snapshot("/recent");
        recent.lastWorkingTreeChangeAt = utc("2026-03-10T23:59:00Z"); // yesterday, yet later than any below
        RepoSnapshot todayNew = snapshot("/today-new");
        todayNew.commitsToday = 1;
        todayNew.lastCommitAt = utc("2026-03-09T08:00:00Z");
        RepoSnapshot todayOld = snapshot("/today-old");
        todayOld.commitsToday = 1;
        todayOld.lastCommitAt = utc("2026-03-09T08:00:00Z");
        todayOld.lastWorkingTreeChangeAt = utc("2026-03-09T09:00:00Z");
        // The snapshots are in a different order from the configurations, so neither list's order
        // can produce the expected result by accident.
        const std::vector<RepoSnapshot> snapshots{snapshot("/B"), snapshot("/a"), todayNew, recent, todayOld};
        QCOMPARE(idsOf(rank(now, configs, snapshots, {}, {}, pureRecency)), order);
    }

    void equalActivityKeepsConfigurationOrder()
    {
        // "Same" and "same" are equal ignoring case and neither has activity, so the configuration
        // order /2, /1 holds even though the snapshots list /1 first.
        const std::vector<RepoConfig> configs{config("/2", "Same"), config("/1", "same")};
        QCOMPARE(idsOf(rank(utc("2026-03-11T12:00:00Z"), configs, {snapshot("/1"), snapshot("/2")})),
                 (QStringList{"/2", "/1"}));
    }

    void alignmentCounts_data()
    {
        // The expected counts show the rules: a remote from either source counts as withRemote,
        // otherwise the repository is localOnly; noUpstream counts only with a remote; and ahead
        // or behind counts of zero or below mean synced.
        QTest::addColumn<bool>("snapshotRemote");
        QTest::addColumn<bool>("configRemote");
        QTest::addColumn<bool>("upstream");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<qint64>("behind");
        // tracked, withRemote, localOnly, synced, needsPush, needsPull, diverged,
        // noUpstream
        QTest::addColumn<QList<qint64>>("counts");
        // Without any remote, being three ahead adds nothing to needsPush: the repository is only
        // localOnly.
        QTest::newRow("no remote at all")
            << false << false << true << qint64(3) << qint64(0) << QList<qint64>{1, 0, 1, 0, 0, 0, 0, 0};
        QTest::newRow("configured remote, no upstream")
            << false << true << false << qint64(0) << qint64(0) << QList<qint64>{1, 1, 0, 0, 0, 0, 0, 1};
        QTest::newRow("synced") << true << false << true << qint64(0) << qint64(0)
                                << QList<qint64>{1, 1, 0, 1, 0, 0, 0, 0};
        QTest::newRow("negative counts are synced")
            << true << false << true << qint64(-1) << qint64(-2) << QList<qint64>{1, 1, 0, 1, 0, 0, 0, 0};
        QTest::newRow("ahead") << true << false << true << qint64(1) << qint64(0)
                               << QList<qint64>{1, 1, 0, 0, 1, 0, 0, 0};
        QTest::newRow("behind") << true << true << true << qint64(0) << qint64(1)
                                << QList<qint64>{1, 1, 0, 0, 0, 1, 0, 0};
        QTest::newRow("diverged") << true << false << true << qint64(2) << qint64(3)
                                  << QList<qint64>{1, 1, 0, 0, 0, 0, 1, 0};
    }

    void alignmentCounts()
    {
        QFETCH(bool, snapshotRemote);
        QFETCH(bool, configRemote);
        QFETCH(bool, upstream);
        QFETCH(qint64, ahead);
        QFETCH(qint64, behind);
        QFETCH(QList<qint64>, counts);
        RepoConfig c = config("/a", "a");
        if (configRemote)
            c.remoteURL = QStringLiteral("https://github.com/o/a.git");
        RepoSnapshot s = snapshot("/a");
        if (snapshotRemote)
            s.remoteURL = QStringLiteral("git@github.com:o/a.git");
        s.hasUpstream = upstream;
        s.ahead = ahead;
        s.behind = behind;
        s.files.untracked = 4;                   // dirty files play no part
        // The error and the untracked files are set in every row, yet the expected counts never
        // change because of them.
        s.error = QStringLiteral("scan failed"); // nor do errors
        // Neither an untracked configuration nor a tracked one without a snapshot
        // counts.
        const std::vector<RepoConfig> configs{c, config("/u", "u", false), config("/n", "n")};
        const AlignmentOverview o = Aggregator::alignmentOverview(configs, {s, snapshot("/u")});
        QCOMPARE((QList<qint64>{o.tracked, o.withRemote, o.localOnly, o.synced, o.needsPush, o.needsPull, o.diverged,
                                o.noUpstream}),
                 counts);
    }

    // The counters take any remote: a clone of another host or of a bare folder on this machine has a
    // remote and is ahead of it, as Today and Needs Attention say; only GitHub's own reading (the
    // alignment's sections) tells a GitHub remote from another.
    void alignmentCountsEveryRemote_data()
    {
        // Every row expects one remote and one commit to push; only onGitHub varies, and it is
        // judged from the scanned URL when there is one, otherwise from the configured URL.
        QTest::addColumn<QString>("snapshotURL");
        QTest::addColumn<QString>("configURL");
        QTest::addColumn<bool>("onGitHub");
        QTest::newRow("bare folder") << "/srv/git/a.git"
                                     << "" << false;
        QTest::newRow("file URL") << "file:///srv/git/a.git"
                                  << "" << false;
        QTest::newRow("another host") << "https://example.org/o/a.git"
                                      << "" << false;
        QTest::newRow("GitHub over ssh") << "git@github.com:o/a.git"
                                         << "" << true;
        // The scanned bare folder wins over the configured GitHub URL, so hasGitHubRemote is false
        // here.
        QTest::newRow("scan's bare folder wins over a configured GitHub remote")
            << "/srv/git/a.git"
            << "https://github.com/o/a.git" << false;
        QTest::newRow("configured GitHub remote, none scanned") << ""
                                                                << "https://github.com/o/a.git" << true;
    }
    void alignmentCountsEveryRemote()
    {
        QFETCH(QString, snapshotURL);
        QFETCH(QString, configURL);
        QFETCH(bool, onGitHub);
        RepoConfig c = config("/a", "a");
        if (!configURL.isEmpty())
            c.remoteURL = configURL;
        RepoSnapshot s = snapshot("/a");
        if (!snapshotURL.isEmpty())
            s.remoteURL = snapshotURL;
        s.hasUpstream = true;
        s.ahead = 1;
        const AlignmentOverview o = Aggregator::alignmentOverview({c}, {s});
        QCOMPARE((QList<qint64>{o.withRemote, o.localOnly, o.needsPush}), (QList<qint64>{1, 0, 1}));
        // hasGitHubRemote takes a pointer to the snapshot together with the configuration.
        QCOMPARE(Aggregator::hasGitHubRemote(&s, c), onGitHub);
    }

private:
    // 00:00 CET on 29 March 2026, the same instant as earlyToday in the data rows; it is used for
    // a session of another repository.
    static QDateTime earlyTodayOf() { return utc("2026-03-28T23:00:00Z"); }
};

// The .moc include that follows supplies the meta-object code for this file's Q_OBJECT class,
// which QTest uses to find the private slots.
TARNWICK_TEST(AggregatorRankingTest)
#include "AggregatorRankingTest.moc"
