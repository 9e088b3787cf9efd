/*
 * Checks how the Aggregator turns configurations, repository snapshots, commits and work sessions
 * into a summary of one time window, and how it derives reports, pending-action texts, saturating
 * totals and shared-commit counts from them. The helpers in the anonymous namespace build each
 * input with fixed defaults, so a test only spells out the fields it varies. Most tests call
 * Aggregator::summary and read its lines and totals; others call dailyReport, pendingActions, the
 * insight and weekly functions or CommitRepeats directly. init() puts every test under UTC and
 * cleanup() drops that zone again; the two tests that need another zone construct their own
 * ScopedTimeZone for the test body.
 */
#include "AggregatorTestKit.h"
#include "Report/Aggregator.h"
#include "Report/AggregatorInsights.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"

#include <QTest>

#include <numeric>

namespace {

using AggregatorTestKit::utc;

// Under UTC: today is 15 June 2025 and its window runs from midnight to now.
const QDateTime now = utc("2025-06-15T18:00:00Z");
// Today's window runs from todayStart to now; yesterday's runs from yesterdayStart to
// yesterdayEnd, which is one second before todayStart, so a window built from those two does not
// reach today.
const QDateTime todayStart = utc("2025-06-15T00:00:00Z");
const QDateTime yesterdayStart = utc("2025-06-14T00:00:00Z");
const QDateTime yesterdayEnd = utc("2025-06-14T23:59:59Z");

// The name is the last path segment of the id, so "/r/b" is named "b", as
// lineCarriesSnapshotAndDisplayName checks. Configurations are tracked unless the second argument
// says otherwise.
RepoConfig repoConfig(const char* id, bool tracked = true)
{
    RepoConfig c;
    c.id = QString::fromLatin1(id);
    c.name = c.id.section(QLatin1Char('/'), -1);
    c.localPath = c.id;
    c.trackingEnabled = tracked;
    c.addedAt = utc("2025-01-01T00:00:00Z");
    return c;
}

// With the default all-zero file counts the working tree is clean. The last commit lies ten hours
// before now, well inside the default three-day staleness limit.
RepoSnapshot repoSnapshot(const char* id, GitFileCounts files = {}, qint64 ahead = 0, qint64 behind = 0)
{
    RepoSnapshot s;
    s.repoID = QString::fromLatin1(id);
    s.branch = QStringLiteral("main");
    s.remoteURL = QStringLiteral("git@example.com:dev/x.git");
    s.files = files;
    s.ahead = ahead;
    s.behind = behind;
    s.lastCommitAt = utc("2025-06-15T08:00:00Z");
    return s;
}

// The hash joins the id and the epoch milliseconds, so commits differ across repositories and
// instants. Two commits of one repository at the same instant would share a hash, and tests that
// want a shared hash overwrite sha.
CommitRecord commitAt(const char* id, const QDateTime& when)
{
    CommitRecord c;
    c.repoID = QString::fromLatin1(id);
    c.sha = c.repoID + QLatin1Char('@') + QString::number(when.toMSecsSinceEpoch());
    c.committedAt = when;
    return c;
}

// The estimated seconds are set independently of the start and end, so a test can choose seconds
// that do not match the span.
WorkSession sessionBetween(const char* id, const QDateTime& startedAt, const QDateTime& endedAt, qint64 seconds)
{
    WorkSession s;
    s.repoID = QString::fromLatin1(id);
    s.startedAt = startedAt;
    s.endedAt = endedAt;
    s.estimatedSeconds = seconds;
    return s;
}

// Keeps the summary's line order, which linesOrderedByWorkThenConfigOrder compares.
QStringList lineIDs(const TodaySummary& s)
{
    QStringList ids;
    for (const RepoTodayLine& l : s.lines)
        ids.append(l.repoID);
    return ids;
}

// Returns a pointer into s.lines, valid only while s lives, or null when the repository has no
// line.
const RepoTodayLine* lineOf(const TodaySummary& s, const char* id)
{
    for (const RepoTodayLine& l : s.lines)
        if (l.repoID == QLatin1String(id))
            return &l;
    return nullptr;
}

bool has(const RepoStatusList& list, RepoStatus status)
{
    return std::find(list.begin(), list.end(), status) != list.end();
}

// The date key is a "yyyy-MM-dd" string, matching the keys dayActivity is given.
DayActivity dayRecord(const char* repoID, const char* dateKey, qint64 commits, qint64 seconds)
{
    DayActivity a;
    a.repoID = QString::fromUtf8(repoID);
    a.dateKey = QString::fromUtf8(dateKey);
    a.commitCount = commits;
    a.estimatedSeconds = seconds;
    return a;
}

// Sets only the first count, which the summary adds to modifiedFiles. The final /r/a snapshot
// {2,1,1,0,0} and /r/b's {0,4,...} give modified 2 and staged 1+4=5 in
// totalsCountTrackedWorkingTreesOnce.
GitFileCounts dirty(qint64 modified)
{
    return {modified, 0, 0, 0, 0};
}

} // namespace

