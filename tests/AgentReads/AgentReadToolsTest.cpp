/*
 * Runs the agent's tools through ReadFixture's Served, which calls a tool by name with JSON
 * arguments against a fixture store and returns the audit entries that call added. Successful
 * answers are compared with expected JSON files, with array order ignored when needed. Refusals
 * are compared with the whole AgentResult::failure, and every call's audit entries are checked for
 * tool, status and detail. Further cases cover how a day is parsed, the end of a day across a
 * clock change, limit values, rescans that could not read a repository or write a file, and the
 * outcomes of a remote inventory sync.
 */
#include "ReadFixture.h"
#include "RecordJson.h"
#include "TestRegistry.h"
#include "Util/DateHelpers.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

using namespace ReadFixture;

class AgentReadToolsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The ISO week rule is set once before any test and cleared after the last one, so weekly
    // answers do not depend on the locale.
    void initTestCase() { DateHelpers::setWeekRuleOverride(WeekRule::iso()); }
    void cleanupTestCase() { DateHelpers::setWeekRuleOverride(std::nullopt); }

    // Whole answers over the fixture store, each audited once as "ok" and free of any token.
    void answers_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("unordered");

        // "unordered" is passed to both canonical() and expected(), so for tools whose array order
        // is not fixed, both sides are compared without regard to order.
        const auto row = [](const char* name, const char* tool, const char* args, const char* file, bool unordered) {
            QTest::newRow(name) << QString::fromUtf8(tool) << QByteArray(args) << QString::fromUtf8(file) << unordered;
        };
        row("accounts", "list_accounts", "{}", "accounts", false);
        row("remotes", "list_remote_repositories", "{}", "remotes", true);
        row("remotes of one account", "list_remote_repositories", R"({"accountId":"acct-2"})", "remotes-acct-2", false);
        // A null accountId gives the same answer as leaving it out, while an unknown id gives an
        // empty array, not an error.
        row("remotes, account left null", "list_remote_repositories", R"({"accountId":null})", "remotes", true);
        row("remotes, unknown account", "list_remote_repositories", R"({"accountId":"nobody"})", "empty-array", false);
        row("locals", "list_local_repositories", "{}", "locals", false);
        row("repository", "get_repository", R"({"repoId":"r-alpha"})", "repository-alpha", false);
        row("repository status", "get_repository_status", R"({"repoId":"r-alpha"})", "repository-status-alpha", false);
        row("repository dirty by a deletion", "get_repository_status", R"({"repoId":"r-copy"})",
            "repository-status-copy", false);
        row("repository never scanned", "get_repository", R"({"repoId":"r-beta"})", "repository-beta", false);
        row("unmapped remotes", "get_unmapped_remote_repositories", "{}", "unmapped-remotes", true);
        row("unmapped locals", "get_unmapped_local_repositories", "{}", "unmapped-locals", false);
        row("unmapped locals without remote", "get_unmapped_local_repositories", R"({"withoutRemoteOnly":true})",
            "unmapped-locals-without-remote", false);
        row("candidates by id", "get_mapping_candidates", R"({"remoteRepoId":"acct-1:acme/unused"})", "candidates",
            false);
        // The full name "ACME/Unused" finds the same candidates as the id "acct-1:acme/unused", so
        // the lookup by full name ignores case.
        row("candidates by full name", "get_mapping_candidates", R"({"remoteRepoId":"ACME/Unused"})", "candidates",
            false);
        row("candidates above every confidence", "get_mapping_candidates",
            R"({"remoteRepoId":"acct-1:acme/unused","minConfidence":81})", "empty-array", false);
        // The fixture's today is 2026-03-04, a Wednesday, as dayArgument shows.
        row("daily summary", "get_daily_summary", "{}", "daily-today", false);
        row("daily summary of a day", "get_daily_summary", R"({"date":"2026-03-03"})", "daily-2026-03-03", false);
        row("weekly summary", "get_weekly_summary", "{}", "weekly", false);
        // Under the ISO rule, Sunday 2026-03-08 closes the week that began on Monday 2026-03-02,
        // the same week as the default day, so the expected file is the same.
        row("weekly summary from Sunday", "get_weekly_summary", R"({"day":"2026-03-08"})", "weekly", false);
        row("ranking", "get_activity_ranking", "{}", "ranking", false);
        row("audit log", "get_audit_log", "{}", "audit", false);
        row("pending proposal status", "get_proposal_status", R"({"proposalId":"P-1"})", "proposal-status-pending",
            false);
        // P-5 is approved but has no token, and the answer carries none.
        row("approved, no token", "get_proposal_status", R"({"proposalId":"P-5"})", "proposal-status-no-token", false);
        row("proposals", "list_pending_proposals", "{}", "proposals", false);
        // An empty status string filters nothing, just like leaving it out.
        row("proposals, empty status", "list_pending_proposals", R"({"status":""})", "proposals", false);
        row("approved proposals", "list_pending_proposals", R"({"status":"approved"})", "proposals-approved", false);
        row("statuses", "get_repositories_status", R"({"repoIds":["r-alpha","nope","r-beta","r-alpha"]})", "statuses",
            false);
        row("statuses of none", "get_repositories_status", R"({"repoIds":[]})", "empty-array", false);
        row("health", "get_project_health_overview", "{}", "health", true);
        row("branches", "get_branch_overview", "{}", "branches", true);
        row("duplicates", "find_duplicate_clones", "{}", "duplicates", false);
        row("missing clones", "find_missing_local_clones", "{}", "missing-clones", false);
        row("settings", "get_settings", "{}", "settings", false);
    }

    void answers()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, args);
        QFETCH(QString, file);
        QFETCH(bool, unordered);

        Served served;
        // Served::call takes the raw JSON argument text.
        const AgentResult result = served.call(tool, args.constData());
        QVERIFY2(result.ok, qPrintable(result.hint.value_or(QString())));
        QCOMPARE(canonical(result.json, unordered), expected(file, unordered));
        // No answer in the table may contain the approved proposal's token.
        QVERIFY(!result.json.contains(QLatin1String(approvedToken)));

        // Each call writes exactly one audit entry: the fixed agent actor, status "ok" and no
        // detail.
        const std::vector<AuditLogEntry> audit = served.newAudit();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit[0].tool, tool);
        QCOMPARE(audit[0].actor, QStringLiteral("claude"));
        QCOMPARE(audit[0].status, QStringLiteral("ok"));
        QCOMPARE(audit[0].detail, std::optional<QString>());
    }

    // Against an empty store, each listing tool answers "[]" rather than failing.
    void emptyStore_data()
    {
        QTest::addColumn<QString>("tool");
        for (const char* tool : {"list_accounts", "list_remote_repositories", "get_unmapped_remote_repositories",
                                 "get_project_health_overview", "get_branch_overview", "find_duplicate_clones",
                                 "find_missing_local_clones", "get_audit_log", "list_pending_proposals"})
            QTest::newRow(tool) << QString::fromUtf8(tool);
    }

    void emptyStore()
    {
        QFETCH(QString, tool);
        // Served::empty returns a pointer, unlike the default Served built on the stack elsewhere.
        const std::unique_ptr<Served> served = Served::empty();
        const AgentResult result = served->call(tool);
        QVERIFY(result.ok);
        QCOMPARE(result.json, QStringLiteral("[]"));
    }

    // Refusals: one "error"-like audit entry with the hint as detail, and the answer {}.
    void failures_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("auditStatus");

        const auto row = [](const char* tool, const char* args, const char* code, const char* hint,
                            const char* status) {
            // Row names combine the tool and its argument text, so the same tool can appear in
            // several rows.
            QTest::addRow("%s %s", tool, args) << QString::fromUtf8(tool) << QByteArray(args) << QString::fromUtf8(code)
                                               << QString::fromUtf8(hint) << QString::fromUtf8(status);
        };
        row("get_repository", "{}", "not_found", "missing repoId", "error");
        // A repoId that is not a string counts as missing. An empty string counts as given but
        // matches no repository.
        row("get_repository", R"({"repoId":5})", "not_found", "missing repoId", "error");
        row("get_repository", R"({"repoId":""})", "not_found", "repo not found", "error");
        // Repository ids are matched exactly, so "R-ALPHA" finds nothing.
        row("get_repository_status", R"({"repoId":"R-ALPHA"})", "not_found", "repo not found", "error");
        row("get_mapping_candidates", "{}", "not_found", "`remoteRepoId` is required", "error");
        row("get_mapping_candidates", R"({"remoteRepoId":""})", "not_found", "`remoteRepoId` is required", "error");
        row("get_proposal_status", R"({"proposalId":""})", "not_found", "missing proposalId", "error");
        row("get_proposal_status", R"({"proposalId":"P-404"})", "not_found", "proposal not found", "error");
        // Status values are matched exactly, so "Pending" is unknown. Here the audit status
        // follows the code, invalid_params, instead of "error".
        row("list_pending_proposals", R"({"status":"Pending"})", "invalid_params", "unknown status `Pending`",
            "invalid_params");
        row("get_repositories_status", "{}", "not_found", "missing repoIds", "error");
        // repoIds must be an array of strings only. A string or an array holding a number counts
        // as missing.
        row("get_repositories_status", R"({"repoIds":["r-alpha",1]})", "not_found", "missing repoIds", "error");
        row("get_repositories_status", R"({"repoIds":"r-alpha"})", "not_found", "missing repoIds", "error");
    }

    void failures()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, args);
        QFETCH(QString, code);
        QFETCH(QString, hint);
        QFETCH(QString, auditStatus);

        Served served;
        const AgentResult result = served.call(tool, args.constData());
        // AgentResult is compared as a whole: ok flag, code, hint and json.
        QCOMPARE(result, AgentResult::failure(code, hint));
        const std::vector<AuditLogEntry> audit = served.newAudit();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit[0].tool, tool);
        QCOMPARE(audit[0].status, auditStatus);
        QCOMPARE(audit[0].detail, std::optional<QString>(hint));
    }

    // The one place a token leaves: the approved proposal's status, audited as disclosed first.
    void approvedProposalHandsOutItsToken()
    {
        // P-2 is approved, so the call writes two entries: "token_disclosed" with the proposal id,
        // and then the usual "ok".
        Served served;
        const AgentResult result = served.call(QStringLiteral("get_proposal_status"), R"({"proposalId":"P-2"})");
        QVERIFY(result.ok);
        QCOMPARE(result.json, QStringLiteral(R"({"confirmationToken":"TOKEN-5EC2E7","intendedTool":)"
                                             R"("apply_repository_mapping","status":"approved"})"));
        const std::vector<AuditLogEntry> audit = served.newAudit();
        QCOMPARE(audit.size(), std::size_t(2));
        QCOMPARE(audit[0].status, QStringLiteral("token_disclosed"));
        QCOMPARE(audit[0].detail,
                 std::optional<QString>(QStringLiteral("token handed to caller for apply_repository_mapping")));
        QCOMPARE(audit[0].proposalId, std::optional<QString>(QStringLiteral("P-2")));
        QCOMPARE(audit[1].status, QStringLiteral("ok"));
        // The disclosure entry records the arguments, but not the token itself.
        QVERIFY(!audit[0].argsSummary.contains(QLatin1String(approvedToken)));
    }

    // A missing or malformed day means today; a string `date` wins over `day`, even an empty one.
    void dayArgument_data()
    {
        // The fixture's today is 2026-03-04. A missing date, a word, an unpadded month or an
        // impossible day all fall back to it.
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("dateKey");
        QTest::newRow("none") << QByteArray("{}") << QStringLiteral("2026-03-04");
        QTest::newRow("date") << QByteArray(R"({"date":"2026-03-01"})") << QStringLiteral("2026-03-01");
        QTest::newRow("word") << QByteArray(R"({"date":"yesterday"})") << QStringLiteral("2026-03-04");
        QTest::newRow("short month") << QByteArray(R"({"date":"2026-3-01"})") << QStringLiteral("2026-03-04");
        QTest::newRow("no such day") << QByteArray(R"({"date":"2026-02-30"})") << QStringLiteral("2026-03-04");
        // A string date takes priority even when empty, so "day" is ignored and the empty date
        // falls back to today. A null date counts as absent and lets "day" through.
        QTest::newRow("empty date, valid day")
            << QByteArray(R"({"date":"","day":"2026-03-01"})") << QStringLiteral("2026-03-04");
        QTest::newRow("null date, valid day")
            << QByteArray(R"({"date":null,"day":"2026-03-01"})") << QStringLiteral("2026-03-01");
    }

    void dayArgument()
    {
        QFETCH(QByteArray, args);
        QFETCH(QString, dateKey);
        Served served;
        const AgentResult result = served.call(QStringLiteral("get_daily_summary"), args.constData());
        QVERIFY(result.ok);
        // Only the answer's dateKey is read, to see which day was used.
        QCOMPARE(QString::fromStdString(nlohmann::json::parse(result.json.toStdString())["dateKey"]), dateKey);
    }

    void endOfDay_data()
    {
        QTest::addColumn<QString>("instant");
        QTest::addColumn<QString>("end");
        // Berlin is UTC+1 in winter, so the last local second of 2026-03-04, 23:59:59, is
        // 22:59:59Z.
        QTest::newRow("winter day") << "2026-03-04T10:00:00Z"
                                    << "2026-03-04T22:59:59Z";
        // 23:30Z on 2026-03-03 is 00:30 local on 2026-03-04, so that day's end applies.
        QTest::newRow("just after local midnight") << "2026-03-03T23:30:00Z"
                                                   << "2026-03-04T22:59:59Z";
        // The day the clocks go forward is 23 hours long; its end is still the last local second.
        QTest::newRow("spring forward") << "2026-03-29T10:00:00Z"
                                        << "2026-03-29T21:59:59Z";
    }

    void endOfDay()
    {
        QFETCH(QString, instant);
        QFETCH(QString, end);
        // The zone is set only for this test, so the dates are computed in Berlin's local time.
        const ScopedTimeZone zone("Europe/Berlin");
        const QDateTime at = QDateTime::fromString(instant, Qt::ISODate);
        // The result is converted to UTC so it can be compared with the table's "Z" times.
        QCOMPARE(AgentService::endOfDay(at).toUTC(), QDateTime::fromString(end, Qt::ISODate));
    }

    // The limit counts rows after the worked-today filter; zero, negatives and fractions as the
    // tools define them.
    void limits_data()
    {
        // The ranking answers three rows by default. A limit of 0, a negative limit or the largest
        // 64-bit integer also gives all three, and 2.0 is read as 2. The audit log gives two rows
        // by default, none for 0 or a negative limit, and its default again for a null limit.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<int>("rows");
        QTest::newRow("ranking default") << "get_activity_ranking" << QByteArray("{}") << 3;
        QTest::newRow("ranking 1") << "get_activity_ranking" << QByteArray(R"({"limit":1})") << 1;
        QTest::newRow("ranking 2.0") << "get_activity_ranking" << QByteArray(R"({"limit":2.0})") << 2;
        QTest::newRow("ranking 0") << "get_activity_ranking" << QByteArray(R"({"limit":0})") << 3;
        QTest::newRow("ranking -5") << "get_activity_ranking" << QByteArray(R"({"limit":-5})") << 3;
        QTest::newRow("ranking huge") << "get_activity_ranking" << QByteArray(R"({"limit":9223372036854775807})") << 3;
        // With workedTodayOnly, one row is left, and any limit counts only the rows left after
        // this filter.
        QTest::newRow("ranking worked today")
            << "get_activity_ranking" << QByteArray(R"({"workedTodayOnly":true})") << 1;
        QTest::newRow("audit default") << "get_audit_log" << QByteArray("{}") << 2;
        QTest::newRow("audit 1") << "get_audit_log" << QByteArray(R"({"limit":1})") << 1;
        QTest::newRow("audit 0") << "get_audit_log" << QByteArray(R"({"limit":0})") << 0;
        QTest::newRow("audit -3") << "get_audit_log" << QByteArray(R"({"limit":-3})") << 0;
        QTest::newRow("audit left null") << "get_audit_log" << QByteArray(R"({"limit":null})") << 2;
    }

    void limits()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, args);
        QFETCH(int, rows);
        Served served;
        const AgentResult result = served.call(tool, args.constData());
        QVERIFY(result.ok);
        QCOMPARE(int(nlohmann::json::parse(result.json.toStdString()).size()), rows);
    }

    void rescan()
    {
        Served served;
        // env.rescanned sets which repository ids the rescan reports as newly tracked.
        served.env.rescanned = QStringList{QStringLiteral("r-new"), QStringLiteral("r-newer")};
        // The unknown argument "ignored" is accepted and has no effect.
        const AgentResult result = served.call(QStringLiteral("rescan_now"), R"({"ignored":1})");
        QCOMPARE(result,
                 AgentResult::success(QStringLiteral(R"({"newlyTracked":["r-new","r-newer"],"newlyTrackedCount":2})")));
        served.env.rescanned = QStringList{};
        QCOMPARE(served.call(QStringLiteral("rescan_now")).json,
                 QStringLiteral(R"({"newlyTracked":[],"newlyTrackedCount":0})"));
        const std::vector<AuditLogEntry> audit = served.newAudit();
        QCOMPARE(audit.size(), std::size_t(2));
        // Each rescan's audit detail records how many repositories were new: 2, then 0.
        QCOMPARE(audit[0].detail, std::optional<QString>(QStringLiteral("newRepos=2")));
        QCOMPARE(audit[1].detail, std::optional<QString>(QStringLiteral("newRepos=0")));
    }

    // git that never answers holds a rescan until its time-out: the reply names each repository
    // this rescan could not read, why, and that its figures are the last ones read. A repository
    // unread in an earlier scan is not this rescan's news.
    void rescanNamesTheRepositoriesItCouldNotRead()
    {
        // r-gamma already carries the time-out error before the rescan. duringRescan gives r-alpha
        // and r-copy new snapshots dated a minute after the fixture's now, with an error. Only
        // those two, failed during this rescan, appear in "notRead".
        Served served;
        // The same error text is used for the earlier r-gamma snapshot and the new r-alpha one.
        const QString timedOut = RepoSnapshot::timedOutError(15);
        RepoSnapshot earlier = *served.store.latestSnapshot(QStringLiteral("r-gamma"));
        earlier.error = timedOut;
        served.store.upsertSnapshot(earlier);
        served.env.duringRescan = [&] {
            RepoSnapshot held = *served.store.latestSnapshot(QStringLiteral("r-alpha"));
            // Dating the snapshot after now makes it this rescan's result.
            held.capturedAt = ReadFixture::now().addSecs(60);
            held.error = timedOut;
            served.store.upsertSnapshot(held);
            RepoSnapshot gone = *served.store.latestSnapshot(QStringLiteral("r-copy"));
            gone.capturedAt = held.capturedAt;
            gone.error = RepoSnapshot::missingFolderError(QStringLiteral("/work/copy"));
            served.store.upsertSnapshot(gone);
        };
        const AgentResult result = served.call(QStringLiteral("rescan_now"));
        QVERIFY(result.ok);
        const nlohmann::json reply = nlohmann::json::parse(result.json.toStdString());
        const std::string kept = "its figures are those of the last scan that read it";
        const nlohmann::json expected = {
            {"newlyTracked", nlohmann::json::array()},
            {"newlyTrackedCount", 0},
            {"notRead",
             {{{"repoID", "r-alpha"}, {"reason", timedOut.toStdString()}, {"kept", kept}},
              {{"repoID", "r-copy"},
               {"reason", RepoSnapshot::missingFolderError(QStringLiteral("/work/copy")).toStdString()},
               {"kept", kept}}}},
        };
        // nlohmann::json keeps object keys sorted, so the two dumps match when the content
        // matches.
        QCOMPARE(QString::fromStdString(reply.dump()), QString::fromStdString(expected.dump()));
        // When repositories went unread, the audit detail adds "notRead=" and their count.
        QCOMPARE(served.newAudit().back().detail, std::optional<QString>(QStringLiteral("newRepos=0 notRead=2")));
    }

    // A rescan whose results the store could not write is no success: the hint names each file
    // not written and why, and the audit entry only when that entry could not be written either.
    // The audit entry (in memory until it can be written) names the files too.
    void rescanThatCouldNotBeSavedSaysWhatWasNotWritten_data()
    {
        // Each named file is replaced by a folder that holds a subfolder, so a write to that path
        // fails. Blocking agent_audit.journal also loses the audit entry.
        QTest::addColumn<QStringList>("folders"); // put in these files' places
        QTest::addColumn<bool>("auditLost");
        QTest::newRow("folder in journals.json's place") << QStringList{QStringLiteral("journals.json")} << false;
        QTest::newRow("folder in sessions.json's place") << QStringList{QStringLiteral("sessions.json")} << false;
        QTest::newRow("two files") << QStringList{QStringLiteral("journals.json"), QStringLiteral("reminders.json")}
                                   << false;
        QTest::newRow("the audit journal as well")
            << QStringList{QStringLiteral("journals.json"), QStringLiteral("agent_audit.journal")} << true;
    }

    void rescanThatCouldNotBeSavedSaysWhatWasNotWritten()
    {
        QFETCH(QStringList, folders);
        QFETCH(bool, auditLost);
        Served served;
        served.env.rescanned = QStringList{QStringLiteral("r-new")};
        QStringList blocked;
        for (const QString& name : folders) {
            const QString path = served.dir.filePath(name);
            // An existing file is removed first, so the folder can take its place.
            QVERIFY(!QFile::exists(path) || QFile::remove(path));
            QVERIFY(QDir().mkpath(path + QStringLiteral("/occupied")));
            blocked << path;
        }
        // A changed journal followed by a flush, as at the end of a scan, runs into the blocked
        // paths before the rescan call.
        DailyJournal journal;
        journal.dateKey = QStringLiteral("2026-03-04");
        journal.createdAt = journal.updatedAt = ReadFixture::now();
        served.store.upsertJournal(journal);
        served.store.flush(); // as the scan ends

        const AgentResult result = served.call(QStringLiteral("rescan_now"));
        QVERIFY(!result.ok);
        QCOMPARE(result.errorCode, std::optional<QString>(QStringLiteral("error")));
        QVERIFY(result.hint);
        const QString& hint = *result.hint;
        // The hint starts with this sentence. If the audit entry was lost as well, it adds ", nor
        // this call's audit entry".
        const QString opening = QStringLiteral("the rescan ran, but not all of its results could be written");
        QVERIFY2(hint.startsWith(opening + (auditLost ? QStringLiteral(", nor this call's audit entry: writing ")
                                                      : QStringLiteral(": writing "))),
                 qPrintable(hint));
        for (const QString& path : blocked)
            QVERIFY2(hint.contains(QStringLiteral("writing ") + path + QStringLiteral(" failed (")), qPrintable(hint));
        // Only the files that failed are named.
        QCOMPARE(hint.count(QStringLiteral("writing ")), blocked.size());
        // The audit entry is read back even when its file could not be written, because it is
        // still held in memory.
        const std::vector<AuditLogEntry> audit = served.newAudit();
        QCOMPARE(audit.back().status, QStringLiteral("error"));
        QVERIFY(audit.back().detail);
        // The audit detail never carries the note about the audit itself. That is why it equals
        // the hint only when the audit was written.
        QVERIFY2(audit.back().detail->startsWith(opening + QStringLiteral(": writing ")),
                 qPrintable(*audit.back().detail));
        if (!auditLost)
            QCOMPARE(audit.back().detail, result.hint);

        // Once the files can be written again, the answer is the usual one.
        for (const QString& path : blocked)
            QVERIFY(QDir(path).removeRecursively() || QFile::remove(path));
        // The second flush writes what the blocked paths held back, so the next rescan succeeds
        // normally.
        served.store.flush();
        QCOMPARE(served.call(QStringLiteral("rescan_now")).json,
                 QStringLiteral(R"({"newlyTracked":["r-new"],"newlyTrackedCount":1})"));
    }

    // Without accounts, the sync is never called and the answer is not_found. A skipped sync gives
    // rate_limited with its reason, or "sync skipped" when there is none. When every account
    // failed, the code is the cause they share, or "error" when the causes differ, and the
    // messages are joined with "; ". Otherwise the summary is returned as JSON with sorted keys.
    void inventorySync_data()
    {
        QTest::addColumn<bool>("withAccounts");
        QTest::addColumn<RemoteSyncSummary>("summary");
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("auditStatus");
        QTest::addColumn<QString>("auditDetail");

        const QString noAccount = QStringLiteral("no GitHub account is connected — add one in Tarnwick → Accounts");
        QTest::newRow("no account") << false << RemoteSyncSummary{} << QString() << "not_found" << noAccount << "error"
                                    << noAccount;
        RemoteSyncSummary skipped;
        skipped.skipped = true;
        skipped.skippedReason = QStringLiteral("a sync is already running");
        QTest::newRow("skipped") << true << skipped << QString() << "rate_limited"
                                 << "a sync is already running"
                                 << "rate_limited"
                                 << "a sync is already running";
        RemoteSyncSummary skippedSilently;
        skippedSilently.skipped = true;
        QTest::newRow("skipped without reason") << true << skippedSilently << QString() << "rate_limited"
                                                << "sync skipped"
                                                << "rate_limited"
                                                << "sync skipped";
        // When every account failed, the code names the cause they share.
        const auto failed = [](QStringList errors, QStringList codes) {
            RemoteSyncSummary summary;
            summary.accountsFailed = errors.size();
            summary.errors = std::move(errors);
            summary.failureCodes = std::move(codes);
            return summary;
        };
        QTest::newRow("every token refused")
            << true
            << failed({QStringLiteral("beta: bad credentials"), QStringLiteral("Alpha: no token")},
                      {QStringLiteral("invalid_token"), QStringLiteral("invalid_token")})
            << QString() << "invalid_token"
            << "beta: bad credentials; Alpha: no token"
            << "invalid_token"
            << "beta: bad credentials; Alpha: no token";
        QTest::newRow("rate limited") << true
                                      << failed({QStringLiteral("Alpha: rate limit")}, {QStringLiteral("rate_limited")})
                                      << QString() << "rate_limited"
                                      << "Alpha: rate limit"
                                      << "rate_limited"
                                      << "Alpha: rate limit";
        QTest::newRow("server error or time-out")
            << true << failed({QStringLiteral("Alpha: timed out")}, {QStringLiteral("error")}) << QString() << "error"
            << "Alpha: timed out"
            << "error"
            << "Alpha: timed out";
        QTest::newRow("different causes")
            << true
            << failed({QStringLiteral("beta: bad credentials"), QStringLiteral("Alpha: offline")},
                      {QStringLiteral("invalid_token"), QStringLiteral("error")})
            << QString() << "error"
            << "beta: bad credentials; Alpha: offline"
            << "error"
            << "beta: bad credentials; Alpha: offline";
        // One account synced and one failed: the call still succeeds, the errors are listed in the
        // answer, and the audit detail gives the counts, "accounts=1 remotes=3 mapped=1".
        RemoteSyncSummary partial;
        partial.accountsSynced = 1;
        partial.accountsFailed = 1;
        partial.remoteRepos = 3;
        partial.mappedRepos = 1;
        partial.errors = {QStringLiteral("Alpha: offline")};
        partial.syncedAt = RecordJson::at("2026-03-04T09:59:00Z");
        QTest::newRow("partly failed")
            << true << partial
            << R"({"accountsFailed":1,"accountsSynced":1,"errors":["Alpha: offline"],"mappedRepositories":1,)"
               R"("remoteRepositories":3,"syncedAt":"2026-03-04T09:59:00Z"})"
            << QString() << QString() << "ok"
            << "accounts=1 remotes=3 mapped=1";
        // With nothing synced, the answer still succeeds, with zero counts and a null syncedAt.
        QTest::newRow("nothing to sync")
            << true << RemoteSyncSummary{}
            << R"({"accountsFailed":0,"accountsSynced":0,"errors":[],"mappedRepositories":0,)"
               R"("remoteRepositories":0,"syncedAt":null})"
            << QString() << QString() << "ok"
            << "accounts=0 remotes=0 mapped=0";
    }

    void inventorySync()
    {
        QFETCH(bool, withAccounts);
        QFETCH(RemoteSyncSummary, summary);
        QFETCH(QString, json);
        QFETCH(QString, code);
        QFETCH(QString, hint);
        QFETCH(QString, auditStatus);
        QFETCH(QString, auditDetail);

        // Served::empty gives a store with no accounts, the case where the sync must not be
        // called.
        std::unique_ptr<Served> served = withAccounts ? std::make_unique<Served>() : Served::empty();
        served->env.summary = summary;
        const AgentResult result = served->call(QStringLiteral("sync_remote_inventory_now"));
        // An empty expected json means the row expects a failure with the given code and hint.
        QCOMPARE(result, json.isEmpty() ? AgentResult::failure(code, hint) : AgentResult::success(json));
        // syncCalls shows whether the call reached the sync: once when accounts exist, never
        // without them.
        QCOMPARE(served->env.syncCalls, withAccounts ? 1 : 0);
        const std::vector<AuditLogEntry> audit = served->newAudit();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit[0].status, auditStatus);
        QCOMPARE(audit[0].detail, std::optional<QString>(auditDetail));
    }
};

TARNWICK_TEST(AgentReadToolsTest)
#include "AgentReadToolsTest.moc"
