/*
 * Drives the agent's report tools through a read-only harness against one fixture store and
 * compares each JSON answer with a stored fixture. Each data-driven slot builds a fresh harness
 * and fills it with the same repositories, commits, sessions, day activity, journal, mappings and
 * health snapshots. It then calls a tool with JSON arguments parsed from the row's text. The
 * Markdown export checks go further: the written file must match the markdown field that the
 * matching report tool returns, and the reports folder must hold just that file. The time zone and
 * week-rule override hold for the whole class, so every row sees the same calendar.
 */
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "ToolHarness.h"
#include "Util/DateHelpers.h"
#include "TestText.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ToolHarness;

namespace {

// Reads day, hour and minute as wall-clock time in March 2025 under the class's Berlin zone and
// returns the UTC instant; before the spring clock change Berlin is UTC+1, so berlin(12, 0, 10) is
// 2025-03-11 23:10 UTC, a day earlier than the Berlin date.
QDateTime berlin(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute)).toUTC();
}

// The short sha is the first seven characters of the full one, e.g. "a1a1a1a" from "a1a1a1a1a1";
// author and branch are the same for every commit built here.
CommitRecord commit(const char* repoID, const char* sha, const char* message, const QDateTime& at)
{
    CommitRecord c;
    c.repoID = arg(repoID);
    c.sha = arg(sha);
    c.shortSha = c.sha.left(7);
    c.message = arg(message);
    c.authorName = arg("Tess");
    c.authorEmail = arg("tess@example.org");
    c.committedAt = at;
    c.branch = arg("main");
    return c;
}

WorkSession session(const char* repoID, const QDateTime& start, const QDateTime& end)
{
    WorkSession s;
    s.repoID = arg(repoID);
    s.startedAt = start;
    s.endedAt = end;
    // The estimate is the span in seconds, so 08:00 to 09:30 gives 5400, the figure the r1 day
    // activity for 2025-03-12 repeats.
    s.estimatedSeconds = start.secsTo(end);
    return s;
}

DayActivity activity(const char* repoID, const char* day, qint64 commits, qint64 seconds)
{
    DayActivity a;
    a.repoID = arg(repoID);
    a.dateKey = arg(day);
    a.commitCount = commits;
    a.estimatedSeconds = seconds;
    return a;
}

// Either id may be passed as std::nullopt, which skips assigning that side of the mapping.
RepositoryMapping mapping(const char* id, std::optional<const char*> local, std::optional<const char*> remote,
                          RepositoryMapping::Kind kind)
{
    RepositoryMapping m;
    m.id = arg(id);
    if (local)
        m.localRepoID = arg(*local);
    if (remote)
        m.remoteRepoID = arg(*remote);
    m.kind = kind;
    m.createdAt = fixedNow();
    return m;
}

QString fileText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so a missing export shows up as a
    // mismatch in the comparison.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The report tools over a fixture store on a fixed Wednesday, 2025-03-12, in Berlin.
class ReportToolsTest : public QObject {
    Q_OBJECT

    ScopedTimeZone m_zone{"Europe/Berlin"};

