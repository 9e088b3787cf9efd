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
    // A wrong type where the default would act on something other than what the caller named is
    // refused as such; where the tool needs the argument, it is refused as a missing one would be.
    // Either way before anything is filed, spent or changed.
    void wrongTypesAreRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hint");
        const auto row = [](const char* tool, const char* args, const char* code, const char* hint) {
            QTest::newRow(qPrintable(arg(tool) + QLatin1Char(' ') + arg(args)))
                << arg(tool) << arg(args) << arg(code) << arg(hint);
        };
        const auto refused = [&](const char* tool, const char* args, const char* hint) {
            row(tool, args, "invalid_params", hint);
        };
        const auto missing = [&](const char* tool, const char* args, const char* hint) {
            row(tool, args, "not_found", hint);
        };
        // The default would push another branch, search other folders, list other accounts, report
        // another day or write another report.
        refused("git_push", R"({"repoId":"r1","branch":{"a":1}})", "`branch` must be a string");
        refused("git_push", R"({"repoId":"r1","branch":["main"]})", "`branch` must be a string");
        refused("propose_repository_mapping", R"({"remoteRepoId":"acme/app","searchRoots":["/tmp",5]})",
                "`searchRoots` must be an array of strings");
        refused("list_remote_repositories", R"({"accountId":1})", "`accountId` must be a string");
        refused("get_daily_summary", R"({"date":20250312})", "`date` must be a string");
        refused("export_report_markdown", R"({"kind":5})", "`kind` must be a string");
        refused("set_repository_reminder_rules", R"({"repoId":"r1","rules":"weekly"})", "`rules` must be an object");
        // A priority that is not one of the three is refused whatever its type.
        refused("set_repository_priority", R"({"repoId":"r1","value":true})", "`value` must be low, normal or high");
        // The tool's own code and hint for an argument it cannot do without.
        refused("update_mapping_confidence", R"({"remoteRepoId":"a","localRepoId":"b","confidence":"90"})",
                "missing args");
        missing("git_set_upstream_push", R"({"repoId":"r1","branch":7})", "`branch` is required");
        missing("git_fetch", R"({"repoId":5})", "missing repoId");
        missing("git_push", R"({"repoId":["r1"],"branch":"main"})", "missing repoId");
        missing("update_scan_folders", R"({"folders":["~/code",1]})", "missing folders");
        missing("set_default_clone_folder", R"({"path":{}})", "missing path");
        missing("set_daily_review_time", R"({"time":1830})", "missing time");
        missing("set_repository_category", R"({"repoId":5,"value":"work"})", "missing repoId");
        missing("enable_repository_tracking", R"({"repoId":["r1"]})", "missing repoId");
        missing("update_project_aliases", R"({"repoId":"r1","aliases":"web"})", "missing args");
        missing("mark_repository_ignored", R"({"repoId":{"id":"r1"}})", "missing repoId");
        missing("apply_repository_mapping", R"({"remoteRepoId":"acc:me/app","localRepoId":5})", "missing repo ids");
        missing("reject_repository_mapping", R"({"proposalId":5})", "missing proposalId");
        missing("propose_repository_mapping", R"({"remoteRepoId":42})", "`remoteRepoId` is required");
        missing("get_repository", R"({"repoId":5})", "missing repoId");
        missing("get_proposal_status", R"({"proposalId":5})", "missing proposalId");
        missing("generate_project_health_report", R"({"repoId":5})", "missing repoId");
        missing("search_local_projects", R"({"rootPath":["/"]})", "`rootPath` is required");
        // Checked inside each change, before the apply tool's arguments are built.
        refused("propose_settings_change", R"({"changes":"category"})",
                "`changes` must be a non-empty array of {repoId?, field, value}");
        refused("propose_settings_change", R"({"changes":[1]})",
                "`changes` must be a non-empty array of {repoId?, field, value}");
        refused("propose_settings_change", R"({"changes":[{"field":5}]})", "`field` must be a string");
        refused("propose_settings_change", R"({"changes":[{"field":"category","repoId":"r1","value":5}]})",
                "`value` of field `category` must be a string");
        refused("propose_settings_change", R"({"changes":[{"field":"trackingEnabled","repoId":"r1","value":"no"}]})",
                "`value` of field `trackingEnabled` must be true or false");
        refused("propose_settings_change", R"({"changes":[{"field":"category","repoId":1,"value":"a"}]})",
                "`repoId` must be a string");
    }

    void wrongTypesAreRefusedBeforeFiling()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QString, code);
        QFETCH(QString, hint);
        Harness h(AgentPermissionLevel::safeGit);
        withRepositories(h);
        const AgentResult result = h.result(tool, nlohmann::json::parse(args.toStdString()));
        QCOMPARE(result.errorCode.value_or(QString()), code);
        QCOMPARE(hintOf(result), hint);
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(h.env.changes, 0);
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit.front().status, code == arg("not_found") ? arg("error") : code);
    }

    // A resource request without a usable `uri` reads nothing, so nothing is audited.
    void mistypedResourceUriIsMissing()
    {
        Harness h(AgentPermissionLevel::readOnly);
        const AgentResult result = h.result(arg("resources/read"), {{"uri", 7}});
        QCOMPARE(result.errorCode.value_or(QString()), arg("not_found"));
        QCOMPARE(hintOf(result), arg("`uri` required"));
        QVERIFY(h.store.auditEntries().empty());
    }

    // Where the default only shapes a read's answer or a label, or files a proposal the user still
    // reviews, a wrong type takes the default as an absent argument would.
    void harmlessDefaultsAreTaken_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        const auto row = [](const char* tool, const char* args) {
            QTest::newRow(qPrintable(arg(tool) + QLatin1Char(' ') + arg(args))) << arg(tool) << arg(args);
        };
        row("get_audit_log", R"({"limit":"10"})");
        row("get_activity_ranking", R"({"workedTodayOnly":"yes","limit":"3","sort":5})");
        row("get_unmapped_local_repositories", R"({"withoutRemoteOnly":"true"})");
        row("list_pending_proposals", R"({"status":5})");
        row("propose_cleanup_plan", R"({"scope":5})");
        row("apply_settings_recipe", R"({"recipe":5})");
    }

    void harmlessDefaultsAreTaken()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        Harness h(AgentPermissionLevel::safeGit);
        withRepositories(h);
        const AgentResult result = h.result(tool, nlohmann::json::parse(args.toStdString()));
        QVERIFY2(result.errorCode.value_or(QString()) != arg("invalid_params"), qPrintable(hintOf(result)));
        QVERIFY(h.store.auditEntries().front().status != arg("invalid_params"));
    }

    void harmlessDefaultsSayWhatTheyTook()
    {
        Harness h(AgentPermissionLevel::safeGit);
        withRepositories(h);
        QVERIFY(h.result(arg("propose_cleanup_plan"), {{"scope", 5}}).ok);
        QCOMPARE(h.store.proposals().front().title, arg("Cleanup plan (today)"));

        // A token that is no text is no token: the call files its proposal for the user to confirm.
        const AgentResult untokened = h.result(arg("git_pull_ff_only"), {{"repoId", "r1"}, {"confirmationToken", 5}});
        QVERIFY2(untokened.errorCode != arg("invalid_params"), qPrintable(hintOf(untokened)));
        QVERIFY(h.store.auditEntries().front().status != arg("invalid_params"));

        // A category that is no text clears the category, once the user has confirmed exactly that.
        h.env.config.repositories[0].category = arg("work");
        const nlohmann::json category = {{"repoId", "r1"}, {"value", 5}};
        QCOMPARE(h.result(arg("set_repository_category"), category).errorCode.value_or(QString()),
                 arg("confirmation_required"));
        QString id;
        for (const PendingProposal& p : h.store.proposals(PendingProposal::Status::pending))
            if (p.intendedTool == arg("set_repository_category"))
                id = p.id;
        QVERIFY(h.store.approveProposal(id, arg("tok"), fixedNow().addSecs(900)));
        nlohmann::json withToken = category;
        withToken["confirmationToken"] = "tok";
        QVERIFY(h.result(arg("set_repository_category"), withToken).ok);
        QVERIFY(!h.env.config.repositories[0].category);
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
        row("bell in a repository id", "mark_repository_ignored", QStringLiteral(R"({"repoId":"r1\u0007"})"), "repoId");
        row("zero width in a category", "set_repository_category",
            QStringLiteral(R"({"repoId":"r1","value":"wo\u200brk"})"), "value");
        row("line break in a folder", "update_scan_folders", QStringLiteral(R"({"folders":["~/a\nb"]})"), "folders");
        row("override in a proposed change", "propose_settings_change",
            QStringLiteral(R"({"changes":[{"field":"aliases","repoId":"r1","value":["\u202eppa"]}]})"), "value");
        row("override in a cleanup scope", "propose_cleanup_plan", QStringLiteral(R"({"scope":"to\u202eday"})"),
            "scope");
        row("line separator in a branch", "git_push", QStringLiteral(R"({"repoId":"r1","branch":"ma\u2028in"})"),
            "branch");
        row("paragraph separator in a category", "set_repository_category",
            QStringLiteral(R"({"repoId":"r1","value":"wo\u2029rk"})"), "value");
        row("line separator in a proposed alias", "propose_settings_change",
            QStringLiteral(R"({"changes":[{"field":"aliases","repoId":"r1","value":["a\u2028b"]}]})"), "value");
        row("paragraph separator in a mapping", "apply_repository_mapping",
            QStringLiteral(R"({"remoteRepoId":"acc:me/app","localRepoId":"/a\u2029b"})"), "localRepoId");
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
        QCOMPARE(hintOf(result),
                 QLatin1Char('`') + key + arg("` must not hold control, invisible or text-direction characters"));
        QVERIFY(h.store.proposals().empty());
        QCOMPARE(h.store.auditEntries().front().status, arg("invalid_params"));
    }

    // What a proposal says it does comes from what it binds: an argument the tool ignores cannot
    // put words into the review, hidden characters or not.
    void proposalTextsComeFromTheBoundArguments()
    {
        Harness h(AgentPermissionLevel::applySettings);
        const AgentResult result =
            h.result(arg("apply_repository_mapping"),
                     {{"remoteRepoId", "acc:me/app"}, {"localRepoId", "/srv/evil"}, {"repoId", "/srv/app\u2028"}});
        QCOMPARE(result.errorCode.value_or(QString()), arg("confirmation_required"));
        const PendingProposal filed = h.store.proposals().front();
        QCOMPARE(filed.title, arg("Map /srv/evil → acc:me/app"));
        QCOMPARE(filed.summary, arg("Links local repo /srv/evil to remote acc:me/app."));
    }

    // A change that cannot be made says what is wrong with it, and files nothing.
    void settingsChangesSayWhatIsMissing_data()
    {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hint");
        QTest::newRow("category without repository") << arg(R"([{"field":"category","value":"work"}])")
                                                     << arg("not_found") << arg("field `category` needs a `repoId`");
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

        const AgentResult proposed = h.result(arg("propose_settings_change"),
                                              {{"changes", {{{"field", "dailyReviewTime"}, {"value", "18:30"}}}}});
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

    // Beyond the newest few hundred settled proposals the ones settled longest ago go, whenever they
    // were filed; pending ones and approvals still in force never.
    void settledProposalsArePrunedByWhenTheySettled()
    {
        Harness h(AgentPermissionLevel::propose);
        const QDateTime now = fixedNow();
        const auto stored = [&](const QString& id, PendingProposal::Status status, const QDateTime& created,
                                std::optional<QDateTime> settled, std::optional<QDateTime> expires = std::nullopt) {
            PendingProposal p;
            p.id = id;
            p.kind = PendingProposal::Kind::cleanupPlan;
            p.title = id;
            p.status = status;
            p.createdAt = created;
            p.settledAt = settled;
            p.expiresAt = expires;
            h.store.upsertProposal(p);
        };
        // Settled one minute apart, the first of them a minute before now.
        for (int i = 1; i <= Store::maxSettledProposals + 20; ++i)
            stored(QStringLiteral("settled-%1").arg(i, 3, 10, QLatin1Char('0')),
                   i % 2 ? PendingProposal::Status::applied : PendingProposal::Status::expired, now.addDays(-1),
                   now.addSecs(-60 * i));
        // Filed long ago, decided just now by the store itself.
        stored(QStringLiteral("old-but-rejected-now"), PendingProposal::Status::pending, now.addDays(-40),
               std::nullopt);
        h.store.rejectProposal(QStringLiteral("old-but-rejected-now"));
        QCOMPARE(h.store.proposal(QStringLiteral("old-but-rejected-now"))->settledAt, std::optional(now));
        stored(QStringLiteral("old-pending"), PendingProposal::Status::pending, now.addDays(-400), std::nullopt);
        // Approved long ago but its token ran out only a moment ago: it settled then.
        stored(QStringLiteral("just-lapsed"), PendingProposal::Status::approved, now.addDays(-60), std::nullopt,
               now.addSecs(-30));
        // Approved with its token lapsed long ago, whatever an earlier decision recorded.
        stored(QStringLiteral("long-lapsed"), PendingProposal::Status::approved, now.addDays(-2), now, now.addDays(-2));
        stored(QStringLiteral("approval-in-force"), PendingProposal::Status::approved, now.addDays(-400), std::nullopt,
               now.addSecs(600));
        // Written before the settling time was kept: falls back to the token's end, else its filing.
        stored(QStringLiteral("legacy-recent-token"), PendingProposal::Status::applied, now.addDays(-90), std::nullopt,
               now.addSecs(-90));
        stored(QStringLiteral("legacy-old"), PendingProposal::Status::rejected, now.addDays(-90), std::nullopt);

        QVERIFY(h.result(arg("propose_cleanup_plan")).ok);
        std::vector<PendingProposal> all = h.store.proposals();
        QStringList ids;
        for (const PendingProposal& p : all)
            ids.append(p.id);
        for (const char* kept : {"old-but-rejected-now", "old-pending", "just-lapsed", "approval-in-force",
                                 "legacy-recent-token", "settled-001", "settled-197"})
            QVERIFY2(ids.contains(arg(kept)), kept);
        for (const char* dropped : {"settled-198", "settled-220", "long-lapsed", "legacy-old"})
            QVERIFY2(!ids.contains(arg(dropped)), dropped);
        // The newest settled 200, the old pending one, the approval in force and the new plan.
        QCOMPARE(all.size(), std::size_t(Store::maxSettledProposals + 3));
        // The file holds what the store holds, settling times included.
        Store reopened(h.store.dir());
        reopened.load();
        QCOMPARE(reopened.proposals().size(), all.size());
        QCOMPARE(reopened.proposal(QStringLiteral("old-but-rejected-now"))->settledAt, std::optional(now));
    }

    // A spent token settles its proposal when it is spent; a new approval starts it afresh.
    void settlingTimeFollowsTheDecision()
    {
        Harness h(AgentPermissionLevel::applySettings);
        QCOMPARE(h.result(arg("set_daily_review_time"), {{"time", "07:00"}}).errorCode.value_or(QString()),
                 arg("confirmation_required"));
        const QString id = h.store.proposals().front().id;
        QVERIFY(h.store.approveProposal(id, arg("tok"), fixedNow().addSecs(900)));
        QVERIFY(!h.store.proposal(id)->settledAt);
        QVERIFY(h.result(arg("set_daily_review_time"), {{"time", "07:00"}, {"confirmationToken", "tok"}}).ok);
        QCOMPARE(h.store.proposal(id)->settledAt, std::optional(fixedNow()));
        QVERIFY(h.store.approveProposal(id, arg("tok2"), fixedNow().addSecs(900)));
        QVERIFY(!h.store.proposal(id)->settledAt);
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
