/*
 * Checks the Markdown that MarkdownReport::daily, MarkdownReport::weekly and V2Report::daily
 * produce. Whole documents are compared with expected fixture files, using ReportSamples data and
 * the builders below. Focused tests then look at single parts: the weekly heading's key, duration
 * text, the commit subject, which commits fall on the report's local day, the journal section and
 * the weekly name lines. Time zone and week rule are pinned with scoped guards, so the text does
 * not depend on the machine running the tests.
 */
#include "Report/MarkdownReport.h"

#include "Report/AggregatorInsights.h"
#include "Report/V2Report.h"
#include "ReportSamples.h"
#include "ScopedTimeZone.h"
#include "ScopedWeekRule.h"
#include "TestRegistry.h"

#include <QTest>

using namespace ReportSamples;

namespace {

// A summary built by hand rather than by the aggregator, so weekly.md reflects exactly these
// numbers. totalSeconds 18058 is the days' 3600 + 1800 + 59 + 9000 + 3599.
WeeklySummary sampleWeek()
{
    WeeklySummary w;
    w.weekKey = QStringLiteral("2026-W11");
    w.activeRepos = 3;
    w.totalCommits = 12;
    w.totalSeconds = 18058;
    w.mostActive = QStringLiteral("tarnwick");
    // Present but holding empty text, unlike an absent optional.
    w.mostNeglected = QString();
    const struct {
        const char* weekday;
        const char* day;
        qint64 projects, commits, seconds;
    } days[] = {{"Mon", "2026-03-09", 2, 5, 3600}, {"Tue", "2026-03-10", 1, 2, 1800}, {"Wed", "2026-03-11", 0, 0, 0},
                {"Thu", "2026-03-12", 1, 1, 59},   {"Fri", "2026-03-13", 3, 4, 9000}, {"Sat", "2026-03-14", 0, 0, 0},
                {"Sun", "2026-03-15", 1, 0, 3599}};
    // Rows are pushed Monday to Sunday, the order the table is printed in.
    for (const auto& d : days)
        w.perDay.push_back({QString::fromUtf8(d.day), QString::fromUtf8(d.weekday), d.projects, d.commits, d.seconds});
    // notes carries two statuses and scratch none, so the fixture shows an item both with and
    // without them.
    w.needsAttention = {line("/n", "notes", "main", 0, {}, 0, 0, {RepoStatus::needsPush, RepoStatus::stale}, 0),
                        line("/s", "scratch", "main", 0, {}, 0, 0, {}, 0)};
    return w;
}

V2DailyReport sampleV2()
{
    V2DailyReport r;
    // The reason the journal must not show is given beside base, in the existing comment.
    r.base = fullDay(); // its journal must not show: the alignment report has none
    AlignmentSummary& a = r.alignment;
    a.mappedCount = 3;
    a.remoteOnlyCount = 5;
    a.localOnlyCount = 1;
    a.needsPush = 1;
    a.needsPull = 2;
    a.noUpstream = 1;
    a.pushedCommitsToday = 2;
    a.localOnlyCommitsToday = 1;
    // tarnwick fills every optional field so each one appears in v2-full.md.
    V2RepoLine tarnwick;
    tarnwick.name = QStringLiteral("tarnwick");
    tarnwick.account = QStringLiteral("work");
    tarnwick.branch = QStringLiteral("main");
    tarnwick.syncStatus = SyncStateStatus::needsPush;
    tarnwick.ahead = 2;
    tarnwick.health = 85;
    tarnwick.suggestedCommand = QStringLiteral("git push");
    V2RepoLine notes;
    notes.name = QStringLiteral("notes");
    notes.account = QString();          // present but empty: no account line
    notes.suggestedCommand = QString(); // likewise no suggestion line
    notes.syncStatus = SyncStateStatus::remoteInaccessible;
    notes.health = 40;
    r.perRepo = {tarnwick, notes};
    // Two lines, so the fixture shows how a multi-line summary is written.
    r.aiSummary = QStringLiteral("You shipped the export.\nPush tarnwick before leaving.");
    return r;
}

V2DailyReport emptyV2()
{
    V2DailyReport r;
    r.base = emptyDay();
    r.aiSummary = QString(); // an empty summary leaves the section out
    return r;
}

// A day with a single repository line, for checks on one part of the text.
DailyReport oneLineDay(qint64 seconds = 0)
{
    // The given seconds become the only line's time, which durationsKeepMinutesAfterWholeHours
    // reads back in two places.
    DailyReport r = emptyDay();
    r.summary.lines = {line("/r", "r", "main", 0, {}, 0, 0, {}, seconds)};
    return r;
}

// Keeps, in document order, only lines in the form of a listed commit: two spaces, a dash, a space
// and a backtick.
QStringList commitLines(const QString& doc)
{
    QStringList found;
    for (const QString& l : doc.split(QLatin1Char('\n')))
        if (l.startsWith(QStringLiteral("  - `")))
            found.append(l);
    return found;
}

} // namespace


class MarkdownReportTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportMatchesExpectedFile_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedFile");
        // The guard lives only while the data function runs, so every document is rendered here
        // under UTC and the test body only compares strings.
        const ScopedTimeZone utc("UTC");
        QTest::newRow("quiet day") << MarkdownReport::daily(emptyDay(), {}, {}) << "daily-empty.md";
        QTest::newRow("busy day") << MarkdownReport::daily(fullDay(), {}, fullDayCommits()) << "daily-full.md";
        QTest::newRow("week") << MarkdownReport::weekly(sampleWeek()) << "weekly.md";
        QTest::newRow("alignment day") << V2Report::daily(sampleV2()) << "v2-full.md";
        QTest::newRow("alignment without repositories") << V2Report::daily(emptyV2()) << "v2-empty.md";
    }
    void reportMatchesExpectedFile()
    {
        QFETCH(QString, text);
        QFETCH(QString, expectedFile);
        QCOMPARE(text, fixture(expectedFile));
    }

    // The heading names the week by the one key the screens and the agent give it: the days of a
    // week across the new year share the week-numbering year's key.
    void weeklyHeadingNamesTheWeekByItsOneKey_data()
    {
        QTest::addColumn<QDateTime>("day");
        QTest::addColumn<QString>("key");
        // 2026 starts on a Thursday, so under ISO Monday 29 December 2025 already opens 2026-W01,
        // and Friday 1 January 2027 still falls in 2026-W53.
        QTest::newRow("Monday 29 Dec 2025") << QDateTime(QDate(2025, 12, 29), QTime(12, 0), Qt::UTC) << "2026-W01";
        QTest::newRow("Sunday 4 Jan 2026") << QDateTime(QDate(2026, 1, 4), QTime(12, 0), Qt::UTC) << "2026-W01";
        QTest::newRow("Friday 1 Jan 2027") << QDateTime(QDate(2027, 1, 1), QTime(12, 0), Qt::UTC) << "2026-W53";
        QTest::newRow("Monday 4 Jan 2027") << QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC) << "2027-W01";
    }

    void weeklyHeadingNamesTheWeekByItsOneKey()
    {
        QFETCH(QDateTime, day);
        QFETCH(QString, key);
        ScopedTimeZone zone("UTC");
        // weeklySummary below is called without a rule, so the ISO rule pinned here decides the
        // key.
        ScopedWeekRule rule(WeekRule::iso());
        const QString text = MarkdownReport::weekly(Aggregator::weeklySummary(day, {}, {}));
        QCOMPARE(text.section(QLatin1Char('\n'), 0, 0), QStringLiteral("# Weekly Report — ") + key);
        // The helper must give the same key as the heading, so all places that name a week agree.
        QCOMPARE(DateHelpers::weekKey(day), key);
    }

    void durationsKeepMinutesAfterWholeHours_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("duration");
        // Minutes are truncated and hours are never folded into days: 3599 gives 59m, and 90061
        // seconds are 25h 1m 1s, shown as 25h 1m. Zero and negative values both show 0m.
        QTest::newRow("negative") << qint64(-5) << "0m";
        QTest::newRow("zero") << qint64(0) << "0m";
        QTest::newRow("under a minute") << qint64(59) << "0m";
        QTest::newRow("just under an hour") << qint64(3599) << "59m";
        QTest::newRow("one hour") << qint64(3600) << "1h 0m";
        QTest::newRow("hour and a half") << qint64(5400) << "1h 30m";
        QTest::newRow("over a day") << qint64(90061) << "25h 1m";
    }
    void durationsKeepMinutesAfterWholeHours()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, duration);
        const QString doc = MarkdownReport::daily(oneLineDay(seconds), {}, {});
        QVERIFY(doc.contains(QStringLiteral("- Estimated time: **") + duration + QStringLiteral("**\n")));
        // Only time above zero is shown beside the commit count.
        const QString commits =
            seconds > 0 ? QStringLiteral("- Commits: 0 · Time: ") + duration : QStringLiteral("- Commits: 0");
        QVERIFY2(doc.contains(commits + QLatin1Char('\n')), qPrintable(doc));
    }

    void commitSubjectIsFirstNonEmptyLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("subject");
        QTest::newRow("one line") << "Add export"
                                  << "Add export";
        QTest::newRow("leading empty lines") << "\n\nFix crash\nDetails"
                                             << "Fix crash";
        // A line of spaces counts as non-empty and is kept as it is.
        QTest::newRow("blank but spaced line counts") << "  \nx"
                                                      << "  ";
        QTest::newRow("empty message") << ""
                                       << "";
        QTest::newRow("only line feeds: kept whole") << "\n\n"
                                                     << "\n\n";
        QTest::newRow("CR LF is no line break") << "Subject\r\nBody\r\n"
                                                << "Subject\r\nBody\r\n";
        QTest::newRow("lone LF after CR LF text") << "\r\n\nnext"
                                                  << "\r\n";
    }
    void commitSubjectIsFirstNonEmptyLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, subject);
        const ScopedTimeZone utc("UTC");
        auto commits = QHash<QString, std::vector<CommitRecord>>{
            {QStringLiteral("/r"), {commit("/r", "abc1234", "", "2026-03-14T10:00:00Z")}}};
        commits[QStringLiteral("/r")][0].message = message;
        const QString doc = MarkdownReport::daily(oneLineDay(), {}, commits);
        // The subject must sit after the short SHA and be followed by a blank line.
        QVERIFY2(doc.contains(QStringLiteral("\n\n  - `abc1234` ") + subject + QStringLiteral("\n\n")),
                 qPrintable(doc));
    }

    // The report's day is a local day: a commit shortly after midnight UTC belongs to different days
    // in Berlin and New York, here on the night Berlin's clocks go forward.
    void dayCommitsFollowTheLocalDay_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("listed");
        const QString a = QStringLiteral("  - `aaaaaaa` A"), b = QStringLiteral("  - `bbbbbbb` B"),
                      c = QStringLiteral("  - `ccccccc` C"), d = QStringLiteral("  - `ddddddd` D");
        // Berlin's day of 29 March runs from 23:00Z on the 28th to 22:00Z on the 29th, since its
        // clocks go forward that night. That takes in a, b and d, not c. New York's day runs from
        // 04:00Z on the 29th to 04:00Z on the 30th, which takes in b, c and d. Commits are listed
        // newest first.
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin") << QStringList{b, d, a};
        QTest::newRow("New York") << QByteArray("America/New_York") << QStringList{c, b, d};
        QTest::newRow("UTC") << QByteArray("UTC") << QStringList{b, d};
    }
    void dayCommitsFollowTheLocalDay()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, listed);
        // Here the QByteArray goes to ScopedTimeZone directly.
        const ScopedTimeZone tz(zone);
        DailyReport report = oneLineDay();
        report.dateKey = QStringLiteral("2026-03-29");
        // b and d share a time and must keep their order.
        const QHash<QString, std::vector<CommitRecord>> commits{
            {QStringLiteral("/r"),
             {commit("/r", "aaaaaaa", "A", "2026-03-28T23:30:00Z"),
              commit("/r", "bbbbbbb", "B", "2026-03-29T21:30:00Z"),
              commit("/r", "ccccccc", "C", "2026-03-30T02:00:00Z"),
              commit("/r", "ddddddd", "D", "2026-03-29T21:30:00Z")}},
            {QStringLiteral("/other"), {commit("/other", "eeeeeee", "E", "2026-03-29T12:00:00Z")}}};
        // E belongs to /other, which has no line in the report, so it is never listed.
        QCOMPARE(commitLines(MarkdownReport::daily(report, {}, commits)), listed);
    }

    void journalShowsOnlyItsNonEmptyTexts_data()
    {
        QTest::addColumn<bool>("hasJournal");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("blockers");
        QTest::addColumn<QString>("tomorrow");
        QTest::addColumn<QString>("tail");
        // The expected text is daily-empty.md plus this tail. Without a journal nothing is added.
        // An empty journal still adds its heading, and each non-empty text follows under its bold
        // label in the order notes, blockers, tomorrow.
        QTest::newRow("no journal") << false << ""
                                    << ""
                                    << ""
                                    << "";
        QTest::newRow("empty journal keeps its heading") << true << ""
                                                         << ""
                                                         << ""
                                                         << "## Journal\n\n";
        QTest::newRow("only blockers") << true << ""
                                       << "Waiting on review"
                                       << ""
                                       << "## Journal\n\n**Blockers**\n\nWaiting on review\n\n";
        QTest::newRow("all three in order") << true << "n1\nn2"
                                            << "b"
                                            << "t"
                                            << "## Journal\n\n**Notes**\n\nn1\nn2\n\n**Blockers**\n\nb\n\n"
                                               "**Tomorrow**\n\nt\n\n";
    }
    void journalShowsOnlyItsNonEmptyTexts()
    {
        QFETCH(bool, hasJournal);
        QFETCH(QString, notes);
        QFETCH(QString, blockers);
        QFETCH(QString, tomorrow);
        QFETCH(QString, tail);
        DailyReport report = emptyDay();
        if (hasJournal) {
            DailyJournal j;
            j.manualNotes = notes;
            j.blockers = blockers;
            j.tomorrowNotes = tomorrow;
            report.journal = j;
        }
        QCOMPARE(MarkdownReport::daily(report, {}, {}), fixture(QStringLiteral("daily-empty.md")) + tail);
    }

    void weeklyNamesShowWhenPresent_data()
    {
        QTest::addColumn<std::optional<QString>>("mostActive");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        // An absent name leaves the line out entirely, while an empty one still prints the line
        // with empty bold markers.
        QTest::newRow("absent") << std::optional<QString>() << QStringList{}
                                << QStringList{QStringLiteral("- Most active: **")};
        QTest::newRow("present but empty") << std::optional<QString>(QString())
                                           << QStringList{QStringLiteral("\n- Most active: ****\n")} << QStringList{};
    }
    void weeklyNamesShowWhenPresent()
    {
        QFETCH(std::optional<QString>, mostActive);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        WeeklySummary w = sampleWeek();
        w.mostActive = mostActive;
        // Clearing the neglected name and the attention items leaves only the most-active line in
        // question and lets the day table end the document.
        w.mostNeglected.reset();
        w.needsAttention.clear();
        const QString doc = MarkdownReport::weekly(w);
        for (const QString& text : shown)
            QVERIFY2(doc.contains(text), qPrintable(text));
        for (const QString& text : hidden)
            QVERIFY2(!doc.contains(text), qPrintable(text));
        QVERIFY(!doc.contains(QStringLiteral("Most neglected")));
        // Without attention items the table's blank line ends the document.
        QVERIFY(doc.endsWith(QStringLiteral("| Sun (2026-03-15) | 1 | 0 | 59m |\n\n")));
    }
};

TARNWICK_TEST(MarkdownReportTest)
#include "MarkdownReportTest.moc"