    // Every harness gets this same store; of the two configured repositories only r1 has a display
    // name.
    static void fill(Harness& h)
    {
        RepoConfig app = repo(arg("r1"), arg("app"), arg("/work/app"));
        app.displayName = arg("App");
        h.env.config.repositories = {app, repo(arg("r2"), arg("lib"), arg("/work/lib"))};
        h.store.upsertSnapshot(snapshot(arg("r1"), 2, 1, 0));
        h.store.upsertSnapshot(snapshot(arg("r2"), 0, 0, 3, false));
        // The commits sit on three days of the week; "Start the day" is 00:10 in Berlin on the
        // 12th but still the 11th in UTC, and "Late night" is 23:50 on the 11th.
        h.store.upsertCommits({commit("r1", "a1a1a1a1a1", "Fix the parser", berlin(12, 8, 30)),
                               commit("r1", "b2b2b2b2b2", "Start the day", berlin(12, 0, 10)),
                               commit("r2", "c3c3c3c3c3", "Late night", berlin(11, 23, 50)),
                               commit("r2", "d4d4d4d4d4", "Monday work", berlin(10, 14))});
        // Each session spans what the matching day activity records: r1 from 08:00 to 09:30 on the
        // 12th is 5400 seconds, and r2 from 22:00 to 23:55 on the 11th is 6900.
        h.store.upsertSessions(
            {session("r1", berlin(12, 8), berlin(12, 9, 30)), session("r2", berlin(11, 22), berlin(11, 23, 55))});
        // Monday the 10th through Wednesday the 12th fall in the week of today, while 2025-03-17
        // is the next Monday and lies outside it; the r1 row on the 10th has zero commits and zero
        // seconds.
        for (const DayActivity& a : {activity("r1", "2025-03-10", 0, 0), activity("r2", "2025-03-10", 1, 1800),
                                     activity("r2", "2025-03-11", 1, 6900), activity("r1", "2025-03-12", 2, 5400),
                                     activity("r1", "2025-03-17", 9, 9000)})
            h.store.upsertDayActivity(a);
        DailyJournal journal;
        journal.dateKey = arg("2025-03-12");
        // The notes carry markup and an ampersand as literal text, so the report fixtures pin how
        // such characters come through.
        journal.manualNotes = arg("Parser <b>fix</b> & tests");
        journal.createdAt = fixedNow();
        journal.updatedAt = fixedNow();
        h.store.upsertJournal(journal);
        // One mapping of each kind, including one with neither a local nor a remote id.
        h.store.upsertMappings(
            {mapping("r1", "r1", "acc1:acme/app", RepositoryMapping::Kind::mapped),
             mapping("acc1:acme/old", std::nullopt, "acc1:acme/old", RepositoryMapping::Kind::remoteOnly),
             mapping("r2", "r2", std::nullopt, RepositoryMapping::Kind::localOnly),
             mapping("odd", std::nullopt, std::nullopt, RepositoryMapping::Kind::accountMismatch)});
        ProjectHealthSnapshot good;
        good.id = arg("r1");
        good.repoID = arg("r1");
        good.score = 85;
        good.reasonsPositive = {arg("Pushed recently"), arg("Has upstream")};
        good.reasonsNegative = {arg("2 dirty files")};
        good.capturedAt = fixedNow();
        // The second snapshot copies the first and then clears both reason lists, so r2 differs
        // only by id, score and having no reasons.
        ProjectHealthSnapshot bare = good;
        // Chained assignment sets both id and repoID to "r2".
        bare.id = bare.repoID = arg("r2");
        bare.score = 40;
        bare.reasonsPositive.clear();
        bare.reasonsNegative.clear();
        h.store.upsertHealth({good, bare});
    }

private Q_SLOTS:
    // The week key follows the user's week rule; the days always run Monday to Sunday.
    void initTestCase() { DateHelpers::setWeekRuleOverride(WeekRule::iso()); }
    // Drops the override after the last slot so later test classes see the normal week rule.
    void cleanupTestCase() { DateHelpers::setWeekRuleOverride(std::nullopt); }

