#include "Agent/AgentService.h"
#include "AgentReplies.h"
#include "AgentSocketKit.h"
#include "GitFixture.h"
#include "OwnThreads.h"
#include "Services/ConfigService.h"
#include "TestRegistry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace AgentSocketKit;

namespace {

// The proposal id a confirmation_required answer names.
QString proposalIn(const nlohmann::json& reply)
{
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\(proposal ([0-9A-F-]{36})\\)")).match(errorMessage(reply));
    return match.hasMatch() ? match.captured(1) : QString();
}

nlohmann::json withToken(nlohmann::json args, const QString& token)
{
    args["confirmationToken"] = token.toStdString();
    return args;
}

RepoConfig repository(const QString& id, const QString& path)
{
    RepoConfig repo;
    repo.id = id;
    repo.name = id;
    repo.localPath = path;
    repo.addedAt = QDateTime::currentDateTimeUtc();
    return repo;
}

} // namespace

class AgentConfirmationTest : public QObject {
    Q_OBJECT

    GitFixture m_git;
    QDateTime m_now = QDateTime::currentDateTimeUtc();

    bool start(Served& served, AgentPermissionLevel level = AgentPermissionLevel::applySettings)
    {
        AppConfig config = Served::agentConfig(level);
        config.repositories.push_back(repository(QStringLiteral("r1"), m_git.path(QStringLiteral("absent"))));
        AppEnvironment::Dependencies dependencies;
        // Every reading a millisecond later: audit entries keep their order when sorted by time.
        dependencies.clock = [this] { return m_now = m_now.addMSecs(1); };
        return served.start(config, std::move(dependencies));
    }

    std::optional<RepoConfig> savedRepo(Served& served)
    {
        const AppConfig saved = ConfigService(served.configFile()).load();
        for (const RepoConfig& repo : saved.repositories)
            if (repo.id == QLatin1String("r1"))
                return repo;
        return std::nullopt;
    }

private Q_SLOTS:
    void init() { m_now = QDateTime::currentDateTimeUtc(); }