// Qt test slots, run in declaration order, with each _data slot feeding rows to the slot of the
// same name.
class AggregatorSummaryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // m_tz is optional so cleanup can destroy the zone after each test function, and the next init
    // starts again from UTC.
    void init() { m_tz.emplace("UTC"); }
    void cleanup() { m_tz.reset(); }

    // Each row leaves the repository ineligible in a different way: no configuration, no snapshot,
    // or a configuration with tracking off.
    void emptyInputsGiveEmptySummary_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("withSnapshot");
        QTest::newRow("no configuration") << "none" << true;
        QTest::newRow("no snapshot") << "tracked" << false;
        QTest::newRow("only untracked configurations") << "untracked" << true;
    }

    // The repository would count everywhere if it were eligible: it has a commit a minute before
    // now and a dirty snapshot that is ahead and behind. So a line needs both a tracked
    // configuration and a snapshot.
    void emptyInputsGiveEmptySummary()
    {
        QFETCH(QString, configured);
        QFETCH(bool, withSnapshot);
        std::vector<RepoConfig> configs;
        if (configured != QLatin1String("none"))
            configs.push_back(repoConfig("/r/a", configured == QLatin1String("tracked")));
        std::vector<RepoSnapshot> snaps;
        if (withSnapshot)
            snaps.push_back(repoSnapshot("/r/a", dirty(4), 2, 1));
        const std::vector<CommitRecord> commits{commitAt("/r/a", now.addSecs(-60))};

        const TodaySummary s =
            Aggregator::summary(todayStart, now, QStringLiteral("Today"), configs, snaps, commits, {}, now);
        // The label argument becomes the date key even when nothing else is reported.
        QCOMPARE(s.dateKey, QStringLiteral("Today"));
        QVERIFY(s.lines.empty());
        QCOMPARE(s.activeProjects + s.totalCommits + s.needsPushCount + s.needsCommitCount + s.behindCount +
                     s.modifiedFiles + s.stagedFiles,
                 0);
    }

    // Only the two commits exactly at start and end count. The ones a millisecond outside are left
    // out, and /r/b has no configuration, so commitsToday is 2.
    void windowIncludesBothEnds()
    {
        const QDateTime start = utc("2025-06-10T00:00:00Z");
        const QDateTime end = utc("2025-06-12T00:00:00Z");
        const std::vector<CommitRecord> commits{
            commitAt("/r/a", start),
            commitAt("/r/a", end),
            commitAt("/r/a", start.addMSecs(-1)),
            commitAt("/r/a", end.addMSecs(1)),
            commitAt("/r/b", start.addSecs(60)), // another repository
        };
        // Sessions are placed by their end time and count whole: 9000 seconds from the first and
        // 100 from the third give 9100. The second starts inside the window but ends after it, so
        // it adds nothing.
        const std::vector<WorkSession> sessions{
            sessionBetween("/r/a", start.addSecs(-7200), start.addSecs(1800), 9000), // ended inside: all of it
            sessionBetween("/r/a", end.addSecs(-600), end.addSecs(600), 1200),       // ended after: none of it
            sessionBetween("/r/a", start, end, 100),                                 // ended at the end: counts
        };
        const TodaySummary s = Aggregator::summary(start, end, QStringLiteral("span"), {repoConfig("/r/a")},
                                                   {repoSnapshot("/r/a")}, commits, sessions, now);
        // A single line, because /r/b's commit has no configuration behind it.
        QCOMPARE(s.lines.size(), size_t(1));
        QCOMPARE(s.lines.front().commitsToday, 2);
        QCOMPARE(s.lines.front().estimatedSeconds, 9100);
        QCOMPARE(s.totalCommits, 2);
        QCOMPARE(s.activeProjects, 1);
    }

    // A hand-edited file can hold any 64-bit figure: totals stop at the largest instead of wrapping
    // round to negative ones.
    void sumsOfHugeFiguresSaturate()
    {
        // Ten below the largest value, so the sum of any two of these would overflow a signed
        // 64-bit integer.
        constexpr qint64 huge = std::numeric_limits<qint64>::max() - 10;
        const QDateTime start = utc("2025-06-15T00:00:00Z");
        const std::vector<WorkSession> sessions{
            sessionBetween("/r/a", now.addSecs(-7200), now.addSecs(-3600), huge),
            sessionBetween("/r/a", now.addSecs(-600), now.addSecs(-60), huge),
        };
        RepoSnapshot snap = repoSnapshot("/r/a");
        // All five counts are huge, so dirtyCount's sum of them has to stop at the largest value.
        snap.files = {huge, huge, huge, huge, huge};
        snap.ahead = huge;
        RepoSnapshot other = repoSnapshot("/r/b");
        // The second repository adds huge modified and staged counts on top of /r/a's, so both
        // summed totals saturate only across repositories.
        other.files = {huge, huge, 0, 0, 0};
        const std::vector<RepoConfig> configs{repoConfig("/r/a"), repoConfig("/r/b")};
        const std::vector<RepoSnapshot> snapshots{snap, other};
        constexpr qint64 most = std::numeric_limits<qint64>::max();

        QCOMPARE(Aggregator::dirtyCount(snap), most);
        const TodaySummary s =
            Aggregator::summary(start, now, QStringLiteral("today"), configs, snapshots, {}, sessions, now);
        QCOMPARE(s.lines.front().estimatedSeconds, most);
        QCOMPARE((std::array<qint64, 2>{s.modifiedFiles, s.stagedFiles}), (std::array<qint64, 2>{most, most}));

        const DayActivity day =
            Aggregator::dayActivity(QStringLiteral("/r/a"), QStringLiteral("2025-06-15"), snap, {}, sessions, now);
        QCOMPARE(day.estimatedSeconds, most);

        const ActivityInsights insights =
            Aggregator::insights(start, now, QStringLiteral("today"), configs, snapshots, {}, sessions);
        QCOMPARE(insights.estimatedSeconds, most);

        const std::vector<ActivityRow> rows =
            Aggregator::activityRanking(now, configs, snapshots, sessions, {}, now, false);
        QCOMPARE(rows.front().estimatedSecondsToday, most);

        // Two records fall on the 14th and one on the 15th. The weekly totals add all three, and
        // only the 14th holds two records.
        const std::vector<DayActivity> days{
            dayRecord("/r/a", "2025-06-14", huge, huge),
            dayRecord("/r/b", "2025-06-14", huge, huge),
            dayRecord("/r/a", "2025-06-15", huge, huge),
        };
        const WeeklySummary week = Aggregator::weeklySummary(now, configs, days);
        QCOMPARE((std::array<qint64, 2>{week.totalCommits, week.totalSeconds}), (std::array<qint64, 2>{most, most}));
        // The expected saturation at front() can only come from the 14th, where /r/a and /r/b both
        // add a huge figure. So the two-day heatmap ending now starts with the older day and sums
        // every repository on it.
        const std::vector<DayBreakdown> map = Aggregator::heatmap(2, now, days);
        QCOMPARE((std::array<qint64, 2>{map.front().commitCount, map.front().seconds}),
                 (std::array<qint64, 2>{most, most}));
    }

    // Today lists what waits to be committed even if untouched; a past window lists only work.
    void whoGetsALine_data()
    {
        QTest::addColumn<bool>("today");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("hasLine");
        QTest::addColumn<bool>("worked");
        // Without a line of its own, still among what the push, commit and behind totals count.
        QTest::addColumn<bool>("waiting");

        // kind picks the single change whoGetsALine applies to an otherwise clean, idle snapshot.
        // A clean repository that is only ahead or behind never gets a line, and a zero-second
        // session counts as no work in either window.
        QTest::newRow("today, committed") << true << "commit" << true << true << false;
        QTest::newRow("today, session seconds") << true << "seconds" << true << true << false;
        QTest::newRow("today, zero-second session") << true << "zero session" << false << false << false;
        QTest::newRow("today, dirty, untouched") << true << "dirty" << true << false << false;
        QTest::newRow("today, clean, ahead, untouched") << true << "ahead" << false << false << true;
        QTest::newRow("today, clean, behind, untouched") << true << "behind" << false << false << true;
        QTest::newRow("past, committed") << false << "commit" << true << true << false;
        QTest::newRow("past, session seconds") << false << "seconds" << true << true << false;
        QTest::newRow("past, dirty, untouched") << false << "dirty" << false << false << true;
        QTest::newRow("past, zero-second session") << false << "zero session" << false << false << false;
    }

    void whoGetsALine()
    {
        QFETCH(bool, today);
        QFETCH(QString, kind);
        QFETCH(bool, hasLine);
        QFETCH(bool, worked);
        QFETCH(bool, waiting);

        // The past window is all of yesterday, which ends before today's midnight.
        const QDateTime start = today ? todayStart : yesterdayStart;
        const QDateTime end = today ? now : yesterdayEnd;
        // One hour after the start lies inside both windows.
        const QDateTime inside = start.addSecs(3600);
        RepoSnapshot snap = repoSnapshot("/r/a");
        std::vector<CommitRecord> commits;
        std::vector<WorkSession> sessions;
        if (kind == QLatin1String("commit"))
            commits.push_back(commitAt("/r/a", inside));
        else if (kind == QLatin1String("seconds"))
            sessions.push_back(sessionBetween("/r/a", inside, inside.addSecs(1), 1));
        else if (kind == QLatin1String("zero session"))
            sessions.push_back(sessionBetween("/r/a", inside, inside, 0));
        else if (kind == QLatin1String("dirty"))
            snap.files = dirty(2);
        else if (kind == QLatin1String("ahead"))
            snap.ahead = 3;
        else if (kind == QLatin1String("behind"))
            snap.behind = 3;

        // The label argument has no bearing on which lines appear.
        const TodaySummary s = Aggregator::summary(start, end, QStringLiteral("label"), {repoConfig("/r/a")}, {snap},
                                                   commits, sessions, now);
        QCOMPARE(s.lines.size(), size_t(hasLine ? 1 : 0));
        QCOMPARE(s.waiting.size(), size_t(waiting ? 1 : 0));
        // The report's pending items name it either way.
        const DailyReport report = Aggregator::dailyReport(now, s, std::nullopt);
        // A dirty line yields a Commit item, and a waiting repository yields Push or Pull. A
        // worked, clean line with nothing ahead or behind yields none.
        QCOMPARE(report.pending.isEmpty(), !(waiting || (hasLine && kind == QLatin1String("dirty"))));
        if (!hasLine)
            return;
        const RepoTodayLine& line = s.lines.front();
        // Every line carries exactly one of activeToday and inactive, depending on whether it saw
        // work in the window.
        QCOMPARE(line.workedInWindow, worked);
        QCOMPARE(has(line.statuses, RepoStatus::activeToday), worked);
        QCOMPARE(has(line.statuses, RepoStatus::inactive), !worked);
        QCOMPARE(s.activeProjects, worked ? 1 : 0);
    }

    void lineCarriesSnapshotAndDisplayName()
    {
        // The display name replaces the name taken from the id. /r/b has none and keeps "b".
        RepoConfig named = repoConfig("/r/a");
        named.displayName = QStringLiteral("App (web)");
        // Every field gets a different number, so a swapped field in the line would show up as a
        // mismatch.
        RepoSnapshot snap = repoSnapshot("/r/a", {1, 2, 3, 4, 5}, 6, 7);
        snap.branch = QStringLiteral("feature/x");
        const TodaySummary s =
            Aggregator::summary(todayStart, now, QStringLiteral("2025-06-15"), {named, repoConfig("/r/b")},
                                {snap, repoSnapshot("/r/b", dirty(1))}, {}, {}, now);
        const RepoTodayLine* a = lineOf(s, "/r/a");
        QVERIFY(a);
        QCOMPARE(a->name, QStringLiteral("App (web)"));
        QCOMPARE(a->branch, QStringLiteral("feature/x"));
        QCOMPARE(a->files, snap.files);
        QCOMPARE(a->ahead, 6);
        QCOMPARE(a->behind, 7);
        QCOMPARE(a->lastCommitAt, snap.lastCommitAt);
        QCOMPARE(lineOf(s, "/r/b")->name, QStringLiteral("b"));
    }

    // Expected order, traced from the data: /r/commits (two commits) before /r/seconds (one commit
    // and 600 seconds). Next comes /r/more-dirty (one commit, two modified), then tie-1 and tie-2
    // (one commit, one modified each) in configuration order. /r/idle-dirty comes last despite
    // nine modified files and coming first in the configurations, because it has no work.
    void linesOrderedByWorkThenConfigOrder()
    {
        const QDateTime t = todayStart.addSecs(3600);
        const std::vector<RepoConfig> configs{repoConfig("/r/idle-dirty"), repoConfig("/r/tie-1"),
                                              repoConfig("/r/tie-2"),      repoConfig("/r/more-dirty"),
                                              repoConfig("/r/seconds"),    repoConfig("/r/commits")};
        const std::vector<RepoSnapshot> snaps{
            repoSnapshot("/r/idle-dirty", dirty(9)),
            repoSnapshot("/r/tie-1", dirty(1)),
            repoSnapshot("/r/tie-2", dirty(1)),
            repoSnapshot("/r/more-dirty", dirty(2)),
            repoSnapshot("/r/seconds"),
            repoSnapshot("/r/commits"),
        };
        const std::vector<CommitRecord> commits{commitAt("/r/commits", t),    commitAt("/r/commits", t.addSecs(1)),
                                                commitAt("/r/tie-1", t),      commitAt("/r/tie-2", t),
                                                commitAt("/r/more-dirty", t), commitAt("/r/seconds", t)};
        const std::vector<WorkSession> sessions{sessionBetween("/r/seconds", t, t.addSecs(600), 600)};

        const TodaySummary s =
            Aggregator::summary(todayStart, now, QStringLiteral("2025-06-15"), configs, snaps, commits, sessions, now);
        QCOMPARE(lineIDs(s),
                 (QStringList{"/r/commits", "/r/seconds", "/r/more-dirty", "/r/tie-1", "/r/tie-2", "/r/idle-dirty"}));
        // Six commits in all: two for /r/commits and one for each of four others. Five
        // repositories worked; only /r/idle-dirty did not.
        QCOMPARE(s.totalCommits, 6);
        QCOMPARE(s.activeProjects, 5);
    }

    void totalsCountTrackedWorkingTreesOnce()
    {
        const std::vector<RepoConfig> configs{repoConfig("/r/a"), repoConfig("/r/b"), repoConfig("/r/c"),
                                              repoConfig("/r/off", false)};
        // For /r/a the later snapshot {2,1,1}, ahead 1, wins. Push counts /r/a and /r/c (2),
        // commit counts /r/a and /r/b (2), behind counts /r/b (1). /r/off and /r/stray add nothing
        // to any total.
        const std::vector<RepoSnapshot> snaps{
            repoSnapshot("/r/a", {5, 5, 0, 0, 0}, 9, 9),     // replaced by the later snapshot below
            repoSnapshot("/r/b", {0, 4, 0, 0, 0}, 0, 2),     // dirty, behind
            repoSnapshot("/r/c", {}, 3, 0),                  // clean, ahead: no line, still counted
            repoSnapshot("/r/off", {7, 7, 0, 0, 0}, 7, 7),   // untracked configuration
            repoSnapshot("/r/stray", {7, 7, 0, 0, 0}, 7, 7), // no configuration
            repoSnapshot("/r/a", {2, 1, 1, 0, 0}, 1, 0),
        };
        const TodaySummary s =
            Aggregator::summary(todayStart, now, QStringLiteral("2025-06-15"), configs, snaps, {}, {}, now);
        QCOMPARE(lineIDs(s), (QStringList{"/r/a", "/r/b"}));
        QCOMPARE(s.needsPushCount, 2);
        QCOMPARE(s.needsCommitCount, 2);
        QCOMPARE(s.behindCount, 1);
        QCOMPARE(s.modifiedFiles, 2);
        QCOMPARE(s.stagedFiles, 5);
        QCOMPARE(s.totalCommits, 0);
        QCOMPARE(s.activeProjects, 0);
    }

    void untrackedRepositoryNeverAppears()
    {
        // Even a commit inside today's window and a dirty tree do not bring an untracked
        // configuration into the lines or the commit total.
        const std::vector<CommitRecord> commits{commitAt("/r/off", todayStart.addSecs(60))};
        const TodaySummary s =
            Aggregator::summary(todayStart, now, QStringLiteral("2025-06-15"), {repoConfig("/r/off", false)},
                                {repoSnapshot("/r/off", dirty(3))}, commits, {}, now);
        QVERIFY(s.lines.empty());
        QCOMPARE(s.totalCommits, 0);
    }

    // Without a configured threshold a line is stale after three days; with 0, as soon as it is
    // dirty and its last commit lies before now.
    void lineStalenessUsesConfiguredThreshold_data()
    {
        QTest::addColumn<std::optional<qint64>>("threshold");
        QTest::addColumn<qint64>("secondsSinceCommit");
        QTest::addColumn<bool>("stale");

        // At exactly the threshold a line is not stale; one second past it is, so the comparison
        // is strictly greater. The last row gives a ten-day threshold, so four days is not stale.
        QTest::newRow("default, three days") << std::optional<qint64>() << qint64(3 * 86400) << false;
        QTest::newRow("default, three days and a second") << std::optional<qint64>() << qint64(3 * 86400 + 1) << true;
        QTest::newRow("zero, committed at now") << std::optional<qint64>(0) << qint64(0) << false;
        QTest::newRow("zero, committed a second ago") << std::optional<qint64>(0) << qint64(1) << true;
        QTest::newRow("ten days, four days ago") << std::optional<qint64>(10) << qint64(4 * 86400) << false;
    }

    void lineStalenessUsesConfiguredThreshold()
    {
        QFETCH(std::optional<qint64>, threshold);
        QFETCH(qint64, secondsSinceCommit);
        QFETCH(bool, stale);

        RepoConfig c = repoConfig("/r/a");
        c.staleDaysThreshold = threshold;
        // The repository is dirty, so it gets a line today even with no work, and its staleness
        // can be read.
        RepoSnapshot snap = repoSnapshot("/r/a", dirty(1));
        snap.lastCommitAt = now.addSecs(-secondsSinceCommit);
        const TodaySummary s =
            Aggregator::summary(todayStart, now, QStringLiteral("2025-06-15"), {c}, {snap}, {}, {}, now);
        QCOMPARE(s.lines.size(), size_t(1));
        QCOMPARE(has(s.lines.front().statuses, RepoStatus::stale), stale);
    }

    // The window reaches today when its end is at or after local midnight, which moves with the
    // zone and on the days the clocks change.
    void reachingTodayFollowsLocalMidnight_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("clock");
        QTest::addColumn<QDateTime>("midnight");

        // The midnight column holds UTC instants. On Berlin's 23-hour day, local midnight is still
        // one hour before UTC at both times of day. In New York, midnight is 04:00 UTC on the day
        // of the change and 05:00 UTC the day after.
        QTest::newRow("Berlin, 23-hour day, noon")
            << QByteArray("Europe/Berlin") << utc("2025-03-30T12:00:00Z") << utc("2025-03-29T23:00:00Z");
        QTest::newRow("Berlin, 23-hour day, evening")
            << QByteArray("Europe/Berlin") << utc("2025-03-30T21:00:00Z") << utc("2025-03-29T23:00:00Z");
        QTest::newRow("New York, day of fall back")
            << QByteArray("America/New_York") << utc("2025-11-02T17:00:00Z") << utc("2025-11-02T04:00:00Z");
        QTest::newRow("New York, day after fall back")
            << QByteArray("America/New_York") << utc("2025-11-03T17:00:00Z") << utc("2025-11-03T05:00:00Z");
    }

    void reachingTodayFollowsLocalMidnight()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, clock);
        QFETCH(QDateTime, midnight);

        // Replaces the UTC zone from init for this test body only.
        ScopedTimeZone tz(zone.constData());
        QCOMPARE(Aggregator::startOfDay(clock), midnight);
        // An untouched dirty repository shows in a window that reaches today, and only there.
        const std::vector<RepoConfig> configs{repoConfig("/r/a")};
        const std::vector<RepoSnapshot> snaps{repoSnapshot("/r/a", dirty(1))};
        // The window ends exactly at local midnight in the first call and a millisecond before it
        // in the second. Only the first reaches today, so only it shows the idle dirty repository.
        const QDateTime start = midnight.addDays(-1);
        QCOMPARE(Aggregator::summary(start, midnight, {}, configs, snaps, {}, {}, clock).lines.size(), size_t(1));
        QCOMPARE(Aggregator::summary(start, midnight.addMSecs(-1), {}, configs, snaps, {}, {}, clock).lines.size(),
                 size_t(0));
    }

    // The lines are built by hand, without Aggregator::summary, so the report can be checked apart
    // from line selection.
    void dailyReportKeysDayAndListsPendingActions()
    {
        ScopedTimeZone tz("Europe/Berlin");
        TodaySummary summary;
        summary.dateKey = QStringLiteral("label");
        RepoTodayLine first;
        first.name = QStringLiteral("api");
        first.ahead = 1;
        first.files = {0, 1, 0, 0, 0};
        first.behind = 2;
        RepoTodayLine second;
        second.name = QStringLiteral("web");
        second.ahead = 2;
        second.files = {1, 1, 1, 0, 0};
        RepoTodayLine clean;
        clean.name = QStringLiteral("docs");
        summary.lines = {first, clean, second};
        DailyJournal journal;
        journal.manualNotes = QStringLiteral("notes");

        // 22:30 UTC on the 14th is already the 15th in Berlin.
        const DailyReport report = Aggregator::dailyReport(utc("2025-06-14T22:30:00Z"), summary, journal);
        // The report's key comes from the local date of the first argument; the summary keeps its
        // own label.
        QCOMPARE(report.dateKey, QStringLiteral("2025-06-15"));
        QCOMPARE(report.summary.dateKey, QStringLiteral("label"));
        QCOMPARE(report.summary.lines.size(), size_t(3));
        QVERIFY(report.journal);
        QCOMPARE(report.journal->manualNotes, QStringLiteral("notes"));
        // Items follow the line order, and within a line the order is push, commit, pull. The
        // clean docs line adds none. web's counts {1,1,1} add up to 3 files.
        QCOMPARE(report.pending, (QStringList{"Push api (1 commit)", "Commit api (1 file)", "Pull api (2 behind)",
                                              "Push web (2 commits)", "Commit web (3 files)"}));

        // With no journal passed, the report has none.
        QVERIFY(!Aggregator::dailyReport(utc("2025-06-15T10:00:00Z"), summary, std::nullopt).journal);
    }

    void pendingActionTexts_data()
    {
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<GitFileCounts>("files");
        QTest::addColumn<qint64>("behind");
        QTest::addColumn<QStringList>("expected");

        // One commit or file reads in the singular, as in "1 commit" and "1 file"; "behind" stays
        // the same for any count. All five file counts add into the commit item, and the number
        // has no thousands separator.
        QTest::newRow("nothing") << qint64(0) << GitFileCounts{} << qint64(0) << QStringList{};
        QTest::newRow("pull only, singular count")
            << qint64(0) << GitFileCounts{} << qint64(1) << QStringList{"Pull Ünïcode (1 behind)"};
        QTest::newRow("every dirty kind counts")
            << qint64(0) << GitFileCounts{1, 1, 1, 1, 1} << qint64(0) << QStringList{"Commit Ünïcode (5 files)"};
        QTest::newRow("no digit grouping")
            << qint64(12345) << GitFileCounts{} << qint64(0) << QStringList{"Push Ünïcode (12345 commits)"};
    }

    void pendingActionTexts()
    {
        QFETCH(qint64, ahead);
        QFETCH(GitFileCounts, files);
        QFETCH(qint64, behind);
        QFETCH(QStringList, expected);

        RepoTodayLine line;
        // The non-ASCII name passes into each text unchanged.
        line.name = QString::fromUtf8("Ünïcode");
        line.ahead = ahead;
        line.files = files;
        line.behind = behind;
        QCOMPARE(Aggregator::pendingActions(line), expected);
    }

    // Of the repositories holding one hash, the first in the order counts it and the others
    // repeat it, on the day of the commit; a record the total leaves out does neither, and a
    // repository outside the order comes after every one in it.
    void sharedCommitIsCountedByOneHolder_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("leftOut");
        QTest::addColumn<QList<qint64>>("repeats"); // of /a, /b, /c
        // In "outside the order", only /b is listed, so /b counts the shared hash and the unlisted
        // /a and /c repeat it. In "a left-out holder", /a does neither, /b counts and /c repeats.
        // When only /c is left, it counts and nothing repeats.
        QTest::newRow("first in the order counts")
            << QStringList{"/a", "/b", "/c"} << QStringList() << QList<qint64>{0, 1, 1};
        QTest::newRow("order decides") << QStringList{"/c", "/b", "/a"} << QStringList() << QList<qint64>{1, 1, 0};
        QTest::newRow("outside the order: by id") << QStringList{"/b"} << QStringList() << QList<qint64>{1, 0, 1};
        QTest::newRow("a left-out holder")
            << QStringList{"/a", "/b", "/c"} << QStringList{"/a"} << QList<qint64>{0, 0, 1};
        QTest::newRow("one holder left") << QStringList{"/a", "/b", "/c"} << QStringList{"/a", "/b"}
                                         << QList<qint64>{0, 0, 0};
    }
    void sharedCommitIsCountedByOneHolder()
    {
        QFETCH(QStringList, order);
        QFETCH(QStringList, leftOut);
        QFETCH(QList<qint64>, repeats);
        const QDateTime at = utc("2025-06-15T09:00:00Z");
        std::vector<CommitRecord> commits;
        // The commits come in the order /c, /a, /b, which matches no row's order, so the input
        // order does not pick the counting holder. Each repository's second commit has its own
        // hash and never repeats.
        for (const char* id : {"/c", "/a", "/b"}) {
            commits.push_back(commitAt(id, at));
            commits.back().sha = QStringLiteral("shared");
            commits.push_back(commitAt(id, at.addSecs(60))); // each one's own
        }
        // The predicate decides which records the total includes. Here it leaves out every commit
        // of the listed repositories.
        const Aggregator::CommitRepeats counted(commits, std::vector<QString>(order.cbegin(), order.cend()),
                                                [&](const CommitRecord& c) { return !leftOut.contains(c.repoID); });
        QList<qint64> got;
        for (const char* id : {"/a", "/b", "/c"}) {
            got.append(counted.of(QString::fromLatin1(id)));
            // Per-day figures fall on the commit's day, 15 June, and are zero for the 14th.
            QCOMPARE(counted.on(QString::fromLatin1(id), QStringLiteral("2025-06-15")), got.last());
            QCOMPARE(counted.on(QString::fromLatin1(id), QStringLiteral("2025-06-14")), qint64(0));
        }
        QCOMPARE(got, repeats);
        // The overall total is the sum of the per-repository repeats.
        QCOMPARE(counted.total(), std::accumulate(repeats.cbegin(), repeats.cend(), qint64(0)));
    }

private:
    // Holds the UTC zone between init and cleanup; empty outside a test function.
    std::optional<ScopedTimeZone> m_tz;
};

// The following .moc include is needed because this Q_OBJECT class is declared in a .cpp file
// rather than a header.
TARNWICK_TEST(AggregatorSummaryTest)
#include "AggregatorSummaryTest.moc"