    // Each row names a tool, its JSON arguments and the fixture its answer must equal.
    void replies_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("fixture");
        const auto row = [](const char* name, const char* tool, const char* args, const char* fixture) {
            QTest::newRow(name) << arg(tool) << arg(args) << arg(fixture);
        };
        row("day report of today", "generate_daily_report", "{}", "report-daily-today.json");
        // An unparseable date gets the same fixture as no arguments at all, that is, today.
        row("a day that does not parse means today", "generate_daily_report", R"({"date":"12/03/2025"})",
            "report-daily-today.json");
        // When date is present but does not parse, day is ignored and today is used; with date
        // null, two rows below, day is used instead.
        row("a date that does not parse wins over a good day", "generate_daily_report",
            R"({"date":"x","day":"2025-03-11"})", "report-daily-today.json");
        row("day report of the day before", "generate_daily_report", R"({"date":"2025-03-11"})",
            "report-daily-before.json");
        row("day when date is left null", "generate_daily_report", R"({"date":null,"day":"2025-03-11"})",
            "report-daily-before.json");
        // The 16th is a Sunday and yields the same fixture as today, the 12th, since both fall in
        // the week from Monday the 10th to Sunday the 16th.
        row("week of a Sunday", "generate_weekly_report", R"({"day":"2025-03-16"})", "report-weekly.json");
        row("week of today", "generate_weekly_report", "{}", "report-weekly.json");
        row("mapping report", "generate_mapping_report", "{}", "report-mapping.json");
        row("cleanup plan", "generate_cleanup_plan", "{}", "report-cleanup.json");
        row("health with reasons", "generate_project_health_report", R"({"repoId":"r1"})", "report-health.json");
        row("health without reasons", "generate_project_health_report", R"({"repoId":"r2"})",
            "report-health-bare.json");
        // A missing repoId and an empty one are separate rows with separate fixtures.
        row("health without repoId", "generate_project_health_report", R"({})", "report-health-missing.json");
        row("health of an empty repoId", "generate_project_health_report", R"({"repoId":""})",
            "report-health-none.json");
        // The kind is given capitalised; its fixture records what the tool answers to that.
        row("export with a kind in the wrong case", "export_report_markdown", R"({"kind":"Daily"})",
            "report-export-kind.json");
    }

    void replies()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QString, fixture);
        Harness h(AgentPermissionLevel::readOnly);
        fill(h);
        // Arguments are parsed from the row's text, so "{}" passes an empty object.
        const QString actual = h.call(tool, nlohmann::json::parse(args.toStdString()));
        QCOMPARE(actual, expected(fixture, actual));
    }

    // Without fill the store is empty, and the mapping report is compared with its own empty-store
    // fixture.
    void emptyStoreGivesEmptySections()
    {
        Harness h(AgentPermissionLevel::readOnly);
        const QString actual = h.call(arg("generate_mapping_report"));
        QCOMPARE(actual, expected(arg("report-mapping-empty.json"), actual));
    }

    // The export writes what the report tool answers, named by the day it was given, and only
    // ever into the reports folder.
    void exports_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("reportArgs");
        QTest::newRow("daily by default")
            << arg("{}") << arg("daily-2025-03-12.md") << arg("generate_daily_report") << arg("{}");
        QTest::newRow("a kind left null is daily")
            << arg(R"({"kind":null,"date":"2025-03-11"})") << arg("daily-2025-03-11.md") << arg("generate_daily_report")
            << arg(R"({"date":"2025-03-11"})");
        // The 13th is in the same week as today, so the file takes the given day's name while its
        // content equals the weekly report of today, called with no arguments.
        QTest::newRow("weekly named after the day given")
            << arg(R"({"kind":"weekly","day":"2025-03-13"})") << arg("weekly-2025-03-13.md")
            << arg("generate_weekly_report") << arg("{}");
        // A date holding path segments is handled like an unparseable date: the file is named for
        // today and lands in the reports folder.
        QTest::newRow("a path as the day is today")
            << arg(R"({"date":"../../../etc/passwd"})") << arg("daily-2025-03-12.md") << arg("generate_daily_report")
            << arg("{}");
        // Even a valid day followed by path text is not taken as a day.
        QTest::newRow("a day with a path behind it is today")
            << arg(R"({"date":"2025-03-11/../../x"})") << arg("daily-2025-03-12.md") << arg("generate_daily_report")
            << arg("{}");
    }

    void exports()
    {
        QFETCH(QString, args);
        QFETCH(QString, file);
        QFETCH(QString, tool);
        QFETCH(QString, reportArgs);
        Harness h(AgentPermissionLevel::readOnly);
        fill(h);
        const QString path = h.reportsDir() + QLatin1Char('/') + file;
        // The reply must be exactly the one-key JSON object holding the full path of the written
        // file.
        QCOMPARE(h.call(arg("export_report_markdown"), nlohmann::json::parse(args.toStdString())),
                 QString::fromStdString(nlohmann::json({{"path", path.toStdString()}}).dump()));
        // The report tool is called again with the row's own arguments, and its markdown field is
        // what the file must contain.
        const nlohmann::json report =
            nlohmann::json::parse(h.result(tool, nlohmann::json::parse(reportArgs.toStdString())).json.toStdString());
        QCOMPARE(fileText(path), QString::fromStdString(report["markdown"].get<std::string>()));
        // The folder holds only the one expected file, so no other name was written there.
        QCOMPARE(QDir(h.reportsDir()).entryList(QDir::Files), QStringList{file});
        // The same export again replaces the file.
        QVERIFY(h.result(arg("export_report_markdown"), nlohmann::json::parse(args.toStdString())).ok);
        QCOMPARE(QDir(h.reportsDir()).entryList(QDir::Files), QStringList{file});
    }

    // A plain file created at the reports folder's path makes the write fail; the tool must answer
    // with an error and record the same hint in the audit log.
    void exportThatCannotWriteSaysSo()
    {
        Harness h(AgentPermissionLevel::readOnly);
        QFile blocker(h.reportsDir());
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        const AgentResult result = h.result(arg("export_report_markdown"));
        QVERIFY(!result.ok);
        QCOMPARE(result.errorCode.value_or(QString()), arg("error"));
        QVERIFY(result.hint.value_or(QString()).startsWith(arg("write failed: ")));
        // Only the audit log's first entry is checked, and its detail must equal the hint the
        // caller got.
        const AuditLogEntry entry = h.store.auditEntries().front();
        QCOMPARE(entry.status, arg("error"));
        QCOMPARE(entry.detail, result.hint);
    }
};

TARNWICK_TEST(ReportToolsTest)

#include "ReportToolsTest.moc"