    void wholeTokenFlow()
    {
        Served served;
        QVERIFY(start(served));
        const QString path = served.socketPath();
        const nlohmann::json args = {{"repoId", "r1"}, {"value", "high"}};

        const nlohmann::json first = call(path, QStringLiteral("set_repository_priority"), args);
        QCOMPARE(errorCode(first), QStringLiteral("confirmation_required"));
        const QString id = proposalIn(first);
        QVERIFY(!id.isEmpty());
        QCOMPARE(errorMessage(first), QStringLiteral("Confirm this action in Tarnwick → Agent Review (proposal ") + id +
                                          QStringLiteral("), then retry with its confirmationToken."));
        // The same call again finds the same pending proposal.
        QCOMPARE(proposalIn(call(path, QStringLiteral("set_repository_priority"), args)), id);
        QCOMPARE(served.env->store().proposals(PendingProposal::Status::pending).size(), std::size_t(1));

        const std::optional<PendingProposal> filed = served.env->store().proposal(id);
        QVERIFY(filed);
        QCOMPARE(filed->kind, PendingProposal::Kind::settingsChange);
        QCOMPARE(filed->title, QStringLiteral("Apply set_repository_priority"));
        QCOMPARE(filed->summary, QStringLiteral("repoId=r1, value=high"));
        QCOMPARE(filed->payloadJSON, QStringLiteral("{\"repoId\":\"r1\",\"value\":\"high\"}"));
        QCOMPARE(filed->argsFingerprint.value_or(QString()),
                 QStringLiteral("set_repository_priority|{\"repoId\":\"r1\",\"value\":\"high\"}"));

        bool counted = false;
        served.env->refreshPendingProposalCount([&counted] { counted = true; });
        QVERIFY(QTest::qWaitFor([&] { return counted; }));
        QCOMPARE(served.env->pendingProposalCount(), 1);

        // Approved through the environment: a token, valid 900 s, and the user's audit entry.
        const std::optional<QString> token = served.approve(id);
        QVERIFY(token);
        QCOMPARE(token->size(), 36);
        QCOMPARE(served.env->pendingProposalCount(), 0);
        const QDateTime expiry = served.env->store().proposal(id)->expiresAt.value_or(QDateTime());
        QVERIFY(expiry > m_now.addSecs(899) && expiry <= m_now.addSecs(900));
        QVERIFY(!served.approve(id)); // only a pending proposal is approved
        const AuditLogEntry confirmEntry = served.env->store().auditEntries(1).front();
        QCOMPARE(confirmEntry.tool, QStringLiteral("agent_review.confirm"));
        QCOMPARE(confirmEntry.actor, QStringLiteral("user"));
        QCOMPARE(confirmEntry.detail.value_or(QString()),
                 QStringLiteral("approved set_repository_priority; token valid 15m"));

        // A changed argument is refused, and the token is spent by that refusal.
        const nlohmann::json changed =
            call(path, QStringLiteral("set_repository_priority"), withToken({{"repoId", "r1"}, {"value", "low"}}, *token));
        QCOMPARE(errorCode(changed), QStringLiteral("invalid_token"));
        QCOMPARE(served.env->store().auditEntries(1).front().detail.value_or(QString()),
                 QStringLiteral("arguments differ from the approved proposal"));
        QCOMPARE(served.env->store().proposal(id)->status, PendingProposal::Status::applied);
        QCOMPARE(savedRepo(served)->priority, RepoConfig::Priority::normal);

        // A fresh proposal, confirmed and spent with the exact arguments (plus one the gate ignores).
        const QString second = proposalIn(call(path, QStringLiteral("set_repository_priority"), args));
        QVERIFY(!second.isEmpty() && second != id);
        const std::optional<QString> token2 = served.approve(second);
        QVERIFY(token2);
        nlohmann::json extra = withToken(args, *token2);
        extra["note"] = "ignored";
        const nlohmann::json applied = call(path, QStringLiteral("set_repository_priority"), extra);
        QCOMPARE(applied["ok"], true);
        QCOMPARE(applied["result"], nlohmann::json({{"applied", true}}));
        QCOMPARE(savedRepo(served)->priority, RepoConfig::Priority::high);
        QCOMPARE(served.env->config().repositories.front().priority, RepoConfig::Priority::high);
        const AuditLogEntry ok = served.env->store().auditEntries(1).front();
        QCOMPARE(ok.status, QStringLiteral("ok"));
        QCOMPARE(ok.proposalId.value_or(QString()), second);

        // Spent once: the second use is refused.
        const nlohmann::json again = call(path, QStringLiteral("set_repository_priority"), withToken(args, *token2));
        QCOMPARE(errorCode(again), QStringLiteral("invalid_token"));
        QCOMPARE(served.env->store().auditEntries(1).front().detail.value_or(QString()),
                 QStringLiteral("proposal not approved (applied)"));

        // No token ever reaches the audit log.
        served.shutdown();
        QFile audit(served.storeDir() + QStringLiteral("/agent_audit.json"));
        QVERIFY(audit.open(QIODevice::ReadOnly));
        const QByteArray text = audit.readAll();
        QVERIFY(text.contains("set_repository_priority"));
        QVERIFY(!text.contains(token->toUtf8()));
        QVERIFY(!text.contains(token2->toUtf8()));
    }

