/*
 * Tests Aggregator::weeklySummary and Aggregator::heatmap by pinning the process time zone with
 * ScopedTimeZone and feeding them configs and day records built with AggregatorTestKit. Most slots
 * come in pairs: a _data function fills a table of rows, and its body fetches one row's columns
 * and checks the result. The checks cover the Monday-to-Sunday day run, week keys under the ISO
 * and US rules, totals, the choice of most active and most neglected, the order and naming of
 * repository lines, and how the heatmap's length is limited. cleanup clears the global week-rule
 * override after each test, so a rule set by one test cannot reach the next.
 */
#include "AggregatorTestKit.h"
#include "Report/AggregatorInsights.h"
#include "TestRegistry.h"

#include <QLocale>
#include <QTest>

using namespace AggregatorTestKit;

namespace {

// Collects each breakdown's dateKey in order, so a whole run of days can be checked with one
// QCOMPARE against dayRun.
QStringList keysOf(const std::vector<DayBreakdown>& days)
{
    QStringList keys;
    for (const DayBreakdown& d : days)
        keys << d.dateKey;
    return keys;
}

// Builds count consecutive ISO date keys from first: first 2026-03-09 with count 7 gives
// 2026-03-09 through 2026-03-15, and count 0 gives an empty list.
QStringList dayRun(QDate first, int count)
{
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys << first.addDays(i).toString(Qt::ISODate);
    return keys;
}

// Names of the lines in the order the summary sorted them.
QStringList namesOf(const std::vector<WeekRepoLine>& lines)
{
    QStringList names;
    for (const WeekRepoLine& l : lines)
        names << l.name;
    return names;
}

} // namespace

class AggregatorWeekTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls cleanup after every test function, so the override set in
    // weekKeyComesFromTheGivenDayUnderTheUsersRule is undone even when a QCOMPARE fails and
    // returns early.
    void cleanup() { DateHelpers::setWeekRuleOverride(std::nullopt); }

    // The week runs Monday to Sunday in local days, whatever the zone and its clock changes.
    void weekRunsMondayToSundayAroundTheGivenInstant_data()
    {
        // Passed to ScopedTimeZone through constData(), so each row runs under its own zone.
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("week");
        QTest::addColumn<QDate>("monday");

        // 2026-03-15 is a Sunday, so its week began on Monday 9 March; the two Monday rows check
        // that both ends of Monday 16 March open the new week.
        QTest::newRow("Sunday noon") << QByteArray("UTC") << utc("2026-03-15T12:00:00Z") << QDate(2026, 3, 9);
        QTest::newRow("Monday 00:00") << QByteArray("UTC") << utc("2026-03-16T00:00:00Z") << QDate(2026, 3, 16);
        QTest::newRow("Monday 23:59") << QByteArray("UTC") << utc("2026-03-16T23:59:59Z") << QDate(2026, 3, 16);
        // 21:30Z on the spring-forward Sunday is still that Sunday in Berlin, 22:30Z is Monday.
        QTest::newRow("Berlin, last minutes of the DST Sunday")
            << QByteArray("Europe/Berlin") << utc("2026-03-29T21:30:00Z") << QDate(2026, 3, 23);
        QTest::newRow("Berlin, Monday after DST")
            << QByteArray("Europe/Berlin") << utc("2026-03-29T22:30:00Z") << QDate(2026, 3, 30);
        // 04:59Z on 2 November is 23:59 of the fall-back Sunday in New York.
        QTest::newRow("New York, fall-back Sunday 23:59")
            << QByteArray("America/New_York") << utc("2026-11-02T04:59:00Z") << QDate(2026, 10, 26);
        // 12:00Z on 8 March is the morning of New York's spring-forward Sunday, so the week still
        // began on Monday 2 March.
        QTest::newRow("New York, spring-forward Sunday")
            << QByteArray("America/New_York") << utc("2026-03-08T12:00:00Z") << QDate(2026, 3, 2);
    }

    void weekRunsMondayToSundayAroundTheGivenInstant()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, week);
        QFETCH(QDate, monday);
        // The zone stays set until tz is destroyed when the function returns, so both the summary
        // and the local day names are computed in it.
        ScopedTimeZone tz(zone.constData());
        // The user's weeks start on Sunday here: the summary's days still start on Monday.
        const WeeklySummary summary = Aggregator::weeklySummary(week, {}, {}, WeekRule::unitedStates());
        QCOMPARE(keysOf(summary.perDay), dayRun(monday, 7));
        // Qt numbers days from 1 for Monday, so i + 1 matches index 0 to Monday; the names come
        // from the system locale, as the summary's names do.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(summary.perDay[static_cast<size_t>(i)].weekday,
                     QLocale::system().dayName(i + 1, QLocale::ShortFormat));
    }

    // The key is numbered from the instant given, not from the week's Monday, by the user's rule.
    void weekKeyComesFromTheGivenDayUnderTheUsersRule_data()
    {
        QTest::addColumn<QDateTime>("week");
        QTest::addColumn<bool>("unitedStates");
        QTest::addColumn<QString>("key");
        // 8 March 2026 is a Sunday: under ISO it closes W10, while under the US rule a new week
        // starts on Sunday and it becomes W11, the week of Monday 9 March.
        QTest::newRow("Sunday, ISO") << utc("2026-03-08T12:00:00Z") << false << "2026-W10";
        QTest::newRow("Sunday, US") << utc("2026-03-08T12:00:00Z") << true << "2026-W11";
        QTest::newRow("its Monday, US") << utc("2026-03-02T12:00:00Z") << true << "2026-W10";
        // 3 January 2027 is a Sunday. ISO puts it in 2026's last week, W53, because 2026 starts on
        // a Thursday. The US rule makes it W02 of 2027, because the week holding Friday 1 January
        // is W01.
        QTest::newRow("3 Jan 2027, ISO") << utc("2027-01-03T12:00:00Z") << false << "2026-W53";
        QTest::newRow("3 Jan 2027, US") << utc("2027-01-03T12:00:00Z") << true << "2027-W02";
    }

    void weekKeyComesFromTheGivenDayUnderTheUsersRule()
    {
        QFETCH(QDateTime, week);
        QFETCH(bool, unitedStates);
        QFETCH(QString, key);
        ScopedTimeZone tz("UTC");
        // The key is checked twice: once with the rule passed in, and once with the rule set as
        // the global override and the argument left out. Both must give the same key.
        const WeekRule rule = unitedStates ? WeekRule::unitedStates() : WeekRule::iso();
        QCOMPARE(Aggregator::weeklySummary(week, {}, {}, rule).weekKey, key);
        DateHelpers::setWeekRuleOverride(rule);
        QCOMPARE(Aggregator::weeklySummary(week, {}, {}).weekKey, key);
    }

    void emptyWeekNamesTheFirstTrackedRepositoryAsNeglected()
    {
        ScopedTimeZone tz("UTC");
        const QDateTime week = utc("2026-03-11T12:00:00Z");
        // Both tracked names start with a Z, and "Zeta" wins because uppercase sorts before
        // lowercase. The untracked "Alpha" is never a candidate, though its name would sort first.
        const std::vector<RepoConfig> configs{config("/r/z", "zeta"), config("/r/a", "Zeta"),
                                              config("/r/u", "Alpha", false)};
        const WeeklySummary summary = Aggregator::weeklySummary(week, configs, {});
        QCOMPARE(summary.perDay.size(), size_t(7));
        for (const DayBreakdown& d : summary.perDay)
            QVERIFY(d.projectCount == 0 && d.commitCount == 0 && d.seconds == 0);
        QCOMPARE(summary.activeRepos, 0);
        QCOMPARE(summary.totalCommits, 0);
        QCOMPARE(summary.totalSeconds, 0);
        QVERIFY(!summary.mostActive);
        QCOMPARE(summary.mostNeglected, QStringLiteral("Zeta")); // case-sensitive: Z before z
        QVERIFY(summary.perRepo.empty());
        QVERIFY(summary.needsAttention.empty());

        // With only an untracked repository there is no candidate, so mostNeglected stays empty
        // rather than holding a name.
        QVERIFY(!Aggregator::weeklySummary(week, {config("/r/u", "Alpha", false)}, {}).mostNeglected);
    }

    // One week of records covering what counts as activity, who can be most active or neglected, and
    // how repositories no longer configured are shown.
    void weekTotalsAndRepositoryLines()
    {
        ScopedTimeZone tz("Europe/Berlin");
        RepoConfig api = config("/w/api", "api");
        api.displayName = QStringLiteral("API");
        api.localPath = QStringLiteral("/home/u/w/api");
        // Order matters. Ties for most active go to the first configured repository, and idle must
        // come out ahead of quiet as the neglected one.
        const std::vector<RepoConfig> configs{
            api,
            config("/w/docs", "docs"),      // seconds only: active, never most active
            config("/w/idle", "idle"),      // zero records only: not active, neglected
            config("/w/lib", "lib", false), // untracked with commits: may be most active
            config("/w/quiet", "quiet"),    // no records at all: neglected, sorts after idle
        };
        const std::vector<DayActivity> days{
            day("/w/api", "2026-03-23", 2, 600),   day("/w/api", "2026-03-29", 1, 0),
            day("/w/docs", "2026-03-24", 0, 1800), day("/w/idle", "2026-03-24", 0, 0),
            day("/w/lib", "2026-03-25", 5, 0),     day("/old/gone/", "2026-03-26", 9, 60), // no longer configured
            day("/w/api", "2026-03-22", 40, 0), // the Sunday before: another week
            day("/w/lib", "2026-03-30", 40, 0), // the Monday after
            day("/w/docs", "2026-03-24", 0, 0), // a second, inactive record of a day
        };
        // The Sunday of the spring-forward change, late evening in Berlin.
        const WeeklySummary s = Aggregator::weeklySummary(utc("2026-03-29T21:00:00Z"), configs, days, WeekRule::iso());

        QCOMPARE(s.weekKey, QStringLiteral("2026-W13"));
        QCOMPARE(keysOf(s.perDay), dayRun(QDate(2026, 3, 23), 7));
        // Each row is {projectCount, commitCount, seconds} from Monday 23 to Sunday 29 March.
        // Tuesday counts docs once: idle's record and docs' second record are all zeros and add no
        // project. Thursday holds the unconfigured repository's 9 commits. The records of 22 and
        // 30 March are left out.
        const std::vector<std::array<qint64, 3>> perDay{{1, 2, 600}, {1, 0, 1800}, {1, 5, 0}, {1, 9, 60},
                                                        {0, 0, 0},   {0, 0, 0},    {1, 1, 0}};
        for (size_t i = 0; i < 7; ++i) {
            const DayBreakdown& d = s.perDay[i];
            QCOMPARE((std::array<qint64, 3>{d.projectCount, d.commitCount, d.seconds}), perDay[i]);
        }
        // Four repositories are active: api, docs, lib and gone. The commits are 2 + 1 + 5 + 9 =
        // 17, and the seconds are 600 + 1800 + 60 = 2460.
        QCOMPARE(s.activeRepos, 4);
        QCOMPARE(s.totalCommits, 17);
        QCOMPARE(s.totalSeconds, 2460);
        QCOMPARE(s.mostActive, QStringLiteral("lib")); // gone has more commits but is not configured
        QCOMPARE(s.mostNeglected, QStringLiteral("idle"));

        // Lines are sorted by commits: gone 9, lib 5, API 3, then docs with 0 commits and 1800
        // seconds. idle and quiet have no line. gone is named by the last segment of its ID
        // despite the trailing slash, and api shows its displayName.
        QCOMPARE(namesOf(s.perRepo), (QStringList{"gone", "lib", "API", "docs"}));
        // An unconfigured repository has no config path, so its line's localPath is its ID.
        QCOMPARE(s.perRepo[0].localPath, QStringLiteral("/old/gone/"));
        QCOMPARE(s.perRepo[2].localPath, QStringLiteral("/home/u/w/api"));
        QCOMPARE(s.perRepo[2].repoID, QStringLiteral("/w/api"));
        // api's line sums its two days in the week: 2 + 1 commits and 600 + 0 seconds.
        QCOMPARE((std::array<qint64, 2>{s.perRepo[2].commits, s.perRepo[2].seconds}), (std::array<qint64, 2>{3, 600}));
        QCOMPARE((std::array<qint64, 2>{s.perRepo[3].commits, s.perRepo[3].seconds}), (std::array<qint64, 2>{0, 1800}));
    }

    void mostActiveTieGoesToTheFirstConfigured()
    {
        ScopedTimeZone tz("UTC");
        const std::vector<RepoConfig> configs{config("/r/b", "b"), config("/r/a", "a")};
        const std::vector<DayActivity> days{day("/r/a", "2026-03-10", 3, 0), day("/r/b", "2026-03-11", 3, 0)};
        // Both repositories have 3 commits, and b wins only because it is configured first, not
        // because of its name.
        QCOMPARE(Aggregator::weeklySummary(utc("2026-03-11T12:00:00Z"), configs, days).mostActive, QStringLiteral("b"));
    }

    // Equal commits fall to seconds, then to the name without regard to case.
    void repositoryLinesBreakTiesBySecondsThenName()
    {
        ScopedTimeZone tz("UTC");
        const std::vector<RepoConfig> configs{config("/r/1", "Beta"), config("/r/2", "alpha"), config("/r/3", "gamma"),
                                              config("/r/4", "Delta")};
        const std::vector<DayActivity> days{day("/r/1", "2026-03-10", 2, 10), day("/r/2", "2026-03-10", 2, 10),
                                            day("/r/3", "2026-03-10", 2, 20), day("/r/4", "2026-03-10", 3, 0)};
        const WeeklySummary s = Aggregator::weeklySummary(utc("2026-03-11T12:00:00Z"), configs, days);
        // Delta's 3 commits put it first. Among the three with 2 commits, gamma's 20 seconds beat
        // 10. alpha then comes before Beta because case is ignored, unlike the neglected choice.
        QCOMPARE(namesOf(s.perRepo), (QStringList{"Delta", "gamma", "alpha", "Beta"}));
    }

    // Plain order is by code point of the composed text: not by UTF-16 unit, not by locale.
    void neglectedUsesPlainCodePointOrder_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("neglected");
        QTest::newRow("uppercase before lowercase") << "alpha"
                                                    << "Zeta"
                                                    << "Zeta";
        // Composed, "e" + U+0301 z reads as "éz", which follows "éa".
        QTest::newRow("decomposed text sorts as composed")
            << QString::fromUtf8("e\u0301z") << QString::fromUtf8("\u00e9a") << QString::fromUtf8("\u00e9a");
        // U+FFFD is below U+1F600, though its UTF-16 unit is above the emoji's surrogates.
        QTest::newRow("beyond the BMP after U+FFFD")
            << QString::fromUtf8("\U0001F600") << QString::fromUtf8("\uFFFD") << QString::fromUtf8("\uFFFD");
    }

    void neglectedUsesPlainCodePointOrder()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, neglected);
        ScopedTimeZone tz("UTC");
        // Neither repository has records, so both are neglected and the name that sorts first
        // under the plain order is chosen.
        const std::vector<RepoConfig> configs{config("/r/1", first), config("/r/2", second)};
        QCOMPARE(Aggregator::weeklySummary(utc("2026-03-11T12:00:00Z"), configs, {}).mostNeglected, neglected);
    }

    void friendlyNameOfAnUnconfiguredRepository_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::newRow("path") << "/work/api"
                              << "api";
        QTest::newRow("trailing slash") << "/work/api/"
                                        << "api";
        QTest::newRow("no slash") << "api"
                                  << "api";
        // A bare root has no last segment and keeps "/" as its name.
        QTest::newRow("root") << "/"
                              << "/";
    }

    void friendlyNameOfAnUnconfiguredRepository()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        ScopedTimeZone tz("UTC");
        const WeeklySummary s =
            Aggregator::weeklySummary(utc("2026-03-11T12:00:00Z"), {}, {day(id, "2026-03-11", 1, 0)});
        QCOMPARE(s.perRepo.size(), size_t(1));
        QCOMPARE(s.perRepo[0].name, name);
        QCOMPARE(s.perRepo[0].localPath, id);
        // A repository with no config is never most active, even when it holds the only commit of
        // the week.
        QVERIFY(!s.mostActive);
    }

    void heatmapRunsBackFromToday_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("today");
        QTest::addColumn<qint64>("daysBack");
        QTest::addColumn<QStringList>("keys");
        const QDateTime noon = utc("2026-03-11T12:00:00Z");
        // A count of zero or below gives no cells at all.
        QTest::newRow("none") << QByteArray("UTC") << noon << qint64(0) << QStringList{};
        QTest::newRow("negative") << QByteArray("UTC") << noon << qint64(-4) << QStringList{};
        QTest::newRow("today only") << QByteArray("UTC") << noon << qint64(1) << QStringList{"2026-03-11"};
        QTest::newRow("a week") << QByteArray("UTC") << noon << qint64(7) << dayRun(QDate(2026, 3, 5), 7);
        // Ten years at most, however many days are asked for.
        const QStringList tenYears = dayRun(QDate(2026, 3, 11).addDays(-3652), 3653);
        QTest::newRow("ten years") << QByteArray("UTC") << noon << qint64(3653) << tenYears;
        QTest::newRow("a million days") << QByteArray("UTC") << noon << qint64(1'000'000) << tenYears;
        QTest::newRow("largest count") << QByteArray("UTC") << noon << std::numeric_limits<qint64>::max() << tenYears;
        // 23:30 local on the day after the change: still that day, whatever the offset did.
        QTest::newRow("Berlin across spring-forward")
            << QByteArray("Europe/Berlin") << utc("2026-03-30T21:30:00Z") << qint64(3) << dayRun(QDate(2026, 3, 28), 3);
        QTest::newRow("New York across fall-back") << QByteArray("America/New_York") << utc("2026-11-03T04:30:00Z")
                                                   << qint64(4) << dayRun(QDate(2026, 10, 30), 4);
    }

    void heatmapRunsBackFromToday()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, today);
        QFETCH(qint64, daysBack);
        QFETCH(QStringList, keys);
        ScopedTimeZone tz(zone.constData());
        // Arguments are the day count, the instant of today and the records; no configs are
        // needed.
        QCOMPARE(keysOf(Aggregator::heatmap(daysBack, today, {})), keys);
    }

    // Every record counts, configured or not; zero records add to no project count.
    void heatmapCellsSumTheirDay()
    {
        ScopedTimeZone tz("America/New_York");
        const std::vector<DayActivity> days{
            day("/a", "2026-11-01", 2, 100), day("/b", "2026-11-01", 0, 0), day("/c", "2026-11-01", 0, 50),
            day("/a", "2026-11-02", 1, 0),   day("/a", "2026-10-31", 7, 7), // before the run
        };
        // Today is 2 November in New York, so two days cover 1 and 2 November. On 1 November, /a
        // and /c count as projects (2 commits, 100 + 50 seconds), while /b's all-zero record adds
        // none.
        const std::vector<DayBreakdown> map = Aggregator::heatmap(2, utc("2026-11-03T04:30:00Z"), days);
        QCOMPARE(map.size(), size_t(2));
        QCOMPARE(map[0].dateKey, QStringLiteral("2026-11-01"));
        QCOMPARE((std::array<qint64, 3>{map[0].projectCount, map[0].commitCount, map[0].seconds}),
                 (std::array<qint64, 3>{2, 2, 150}));
        QCOMPARE((std::array<qint64, 3>{map[1].projectCount, map[1].commitCount, map[1].seconds}),
                 (std::array<qint64, 3>{1, 1, 0}));
        // 1 November 2026 is a Sunday, and the cell's name comes from the system locale.
        QCOMPARE(map[0].weekday, QLocale::system().dayName(Qt::Sunday, QLocale::ShortFormat));
    }
};

TARNWICK_TEST(AggregatorWeekTest)
#include "AggregatorWeekTest.moc"
