#include "Agent/StoredText.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"
#include "Util/CancelToken.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace ToolHarness;

namespace {

// A harness whose configuration knows the repositories r1 and r2.
void withRepositories(Harness& h)
{
    h.env.config.repositories = {repo(arg("r1"), arg("app"), h.rootsDir() + arg("/app")),
                                 repo(arg("r2"), arg("site"), h.rootsDir() + arg("/site"))};
}

nlohmann::json replyOf(const AgentResult& result)
{
    return nlohmann::json::parse(result.json.toStdString());
}

QString hintOf(const AgentResult& result)
{
    return result.hint.value_or(QString());
}

} // namespace

// What an agent sends is checked before anything is filed: arguments of the wrong type, names that
// would read differently in the review, changes that cannot be made; and what is filed is on disk
// and bounded.
class ArgumentChecksTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void wrongTypesAreRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("hint");
        const auto row = [](const char* tool, const char* args, const char* hint) {
            QTest::newRow(qPrintable(arg(tool) + QLatin1Char(' ') + arg(args))) << arg(tool) << arg(args) << arg(hint);
        };
        row("git_push", R"({"repoId":"r1","branch":{"a":1}})", "`branch` must be a string");
        row("git_push", R"({"repoId":"r1","branch":["main"]})", "`branch` must be a string");
        row("git_set_upstream_push", R"({"repoId":"r1","branch":7})", "`branch` must be a string");
        row("git_fetch", R"({"repoId":5})", "`repoId` must be a string");
        row("git_pull_ff_only", R"({"repoId":"r1","confirmationToken":5})", "`confirmationToken` must be a string");
        row("set_repository_category", R"({"repoId":"r1","value":5})", "`value` must be a string");
        row("set_repository_priority", R"({"repoId":"r1","value":true})", "`value` must be a string");
        row("set_repository_reminder_rules", R"({"repoId":"r1","rules":"weekly"})", "`rules` must be an object");
        row("update_scan_folders", R"({"folders":["~/code",1]})", "`folders` must be an array of strings");
        row("set_default_clone_folder", R"({"path":{}})", "`path` must be a string");
        row("set_daily_review_time", R"({"time":1830})", "`time` must be a string");
        row("enable_repository_tracking", R"({"repoId":["r1"]})", "`repoId` must be a string");
        row("update_project_aliases", R"({"repoId":"r1","aliases":"web"})", "`aliases` must be an array of strings");
        row("mark_repository_ignored", R"({"repoId":{"id":"r1"}})", "`repoId` must be a string");
        row("apply_repository_mapping", R"({"remoteRepoId":"acc:me/app","localRepoId":5})",
            "`localRepoId` must be a string");
        row("update_mapping_confidence", R"({"remoteRepoId":"a","localRepoId":"b","confidence":"90"})",
            "`confidence` must be a whole number");
        row("propose_repository_mapping", R"({"remoteRepoId":"acme/app","minConfidence":70.5})",
            "`minConfidence` must be a whole number");
        row("propose_repository_mapping", R"({"remoteRepoId":"acme/app","minConfidence":"95"})",
            "`minConfidence` must be a whole number");
        row("propose_repository_mapping", R"({"remoteRepoId":"acme/app","searchRoots":["/tmp",5]})",
            "`searchRoots` must be an array of strings");
        row("propose_repository_mapping", R"({"remoteRepoId":42})", "`remoteRepoId` must be a string");
        row("propose_cleanup_plan", R"({"scope":5})", "`scope` must be a string");
        row("propose_settings_change", R"({"changes":"category"})",
            "`changes` must be a non-empty array of {repoId?, field, value}");
        row("propose_settings_change", R"({"changes":[1]})",
            "`changes` must be a non-empty array of {repoId?, field, value}");
        row("propose_settings_change", R"({"changes":[{"field":5}]})", "`field` must be a string");
        row("propose_settings_change", R"({"changes":[{"field":"category","repoId":"r1","value":5}]})",
            "`value` of field `category` must be a string");
        row("propose_settings_change", R"({"changes":[{"field":"trackingEnabled","repoId":"r1","value":"no"}]})",
            "`value` of field `trackingEnabled` must be true or false");
        row("propose_settings_change", R"({"changes":[{"field":"category","repoId":1,"value":"a"}]})",
            "`repoId` must be a string");
        row("get_repository", R"({"repoId":5})", "`repoId` must be a string");
        row("get_unmapped_local_repositories", R"({"withoutRemoteOnly":"true"})",
            "`withoutRemoteOnly` must be true or false");
        row("get_mapping_candidates", R"({"remoteRepoId":"acme/app","minConfidence":50.5})",
            "`minConfidence` must be a whole number");
        row("get_audit_log", R"({"limit":"10"})", "`limit` must be a whole number");
        row("get_daily_summary", R"({"date":20250312})", "`date` must be a string");
        row("get_activity_ranking", R"({"workedTodayOnly":"yes"})", "`workedTodayOnly` must be true or false");
        row("list_remote_repositories", R"({"accountId":1})", "`accountId` must be a string");
        row("search_local_projects", R"({"rootPath":["/"]})", "`rootPath` must be a string");
        row("resources/read", R"({"uri":7})", "`uri` must be a string");
    }

    void wrongTypesAreRefusedBeforeFiling()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QString, hint);
        Harness h(AgentPermissionLevel::safeGit);
        withRepositories(h);
        const AgentResult result = h.result(tool, nlohmann::json::parse(args.toStdString()));
        QCOMPARE(result.errorCode.value_or(QString()), arg("invalid_params"));
        QCOMPARE(hintOf(result), hint);
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(h.env.changes, 0);
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit.front().status, arg("invalid_params"));
        QCOMPARE(audit.front().detail.value_or(QString()), hint);
    }

    // Null stands for an argument left out; the right type is read as before.
    void nullIsAbsent()
    {
        Harness h(AgentPermissionLevel::safeGit);
        withRepositories(h);
        const AgentResult push = h.result(arg("git_push"), {{"repoId", "r1"}, {"branch", nullptr}});
        QCOMPARE(push.errorCode.value_or(QString()), arg("confirmation_required"));
        QCOMPARE(h.store.proposals().front().summary, arg("Pushes r1 to its remote."));
        QVERIFY(h.result(arg("get_audit_log"), {{"limit", nullptr}}).ok);
        QVERIFY(h.result(arg("get_audit_log"), {{"limit", 5.0}}).ok);
    }

    void hiddenCharactersAreRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("key");
        const auto row = [](const char* name, const char* tool, const QString& args, const char* key) {
            QTest::newRow(name) << arg(tool) << args << arg(key);
        };
        row("direction override in a branch", "git_push", QStringLiteral(R"({"repoId":"r1","branch":"\u202emain"})"),
            "branch");
        row("isolate in an upstream branch", "git_set_upstream_push",
            QStringLiteral(R"({"repoId":"r1","branch":"ma\u2066in"})"), "branch");
        row("bell in a repository id", "mark_repository_ignored", QStringLiteral(R"({"repoId":"r1\u0007"})"),
            "repoId");
        row("zero width in a category", "set_repository_category",
            QStringLiteral(R"({"repoId":"r1","value":"wo\u200brk"})"), "value");
        row("line break in a folder", "update_scan_folders", QStringLiteral(R"({"folders":["~/a\nb"]})"), "folders");
        row("override in a proposed change", "propose_settings_change",
            QStringLiteral(R"({"changes":[{"field":"aliases","repoId":"r1","value":["\u202eppa"]}]})"), "value");
        row("override in a cleanup scope", "propose_cleanup_plan", QStringLiteral(R"({"scope":"to\u202eday"})"), "scope");
    }

    void hiddenCharactersAreRefusedBeforeFiling()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QString, key);
        Harness h(AgentPermissionLevel::safeGit);
        withRepositories(h);
        const AgentResult result = h.result(tool, nlohmann::json::parse(args.toStdString()));
        QCOMPARE(result.errorCode.value_or(QString()), arg("invalid_params"));
        QCOMPARE(hintOf(result), QLatin1Char('`') + key +
                                     arg("` must not hold control, invisible or text-direction characters"));
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(h.store.auditEntries().front().status, arg("invalid_params"));
    }

    // A change that cannot be made says what is wrong with it, and files nothing.
    void settingsChangesSayWhatIsMissing_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hint");
        QTest::newRow("category without repository")
            << arg(R"([{"field":"category","value":"work"}])") << arg("not_found")
            << arg("field `category` needs a `repoId`");
        QTest::newRow("scan folders without value") << arg(R"([{"field":"scanFolders"}])") << arg("not_found")
                                                    << arg("field `scanFolders` needs a `value`: an array of strings");
        QTest::newRow("review time of the wrong type")
            << arg(R"([{"field":"dailyReviewTime","value":1830}])") << arg("invalid_params")
            << arg("`value` of field `dailyReviewTime` must be a string");
        QTest::newRow("unknown field") << arg(R"([{"field":"colour","value":"red"}])") << arg("not_found")
                                       << arg("unsupported settings field `colour`; supported: aliases, category, "
                                              "dailyReviewTime, defaultCloneFolder, priority, reminderRules, "
                                              "scanFolders, trackingEnabled");
        QTest::newRow("arguments too long")
            << arg(R"([{"field":"defaultCloneFolder","value":"%1"}])").arg(QString(20000, QLatin1Char('x')))
            << arg("invalid_params") << StoredText::tooLongArgsHint();
    }

    void settingsChangesSayWhatIsMissing()
    {
        QFETCH(QString, changes);
        QFETCH(QString, code);
        QFETCH(QString, hint);
        Harness h(AgentPermissionLevel::propose);
        withRepositories(h);
        nlohmann::json list = nlohmann::json::parse(changes.toStdString());
        // A good change first: a bad one after it still files nothing.
        list.insert(list.begin(), nlohmann::json::object({{"field", "dailyReviewTime"}, {"value", "18:30"}}));
        const AgentResult result = h.result(arg("propose_settings_change"), {{"changes", list}});
        QCOMPARE(result.errorCode.value_or(QString()), code);
        QCOMPARE(hintOf(result), hint);
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(h.store.auditEntries().front().status, code == arg("not_found") ? arg("error") : code);
    }

    // The same change twice is two decisions for the user: two proposals, two ids.
    void identicalChangesAreEachFiled()
    {
        Harness h(AgentPermissionLevel::propose);
        const nlohmann::json change = {{"field", "dailyReviewTime"}, {"value", "18:30"}};
        const AgentResult result = h.result(arg("propose_settings_change"), {{"changes", {change, change}}});
        QVERIFY(result.ok);
        const nlohmann::json ids = replyOf(result)["proposalIds"];
        QCOMPARE(ids.size(), std::size_t(2));
        QVERIFY(ids[0] != ids[1]);
        QCOMPARE(h.store.proposals(PendingProposal::Status::pending).size(), std::size_t(2));
    }

    // The cleanup plan is Tarnwick's own text and the record the user reviews: kept whole, however
    // long; only the agent's scope is cut.
    void cleanupPlanIsKeptWhole()
    {
        Harness h(AgentPermissionLevel::propose);
        QList<RepoConfig> repositories;
        for (int i = 0; i < 120; ++i) {
            const QString id = QStringLiteral("repository-with-a-long-name-%1").arg(i, 3, 10, QLatin1Char('0'));
            h.env.config.repositories.push_back(repo(id, id, h.rootsDir() + QLatin1Char('/') + id));
            h.store.upsertSnapshot(snapshot(id, 4, 3, 2));
        }
        const AgentResult result = h.result(arg("propose_cleanup_plan"), {{"scope", std::string(10000, 's')}});
        QVERIFY(result.ok);
        const QString plan = QString::fromStdString(replyOf(result).value("plan", ""));
        QVERIFY2(plan.size() > StoredText::maxChars, qPrintable(QString::number(plan.size())));
        const PendingProposal filed = h.store.proposals().front();
        QCOMPARE(filed.summary, plan);
        QVERIFY(filed.title.size() <= StoredText::maxChars + 20);
        QVERIFY(filed.title.contains(StoredText::cutMark));
    }

    // A proposal the store could not write is not acknowledged, nor kept to vanish at the next start.
    void aFailedWriteFilesNothing()
    {
        Harness h(AgentPermissionLevel::applySettings);
        // A folder where the file goes: the replacement can be written but never put in place, as
        // on a full disk, whoever runs the test.
        const QString blocker = h.store.dir() + QStringLiteral("/proposals.json");
        QVERIFY(QDir().mkpath(blocker + QStringLiteral("/inside")));

        const AgentResult proposed = h.result(
            arg("propose_settings_change"), {{"changes", {{{"field", "dailyReviewTime"}, {"value", "18:30"}}}}});
        QCOMPARE(proposed.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(hintOf(proposed), arg("The proposal could not be saved to disk; nothing was filed."));
        const AgentResult gated = h.result(arg("set_daily_review_time"), {{"time", "07:00"}});
        QCOMPARE(gated.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(hintOf(gated), hintOf(proposed));
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(h.store.auditEntries().front().status, arg("error"));

        // Once the file can be written, a filed proposal is there for the next start.
        QVERIFY(QDir(blocker).removeRecursively());
        const AgentResult filed = h.result(arg("propose_cleanup_plan"));
        QVERIFY(filed.ok);
        Store reopened(h.store.dir());
        reopened.load();
        QVERIFY(reopened.proposal(QString::fromStdString(replyOf(filed).value("proposalId", ""))));
        QCOMPARE(reopened.proposals().size(), std::size_t(1));
    }

    // Settled proposals are dropped once old or beyond the newest few hundred; pending ones never.
    void settledProposalsArePruned()
    {
        Harness h(AgentPermissionLevel::propose);
        const auto stored = [&](const QString& id, PendingProposal::Status status, const QDateTime& at) {
            PendingProposal p;
            p.id = id;
            p.kind = PendingProposal::Kind::cleanupPlan;
            p.title = id;
            p.status = status;
            p.createdAt = at;
            h.store.upsertProposal(p);
        };
        const QDateTime now = fixedNow();
        for (int i = 0; i < Store::maxSettledProposals + 20; ++i)
            stored(QStringLiteral("settled-%1").arg(i, 3, 10, QLatin1Char('0')),
                   i % 2 ? PendingProposal::Status::applied : PendingProposal::Status::rejected, now.addSecs(-60 * i));
        stored(QStringLiteral("old-expired"), PendingProposal::Status::expired,
               now.addDays(-Store::settledProposalKeepDays - 1));
        stored(QStringLiteral("old-pending"), PendingProposal::Status::pending, now.addDays(-400));
        stored(QStringLiteral("lapsed-approval"), PendingProposal::Status::approved, now.addDays(-60));

        QVERIFY(h.result(arg("propose_cleanup_plan")).ok);
        std::vector<PendingProposal> all = h.store.proposals();
        QStringList ids;
        for (const PendingProposal& p : all)
            ids.append(p.id);
        QVERIFY(ids.contains(QStringLiteral("old-pending")));
        QVERIFY(!ids.contains(QStringLiteral("old-expired")));
        QVERIFY(!ids.contains(QStringLiteral("lapsed-approval")));
        QVERIFY(ids.contains(QStringLiteral("settled-000")));
        QVERIFY(ids.contains(QStringLiteral("settled-199")));
        QVERIFY(!ids.contains(QStringLiteral("settled-200")));
        QCOMPARE(all.size(), std::size_t(Store::maxSettledProposals + 2));
        // The file holds what the store holds.
        Store reopened(h.store.dir());
        reopened.load();
        QCOMPARE(reopened.proposals().size(), all.size());
    }

    // A call that filed its proposal as the application began to stop still hands the agent the id.
    void stoppingKeepsTheFiledProposal()
    {
        Harness h(AgentPermissionLevel::applySettings);
        auto token = std::make_shared<CancelToken>();
        token->cancel();
        const CancelToken::Scope scope(token);
        const AgentResult result = h.result(arg("set_daily_review_time"), {{"time", "07:00"}});
        QCOMPARE(result.errorCode.value_or(QString()), arg("confirmation_required"));
        const std::vector<PendingProposal> filed = h.store.proposals();
        QCOMPARE(filed.size(), std::size_t(1));
        QVERIFY2(hintOf(result).contains(filed.front().id), qPrintable(hintOf(result)));
        QCOMPARE(h.store.auditEntries().front().status, arg("confirmation_required"));
    }
};

TARNWICK_TEST(ArgumentChecksTest)

#include "ArgumentChecksTest.moc"
