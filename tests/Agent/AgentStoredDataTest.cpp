#include "Agent/AgentService.h"
#include "Agent/StoredText.h"
#include "AgentSocketKit.h"
#include "GitFixture.h"
#include "Services/Store.h"
#include "TestRegistry.h"
#include "Util/DateHelpers.h"
#include "AgentReplies.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <atomic>

using namespace AgentSocketKit;

namespace {

QString scopeOf(const PendingProposal& proposal)
{
    const nlohmann::json payload = nlohmann::json::parse(proposal.payloadJSON.toStdString(), nullptr, false);
    return QString::fromStdString(payload.value("scope", ""));
}

void touch(const QString& path, const QByteArray& content = "{\"token\":\"secret\"}")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A clock that moves on a second at every reading: the order of filing is the order of time.
AppEnvironment::Dependencies steppingClock()
{
    AppEnvironment::Dependencies dependencies;
    auto ticks = std::make_shared<std::atomic<int>>(0);
    dependencies.clock = [ticks] {
        return QDateTime(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC).addSecs(ticks->fetch_add(1));
    };
    return dependencies;
}

} // namespace

// What agents make Tarnwick keep stays bounded, and what interrupted saves leave is cleared.
class AgentStoredDataTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanupScopeIsCappedAndFiledOnce()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::propose)));
        // 500 KB of a character outside the basic plane: a cut must not split one.
        const QString face = QString::fromUtf8("\xF0\x9F\x98\x80");
        const QString scope = face.repeated(125000);
        const nlohmann::json first =
            call(served.socketPath(), QStringLiteral("propose_cleanup_plan"), {{"scope", scope.toStdString()}});
        QCOMPARE(first.value("ok", false), true);
        const nlohmann::json again =
            call(served.socketPath(), QStringLiteral("propose_cleanup_plan"), {{"scope", scope.toStdString()}});
        QCOMPARE(again["result"]["proposalId"], first["result"]["proposalId"]);

        const std::vector<PendingProposal> pending = served.env->store().proposals(PendingProposal::Status::pending);
        QCOMPARE(pending.size(), std::size_t(1));
        const QString kept = scopeOf(pending.front());
        QVERIFY(kept.endsWith(StoredText::cutMark));
        QVERIFY(kept.size() <= StoredText::maxChars);
        const QString head = kept.chopped(StoredText::cutMark.size());
        QCOMPARE(head, face.repeated(head.size() / 2));
        QVERIFY(pending.front().title.size() <= StoredText::maxChars);
        QVERIFY(QFileInfo(served.storeDir() + QStringLiteral("/proposals.json")).size() < 64 * 1024);
    }

    void pendingProposalsAreBoundedOldestFirst()
    {
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::propose), steppingClock()));
        const qsizetype filed = AgentService::maxPendingProposals + 3;
        for (qsizetype i = 0; i < filed; ++i)
            QCOMPARE(call(served.socketPath(), QStringLiteral("propose_cleanup_plan"),
                          {{"scope", "scope " + std::to_string(i)}})
                         .value("ok", false),
                     true);
        const Store& store = served.env->store();
        QCOMPARE(qsizetype(store.proposals(PendingProposal::Status::pending).size()),
                 AgentService::maxPendingProposals);
        QStringList expired;
        for (const PendingProposal& p : store.proposals(PendingProposal::Status::expired))
            expired.append(scopeOf(p));
        expired.sort();
        QCOMPARE(expired,
                 QStringList({QStringLiteral("scope 0"), QStringLiteral("scope 1"), QStringLiteral("scope 2")}));
    }

    void tooLongBoundArgumentsFileNothing()
    {
        GitFixture git;
        const GitRepo repo = git.init(QStringLiteral("work/app"));
        Served served;
        AppConfig config = Served::agentConfig(AgentPermissionLevel::safeGit);
        RepoConfig entry;
        entry.id = QStringLiteral("app");
        entry.name = QStringLiteral("app");
        entry.localPath = repo.path();
        entry.addedAt = QDateTime::currentDateTimeUtc();
        config.repositories.push_back(entry);
        QVERIFY(served.start(config));

        const nlohmann::json reply = call(served.socketPath(), QStringLiteral("git_push"),
                                          {{"repoId", "app"}, {"branch", std::string(20000, 'b')}});
        QCOMPARE(errorCode(reply), QStringLiteral("invalid_params"));
        QVERIFY(served.env->store().proposals().empty());
        // Within the bound the usual confirmation is asked for.
        QCOMPARE(
            errorCode(call(served.socketPath(), QStringLiteral("git_push"), {{"repoId", "app"}, {"branch", "main"}})),
            QStringLiteral("confirmation_required"));
    }

    void leftoverSaveTemporariesAreClearedAtStart()
    {
        Served served;
        QDir().mkpath(served.storeDir());
        const QString store = served.storeDir() + QLatin1Char('/');
        const QStringList ours = {store + QStringLiteral("proposals.json.Ab3dE9"),
                                  store + QStringLiteral("commits.json.ZZZZZZ"),
                                  served.configFile() + QStringLiteral(".q1w2e3")};
        const QStringList others = {
            store + QStringLiteral("notes.json.Ab3dE9"), store + QStringLiteral("proposals.json.Ab3dE"),
            store + QStringLiteral("proposals.json.Ab3dE9x"), store + QStringLiteral("proposals.json.Ab-dE9")};
        for (const QString& path : ours + others)
            touch(path);
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        for (const QString& path : ours)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString& path : others)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }

    void mappingSearchesARootReachedThroughALink()
    {
        GitFixture git;
        const GitRepo clone = git.init(QStringLiteral("real/app"));
        clone.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                   QStringLiteral("https://github.com/acme/app.git")});
        clone.commitFile(QStringLiteral("README.md"), "# App\n", QStringLiteral("Start"));
        const QString link = git.path(QStringLiteral("link"));
        QVERIFY(QFile::link(git.path(QStringLiteral("real")), link));

        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::propose, {link})));
        RemoteRepository remote;
        remote.accountID = QStringLiteral("acc");
        remote.owner = QStringLiteral("acme");
        remote.name = QStringLiteral("app");
        remote.fullName = QStringLiteral("acme/app");
        remote.id = RemoteRepository::makeID(remote.accountID, remote.owner, remote.name);
        remote.htmlURL = QStringLiteral("https://github.com/acme/app");
        remote.cloneURL = remote.htmlURL + QStringLiteral(".git");
        remote.sshURL = QStringLiteral("git@github.com:acme/app.git");
        remote.defaultBranch = QStringLiteral("main");
        served.env->store().replaceRemoteRepos(remote.accountID, {remote});

        const nlohmann::json reply = call(served.socketPath(), QStringLiteral("propose_repository_mapping"),
                                          {{"remoteRepoId", remote.id.toStdString()}});
        QCOMPARE(reply.value("ok", false), true);
        const QString real = QFileInfo(clone.path()).canonicalFilePath();
        QCOMPARE(QString::fromStdString(reply["result"]["candidates"][0].value("localPath", "")), real);
        const std::optional<PendingProposal> filed =
            served.env->store().proposal(QString::fromStdString(reply["result"].value("proposalId", "")));
        QVERIFY(filed);
        QVERIFY(filed->payloadJSON.contains(real));
    }

    void weeklySummaryOfASundayNamesTheWeekItLists_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("sundayFirst");
        QTest::addColumn<QString>("weekKey");
        QTest::newRow("Sunday, weeks from Sunday") << "2026-06-14" << true << "2026-W24";
        QTest::newRow("Monday, weeks from Sunday") << "2026-06-08" << true << "2026-W24";
        QTest::newRow("Sunday, ISO weeks") << "2026-06-14" << false << "2026-W24";
    }

    void weeklySummaryOfASundayNamesTheWeekItLists()
    {
        QFETCH(QString, date);
        QFETCH(bool, sundayFirst);
        QFETCH(QString, weekKey);
        DateHelpers::setWeekRuleOverride(sundayFirst ? WeekRule::unitedStates() : WeekRule::iso());
        Served served;
        QVERIFY(served.start(Served::agentConfig(AgentPermissionLevel::readOnly)));
        const nlohmann::json reply =
            call(served.socketPath(), QStringLiteral("get_weekly_summary"), {{"date", date.toStdString()}});
        DateHelpers::setWeekRuleOverride(std::nullopt);
        const nlohmann::json& result = reply["result"];
        QCOMPARE(QString::fromStdString(result.value("weekKey", "")), weekKey);
        QCOMPARE(result["perDay"].size(), std::size_t(7));
        QCOMPARE(result["perDay"][0]["dateKey"], "2026-06-08");
        QCOMPARE(result["perDay"][6]["dateKey"], "2026-06-14");
    }
};

TARNWICK_TEST(AgentStoredDataTest)
#include "AgentStoredDataTest.moc"
