/*
 * Tests the Today dashboard: TodayModel's filters, summary line, and day and range moves across
 * time zones and clock changes; InsightsCard's helpers; and TodayScreen's tiles, sheet, pickers,
 * layout and focus, run offscreen. Each test builds a DayFixture Env at a fixed local time, seeds
 * commits, sessions or snapshots, and builds the model or widget over fx.env(). Results arrive
 * later, so after a load, a shift or a date change a test waits through loaded or settle before it
 * checks. Zone rows set the local zone with ScopedTimeZone before any time is made, so every
 * seeded time is read in that zone.
 */
#include "DayFixture.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "UI/Components/RepoRow.h"
#include "UI/Today/InsightsCard.h"
#include "UI/Today/TodayGitHubSection.h"
#include "UI/Today/TodayModel.h"
#include "UI/Today/TodayScreen.h"
#include "Util/DateHelpers.h"

#include <QAccessible>
#include <QApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace DayFixture;
using MaybeFilter = std::optional<StatFilter>;

namespace {

// Builds a line from only the counts the filter rows vary. The id's last part, "line", is what
// todayIds shows for it.
RepoTodayLine todayLine(qint64 commits, qint64 seconds, GitFileCounts files = {}, qint64 ahead = 0, qint64 behind = 0,
                        bool worked = true)
{
    RepoTodayLine l;
    l.repoID = QStringLiteral("/fx/line");
    l.name = QStringLiteral("line");
    l.commitsToday = commits;
    l.estimatedSeconds = seconds;
    l.files = files;
    l.ahead = ahead;
    l.behind = behind;
    l.workedInWindow = worked;
    return l;
}

bool loaded(TodayModel& m)
{
    // True once a summary exists and no load is running. While isLoading is true, a summary kept
    // from an earlier load does not pass, so a check after a shift sees the new day.
    return settle([&m] { return m.summary() && !m.isLoading(); });
}

QStringList todayIds(const std::vector<RepoTodayLine>& lines)
{
    QStringList out;
    for (const RepoTodayLine& l : lines)
        out << l.repoID.section(QLatin1Char('/'), -1);
    return out;
}

// A day of work on alpha (2 commits) and beta (a session), gamma left dirty; alpha 3 ahead.
void fillDay(Env& fx, const QDateTime& day)
{
    // Times count back from day: alpha's commits come one hour and half an hour before it, and
    // beta's session two hours before it for 1500 seconds. Callers pass 15:00, so all of them fall
    // on the same date.
    fx.commit(repoPath(QStringLiteral("alpha")), day.addSecs(-3600), QStringLiteral("a1"));
    fx.commit(repoPath(QStringLiteral("alpha")), day.addSecs(-1800), QStringLiteral("a2"));
    fx.session(repoPath(QStringLiteral("beta")), day.addSecs(-7200), 1500);
    // alpha becomes 3 ahead with a clean tree, so it needs a push. gamma has 2 modified and 1
    // staged files and no commits, so it needs a commit and is only dirty.
    fx.snapshot(repoPath(QStringLiteral("alpha")), {}, 3);
    fx.snapshot(repoPath(QStringLiteral("gamma")), {.modified = 2, .staged = 1});
}

// The screen shown in a window of its own that has the focus, its day loaded.
bool shownActiveAndLoaded(TodayScreen& screen)
{
    // Focus and key tests need the window active. Because && short-circuits, the load is waited
    // for only once the window is active.
    screen.resize(1000, 900);
    screen.show();
    screen.activateWindow();
    return QTest::qWaitForWindowActive(&screen) && loaded(screen.model());
}

} // namespace

class TodayTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filterTests_data()
    {
        QTest::addColumn<RepoTodayLine>("line");
        QTest::addColumn<StatFilter>("filter");
        QTest::addColumn<bool>("passes");
        // One second of estimated time, or one commit, makes a line active; both at zero does not.
        QTest::newRow("one second is active") << todayLine(0, 1) << StatFilter::active << true;
        QTest::newRow("nothing is not active") << todayLine(0, 0) << StatFilter::active << false;
        QTest::newRow("a commit is active") << todayLine(1, 0) << StatFilter::active << true;
        // Any changed file, a rename among them, means a commit is needed. Commits alone, with a
        // clean tree, do not.
        QTest::newRow("one renamed file needs a commit")
            << todayLine(0, 0, {.renamed = 1}) << StatFilter::needsCommit << true;
        QTest::newRow("clean needs no commit") << todayLine(3, 0) << StatFilter::needsCommit << false;
        QTest::newRow("ahead needs a push") << todayLine(0, 0, {}, 1) << StatFilter::needsPush << true;
        QTest::newRow("behind") << todayLine(0, 0, {}, 0, 2) << StatFilter::behind << true;
        // Being ahead says nothing about being behind: 4 ahead and 0 behind fails the behind
        // filter.
        QTest::newRow("not behind") << todayLine(0, 0, {}, 4, 0) << StatFilter::behind << false;
    }
    void filterTests()
    {
        QFETCH(RepoTodayLine, line);
        QFETCH(StatFilter, filter);
        QFETCH(bool, passes);
        QCOMPARE(TodayModel::passes(line, filter), passes);
    }

    void togglingAFilter()
    {
        Env fx(local(2026, 6, 15));
        TodayModel m(fx.env());
        // No load has run, so there is no summary and every list stays empty, whatever the filter.
        QVERIFY(m.filteredLines().empty());
        // Toggling sets the filter when none is on, replaces a different one, and clears it when
        // the same one is toggled again.
        m.toggleFilter(StatFilter::needsPush);
        QCOMPARE(m.filter(), MaybeFilter(StatFilter::needsPush));
        QVERIFY(m.filteredLines().empty()); // no summary yet
        m.toggleFilter(StatFilter::behind);
        QCOMPARE(m.filter(), MaybeFilter(StatFilter::behind));
        m.toggleFilter(StatFilter::behind);
        QCOMPARE(m.filter(), MaybeFilter());
    }

    void summaryLines_data()
    {
        QTest::addColumn<bool>("hasSummary");
        QTest::addColumn<qint64>("projects");
        QTest::addColumn<qint64>("commits");
        QTest::addColumn<bool>("today");
        QTest::addColumn<QString>("text");
        // Without a summary the line reads "Loading…", whatever the counts. With both counts at
        // zero, the wording depends on whether the range is today. Otherwise the counts are
        // written plainly, singular at 1, and 1234 has no thousands separator.
        QTest::newRow("loading") << false << 0LL << 0LL << true << "Loading…";
        QTest::newRow("nothing today") << true << 0LL << 0LL << true << "No activity recorded today.";
        QTest::newRow("nothing on a past day") << true << 0LL << 0LL << false << "No activity in the selected range.";
        QTest::newRow("one project, no commits") << true << 1LL << 0LL << true << "You worked on 1 project, 0 commits.";
        QTest::newRow("no project, one commit") << true << 0LL << 1LL << false << "You worked on 0 projects, 1 commit.";
        QTest::newRow("plurals") << true << 2LL << 1LL << true << "You worked on 2 projects, 1 commit.";
        QTest::newRow("no grouping") << true << 3LL << 1234LL << false << "You worked on 3 projects, 1234 commits.";
    }
    void summaryLines()
    {
        QFETCH(bool, hasSummary);
        QFETCH(qint64, projects);
        QFETCH(qint64, commits);
        QFETCH(bool, today);
        QFETCH(QString, text);
        // summaryLine is called statically with an optional summary, so the "no summary yet" case
        // is tested without a model.
        std::optional<TodaySummary> summary;
        if (hasSummary) {
            summary.emplace();
            summary->activeProjects = projects;
            summary->totalCommits = commits;
        }
        QCOMPARE(TodayModel::summaryLine(summary, today), text);
    }

    // The day's lines, tiles and filters over the store, in two zones.
    void todayOverTheStore_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("New York") << QByteArray("America/New_York");
    }
    void todayOverTheStore()
    {
        QFETCH(QByteArray, zone);
        // The zone is set before now and the fixture are made, so every seeded time is local to
        // Berlin or New York.
        ScopedTimeZone tz(zone);
        const QDateTime now = local(2026, 6, 15, 15);
        Env fx(now);
        fillDay(fx, now);
        // At 23:59 on the 14th, one minute before the day starts, the commit must land on the 14th
        // and not the 15th in either zone.
        fx.commit(repoPath(QStringLiteral("beta")), local(2026, 6, 14, 23, 59), QStringLiteral("yesterday"));
        TodayModel m(fx.env());
        m.load();
        QVERIFY(loaded(m));
        const TodaySummary& s = *m.summary();
        QCOMPARE(s.dateKey, QStringLiteral("2026-06-15"));
        // alpha (2 commits) and beta (a session) count as active. gamma is only dirty, so it is
        // not counted here, yet its 2 modified and 1 staged files make the file counts; alpha's 3
        // ahead is the one needs-push.
        QCOMPARE(s.activeProjects, 2);
        QCOMPARE(s.totalCommits, 2);
        QCOMPARE(s.needsPushCount, 1);
        QCOMPARE(s.needsCommitCount, 1);
        QCOMPARE(s.modifiedFiles, 2);
        QCOMPARE(s.stagedFiles, 1);
        QCOMPARE(m.summaryLine(), QStringLiteral("You worked on 2 projects, 2 commits."));
        QVERIFY(m.isToday());
        QVERIFY(m.title().startsWith(QStringLiteral("Today — Monday, June 15")));
        // Worked lines hold the repositories with activity; the uncommitted list holds gamma,
        // dirty without work.
        QCOMPARE(todayIds(m.workedLines()), (QStringList{"alpha", "beta"}));
        QCOMPARE(todayIds(m.uncommittedLines()), (QStringList{"gamma"}));

        m.toggleFilter(StatFilter::needsPush);
        QCOMPARE(todayIds(m.filteredLines()), (QStringList{"alpha"}));
        // Under a filter the list holds every repository its tile counts, worked on or not.
        m.toggleFilter(StatFilter::needsCommit);
        // Under needsCommit, gamma leads the worked list although it was not worked on, and it
        // leaves the uncommitted list.
        QCOMPARE(todayIds(m.workedLines()), (QStringList{"gamma"}));
        QVERIFY(m.uncommittedLines().empty());
        QCOMPARE(todayIds(m.filteredLines()), (QStringList{"gamma"}));

        // The day before: only beta's late commit, no dirty-tree lines.
        m.shiftDay(-1);
        QVERIFY(loaded(m));
        QCOMPARE(m.summary()->dateKey, QStringLiteral("2026-06-14"));
        // Any day other than today is titled "Dashboard" with its date key, in place of "Today —"
        // and the weekday.
        QCOMPARE(m.title(), QStringLiteral("Dashboard — 2026-06-14"));
        // The filter survives the day shift. It is cleared next so that the worked list shows beta
        // unfiltered.
        QCOMPARE(m.filter(), MaybeFilter(StatFilter::needsCommit));
        m.setFilter(std::nullopt);
        QCOMPARE(todayIds(m.workedLines()), (QStringList{"beta"}));
        QVERIFY(m.uncommittedLines().empty());
        QCOMPARE(m.summaryLine(), QStringLiteral("You worked on 1 project, 1 commit."));
    }

    void rangeModeMovesTheStartAndPutsDatesInOrder()
    {
        ScopedTimeZone tz("Europe/Berlin");
        const QDateTime now = local(2026, 6, 15, 15);
        Env fx(now);
        fillDay(fx, now);
        TodayModel m(fx.env());
        // Range mode with both ends on today is still a single day: isRange is false and isToday
        // is true.
        m.editRange(true);
        QVERIFY(loaded(m));
        QVERIFY(!m.isRange());
        QVERIFY(m.isToday()); // both ends today
        // In range mode, shiftDay moves only the start. One day back gives the 14th to the 15th,
        // and the date key joins both ends with an arrow.
        m.shiftDay(-1);
        QVERIFY(loaded(m));
        QCOMPARE(m.startDate(), local(2026, 6, 14, 0));
        QCOMPARE(m.endDate(), local(2026, 6, 15, 0));
        QVERIFY(m.isRange());
        QVERIFY(!m.isToday());
        QCOMPARE(m.summary()->dateKey, QStringLiteral("2026-06-14 → 2026-06-15"));

        // An end before the start: the load exchanges them before it asks.
        m.editEnd(local(2026, 6, 10, 0));
        QVERIFY(loaded(m));
        QCOMPARE(m.startDate(), local(2026, 6, 10, 0));
        QCOMPARE(m.endDate(), local(2026, 6, 14, 0));
        QCOMPARE(m.summary()->dateKey, QStringLiteral("2026-06-10 → 2026-06-14"));

        m.setFilter(StatFilter::behind);
        // resetToday leaves range mode and puts both ends on today, but it keeps the filter.
        m.resetToday();
        QVERIFY(loaded(m));
        QVERIFY(!m.rangeMode());
        QCOMPARE(m.startDate(), m.endDate());
        QVERIFY(m.isToday());
        QCOMPARE(m.filter(), MaybeFilter(StatFilter::behind));

        // Switching the interval off takes the end back to the start.
        m.editRange(true);
        m.editEnd(local(2026, 6, 12, 0));
        m.editRange(false);
        QVERIFY(loaded(m));
        QCOMPARE(m.endDate(), m.startDate());
    }

    // Days are calendar days: across a clock change a shift keeps midnight, and the day of the
    // change holds its 23 hours of work.
    void shiftsAcrossDaylightSaving_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDate>("after");
        // In each row, the day before after is the day the clocks change: 23 hours long in the
        // Berlin spring row, 25 in the New York autumn row.
        QTest::newRow("Berlin, spring") << QByteArray("Europe/Berlin") << QDate(2026, 3, 30);
        QTest::newRow("New York, autumn") << QByteArray("America/New_York") << QDate(2026, 11, 2);
    }
    void shiftsAcrossDaylightSaving()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDate, after);
        ScopedTimeZone tz(zone);
        const QDate change = after.addDays(-1);
        // now is noon on the day after, so one shift back lands on the day of the change.
        Env fx(after.startOfDay(Qt::LocalTime).addSecs(12 * 3600));
        const QString alpha = repoPath(QStringLiteral("alpha"));
        // first at 00:01 and last at 23:30 bound the day of the change, and next at 00:00:30 on
        // the day after must stay out. Counting 24 hours from midnight instead would take in next
        // on the 23-hour day and leave out last on the 25-hour day.
        fx.commit(alpha, change.startOfDay(Qt::LocalTime).addSecs(60), QStringLiteral("first"));
        fx.commit(alpha, QDateTime(change, QTime(23, 30), Qt::LocalTime), QStringLiteral("last"));
        fx.commit(alpha, after.startOfDay(Qt::LocalTime).addSecs(30), QStringLiteral("next"));
        TodayModel m(fx.env());
        m.shiftDay(-1);
        QVERIFY(loaded(m));
        QCOMPARE(m.startDate(), change.startOfDay(Qt::LocalTime));
        // Each shift must keep the start at midnight, not move it by a fixed number of seconds
        // that a clock change would pull off 00:00.
        QCOMPARE(m.startDate().time(), QTime(0, 0));
        QCOMPARE(m.summary()->dateKey, DateHelpers::dateKey(change));
        QCOMPARE(m.summary()->totalCommits, 2);
        m.shiftDay(-1);
        QVERIFY(loaded(m));
        // A second shift back lands on a day with no commits, which shows the empty wording.
        QCOMPARE(m.startDate(), change.addDays(-1).startOfDay(Qt::LocalTime));
        QCOMPARE(m.summary()->totalCommits, 0);
        QCOMPARE(m.summaryLine(), QStringLiteral("No activity in the selected range."));
    }

    void aModelGoneBeforeItsAnswerIsNotCalled()
    {
        // The model is destroyed while its load is still out, so its answer must be dropped. A new
        // summary request on the same env must still answer, and settle waits for that.
        Env fx(local(2026, 6, 15));
        bool answered = false;
        {
            TodayModel m(fx.env());
            m.load();
        }
        fx.env().summary(fx.now, fx.now, [&answered](TodaySummary) { answered = true; });
        QVERIFY(settle([&answered] { return answered; }));
    }

    void formatTime_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        // Seconds are floored to whole minutes. Under an hour only minutes show. Hours do not roll
        // into days, so 90000 gives 25h 0m, and any negative time shows 0m.
        for (auto [s, t] : std::initializer_list<std::pair<qint64, const char*>>{{0, "0m"},
                                                                                 {59, "0m"},
                                                                                 {60, "1m"},
                                                                                 {3599, "59m"},
                                                                                 {3600, "1h 0m"},
                                                                                 {3660, "1h 1m"},
                                                                                 {5400, "1h 30m"},
                                                                                 {7325, "2h 2m"},
                                                                                 {90000, "25h 0m"},
                                                                                 {-120, "0m"},
                                                                                 {-7200, "0m"}})
            QTest::newRow(t) << s << QString::fromUtf8(t);
    }
    void formatTime()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(InsightsCard::formatTime(seconds), text);
    }

    void remoteBarShares_data()
    {
        QTest::addColumn<qint64>("withRemote");
        QTest::addColumn<qint64>("localOnly");
        QTest::addColumn<double>("green");
        // remoteWidth is the green share of a 400-wide bar: with 3 of 4 repositories having a
        // remote it is 300. With no repositories at all it is 0.
        QTest::newRow("three quarters") << 3LL << 1LL << 300.0;
        QTest::newRow("all remote") << 2LL << 0LL << 400.0;
        QTest::newRow("all local") << 0LL << 2LL << 0.0;
        QTest::newRow("nothing") << 0LL << 0LL << 0.0;
    }
    void remoteBarShares()
    {
        QFETCH(qint64, withRemote);
        QFETCH(qint64, localOnly);
        QFETCH(double, green);
        QCOMPARE(InsightsCard::remoteWidth(400, withRemote, localOnly), green);
    }

    // --- The screen, offscreen ---

    void filterTilesToggleTheLists()
    {
        const QDateTime now = local(2026, 6, 15, 15);
        Env fx(now);
        fillDay(fx, now);
        TodayScreen screen(fx.env());
        screen.resize(1000, 900);
        screen.show();
        QVERIFY(loaded(screen.model()));
        // The labels are looked up on each call, because the result area's widgets may be replaced
        // when the filter changes.
        auto title = [&screen] {
            return screen.resultArea()->findChild<QLabel*>(QStringLiteral("workedTitle"))->text();
        };
        auto buttons = [&screen] {
            QStringList names;
            // Clear and Expand are expected only while a filter is on.
            for (auto* b : screen.resultArea()->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Clear") || b->text() == QStringLiteral("Expand"))
                    names << b->text();
            return names;
        };
        QCOMPARE(title(), QStringLiteral("Worked today"));
        QVERIFY(buttons().isEmpty());
        for (StatFilter f : allCases<StatFilter>())
            QVERIFY(!screen.filterTile(f)->isChecked());
        // The tooltip is the filter's line followed by the model's note for that same filter.
        QCOMPARE(screen.filterTile(StatFilter::needsPush)->toolTip(),
                 QStringLiteral("Filter the list by “Needs Push”\n") + TodayModel::note(StatFilter::needsPush));

        QTest::mouseClick(screen.filterTile(StatFilter::needsPush), Qt::LeftButton);
        QCOMPARE(screen.model().filter(), MaybeFilter(StatFilter::needsPush));
        QVERIFY(screen.filterTile(StatFilter::needsPush)->isChecked());
        QVERIFY(!screen.filterTile(StatFilter::active)->isChecked());
        QCOMPARE(title(), QStringLiteral("Needs Push"));
        // The count 1 is alpha, the only repository ahead.
        QCOMPARE(screen.resultArea()->findChild<QLabel*>(QStringLiteral("workedCount"))->text(), QStringLiteral("1"));
        // Read out alone, the count and the heading say what they show.
        QCOMPARE(screen.resultArea()->findChild<QLabel*>(QStringLiteral("workedCount"))->accessibleName(),
                 QStringLiteral("Needs Push: 1"));
        QCOMPARE(screen.findChild<QLabel*>(QStringLiteral("todayTitle"))->accessibleName(), screen.model().title());
        QVERIFY(screen.model().title().startsWith(QStringLiteral("Today — ")));
        QCOMPARE(buttons(), (QStringList{"Clear", "Expand"}));
        // The tile keeps the summary's count, not the filtered list's.
        QCOMPARE(screen.filterTile(StatFilter::needsCommit)->accessibleName(), QStringLiteral("Needs Commit: 1"));

        // Clicking the checked tile again clears the filter.
        QTest::mouseClick(screen.filterTile(StatFilter::needsPush), Qt::LeftButton);
        QCOMPARE(screen.model().filter(), MaybeFilter());
        QCOMPARE(title(), QStringLiteral("Worked today"));

        // A filter no worked line passes: its title, and the count its tile shows, of the dirty
        // repository that was not worked on; the sheet lists it too.
        QTest::mouseClick(screen.filterTile(StatFilter::needsCommit), Qt::LeftButton);
        QCOMPARE(title(), QStringLiteral("Needs Commit"));
        QCOMPARE(screen.resultArea()->findChild<QLabel*>(QStringLiteral("workedCount"))->text(), QStringLiteral("1"));
        for (auto* b : screen.resultArea()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Expand"))
                b->click();
        QVERIFY(screen.filterSheet());
        QVERIFY(screen.filterSheet()->isVisible());
        QCOMPARE(screen.filterSheet()->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(),
                 QStringLiteral("Needs Commit"));
        QCOMPARE(screen.filterSheet()->findChildren<RepoRow*>().size(), 1);
        screen.model().setFilter(std::nullopt); // an open sheet follows the filter
        QCOMPARE(screen.filterSheet()->findChild<QLabel*>(QStringLiteral("sheetTitle"))->text(),
                 QStringLiteral("Filtered"));
        // With no filter the sheet lists 3 rows, against 1 under needsCommit.
        QCOMPARE(screen.filterSheet()->findChildren<RepoRow*>().size(), 3);
        screen.closeFilterSheet();
        // The sheet goes away only once events are processed, so the test waits for it.
        QVERIFY(settle([&screen] { return !screen.filterSheet(); }));

        // Clear returns to no filter.
        screen.model().setFilter(StatFilter::active);
        for (auto* b : screen.resultArea()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Clear"))
                b->click();
        QCOMPARE(screen.model().filter(), MaybeFilter());
    }

    // A filter tile is a toggle: pressed from the keyboard it stays the same control, keeps the
    // focus and tells assistive technology its new state; it is not replaced by a new tile.
    void filterTilesAreTogglesThatStay()
    {
        const QDateTime now = local(2026, 6, 15, 15);
        Env fx(now);
        fillDay(fx, now);
        TodayScreen screen(fx.env());
        QVERIFY(shownActiveAndLoaded(screen));
        // A QPointer turns null if its tile is deleted, so a replaced tile shows up either as null
        // or as a different pointer from filterTile.
        QPointer<FilterTile> push = screen.filterTile(StatFilter::needsPush);
        QPointer<FilterTile> active = screen.filterTile(StatFilter::active);
        // What assistive technology is told a state change by (AccessibleRoles::toggleButton).
        QSignalSpy pushToggled(push.data(), &QAbstractButton::toggled);
        QSignalSpy activeToggled(active.data(), &QAbstractButton::toggled);
        // A checkable Button role is what marks the tile as a toggle to assistive technology.
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(push);
        QCOMPARE(iface->role(), QAccessible::Button);
        QVERIFY(iface->state().checkable);
        QVERIFY(!iface->state().checked);
        // The focus is given first because the key goes to the focused widget, and Space on a
        // button presses it.
        push->setFocus(Qt::TabFocusReason);
        QTest::keyClick(push, Qt::Key_Space);
        QCOMPARE(screen.model().filter(), MaybeFilter(StatFilter::needsPush));
        QVERIFY2(push && screen.filterTile(StatFilter::needsPush) == push, "the tile was replaced");
        QVERIFY(push->hasFocus());
        iface = QAccessible::queryAccessibleInterface(push);
        QVERIFY(iface->state().checked);
        // Both checked and pressed must now be true, not checked alone.
        QVERIFY(iface->state().pressed);
        QCOMPARE(pushToggled.count(), 1);
        QCOMPARE(pushToggled.last().first().toBool(), true);

        // Another tile takes the filter: the first one says it is no longer pressed.
        active->setFocus(Qt::TabFocusReason);
        QTest::keyClick(active, Qt::Key_Space);
        QCOMPARE(screen.model().filter(), MaybeFilter(StatFilter::active));
        QVERIFY(push && active && active->hasFocus());
        // push has toggled twice: on when it was pressed, then off when active took the filter.
        QCOMPARE(pushToggled.count(), 2);
        QCOMPARE(pushToggled.last().first().toBool(), false);
        QCOMPARE(activeToggled.count(), 1);
        QCOMPARE(activeToggled.last().first().toBool(), true);
        QVERIFY(!QAccessible::queryAccessibleInterface(push)->state().checked);
        // Space again on the active tile clears the filter, as clicking it again does.
        QTest::keyClick(active, Qt::Key_Space);
        QCOMPARE(screen.model().filter(), MaybeFilter());
        QVERIFY(!QAccessible::queryAccessibleInterface(active)->state().checked);
    }

    // Escape (or Done) on the Expand sheet gives the keyboard back to the button that opened it;
    // when the list it stood in was drawn anew meanwhile, to the tile of the filter shown.
    void closingTheSheetGivesTheFocusBack_data()
    {
        QTest::addColumn<bool>("refilter");
        QTest::newRow("to Expand") << false;
        QTest::newRow("list drawn anew: to the tile") << true;
    }
    void closingTheSheetGivesTheFocusBack()
    {
        QFETCH(bool, refilter);
        const QDateTime now = local(2026, 6, 15, 15);
        Env fx(now);
        fillDay(fx, now);
        TodayScreen screen(fx.env());
        QVERIFY(shownActiveAndLoaded(screen));
        // needsCommit holds gamma, so the Expand button is there to be found.
        screen.model().setFilter(StatFilter::needsCommit);
        QPushButton* expand = nullptr;
        for (auto* b : screen.resultArea()->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("Expand"))
                expand = b;
        QVERIFY(expand);
        expand->setFocus(Qt::TabFocusReason);
        QTest::keyClick(expand, Qt::Key_Space);
        QVERIFY(screen.filterSheet());
        // The sheet is a window of its own and must be active before Escape is sent to it.
        QVERIFY(QTest::qWaitForWindowActive(screen.filterSheet()));
        // A filter change while the sheet is open draws the list anew, and the focus should then
        // land on the needsPush tile instead of Expand.
        if (refilter)
            screen.model().setFilter(StatFilter::needsPush);
        QTest::keyClick(screen.filterSheet(), Qt::Key_Escape);
        QVERIFY(settle([&screen] { return !screen.filterSheet(); }));
        // The screen window must be active again before QApplication's focus widget can be inside
        // it.
        screen.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&screen));
        QWidget* expected = refilter ? static_cast<QWidget*>(screen.filterTile(StatFilter::needsPush)) : expand;
        QVERIFY2(settle([expected] { return QApplication::focusWidget() == expected; }),
                 qPrintable(QStringLiteral("the focus is on %1")
                                .arg(QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName()
                                                                 : QStringLiteral("nothing"))));
    }

    // The date fields: Tab leaves them at once, and reached by the keyboard they start on the day,
    // where Down moves one day back.
    void dateFieldsLeaveOnOneTabAndStartOnTheDay()
    {
        const QDateTime now = local(2026, 6, 15, 15);
        Env fx(now);
        fillDay(fx, now);
        TodayScreen screen(fx.env());
        QVERIFY(shownActiveAndLoaded(screen));
        QDateEdit* start = screen.startPicker();
        // From the 1st, Down is the last day of the month before.
        screen.model().shiftDay(-14);
        QVERIFY(loaded(screen.model()));
        QCOMPARE(start->date(), QDate(2026, 6, 1));
        start->setFocus(Qt::TabFocusReason);
        // Reached by Tab, the field starts on its day section, so Up and Down change the day and
        // not the month or year.
        QCOMPARE(start->currentSection(), QDateTimeEdit::DaySection);
        const QDate shown = start->date();
        QTest::keyClick(start, Qt::Key_Down);
        QCOMPARE(start->date(), shown.addDays(-1));
        // One Tab must leave the picker rather than step to its next section, and Shift+Tab coming
        // back must land on the day section again.
        QTest::keyClick(start, Qt::Key_Tab);
        QVERIFY2(QApplication::focusWidget() && QApplication::focusWidget() != start, "one Tab did not leave");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), start);
        QCOMPARE(start->currentSection(), QDateTimeEdit::DaySection);
    }

    void dateControlsMoveAndStopAtToday()
    {
        const QDateTime now = local(2026, 6, 15, 15);
        Env fx(now);
        TodayScreen screen(fx.env());
        screen.resize(1000, 900);
        screen.show();
        QVERIFY(loaded(screen.model()));
        QVERIFY(screen.titleLabel()->text().startsWith(QStringLiteral("Today — ")));
        // On today, next and today are disabled and only previous can move.
        QVERIFY(!screen.nextButton()->isEnabled());
        QVERIFY(!screen.todayButton()->isEnabled());
        QVERIFY(screen.previousButton()->isEnabled());
        // The start picker offers no day after today.
        QCOMPARE(screen.startPicker()->maximumDate(), QDate(2026, 6, 15));
        QVERIFY(!screen.endPicker()->isVisible());
        // Nothing on this day: an empty summary shows the empty state, not the lists.
        QVERIFY(screen.resultArea()->findChild<QWidget*>(QStringLiteral("emptyState")));

        QTest::mouseClick(screen.previousButton(), Qt::LeftButton);
        QVERIFY(loaded(screen.model()));
        // A past day is titled "Dashboard" with its date, and the picker shows it.
        QCOMPARE(screen.titleLabel()->text(), QStringLiteral("Dashboard — 2026-06-14"));
        QCOMPARE(screen.startPicker()->date(), QDate(2026, 6, 14));
        QVERIFY(screen.nextButton()->isEnabled());
        QVERIFY(screen.todayButton()->isEnabled());
        QCOMPARE(screen.resultArea()->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
                 QStringLiteral("No activity in the selected range."));

        QTest::mouseClick(screen.nextButton(), Qt::LeftButton);
        QVERIFY(loaded(screen.model()));
        QVERIFY(!screen.nextButton()->isEnabled());
        // Empty today reads differently from an empty past day.
        QCOMPARE(screen.resultArea()->findChild<QLabel*>(QStringLiteral("emptyTitle"))->text(),
                 QStringLiteral("Nothing to report today yet."));

        // A typed date after today is refused by the picker.
        screen.startPicker()->setDate(QDate(2026, 6, 20));
        // QDateEdit clamps a date past its maximum, so setting the 20th leaves the picker on the
        // 15th.
        QCOMPARE(screen.startPicker()->date(), QDate(2026, 6, 15));

        // The interval: the end picker shows, next is possible while both ends are today.
        screen.intervalButton()->click();
        QVERIFY(screen.model().rangeMode());
        QVERIFY(screen.endPicker()->isVisible());
        // In range mode next stays enabled with both ends on today, while today, where the range
        // already is, is disabled.
        QVERIFY(screen.nextButton()->isEnabled());
        QVERIFY(!screen.todayButton()->isEnabled());
        // Setting the start to the 12th loads the 12th to the 15th.
        screen.startPicker()->setDate(QDate(2026, 6, 12));
        QVERIFY(loaded(screen.model()));
        QCOMPARE(screen.titleLabel()->text(), QStringLiteral("Dashboard — 2026-06-12 → 2026-06-15"));
        screen.todayButton()->click();
        QVERIFY(loaded(screen.model()));
        QVERIFY(!screen.model().rangeMode());
        QVERIFY(!screen.endPicker()->isVisible());
    }

    // With both pickers shown, the date controls stay inside their card at any width: the mode
    // buttons share the pickers' line where it holds them all, and take a line of their own below
    // where it does not.
    void intervalControlsStayInTheirCard_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneLine");
        // At 1000 points the pickers and mode buttons share one line; at 480 and 360 the mode
        // buttons move to a line of their own.
        QTest::newRow("wide") << 1000 << true;
        QTest::newRow("narrow") << 480 << false;
        QTest::newRow("narrower") << 360 << false;
    }
    void intervalControlsStayInTheirCard()
    {
        QFETCH(int, width);
        QFETCH(bool, oneLine);
        Env fx(local(2026, 6, 15, 15));
        TodayScreen screen(fx.env());
        screen.resize(width, 900);
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QVERIFY(loaded(screen.model()));
        screen.intervalButton()->click();
        QVERIFY(loaded(screen.model()));
        auto* card = screen.findChild<QWidget*>(QStringLiteral("dateControls"));
        QVERIFY(card);
        QTRY_VERIFY(screen.endPicker()->isVisible());
        QCoreApplication::processEvents();
        // The card's right edge, mapped into the screen, must not pass the window's width.
        QVERIFY(card->mapTo(&screen, QPoint(card->width(), 0)).x() <= width);
        for (QWidget* control :
             {static_cast<QWidget*>(screen.previousButton()), static_cast<QWidget*>(screen.startPicker()),
              static_cast<QWidget*>(screen.endPicker()), static_cast<QWidget*>(screen.nextButton()),
              static_cast<QWidget*>(screen.intervalButton()), static_cast<QWidget*>(screen.todayButton())}) {
            const QRect at(control->mapTo(card, QPoint(0, 0)), control->size());
            QVERIFY2(card->rect().contains(at), qPrintable(control->accessibleName()));
        }
        const int pickerMiddle = screen.startPicker()->mapTo(card, screen.startPicker()->rect().center()).y();
        const int buttonMiddle = screen.todayButton()->mapTo(card, screen.todayButton()->rect().center()).y();
        // Middles within 2 pixels of each other count as one line.
        QCOMPARE(std::abs(pickerMiddle - buttonMiddle) <= 2, oneLine);
        // The trailing group keeps the trailing edge either way.
        const QWidget* modes = card->findChild<QWidget*>(QStringLiteral("modes"));
        // The modes group's right edge must lie within 24 of the card's content edge, on either
        // layout.
        QVERIFY(std::abs(modes->geometry().right() - card->contentsRect().right()) <= 24);
    }

    // The buttons may move the interval past today; the pickers then show the days the title
    // names, never a day clamped to today.
    void pickersShowTheDaysShownPastToday()
    {
        Env fx(local(2026, 6, 15, 15));
        TodayScreen screen(fx.env());
        screen.show();
        QVERIFY(loaded(screen.model()));
        screen.intervalButton()->click();
        QVERIFY(loaded(screen.model()));
        // Three steps of next from today end on the 16th to the 17th, as the title check below
        // shows. After each step both pickers must show the model's dates, even past today's
        // maximum.
        for (int step = 0; step < 3; ++step) {
            screen.nextButton()->click();
            QVERIFY(loaded(screen.model()));
            // The model's ends are turned into local dates before they are compared with the
            // pickers.
            QCOMPARE(screen.startPicker()->date(), screen.model().startDate().toLocalTime().date());
            QCOMPARE(screen.endPicker()->date(), screen.model().endDate().toLocalTime().date());
        }
        QCOMPARE(screen.titleLabel()->text(), QStringLiteral("Dashboard — 2026-06-16 → 2026-06-17"));
        QCOMPARE(screen.endPicker()->date(), QDate(2026, 6, 17));
        // Back on today, the pickers again offer nothing after it.
        screen.todayButton()->click();
        QVERIFY(loaded(screen.model()));
        QCOMPARE(screen.startPicker()->date(), QDate(2026, 6, 15));
        QCOMPARE(screen.startPicker()->maximumDate(), QDate(2026, 6, 15));
    }

    void gitHubSectionCountsAccounts()
    {
        Env fx(local(2026, 6, 15, 15));
        // The config is copied, given one connected and one token-invalid account, and set back.
        AppConfig config = fx.env().config();
        GitHubAccount a;
        a.id = QStringLiteral("a");
        a.status = GitHubAccount::Status::connected;
        GitHubAccount b;
        b.id = QStringLiteral("b");
        b.status = GitHubAccount::Status::tokenInvalid;
        config.accounts = {a, b};
        fx.env().setConfig(config);
        fx.commit(repoPath(QStringLiteral("alpha")), fx.now.addSecs(-60), QStringLiteral("pushed"));
        TodayGitHubSection section(fx.env());
        // No alignment exists before the section is shown; after show the test waits for one.
        QVERIFY(!section.alignment());
        section.show();
        QVERIFY(settle([&section] { return section.alignment().has_value(); }));
        QCOMPARE(section.connectedAccounts(), 1);
        QCOMPARE(section.totalAccounts(), 2);
        // alpha's commit of a minute ago is the one pushed commit today.
        QCOMPARE(section.alignment()->pushedCommitsToday, 1);
        QCOMPARE(section.findChild<QWidget*>(QStringLiteral("accountsRow"))->accessibleName(),
                 QStringLiteral("Connected accounts: 1/2"));
    }

    void insightsCardKeepsOnlyTheLastPeriod()
    {
        Env fx(local(2026, 6, 15, 15));
        // The ten-day-old commit falls outside today but inside the last 30 days, so today's count
        // is 1 and the month's is 2.
        fx.commit(repoPath(QStringLiteral("alpha")), fx.now.addDays(-10), QStringLiteral("old"));
        fx.commit(repoPath(QStringLiteral("beta")), fx.now.addSecs(-60), QStringLiteral("new"));
        InsightsCard card(fx.env());
        card.show();
        QVERIFY(settle([&card] { return card.insights().has_value(); }));
        QCOMPARE(card.insights()->commits, 1);
        // Three quick clicks end on month. Answers may arrive in any order, and only the last
        // period's answer must stay.
        card.periodButton(InsightsPeriod::month)->click();
        card.periodButton(InsightsPeriod::today)->click();
        card.periodButton(InsightsPeriod::month)->click();
        // The test waits on the label rather than the count, so it is the month's answer that is
        // checked.
        QVERIFY(settle([&card] { return card.insights()->label == QStringLiteral("Last 30 days"); }));
        QCOMPARE(card.insights()->commits, 2);
        QCOMPARE(card.period(), InsightsPeriod::month);
    }

    void aScanFromTheToolbarRefreshesTheInsightsCard()
    {
        Env fx(local(2026, 6, 15, 15));
        fx.commit(repoPath(QStringLiteral("alpha")), fx.now.addSecs(-120), QStringLiteral("first"));
        TodayScreen screen(fx.env());
        screen.show();
        QVERIFY(loaded(screen.model()));
        InsightsCard* card = screen.insightsCard();
        QVERIFY(settle([card] { return card->insights().has_value(); }));
        QCOMPARE(card->insights()->commits, 1);
        fx.commit(repoPath(QStringLiteral("beta")), fx.now.addSecs(-60), QStringLiteral("second"));
        // After beta's new commit, a reload must bring the card to 2 commits across 2 projects.
        screen.reload();
        QVERIFY(settle([card] { return card->insights()->commits == 2; }));
        QCOMPARE(card->insights()->projectsWorked, 2);
    }
};

TARNWICK_TEST(TodayTest)
#include "TodayTest.moc"