    void tokenRefusals()
    {
        Served served;
        QVERIFY(start(served, AgentPermissionLevel::safeGit));
        const QString path = served.socketPath();
        const auto lastDetail = [&] { return served.env->store().auditEntries(1).front().detail.value_or(QString()); };

        // An empty token is no token, nor is one that is no text: a proposal is filed.
        const nlohmann::json time = {{"time", "18:30"}};
        QCOMPARE(errorCode(call(path, QStringLiteral("set_daily_review_time"), withToken(time, QString()))),
                 QStringLiteral("confirmation_required"));
        nlohmann::json numeric = time;
        numeric["confirmationToken"] = 5;
        QCOMPARE(errorCode(call(path, QStringLiteral("set_daily_review_time"), numeric)),
                 QStringLiteral("confirmation_required"));

        // Unknown token.
        QCOMPARE(errorCode(call(path, QStringLiteral("set_daily_review_time"), withToken(time, QStringLiteral("x")))),
                 QStringLiteral("invalid_token"));
        QCOMPARE(lastDetail(), QStringLiteral("no matching proposal"));

        // A git proposal's token does not authorise a settings tool.
        const QString gitProposal = proposalIn(call(path, QStringLiteral("git_fetch"), {{"repoId", "r1"}}));
        const std::optional<QString> gitToken = served.approve(gitProposal);
        QVERIFY(gitToken);
        QCOMPARE(errorCode(call(path, QStringLiteral("set_daily_review_time"), withToken(time, *gitToken))),
                 QStringLiteral("invalid_token"));
        QCOMPARE(lastDetail(), QStringLiteral("token approved for safeGit, not set_daily_review_time"));

        // Same kind, another tool of the family.
        const QString category = proposalIn(
            call(path, QStringLiteral("set_repository_category"), {{"repoId", "r1"}, {"value", "work"}}));
        const std::optional<QString> categoryToken = served.approve(category);
        QCOMPARE(errorCode(call(path, QStringLiteral("set_repository_priority"),
                                withToken({{"repoId", "r1"}, {"value", "high"}}, *categoryToken))),
                 QStringLiteral("invalid_token"));
        QCOMPARE(lastDetail(), QStringLiteral("token approved for set_repository_category, not set_repository_priority"));

        // Expired after 900 s: refused, and the proposal stays approved.
        const QString late = proposalIn(call(path, QStringLiteral("set_daily_review_time"), time));
        const std::optional<QString> lateToken = served.approve(late);
        m_now = m_now.addSecs(901);
        QCOMPARE(errorCode(call(path, QStringLiteral("set_daily_review_time"), withToken(time, *lateToken))),
                 QStringLiteral("invalid_token"));
        QCOMPARE(lastDetail(), QStringLiteral("token missing or expired"));
        QCOMPARE(served.env->store().proposal(late)->status, PendingProposal::Status::approved);

        // Rejected by the user after approval: the token is withdrawn.
        const QString rejected = proposalIn(call(path, QStringLiteral("set_daily_review_time"), {{"time", "07:00"}}));
        const std::optional<QString> rejectedToken = served.approve(rejected);
        bool done = false;
        served.env->rejectProposal(rejected, [&done] { done = true; });
        QVERIFY(QTest::qWaitFor([&] { return done; }));
        QCOMPARE(errorCode(call(path, QStringLiteral("set_daily_review_time"),
                                withToken({{"time", "07:00"}}, *rejectedToken))),
                 QStringLiteral("invalid_token"));
        QCOMPARE(lastDetail(), QStringLiteral("proposal not approved (rejected)"));

        // A proposal without argument binding authorises nothing but a mapping.
        PendingProposal unbound;
        unbound.id = QStringLiteral("UNBOUND");
        unbound.kind = PendingProposal::Kind::settingsChange;
        unbound.createdAt = m_now;
        unbound.intendedTool = QStringLiteral("set_daily_review_time");
        served.env->store().upsertProposal(unbound);
        const std::optional<QString> unboundToken = served.approve(QStringLiteral("UNBOUND"));
        QCOMPARE(errorCode(call(path, QStringLiteral("set_daily_review_time"), withToken(time, *unboundToken))),
                 QStringLiteral("invalid_token"));
        QCOMPARE(lastDetail(), QStringLiteral("arguments differ from the approved proposal"));
    }

