#include "GitFixture.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "ToolHarness.h"
#include "TestText.h"

#include <QFileInfo>
#include <QTest>

using namespace ToolHarness;

namespace {

// The proposals a call filed, as the test compares them: every field an agent or the user sees,
// and the binding that decides what a token may do later.
nlohmann::json filedProposals(const Store& store)
{
    nlohmann::json out = nlohmann::json::array();
    std::vector<PendingProposal> proposals = store.proposals();
    // One clock reading for all of them: the order they were filed in is the title's.
    std::sort(proposals.begin(), proposals.end(), [](const auto& a, const auto& b) { return a.title < b.title; });
    for (const PendingProposal& p : proposals) {
        nlohmann::json evidence = nlohmann::json::array();
        for (const QString& line : p.evidence)
            evidence.push_back(line.toStdString());
        out.push_back(
            {{"kind", std::string(rawValue(p.kind).toStdString())},
             {"title", p.title.toStdString()},
             {"summary", p.summary.toStdString()},
             {"payloadJSON", p.payloadJSON.toStdString()},
             {"confidence", p.confidence ? nlohmann::json(*p.confidence) : nlohmann::json()},
             {"evidence", evidence},
             {"status", std::string(rawValue(p.status).toStdString())},
             {"intendedTool", p.intendedTool ? nlohmann::json(p.intendedTool->toStdString()) : nullptr},
             {"argsFingerprint", p.argsFingerprint ? nlohmann::json(p.argsFingerprint->toStdString()) : nullptr}});
    }
    return out;
}

} // namespace

// The three propose tools over a fixture store and local clones on disk: the reply and every
// proposal the call filed, compared whole with expected files.
class ProposeToolsTest : public QObject {
    Q_OBJECT

    ScopedTimeZone m_zone{"Europe/Berlin"};
    GitFixture m_fx;
    QString m_root;

