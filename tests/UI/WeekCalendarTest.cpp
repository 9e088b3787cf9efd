/*
 * Checks the weekly screen, the calendar screen and their helpers, mostly through data-driven
 * slots whose `_data` rows pair inputs with the expected text, width, colour or placement. The
 * screen tests seed a DayFixture environment with per-repository day rows and a fixed "now", show
 * the screen, and use `settle` to wait for its asynchronous load before reading the model and the
 * accessible names of its widgets. Time zones and the week rule are pinned for the scope of a test
 * by ScopedTimeZone and IsoWeeks, so week keys, week starts and clock-change cases give the same
 * answer on any machine. The pure helpers (duration text, bar width, heat map columns and colours,
 * period starts, names and paths) are called directly with hand-made values.
 */
#include "ActivityRowNames.h"
#include "DayFixture.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "Theme/Appearance.h"
#include "Theme/GlassTheme.h"
#include "UI/Calendar/CalendarModel.h"
#include "UI/Calendar/CalendarScreen.h"
#include "UI/Calendar/HeatmapGrid.h"
#include "UI/Components/DurationText.h"
#include "UI/Weekly/WeeklyModel.h"
#include "UI/Weekly/WeeklyScreen.h"
#include "Util/DateHelpers.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

using namespace DayFixture;
using Keys = QStringList;
using Placed = std::vector<QStringList>; // per column, 7 texts ("" for an empty cell)
using MaybeTime = std::optional<QDateTime>;

namespace {

// A day row with only its key and counts set; the second string field is left empty.
DayBreakdown day(const QString& key, qint64 projects = 0, qint64 commits = 0, qint64 seconds = 0)
{
    return {key, QString(), projects, commits, seconds};
}

// Turns each grid column into seven texts: the day of month from the last two characters of the
// key ("2026-06-17" gives "17"), "?" for a placed day with an empty key, and an empty string for
// an empty cell.
Placed placed(const std::vector<HeatmapGrid::Column>& columns)
{
    Placed out;
    for (const HeatmapGrid::Column& c : columns) {
        QStringList cells;
        for (const auto& cell : c)
            cells << (cell ? (cell->dateKey.isEmpty() ? QStringLiteral("?") : cell->dateKey.right(2)) : QString());
        out.push_back(cells);
    }
    return out;
}

// A ranking row keyed by `repoPath(name)`, used to see which rows each calendar period keeps.
ActivityRow weekRow(const QString& name, std::optional<QDateTime> last, bool workedToday = false)
{
    ActivityRow r;
    r.repoID = repoPath(name);
    r.name = name;
    r.lastActivityAt = std::move(last);
    r.workedToday = workedToday;
    return r;
}

// Forces the ISO week rule for its scope and clears the override on destruction, which also runs
// when a failed check returns from the test early.
struct IsoWeeks {
    IsoWeeks() { DateHelpers::setWeekRuleOverride(WeekRule::iso()); }
    ~IsoWeeks() { DateHelpers::setWeekRuleOverride(std::nullopt); }
};

} // namespace

class WeekCalendarTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Negative values read as "0m"; seconds under a minute are dropped, so 3659 gives "1h" (the 59
    // s vanish and whole hours omit "0m"); hours never roll into days, so 90061 s = 25 h 1 m 1 s
    // gives "25h 1m". Each row is named by its seconds.
    void durations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        for (auto [s, t] : std::initializer_list<std::pair<qint64, const char*>>{{-5, "0m"},
                                                                                 {-7200, "0m"},
                                                                                 {0, "0m"},
                                                                                 {1, "0m"},
                                                                                 {59, "0m"},
                                                                                 {60, "1m"},
                                                                                 {3599, "59m"},
                                                                                 {3600, "1h"},
                                                                                 {3659, "1h"},
                                                                                 {3660, "1h 1m"},
                                                                                 {9000, "2h 30m"},
                                                                                 {90061, "25h 1m"}})
            QTest::newRow(qPrintable(QString::number(s))) << s << QString::fromUtf8(t);
    }
    void durations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DurationText::compact(seconds), text);
    }

    // --- Week ---

    void dayBarWidths_data()
    {
        // The track is 500 wide in every row: 10 of 10 fills it, 1 of 10 gives 50, 1 of 1000 would
        // be 0.5 but is raised to the 6 minimum, and 0 commits stays at 0 rather than 6.
        QTest::addColumn<qint64>("commits");
        QTest::addColumn<qint64>("most");
        QTest::addColumn<double>("width");
        QTest::newRow("busiest day fills the track") << 10LL << 10LL << 500.0;
        QTest::newRow("one of ten") << 1LL << 10LL << 50.0;
        QTest::newRow("a sliver never below 6") << 1LL << 1000LL << 6.0;
        QTest::newRow("no commits, no fill") << 0LL << 1LL << 0.0;
    }
    void dayBarWidths()
    {
        QFETCH(qint64, commits);
        QFETCH(qint64, most);
        QFETCH(double, width);
        QCOMPARE(DayBar::fillWidth(500, commits, most), width);
    }

    void weekCardsOverTheStore()
    {
        // Berlin plus the ISO rule fix which Monday opens the week and how the year-crossing week
        // is keyed.
        ScopedTimeZone tz("Europe/Berlin");
        IsoWeeks iso;
        // Tuesday 30 December 2025: its week is 2026-W01, Monday 29 December to Sunday 4 January.
        Env fx(local(2025, 12, 30, 15));
        // Alpha 10 commits and 3600 s, beta 1 commit on Monday and 5400 s on Tuesday; gamma only
        // has activity the Sunday before, so it counts toward neglect but not toward this week.
        fx.day(repoPath(QStringLiteral("alpha")), QStringLiteral("2025-12-29"), 10, 3600);
        fx.day(repoPath(QStringLiteral("beta")), QStringLiteral("2025-12-29"), 1, 0);
        fx.day(repoPath(QStringLiteral("beta")), QStringLiteral("2025-12-30"), 0, 5400);
        fx.day(repoPath(QStringLiteral("gamma")), QStringLiteral("2025-12-28"), 7, 600); // the week before
        WeeklyScreen screen(fx.env());
        screen.resize(1000, 1200);
        // The summary is absent until the screen is shown, so loading is not finished at
        // construction.
        QVERIFY(!screen.model().summary());
        screen.show();
        // Waits for both the summary and the end of loading, since a summary alone may still be
        // mid-refresh.
        QVERIFY(settle([&screen] { return screen.model().summary() && !screen.model().isLoading(); }));
        const WeeklySummary& s = *screen.model().summary();
        QCOMPARE(screen.model().weekLabel(), QStringLiteral("2026-W01"));
        QCOMPARE(s.weekKey, QStringLiteral("2026-W01")); // one key for the week everywhere
        QCOMPARE(screen.findChild<QWidget*>(QStringLiteral("weekLabel"))->accessibleName(), QStringLiteral("2026-W01"));
        QCOMPARE(s.perDay.size(), 7u);
        QCOMPARE(s.perDay.front().dateKey, QStringLiteral("2025-12-29"));
        QCOMPARE(s.perDay.back().dateKey, QStringLiteral("2026-01-04"));
        // Monday 29 December holds 10 + 1 = 11 commits, the busiest day.
        QCOMPARE(WeeklyScreen::maxCommits(s.perDay), 11);
        // Alpha and beta are active; gamma's Sunday falls before the week.
        QCOMPARE(s.activeRepos, 2);
        QCOMPARE(s.totalCommits, 11);
        QCOMPARE(s.mostActive, std::optional<QString>(QStringLiteral("alpha")));
        QCOMPARE(s.mostNeglected, std::optional<QString>(QStringLiteral("gamma")));
        QVERIFY(screen.findChild<QWidget*>(QStringLiteral("perRepo")));
        // Every widget under the week header; the metrics are the ones whose accessible name has a
        // "label: value" form.
        const auto total = screen.findChild<QWidget*>(QStringLiteral("weekHeader"))->findChildren<QWidget*>();
        QStringList metrics;
        for (QWidget* w : total)
            if (w->accessibleName().contains(QStringLiteral(": ")))
                metrics << w->accessibleName();
        QVERIFY(metrics.contains(QStringLiteral("Active repos: 2")));
        // 3600 + 0 + 5400 = 9000 s, which formats as "2h 30m".
        QVERIFY(metrics.contains(QStringLiteral("Time: 2h 30m")));
        QVERIFY(metrics.contains(QStringLiteral("Most active: alpha")));
        // Day widgets are named by date key; perDay[1] is Tuesday, where beta has 0 commits and
        // 5400 s.
        QCOMPARE(screen.findChild<QWidget*>(QStringLiteral("2025-12-30"))->accessibleName(),
                 QString(s.perDay[1].weekday + QStringLiteral(": 0 commits, 1h 30m")));
    }

    void anEmptyWeek()
    {
        // No day rows at all: the per-repository section must be absent and the header must still
        // read sensibly.
        Env fx(local(2026, 6, 17));
        WeeklyScreen screen(fx.env());
        screen.show();
        QVERIFY(settle([&screen] { return screen.model().summary().has_value(); }));
        QVERIFY(!screen.findChild<QWidget*>(QStringLiteral("perRepo")));
        QStringList texts;
        for (QWidget* w : screen.findChildren<QWidget*>())
            texts << w->accessibleName();
        // With no active repository the most-active value is a dash rather than an empty string.
        QVERIFY(texts.contains(QStringLiteral("Most active: —")));
        QVERIFY(texts.contains(QStringLiteral("Nothing needs attention this week.")));
    }

    // --- Calendar ---

    void periodStarts_data()
    {
        // "Now" is 09:00 on 31 March 2026, after Berlin's 29 March change: today starts at
        // midnight on the 31st, the week at the 25th (seven days with today), thirty days at the
        // 2nd, and "all" has no start.
        QTest::addColumn<CalendarPeriod>("period");
        QTest::addColumn<MaybeTime>("start");
        QTest::newRow("today") << CalendarPeriod::today << MaybeTime(local(2026, 3, 31, 0));
        QTest::newRow("week across the clock change")
            << CalendarPeriod::week << MaybeTime(QDate(2026, 3, 25).startOfDay(Qt::LocalTime));
        QTest::newRow("thirty days") << CalendarPeriod::month << MaybeTime(QDate(2026, 3, 2).startOfDay(Qt::LocalTime));
        QTest::newRow("all") << CalendarPeriod::all << MaybeTime();
    }
    void periodStarts()
    {
        ScopedTimeZone tz("Europe/Berlin");
        QFETCH(CalendarPeriod, period);
        QFETCH(MaybeTime, start);
        const std::optional<QDateTime> got = CalendarPeriods::start(period, local(2026, 3, 31, 9));
        QCOMPARE(got.has_value(), start.has_value());
        if (start) {
            QCOMPARE(*got, *start);
            // The start must be local midnight even though the week and thirty-day spans cross the
            // clock change.
            QCOMPARE(got->toLocalTime().time(), QTime(0, 0));
        }
    }

    void periodRowsKeepTheirOrder()
    {
        // New York's 1 November change falls inside the week of 28 October to 3 November.
        ScopedTimeZone tz("America/New_York");
        const QDateTime now = local(2026, 11, 3, 10); // the week holds the 1 November change
        const QDateTime weekStart = QDate(2026, 10, 28).startOfDay(Qt::LocalTime);
        const std::vector<ActivityRow> ranking{
            weekRow(QStringLiteral("today-no-time"), std::nullopt, true),
            weekRow(QStringLiteral("week-edge"), weekStart),
            weekRow(QStringLiteral("before-week"), weekStart.addSecs(-1)),
            weekRow(QStringLiteral("late-yesterday"), local(2026, 11, 2, 23, 59)),
            weekRow(QStringLiteral("ancient"), local(2020, 1, 1)),
            weekRow(QStringLiteral("never"), std::nullopt),
        };
        // Only the row flagged as worked today qualifies, even without a time; 23:59 on 2 November
        // is yesterday.
        QCOMPARE(names(CalendarModel::periodRows(ranking, CalendarPeriod::today, now)), QStringList{"today-no-time"});
        // A row exactly at the week start is kept and one a second earlier is not; the today-only
        // row without a time drops out here.
        QCOMPARE(names(CalendarModel::periodRows(ranking, CalendarPeriod::week, now)),
                 (QStringList{"week-edge", "late-yesterday"}));
        // Every row with a time is kept in ranking order, however old; rows without a time are
        // dropped, including the worked-today one.
        QCOMPARE(names(CalendarModel::periodRows(ranking, CalendarPeriod::all, now)),
                 (QStringList{"week-edge", "before-week", "late-yesterday", "ancient"}));
    }

    void namesAndPaths()
    {
        // One configured repository with a name but an empty display name.
        AppConfig config;
        RepoConfig named;
        named.id = QStringLiteral("/src/a");
        named.name = QStringLiteral("a-name");
        named.displayName = QString();
        named.localPath = QStringLiteral("/home/me/a");
        config.repositories = {named};
        // A configured repository with an empty display name yields an empty name; its `name`
        // field is not used in its place.
        QCOMPARE(CalendarModel::name(QStringLiteral("/src/a"), config), QString());
        QCOMPARE(CalendarModel::path(QStringLiteral("/src/a"), config), QStringLiteral("/home/me/a"));
        // Unknown ids fall back to the last path component, ignoring a trailing slash; "/" and a
        // plain word come back unchanged, and an empty id gives an empty name.
        QCOMPARE(CalendarModel::name(QStringLiteral("/Users/me/src/app/"), config), QStringLiteral("app"));
        QCOMPARE(CalendarModel::name(QStringLiteral("plain"), config), QStringLiteral("plain"));
        QCOMPARE(CalendarModel::name(QStringLiteral("/"), config), QStringLiteral("/"));
        QCOMPARE(CalendarModel::name(QString(), config), QString());
        // An unknown id's path is the id itself.
        QCOMPARE(CalendarModel::path(QStringLiteral("/x/y"), config), QStringLiteral("/x/y"));
    }

    // A project's commits of the week show a commit, not the up arrow that means commits still to
    // push on every other screen, and are read as commits.
    void projectCommitsShowACommit()
    {
        Env fx(local(2025, 12, 30, 15));
        fx.day(repoPath(QStringLiteral("alpha")), QStringLiteral("2025-12-29"), 10, 3600);
        fx.day(repoPath(QStringLiteral("beta")), QStringLiteral("2025-12-29"), 1, 0);
        WeeklyScreen screen(fx.env());
        screen.resize(1000, 1200);
        screen.show();
        QVERIFY(settle([&screen] { return screen.model().summary() && !screen.model().isLoading(); }));
        auto* perRepo = screen.findChild<QWidget*>(QStringLiteral("perRepo"));
        QVERIFY(perRepo);
        QStringList read;
        // Each per-repository commits widget must carry exactly one symbol label, the commit
        // symbol.
        for (QWidget* commits : perRepo->findChildren<QWidget*>(QStringLiteral("commits"))) {
            read << commits->accessibleName();
            QStringList symbols;
            for (QLabel* icon : commits->findChildren<QLabel*>())
                if (icon->property("symbol").isValid())
                    symbols << icon->property("symbol").toString();
            QCOMPARE(symbols, QStringList{QStringLiteral("circle.and.line.horizontal")});
        }
        // Alpha comes before beta, and a single commit is read in the singular.
        QCOMPARE(read, (QStringList{"10 commits", "1 commit"}));
    }

    void weekColumns_data()
    {
        // Row 0 is Monday and row 6 Sunday; each column holds one week.
        QTest::addColumn<Keys>("keys");
        QTest::addColumn<Placed>("columns");
        const QStringList blank(7, QString());
        // Builds a blank seven-row column and fills the given rows with the given texts.
        auto col = [&blank](std::initializer_list<std::pair<int, const char*>> cells) {
            QStringList c = blank;
            for (auto [row, text] : cells)
                c[row] = QString::fromUtf8(text);
            return c;
        };
        QTest::newRow("nothing") << Keys{} << Placed{};
        // 17 June 2026 is a Wednesday, so it sits in row 2 of a single column.
        QTest::newRow("a Wednesday") << Keys{"2026-06-17"} << Placed{col({{2, "17"}})};
        QTest::newRow("Monday to Sunday")
            << Keys{"2026-06-15", "2026-06-16", "2026-06-17", "2026-06-18", "2026-06-19", "2026-06-20", "2026-06-21"}
            << Placed{col({{0, "15"}, {1, "16"}, {2, "17"}, {3, "18"}, {4, "19"}, {5, "20"}, {6, "21"}})};
        // Sunday fills row 6 and the next day, a Monday, starts a second column.
        QTest::newRow("next Monday opens a column")
            << Keys{"2026-06-21", "2026-06-22"} << Placed{col({{6, "21"}}), col({{0, "22"}})};
        // Keys given newest first still land by weekday in one column.
        QTest::newRow("from a Thursday, any order")
            << Keys{"2026-06-26", "2026-06-25", "2026-06-24"} << Placed{col({{2, "24"}, {3, "25"}, {4, "26"}})};
        // A Friday and the following week's Tuesday, with no Monday between them in the input,
        // share one column.
        QTest::newRow("Friday then Tuesday share a column")
            << Keys{"2026-06-19", "2026-06-23"} << Placed{col({{4, "19"}, {1, "23"}})};
        // A day with no key lands in the Monday row and shows as "?".
        QTest::newRow("no date lands on Monday") << Keys{"", "2026-06-17"} << Placed{col({{0, "?"}, {2, "17"}})};
        // A repeated Sunday gets a second column instead of replacing the first.
        QTest::newRow("the same Sunday twice")
            << Keys{"2026-06-21", "2026-06-21"} << Placed{col({{6, "21"}}), col({{6, "21"}})};
    }
    void weekColumns()
    {
        QFETCH(Keys, keys);
        QFETCH(Placed, columns);
        std::vector<DayBreakdown> days;
        // Days are passed in the row's key order, not sorted.
        for (const QString& k : keys)
            days.push_back(day(k));
        QCOMPARE(placed(HeatmapGrid::weekColumns(days)), columns);
    }

    void heatLevels_data()
    {
        QTest::addColumn<qint64>("projects");
        QTest::addColumn<qint64>("commits");
        QTest::addColumn<qint64>("seconds");
        // The busiest level passed in is 10; -1 marks rows expected to get the empty colour
        // instead of the accent.
        QTest::addColumn<double>("opacity"); // -1: the empty colour
        QTest::newRow("nothing") << 0LL << 0LL << 0LL << -1.0;
        // Time without commits or projects still lights the cell, at the lowest level.
        QTest::newRow("time only scores 1") << 0LL << 0LL << 30LL << 0.37;
        QTest::newRow("half of the busiest") << 1LL << 2LL << 0LL << 0.65;
        QTest::newRow("the busiest") << 2LL << 4LL << 0LL << 1.0;
        // Activity beyond the given maximum is capped at full opacity.
        QTest::newRow("above the maximum") << 10LL << 10LL << 1LL << 1.0;
    }
    void heatLevels()
    {
        QFETCH(qint64, projects);
        QFETCH(qint64, commits);
        QFETCH(qint64, seconds);
        QFETCH(double, opacity);
        // A default palette supplies the empty colour through Appearance; filled cells take the
        // accent's RGB with the level as alpha, compared within 0.005.
        const QPalette palette;
        const QColor c = HeatmapGrid::color(day(QStringLiteral("2026-06-17"), projects, commits, seconds), 10, palette);
        if (opacity < 0) {
            QCOMPARE(c, Appearance::quaternary(palette));
        } else {
            QCOMPARE(c.rgb(), GlassTheme::accent().rgb());
            QVERIFY(qAbs(c.alphaF() - opacity) < 0.005);
        }
    }

    void maxActivityIsAtLeastOne()
    {
        // The maximum never falls below 1, both for no days and for days with nothing in them.
        QCOMPARE(HeatmapGrid::maxActivity({}), 1);
        QCOMPARE(HeatmapGrid::maxActivity({day(QStringLiteral("a")), day(QStringLiteral("b"))}), 1);
        QCOMPARE(HeatmapGrid::maxActivity({day(QStringLiteral("a"), 1, 3, 5), day(QStringLiteral("b"), 1)}), 8);
        // One commit and one repository are both written in the singular.
        QCOMPARE(HeatmapGrid::tooltip(day(QStringLiteral("2026-06-17"), 1, 1)),
                 QStringLiteral("2026-06-17: 1 commit, 1 repo"));
    }

    void heatmapClicksAndTooltipsFindTheirDay()
    {
        // Wednesday 17 and Sunday 21 June fall in the same column, the Sunday with no activity at
        // all.
        HeatmapGrid grid({day(QStringLiteral("2026-06-17"), 1, 1), day(QStringLiteral("2026-06-21"))}, std::nullopt);
        grid.resize(grid.sizeHint());
        grid.show();
        std::vector<QString> selected;
        connect(&grid, &HeatmapGrid::daySelected, this,
                [&selected](const DayBreakdown& d) { selected.push_back(d.dateKey); });
        const QPoint wednesday = grid.cellRect(0, 2).center().toPoint();
        // `cellRect(column, row)` maps a grid position to pixels, and `dayAt` maps pixels back to
        // the placed day.
        QCOMPARE(grid.dayAt(wednesday)->dateKey, QStringLiteral("2026-06-17"));
        QVERIFY(!grid.dayAt(grid.cellRect(0, 0).center()));                      // an empty cell
        // Just past a cell's corner lies the gap between cells, which holds no day.
        QVERIFY(!grid.dayAt(grid.cellRect(0, 2).bottomRight() + QPointF(2, 1))); // the gap
        QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(0, 0).center().toPoint());
        // A click on an empty cell emits nothing.
        QVERIFY(selected.empty());
        QTest::mouseClick(&grid, Qt::LeftButton, {}, wednesday);
        QTest::mouseClick(&grid, Qt::LeftButton, {}, grid.cellRect(0, 6).center().toPoint());
        // A day with no activity can still be selected, so both clicks report in click order.
        QCOMPARE(selected, (std::vector<QString>{"2026-06-17", "2026-06-21"}));
    }

    void calendarLoadsSelectsAndDetails()
    {
        ScopedTimeZone tz("Europe/Berlin");
        // Berlin's spring change falls on Sunday the 29th, the day with all the seeded activity.
        Env fx(local(2026, 3, 30, 12)); // the day after the spring change
        fx.day(repoPath(QStringLiteral("alpha")), QStringLiteral("2026-03-29"), 1, 60);
        fx.day(repoPath(QStringLiteral("beta")), QStringLiteral("2026-03-29"), 5, 0, 2, true,
               {QStringLiteral("needsPush"), QStringLiteral("bogus")});
        fx.day(repoPath(QStringLiteral("gamma")), QStringLiteral("2026-03-29"), 0, 0);
        // "/gone/delta/" matches no configured repository, so its name comes from the path
        // fallback.
        fx.day(QStringLiteral("/gone/delta/"), QStringLiteral("2026-03-29"), 5, 0);
        CalendarScreen screen(fx.env());
        screen.resize(1000, 1400);
        screen.show();
        CalendarModel& m = screen.model();
        QVERIFY(settle([&m] { return !m.days().empty() && !m.isLoading(); }));
        // Ninety days ending today, 31 December 2025 to 30 March 2026.
        QCOMPARE(qint64(m.days().size()), 90);
        QCOMPARE(m.days().back().dateKey, QStringLiteral("2026-03-30"));
        // Today is selected first; it has no activity, so both the day and the period show their
        // empty states.
        QCOMPARE(m.selectedKey(), std::optional<QString>(QStringLiteral("2026-03-30")));
        QVERIFY(m.selectedActivities().empty());
        QVERIFY(screen.findChild<QWidget*>(QStringLiteral("noDayActivity")));
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("noPeriodActivity"))->text(),
                 QStringLiteral("No activity in “Today”."));
        screen.periodButton(CalendarPeriod::week)->click();
        QCOMPARE(m.period(), CalendarPeriod::week);
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("noPeriodActivity"))->text(),
                 QStringLiteral("No activity in “This week”."));

        // The heat map: the 29th is a Sunday, the last row of its column; a click selects it.
        HeatmapGrid* grid = screen.heatmap();
        const auto& columns = grid->columns();
        // From Monday 29 December, 13 full weeks reach Sunday 29 March (91 days), and Monday 30
        // March opens a 14th column.
        QCOMPARE(columns.size(), 14u);
        QCOMPARE(columns[columns.size() - 2][6]->dateKey, QStringLiteral("2026-03-29"));
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(int(columns.size()) - 2, 6).center().toPoint());
        QCOMPARE(m.selectedKey(), std::optional<QString>(QStringLiteral("2026-03-29")));
        // Selecting a day loads its activities asynchronously, so the check waits for all four.
        QVERIFY(settle([&m] { return m.selectedActivities().size() == 4; }));
        QStringList order;
        for (const DayActivity& a : m.selectedActivities())
            order << QString::number(a.commitCount);
        // Activities come ordered by commit count, falling, not in the order they were seeded,
        // with gamma's zero last.
        QCOMPARE(order, (QStringList{"5", "5", "1", "0"}));
        // 1 + 5 + 0 + 5 = 11 commits on the 29th.
        QCOMPARE(m.selectedDay()->commitCount, 11);
        QStringList shown;
        for (QWidget* w : screen.findChildren<QWidget*>(QStringLiteral("dayActivity")))
            shown << w->accessibleName();
        // The unconfigured repository still appears, named "delta" from its path.
        QVERIFY(shown.contains(QStringLiteral("delta")));
        QVERIFY(shown.contains(QStringLiteral("beta")));

        // A reload keeps the selected day.
        screen.reload();
        QVERIFY(settle([&m] { return !m.isLoading(); }));
        QCOMPARE(m.selectedKey(), std::optional<QString>(QStringLiteral("2026-03-29")));
    }

    void aCalendarGoneMidLoadIsNotCalled()
    {
        Env fx(local(2026, 6, 15));
        // The screen is deleted right after `show`, while its first load may still be outstanding.
        auto* screen = new CalendarScreen(fx.env());
        screen->show();
        delete screen;
        bool answered = false;
        // The environment must still answer a fresh heat map request after the screen that started
        // a load is gone.
        fx.env().heatmap(3, [&answered](std::vector<DayBreakdown>) { answered = true; });
        QVERIFY(settle([&answered] { return answered; }));
    }
};

TARNWICK_TEST(WeekCalendarTest)
#include "WeekCalendarTest.moc"