    void concurrentIdenticalCallsFileOneProposal()
    {
        Served served;
        QVERIFY(start(served));
        const QString path = served.socketPath();
        QList<QFuture<Exchange>> calls;
        const QByteArray line = "{\"tool\":\"set_repository_category\",\"args\":{\"repoId\":\"r1\",\"value\":\"x\"}}\n";
        for (int i = 0; i < 8; ++i)
            calls.push_back(OwnThreads::run([&] { return exchangeBlocking(path, line, 1); }));
        for (auto& c : calls)
            QCOMPARE(await(c).lines.size(), 1);
        QCOMPARE(served.env->store().proposals(PendingProposal::Status::pending).size(), std::size_t(1));
    }

    void argumentsCheckedBeforeAnyProposal_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hint");
        QTest::newRow("folders mixed") << "update_scan_folders" << QByteArray(R"({"folders":["/a",3]})")
                                       << "not_found" << "missing folders";
        QTest::newRow("no folders") << "update_scan_folders" << QByteArray("{}") << "not_found" << "missing folders";
        QTest::newRow("no path") << "set_default_clone_folder" << QByteArray("{}") << "not_found" << "missing path";
        QTest::newRow("no time") << "set_daily_review_time" << QByteArray(R"({"time":null})") << "not_found"
                                 << "missing time";
        QTest::newRow("time not text") << "set_daily_review_time" << QByteArray(R"({"time":9})") << "not_found"
                                       << "missing time";
        QTest::newRow("bad time") << "set_daily_review_time" << QByteArray(R"({"time":"9pm"})") << "invalid_params"
                                  << "`time` must be HH:mm";
        QTest::newRow("no repo") << "set_repository_category" << QByteArray(R"({"value":"x"})") << "not_found"
                                 << "missing repoId";
        QTest::newRow("unknown repo") << "enable_repository_tracking" << QByteArray(R"({"repoId":"zz"})")
                                      << "not_found" << "repo not found";
        QTest::newRow("bad priority") << "set_repository_priority" << QByteArray(R"({"repoId":"r1","value":"High"})")
                                      << "invalid_params" << "`value` must be low, normal or high";
        QTest::newRow("rules without days") << "set_repository_reminder_rules" << QByteArray(R"({"repoId":"r1","rules":{}})")
                                            << "invalid_params" << "`rules.staleDaysThreshold` must be an integer";
        QTest::newRow("aliases not texts") << "update_project_aliases" << QByteArray(R"({"repoId":"r1","aliases":[1]})")
                                           << "not_found" << "missing args";
        QTest::newRow("no aliases") << "update_project_aliases" << QByteArray(R"({"repoId":"r1"})") << "not_found"
                                    << "missing args";
        QTest::newRow("recipe") << "apply_settings_recipe" << QByteArray(R"({"confirmationToken":"t"})")
                                << "not_implemented"
                                << "settings recipes are not implemented (recipe=<none>); use propose_settings_change + "
                                   "the matching set_* apply tool";
        QTest::newRow("upstream without branch") << "git_set_upstream_push" << QByteArray(R"({"repoId":"r1","branch":""})")
                                                 << "not_found" << "`branch` is required";
        QTest::newRow("git unknown repo") << "git_fetch" << QByteArray(R"({"repoId":"nope"})") << "not_found"
                                          << "repo not found";
    }
    void argumentsCheckedBeforeAnyProposal()
    {
        QFETCH(QString, tool);
        QFETCH(QByteArray, args);
        QFETCH(QString, code);
        QFETCH(QString, hint);
        Served served;
        QVERIFY(start(served, AgentPermissionLevel::safeGit));
        const nlohmann::json reply = call(served.socketPath(), tool, nlohmann::json::parse(args.toStdString()));
        QCOMPARE(errorCode(reply), code);
        QCOMPARE(errorMessage(reply), hint);
        QVERIFY(served.env->store().proposals().empty());
        QCOMPARE(served.env->store().auditEntries().size(), std::size_t(1));
    }

    void eachSettingsToolChangesItsField()
    {
        Served served;
        QVERIFY(start(served));
        const QString path = served.socketPath();
        const auto apply = [&](const QString& tool, const nlohmann::json& args) {
            const QString id = proposalIn(call(path, tool, args));
            const std::optional<QString> token = served.approve(id);
            return token ? call(path, tool, withToken(args, *token)) : nlohmann::json();
        };
        QCOMPARE(apply(QStringLiteral("set_repository_category"), {{"repoId", "r1"}, {"value", "work"}})["ok"], true);
        QCOMPARE(apply(QStringLiteral("set_repository_reminder_rules"),
                       {{"repoId", "r1"}, {"rules", {{"staleDaysThreshold", 14}}}})["ok"],
                 true);
        QCOMPARE(apply(QStringLiteral("update_project_aliases"), {{"repoId", "r1"}, {"aliases", {"b", "a"}}})["ok"], true);
        QCOMPARE(apply(QStringLiteral("disable_repository_tracking"), {{"repoId", "r1"}})["ok"], true);
        QCOMPARE(apply(QStringLiteral("update_scan_folders"), {{"folders", nlohmann::json::array()}})["ok"], true);
        QCOMPARE(apply(QStringLiteral("set_default_clone_folder"), {{"path", "~/clones"}})["ok"], true);
        QCOMPARE(apply(QStringLiteral("set_daily_review_time"), {{"time", "18:30"}})["ok"], true);
        QCOMPARE(apply(QStringLiteral("set_repository_category"), {{"repoId", "r1"}})["ok"], true);

        const AppConfig saved = ConfigService(served.configFile()).load();
        const RepoConfig& repo = saved.repositories.front();
        QCOMPARE(repo.category, std::nullopt);
        QCOMPARE(repo.staleDaysThreshold, std::optional<qint64>(14));
        QCOMPARE(repo.aliases, QStringList({QStringLiteral("b"), QStringLiteral("a")}));
        QCOMPARE(repo.trackingEnabled, false);
        QVERIFY(saved.scanFolders.isEmpty());
        QCOMPARE(saved.mapping.defaultCloneFolder, QStringLiteral("~/clones"));
        QCOMPARE(saved.dailyReviewTime, QStringLiteral("18:30"));
    }

    void settingsToolTable()
    {
        using Pair = std::optional<std::pair<QString, AgentArgs>>;
        const Pair enable = AgentService::settingsTool(QStringLiteral("trackingEnabled"), {{"repoId", "r"}});
        QCOMPARE(enable->first, QStringLiteral("enable_repository_tracking"));
        const Pair disable =
            AgentService::settingsTool(QStringLiteral("trackingEnabled"), {{"repoId", "r"}, {"value", false}});
        QCOMPARE(disable->first, QStringLiteral("disable_repository_tracking"));
        QVERIFY(!AgentService::settingsTool(QStringLiteral("priority"), {{"value", "high"}}));
        QVERIFY(!AgentService::settingsTool(QStringLiteral("scanFolders"), {{"value", {"/a", 3}}}));
        const Pair rules = AgentService::settingsTool(QStringLiteral("reminderRules"), {{"repoId", "r"}});
        QCOMPARE(rules->second, AgentArgs({{"repoId", "r"}, {"rules", nlohmann::json::object()}}));
        const Pair folders = AgentService::settingsTool(QStringLiteral("scanFolders"), {{"value", {"/a"}}});
        QCOMPARE(folders->second, AgentArgs({{"folders", {"/a"}}}));
        QVERIFY(!AgentService::settingsTool(QStringLiteral("colour"), {{"repoId", "r"}}));
    }
};

TARNWICK_TEST(AgentConfirmationTest)
#include "AgentConfirmationTest.moc"
