/*
 * Checks the EnvQueries read functions (snapshot, todaySummary, the ranged summary, insights,
 * activityRanking, weeklySummary and heatmap) against stored data. ScopedTimeZone fixes the local
 * zone so day edges fall on known instants, including days of 23 and 25 hours. Each test seeds its
 * own TempStore through upsert calls, builds a configuration with configWith, passes a fixed now
 * and compares counts, keys or labels. Data-driven tests pair a _data method with its test by
 * column name through QFETCH. totalCommits and keysOf flatten a list of DayBreakdown so it can be
 * compared.
 */
#include "Env/EnvQueries.h"
#include "EnvTestKit.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Util/DateHelpers.h"

#include <QTest>

using namespace EnvTestKit;

namespace {

const QString repoA = QStringLiteral("/repos/a");
const QString repoB = QStringLiteral("/repos/b");

// Sums commitCount over the returned days. An empty list sums to 0, which the empty heatmap rows
// expect.
qint64 totalCommits(const std::vector<DayBreakdown>& days)
{
    qint64 total = 0;
    for (const DayBreakdown& d : days)
        total += d.commitCount;
    return total;
}

// Collects each dateKey in the order the query returned the days, so comparing with an expected
// list also checks that order.
QStringList keysOf(const std::vector<DayBreakdown>& days)
{
    QStringList keys;
    for (const DayBreakdown& d : days)
        keys.append(d.dateKey);
    return keys;
}

} // namespace

class ActivityQueriesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Only one snapshot is stored, so the round trip must return an equal value. A repository that
    // was never upserted gives nullopt rather than an empty snapshot.
    void snapshotIsTheLatestStored()
    {
        TempStore store;
        RepoSnapshot s = snapshot(repoA, QStringLiteral("feature"));
        store->upsertSnapshot(s);
        QCOMPARE(EnvQueries::snapshot(*store, repoA), std::optional<RepoSnapshot>(s));
        QCOMPARE(EnvQueries::snapshot(*store, repoB), std::nullopt);
    }

    // Today runs from the first instant of the local day, and its commits stop at now; days of
    // 23 and 25 hours included.
    void todayCountsCommitsFromStartOfDayUpToNow_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("dayKey");
        // Berlin's 2026-03-29 has 23 hours and New York's 2026-11-01 has 25. UTC is the control
        // row, with no clock change.
        QTest::newRow("Berlin, clocks forward") << QByteArray("Europe/Berlin") << QDate(2026, 3, 29) << "2026-03-29";
        QTest::newRow("New York, clocks back") << QByteArray("America/New_York") << QDate(2026, 11, 1) << "2026-11-01";
        QTest::newRow("UTC") << QByteArray("UTC") << QDate(2026, 6, 15) << "2026-06-15";
    }

    void todayCountsCommitsFromStartOfDayUpToNow()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, date);
        QFETCH(QString, dayKey);
        ScopedTimeZone tz(zone.constData());
        const QDateTime startOfDay = date.startOfDay(Qt::LocalTime);
        // From 00:00 to 22:00 local is 21 real hours in Berlin and 23 in New York on these dates,
        // so a window measured as a fixed number of hours from midnight would put the edge commits
        // on the wrong side.
        const QDateTime now = QDateTime(date, QTime(22, 0), Qt::LocalTime);

        TempStore store;
        store->upsertSnapshot(snapshot(repoA));
        // Both edges are inclusive. The commits at startOfDay and at now count, while the ones a
        // second before the start and a second after now do not, giving 2.
        store->upsertCommits({commit(repoA, startOfDay), commit(repoA, now), commit(repoA, startOfDay.addSecs(-1)),
                              commit(repoA, now.addSecs(1))});
        const TodaySummary today = EnvQueries::todaySummary(*store, configWith({repo(repoA, "a")}), now);
        QCOMPARE(today.dateKey, dayKey);
        QCOMPARE(today.totalCommits, qint64(2));
    }

    void rangeLabelJoinsDifferentDays_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QString>("label");
        // Times in New York: the UTC day of each end is already the next one.
        QTest::newRow("same day") << utc("2026-03-10T13:00:00Z") << utc("2026-03-11T03:30:00Z") << "2026-03-10";
        // On 2026-03-10 New York is UTC-4, so 13:00Z is 09:00 and 03:30Z on the 11th is 23:30 on
        // the 10th: one local day and a single key. Ending at 03:30Z on the 12th is 23:30 on the
        // 11th, so the label joins the two local dates with an arrow.
        QTest::newRow("across days") << utc("2026-03-10T13:00:00Z") << utc("2026-03-12T03:30:00Z")
                                     << "2026-03-10 \u2192 2026-03-11";
    }

    void rangeLabelJoinsDifferentDays()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QString, label);
        ScopedTimeZone tz("America/New_York");
        TempStore store;
        // The store and configuration are empty, so the label comes from the two ends alone and
        // not from any stored activity.
        QCOMPARE(EnvQueries::summary(*store, configWith({}), from, to, to).dateKey, label);
    }

    // A range reads its last day to the last second, whatever time of day `to` is.
    void rangeCoversWholeDaysOfBothEnds_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QTime>("time");
        QTest::addColumn<qint64>("counted");
        // From is 15:00 on the 10th and to is 08:00 on the 12th, yet the range reads 00:00 on the
        // 10th through 23:59:59 on the 12th. Each row places one commit just inside or just
        // outside one of those edges.
        QTest::newRow("the second before the first day") << 9 << QTime(23, 59, 59) << qint64(0);
        QTest::newRow("start of the first day") << 10 << QTime(0, 0) << qint64(1);
        QTest::newRow("last second of the last day") << 12 << QTime(23, 59, 59) << qint64(1);
        QTest::newRow("start of the day after") << 13 << QTime(0, 0) << qint64(0);
    }

    void rangeCoversWholeDaysOfBothEnds()
    {
        QFETCH(int, day);
        QFETCH(QTime, time);
        QFETCH(qint64, counted);
        ScopedTimeZone tz("Europe/Berlin");
        const QDateTime from = local(2026, 3, 10, 15);
        const QDateTime to = local(2026, 3, 12, 8);
        TempStore store;
        store->upsertSnapshot(snapshot(repoA));
        store->upsertCommits({commit(repoA, QDateTime(QDate(2026, 3, day), time, Qt::LocalTime))});
        const TodaySummary range = EnvQueries::summary(*store, configWith({repo(repoA, "a")}), from, to, to);
        QCOMPARE(range.totalCommits, counted);
    }

    // A session counts whole on the day it ended, wherever it began.
    void sessionsCountByTheirEnd_data()
    {
        QTest::addColumn<QDateTime>("startedAt");
        QTest::addColumn<QDateTime>("endedAt");
        QTest::addColumn<qint64>("seconds");
        // In Berlin (UTC+1) this session runs from 23:00 on the 10th to 02:00 on the 11th. It
        // ended today, so all 3 hours count, the hour before midnight included.
        QTest::newRow("began yesterday, ended today")
            << utc("2026-03-10T22:00:00Z") << utc("2026-03-11T01:00:00Z") << qint64(3 * 3600);
        // This one ends at 23:59:59 local on the 10th, a second before today begins, so nothing
        // counts.
        QTest::newRow("ended yesterday") << utc("2026-03-10T20:00:00Z") << utc("2026-03-10T22:59:59Z") << qint64(0);
    }

    void sessionsCountByTheirEnd()
    {
        QFETCH(QDateTime, startedAt);
        QFETCH(QDateTime, endedAt);
        QFETCH(qint64, seconds);
        ScopedTimeZone tz("Europe/Berlin"); // 2026-03-11 begins at 23:00 UTC
        const QDateTime now = utc("2026-03-11T10:00:00Z");
        TempStore store;
        store->upsertSnapshot(snapshot(repoA));
        store->upsertSessions({session(repoA, startedAt, endedAt)});
        const TodaySummary today = EnvQueries::todaySummary(*store, configWith({repo(repoA, "a")}), now);
        // activeProjects is 1 only when the session lands today. The lines are read only then,
        // because with no session there is no line at index 0.
        QCOMPARE(today.activeProjects, qint64(seconds > 0 ? 1 : 0));
        if (seconds > 0)
            QCOMPARE(today.lines.at(0).estimatedSeconds, seconds);
    }

    void insightsWindowFollowsThePeriod_data()
    {
        QTest::addColumn<InsightsPeriod>("period");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("commits");
        // Commits: this morning, 20 days ago, 31 days ago, in 1999.
        QTest::newRow("today") << InsightsPeriod::today << "Today" << qint64(1);
        // Seen from 2026-03-20 18:00, the 20th is today and 2026-02-28 is 20 days back, inside the
        // 30-day window. 2026-02-17 is 31 days back and outside it, and all time adds the 1999
        // commit for a total of 4.
        QTest::newRow("month") << InsightsPeriod::month << "Last 30 days" << qint64(2);
        QTest::newRow("all time") << InsightsPeriod::allTime << "All time" << qint64(4);
    }

    void insightsWindowFollowsThePeriod()
    {
        QFETCH(InsightsPeriod, period);
        QFETCH(QString, label);
        QFETCH(qint64, commits);
        ScopedTimeZone tz("America/New_York");
        const QDateTime now = local(2026, 3, 20, 18);
        TempStore store;
        store->upsertSnapshot(snapshot(repoA));
        store->upsertCommits({commit(repoA, local(2026, 3, 20, 9)), commit(repoA, local(2026, 2, 28, 9)),
                              commit(repoA, local(2026, 2, 17, 9)), commit(repoA, local(1999, 5, 1, 9))});
        const ActivityInsights insights = EnvQueries::insights(*store, configWith({repo(repoA, "a")}), period, now);
        QCOMPARE(insights.label, label);
        QCOMPARE(insights.commits, commits);
    }

    // The ranking sees today's work (a session that began before midnight included, one that
    // ended yesterday not) and the sync state of each row.
    void rankingPutsTodaysWorkFirst()
    {
        // repoA and repoB both have snapshots. /repos/c is configured too but is never stored.
        ScopedTimeZone tz("Europe/Berlin");
        const QDateTime now = local(2026, 3, 20, 18);
        TempStore store;
        RepoSnapshot a = snapshot(repoA);
        a.lastCommitAt = local(2026, 3, 19, 12).toUTC();
        store->upsertSnapshot(a);
        store->upsertSnapshot(snapshot(repoB));
        // repoB's sessions work out as follows. 09:00 to 10:00 today gives 3600 s. 23:00 yesterday
        // to 00:30 today ended today and counts whole, 5400 s. 20:00 to 23:30 yesterday ended
        // yesterday and adds nothing.
        store->upsertSessions({session(repoB, local(2026, 3, 20, 9), local(2026, 3, 20, 10)),
                               session(repoB, local(2026, 3, 19, 23), local(2026, 3, 20, 0).addSecs(1800)),
                               session(repoB, local(2026, 3, 19, 20), local(2026, 3, 19, 23).addSecs(1800))});
        // repoA has no work today and its last commit was yesterday. It is still ranked, after
        // repoB, and carries this stored needsPush status.
        store->replaceSyncStates({syncState(repoA, SyncStateStatus::needsPush, 1)});

        const std::vector<ActivityRow> rows = EnvQueries::activityRanking(
            *store, configWith({repo(repoA, "a"), repo(repoB, "b"), repo(QStringLiteral("/repos/c"), "c")}), now);
        // /repos/c has neither a snapshot nor any activity and gets no row, so there are two rows.
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].repoID, repoB);
        QCOMPARE(rows[0].estimatedSecondsToday, qint64(3600 + 5400));
        QCOMPARE(rows[1].repoID, repoA);
        QCOMPARE(rows[1].syncStatus, std::optional<SyncStateStatus>(SyncStateStatus::needsPush));
    }

    // Fifteen days around the date are read; the week is the aggregator's Monday to Sunday.
    void weekHoldsTheDateWhateverItsWeekday_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("firstDay");
        QTest::addColumn<qint64>("commits");
        // 2026-03-29 is a Sunday, so its week runs from Monday 2026-03-23 to that Sunday: seven
        // seeded days with one commit each. The Monday after starts a new week whose only seeded
        // day is itself, giving 1. The 22nd falls in neither week.
        QTest::newRow("Sunday") << QDate(2026, 3, 29) << "2026-03-23" << qint64(7);
        QTest::newRow("the Monday after") << QDate(2026, 3, 30) << "2026-03-30" << qint64(1);
    }

    void weekHoldsTheDateWhateverItsWeekday()
    {
        QFETCH(QDate, date);
        QFETCH(QString, firstDay);
        QFETCH(qint64, commits);
        ScopedTimeZone tz("Europe/Berlin");
        TempStore store;
        // One commit on every day from a week before the Sunday to the Monday after.
        for (QDate d(2026, 3, 22); d <= QDate(2026, 3, 30); d = d.addDays(1))
            store->upsertDayActivity(day(repoA, DateHelpers::dateKey(d), 1));
        // 23:30 local is used on both dates. On the 29th, Berlin's 23-hour day, the time must
        // still resolve to that Sunday's week.
        const WeeklySummary week = EnvQueries::weeklySummary(*store, configWith({repo(repoA, "a")}),
                                                             QDateTime(date, QTime(23, 30), Qt::LocalTime));
        // perDay holds seven entries in both rows, with days that have no activity included.
        QCOMPARE(week.perDay.size(), size_t(7));
        QCOMPARE(week.perDay.front().dateKey, firstDay);
        QCOMPARE(week.totalCommits, commits);
    }

    void heatmapEndsToday_data()
    {
        QTest::addColumn<qint64>("daysBack");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<qint64>("commits");
        // A daysBack of zero or below yields no days at all.
        QTest::newRow("none") << qint64(0) << QStringList{} << qint64(0);
        QTest::newRow("negative") << qint64(-5) << QStringList{} << qint64(0);
        // Three days ending today are the 1st, 2nd and 3rd of November. The 2nd has no stored
        // activity but still has an entry, and the 31st before and the 4th after fall outside,
        // leaving 1 + 4.
        QTest::newRow("three days") << qint64(3) << QStringList{"2026-11-01", "2026-11-02", "2026-11-03"}
                                    << qint64(1 + 4);
    }

    void heatmapEndsToday()
    {
        QFETCH(qint64, daysBack);
        QFETCH(QStringList, keys);
        QFETCH(qint64, commits);
        ScopedTimeZone tz("America/New_York"); // 2026-11-01 has 25 hours
        const QDateTime now = local(2026, 11, 3, 0, 30);
        TempStore store;
        store->upsertDayActivity(day(repoA, QStringLiteral("2026-10-31"), 2));
        store->upsertDayActivity(day(repoA, QStringLiteral("2026-11-01"), 1));
        store->upsertDayActivity(day(repoA, QStringLiteral("2026-11-03"), 4));
        store->upsertDayActivity(day(repoA, QStringLiteral("2026-11-04"), 8));
        // The configuration is empty here, yet the stored day activity of repoA is still counted
        // in this case.
        const std::vector<DayBreakdown> days = EnvQueries::heatmap(*store, AppConfig(), daysBack, now);
        QCOMPARE(keysOf(days), keys);
        QCOMPARE(totalCommits(days), commits);
    }

    // Nothing tracked: every query still answers, from empty inputs.
    void emptyConfigurationAnswersEveryQuery()
    {
        const QDateTime now = utc("2026-03-20T12:00:00Z");
        TempStore store;
        // repoA has a snapshot and a commit a minute before now but is not configured. Every
        // repository-based answer below is therefore empty or zero.
        store->upsertSnapshot(snapshot(repoA));
        store->upsertCommits({commit(repoA, now.addSecs(-60))});
        const AppConfig none;
        QCOMPARE(EnvQueries::todaySummary(*store, none, now).lines.size(), size_t(0));
        QCOMPARE(EnvQueries::summary(*store, none, now.addDays(-3), now, now).totalCommits, qint64(0));
        QCOMPARE(EnvQueries::activityRanking(*store, none, now).size(), size_t(0));
        QCOMPARE(EnvQueries::insights(*store, none, InsightsPeriod::allTime, now).commits, qint64(0));
        QCOMPARE(EnvQueries::weeklySummary(*store, none, now).activeRepos, qint64(0));
        // The heatmap is the exception: seven days are asked for and seven come back, even with
        // nothing to count.
        QCOMPARE(EnvQueries::heatmap(*store, none, 7, now).size(), size_t(7));
    }
};

TARNWICK_TEST(ActivityQueriesTest)
#include "ActivityQueriesTest.moc"