    void fill(Harness& h) const
    {
        h.env.config.agent.allowedRoots = {m_fx.path(arg("roots"))};
        h.env.config.repositories = {repo(arg("r1"), arg("app"), m_root + arg("/roots/app")),
                                     repo(arg("r2"), arg("site"), m_root + arg("/roots/site"))};
        h.store.replaceRemoteRepos(
            arg("acc1"), {remote(arg("acc1"), arg("acme"), arg("app")), remote(arg("acc1"), arg("acme"), arg("lib"))});
        h.store.replaceRemoteRepos(arg("acc2"), {remote(arg("acc2"), arg("acme"), arg("lib"))});
        h.store.upsertSnapshot(snapshot(arg("r1"), 3, 2, 0));
        h.store.upsertSnapshot(snapshot(arg("r2"), 0, 0, 4, false));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fx.isValid());
        m_root = QFileInfo(m_fx.root()).canonicalFilePath();
        // Two clones of acme/app (equal confidence: the path decides), a folder of the same name
        // with history of its own, and an unrelated repository the query never matches.
        for (const char* relative : {"roots/x-app", "roots/nested/a-app"}) {
            const GitRepo clone = m_fx.init(arg(relative));
            clone.git({arg("remote"), arg("add"), arg("origin"), arg("https://github.com/acme/app.git")});
            clone.commitFile(arg("README.md"), "# App\n", arg("Start"));
        }
        m_fx.init(arg("roots/app")).commitFile(arg("main.c"), "int main;\n", arg("Start"));
        m_fx.init(arg("roots/zeta")).commitFile(arg("z"), "z\n", arg("Start"));
        m_fx.mkdir(arg("elsewhere"));
    }

    void replies_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("fixture");

        const auto row = [](const char* name, const char* tool, const char* args, const char* fixture) {
            QTest::newRow(name) << arg(tool) << arg(args) << arg(fixture);
        };
        row("mapping by full name, any case", "propose_repository_mapping", R"({"remoteRepoId":"ACME/app"})",
            "propose-mapping-found.json");
        row("mapping by id", "propose_repository_mapping", R"({"remoteRepoId":"acc1:acme/app"})",
            "propose-mapping-found.json");
        row("threshold of 101 keeps nothing", "propose_repository_mapping",
            R"({"remoteRepoId":"acme/app","minConfidence":101})", "propose-mapping-none.json");
        row("threshold 95 keeps the clones", "propose_repository_mapping",
            R"({"remoteRepoId":"acme/app","minConfidence":95})", "propose-mapping-clones.json");
        row("no search root searches nothing", "propose_repository_mapping",
            R"({"remoteRepoId":"acme/app","searchRoots":[]})", "propose-mapping-unsearched.json");
        row("search root inside the allowed root", "propose_repository_mapping",
            R"({"remoteRepoId":"acme/app","searchRoots":["<root>/roots/nested"]})", "propose-mapping-nested.json");
        row("search root outside the allowed roots", "propose_repository_mapping",
            R"({"remoteRepoId":"acme/app","searchRoots":["<root>/roots","<root>/elsewhere"]})",
            "propose-outside-roots.json");
        row("remote id missing", "propose_repository_mapping", R"({"remoteRepoId":""})",
            "propose-mapping-missing-id.json");
        row("remote unknown", "propose_repository_mapping", R"({"remoteRepoId":"acme/nope"})",
            "propose-mapping-unknown.json");
        row("remote on two accounts", "propose_repository_mapping", R"({"remoteRepoId":"Acme/Lib"})",
            "propose-mapping-ambiguous.json");
        row("one settings change", "propose_settings_change",
            R"({"changes":[{"repoId":"r1","field":"category","value":"work"}]})", "propose-settings-one.json");
        row("settings changes of every field", "propose_settings_change",
            R"({"changes":[{"repoId":"r1","field":"priority","value":"high"},
                           {"repoId":"r1","field":"reminderRules","value":{"staleDaysThreshold":5}},
                           {"repoId":"r2","field":"aliases","value":["s","web"]},
                           {"repoId":"r2","field":"trackingEnabled","value":false},
                           {"field":"scanFolders","value":["~/code"]},
                           {"field":"defaultCloneFolder","value":"~/src"},
                           {"field":"dailyReviewTime","value":"18:30"}]})",
            "propose-settings-all.json");
        row("an unknown field files nothing", "propose_settings_change",
            R"({"changes":[{"repoId":"r1","field":"category","value":"a"},
                           {"repoId":"r1","field":"priority","value":"low"},
                           {"repoId":"r1","field":"colour","value":"red"}]})",
            "propose-settings-unknown.json");
        row("a field whose parts are missing", "propose_settings_change",
            R"({"changes":[{"field":"category","value":"a"}]})", "propose-settings-no-repo.json");
        row("a change without field", "propose_settings_change", R"({"changes":[{"repoId":"r1","value":"a"}]})",
            "propose-settings-no-field.json");
        row("an empty change", "propose_settings_change", R"({"changes":[{}]})", "propose-settings-no-field.json");
        row("no changes", "propose_settings_change", R"({"changes":[]})", "propose-settings-no-changes.json");
        row("cleanup plan of today", "propose_cleanup_plan", R"({})", "propose-cleanup-today.json");
        row("cleanup plan of a week is still the day's", "propose_cleanup_plan", R"({"scope":"week"})",
            "propose-cleanup-week.json");
    }

    void replies()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QString, fixture);
        Harness h(AgentPermissionLevel::propose);
        fill(h);
        args.replace(QStringLiteral("<root>"), m_root);
        const QString reply = h.call(tool, nlohmann::json::parse(args.toStdString()));
        const QString proposals = QString::fromStdString(filedProposals(h.store).dump(1));
        const QString actual = normalized(reply + QLatin1Char('\n') + proposals, {{m_root, QStringLiteral("<root>")}});
        QCOMPARE(actual, expected(fixture, actual));

        // One audit entry per call, whatever it answered.
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit.front().tool, tool);
    }

    void auditNamesTheProposal()
    {
        Harness h(AgentPermissionLevel::propose);
        fill(h);
        const AgentResult filed =
            h.result(arg("propose_settings_change"),
                     nlohmann::json::parse(R"({"changes":[{"field":"dailyReviewTime","value":"18:30"},
                                                                                 {"field":"defaultCloneFolder","value":"~/x"}]})"));
        QVERIFY(filed.ok);
        const nlohmann::json reply = nlohmann::json::parse(filed.json.toStdString());
        const AuditLogEntry entry = h.store.auditEntries().front();
        QCOMPARE(entry.status, arg("ok"));
        QCOMPARE(entry.detail.value_or(QString()), arg("proposals=2"));
        QCOMPARE(entry.proposalId.value_or(QString()), QString::fromStdString(reply["proposalId"].get<std::string>()));
        QVERIFY(reply["proposalIds"][0] == reply["proposalId"]);

        // Refusals: "not_found" is audited as an error with the hint, the root refusal as denied.
        Harness refused(AgentPermissionLevel::propose);
        fill(refused);
        refused.call(arg("propose_repository_mapping"), {{"remoteRepoId", "acme/app"}, {"searchRoots", {"/"}}});
        refused.call(arg("propose_settings_change"), nlohmann::json::object());
        std::vector<AuditLogEntry> entries = refused.store.auditEntries();
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tool < b.tool; });
        QCOMPARE(entries.size(), std::size_t(2));
        QCOMPARE(entries[0].status, arg("denied"));
        QCOMPARE(entries[0].detail.value_or(QString()), arg("path outside allowedRoots"));
        QCOMPARE(entries[1].status, arg("error"));
        QCOMPARE(entries[1].detail.value_or(QString()),
                 arg("`changes` must be a non-empty array of {repoId?, field, value}"));
        QVERIFY(refused.store.proposals().empty());
    }

    void emptyInventoryHint()
    {
        Harness h(AgentPermissionLevel::propose);
        const QString reply = h.call(arg("propose_repository_mapping"), {{"remoteRepoId", "acme/app"}});
        QCOMPARE(reply, expected(arg("propose-mapping-empty-inventory.json"), reply));
    }

    // A filed settings proposal, once confirmed, is applied by its own tool with the same arguments.
    void settingsProposalIsAppliedByItsTool()
    {
        Harness h(AgentPermissionLevel::applySettings);
        fill(h);
        const AgentResult filed =
            h.result(arg("propose_settings_change"),
                     nlohmann::json::parse(R"({"changes":[{"repoId":"r2","field":"priority","value":"high"}]})"));
        const QString id =
            QString::fromStdString(nlohmann::json::parse(filed.json.toStdString())["proposalId"].get<std::string>());
        QVERIFY(h.store.approveProposal(id, arg("tok"), fixedNow().addSecs(900)));
        QCOMPARE(
            h.call(arg("set_repository_priority"), {{"repoId", "r2"}, {"value", "high"}, {"confirmationToken", "tok"}}),
            arg(R"({"applied":true})"));
        QCOMPARE(h.env.config.repositories[1].priority, RepoConfig::Priority::high);
    }
};

TARNWICK_TEST(ProposeToolsTest)

#include "ProposeToolsTest.moc"
