#include "GitHub/AccountSyncEngine.h"

#include "GitHub/ApiClient.h"
#include "GitHub/AuthResolver.h"
#include "GitHubTestSupport.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"
#include "Util/JsonWriter.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QTest>

using namespace GitHubTest;

namespace {

using Reply = FakeHttpServer::Reply;
using Pairs = QList<OwnerRepo>;

const QDateTime syncTime = *IsoDate::parse("2025-03-01T09:00:00Z");

// An account listing three repositories (one private), whose branch lists answer per repository.
void serveAccount(FakeHttpServer& server)
{
    server.on("GET", "/user", Reply(200, "{\"login\":\"octo\",\"avatar_url\":\"https://a.example/o\"}"));
    server.on("GET", "/user/repos",
              Reply(200, array({repoJson("octo", "repo"), repoJson("octo", "other"),
                                repoJson("octo", "secret", "\"private\":true")})));
    server.on(
        "GET", "/repos/octo/repo/branches",
        Reply(200,
              "[{\"name\":\"main\",\"commit\":{\"sha\":\"aaa\"}},{\"name\":\"dev\",\"commit\":{\"sha\":\"bbb\"}}]"));
    server.on("GET", "/repos/octo/other/branches", Reply(200, "[{\"name\":\"main\",\"commit\":{\"sha\":\"ccc\"}}]"));
    server.on("GET", "/repos/octo/secret/branches", Reply(200, "[{\"name\":\"main\"}]"));
}

GitHubAccount account()
{
    GitHubAccount a;
    a.id = QStringLiteral("A1");
    a.displayName = QStringLiteral("Work");
    return a;
}

QList<QByteArray> branchRequests(const FakeHttpServer& server)
{
    QList<QByteArray> paths;
    for (const auto& request : server.requests())
        if (request.path.endsWith("/branches"))
            paths.append(request.path);
    return paths;
}

QStringList ids(const std::vector<BranchRecord>& branches)
{
    QStringList out;
    for (const auto& b : branches)
        out.append(b.id);
    return out;
}

// Every message of every category, debug included, while it lives.
class LogCapture {
public:
    LogCapture()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList messages()
    {
        QMutexLocker lock(&mutex);
        return captured;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        QMutexLocker lock(&mutex);
        captured.append(QString::fromUtf8(context.category) + QLatin1Char(' ') + message);
    }
    static inline QMutex mutex;
    static inline QStringList captured;
    QtMessageHandler previous = nullptr;
};

} // namespace


class AccountSyncEngineTest : public QObject {
    Q_OBJECT

    static AccountSyncResult sync(const Pairs& tracked, SyncPrefs prefs = {})
    {
        ApiClient client(QStringLiteral("tok"));
        return AccountSyncEngine(client, [] { return syncTime; }).sync(account(), prefs, tracked);
    }

private Q_SLOTS:
    void trackedRepositoriesGetRemoteBranchRecords()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        serveAccount(server);

        const auto result = sync({{"Octo", "Repo"}});

        QCOMPARE(result.user, (GitHubUser{"octo", QStringLiteral("https://a.example/o"), std::nullopt}));
        QCOMPARE(result.repos.size(), size_t(3));
        // The remote's own spelling goes into the request and the keys.
        QCOMPARE(branchRequests(server), QList<QByteArray>{"/repos/octo/repo/branches"});
        QCOMPARE(ids(result.branches), QStringList({"A1:octo/repo#main#R", "A1:octo/repo#dev#R"}));
        const BranchRecord& main = result.branches.front();
        QCOMPARE(main.repoID, QStringLiteral("A1:octo/repo"));
        QCOMPARE(main.name, QStringLiteral("main"));
        QVERIFY(!main.isLocal);
        QVERIFY(main.isRemote);
        QCOMPARE(main.upstreamName, std::nullopt);
        QCOMPARE(main.aheadCount, qint64(0));
        QCOMPARE(main.behindCount, qint64(0));
        QCOMPARE(main.lastCommitSha, QStringLiteral("aaa"));
        QCOMPARE(main.lastCommitDate, std::nullopt);
        QCOMPARE(main.lastSyncedAt, syncTime);
        // The user, then the listing, then the branches: one after the other.
        const auto log = server.requests();
        QCOMPARE(log.size(), size_t(3));
        QCOMPARE(log[0].path, QByteArray("/user"));
        QCOMPARE(log[1].path, QByteArray("/user/repos"));
    }

    void branchRequestsFollowTheTrackedPairs_data()
    {
        QTest::addColumn<Pairs>("tracked");
        QTest::addColumn<bool>("syncPrivate");
        QTest::addColumn<QList<QByteArray>>("requests");
        QTest::newRow("none tracked") << Pairs{} << true << QList<QByteArray>{};
        QTest::newRow("pair given twice")
            << Pairs{{"octo", "repo"}, {"OCTO", "REPO"}} << true << QList<QByteArray>{"/repos/octo/repo/branches"};
        QTest::newRow("not in the listing")
            << Pairs{{"octo", "missing"}, {"someone", "repo"}} << true << QList<QByteArray>{};
        QTest::newRow("private filtered out") << Pairs{{"octo", "secret"}} << false << QList<QByteArray>{};
        QTest::newRow("private kept") << Pairs{{"octo", "secret"}} << true
                                      << QList<QByteArray>{"/repos/octo/secret/branches"};
        QTest::newRow("listing order") << Pairs{{"octo", "other"}, {"octo", "repo"}} << true
                                       << QList<QByteArray>{"/repos/octo/repo/branches", "/repos/octo/other/branches"};
    }

    void branchRequestsFollowTheTrackedPairs()
    {
        QFETCH(Pairs, tracked);
        QFETCH(bool, syncPrivate);
        QFETCH(QList<QByteArray>, requests);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        serveAccount(server);
        SyncPrefs prefs;
        prefs.syncPrivate = syncPrivate;

        const auto result = sync(tracked, prefs);

        QCOMPARE(branchRequests(server), requests);
        QCOMPARE(result.repos.size(), size_t(syncPrivate ? 3 : 2));
        if (requests.isEmpty())
            QVERIFY(result.branches.empty());
    }

    void failedBranchListingCostsOnlyThatRepository_data()
    {
        QTest::addColumn<Reply>("failure");
        QTest::newRow("404") << Reply(404, "{}");
        QTest::newRow("rate limit") << Reply(403, "{}", {{"x-ratelimit-remaining", "0"}});
        QTest::newRow("undecodable") << Reply(200, "{}");
        QTest::newRow("token refused") << Reply(401, "{}");
    }

    void failedBranchListingCostsOnlyThatRepository()
    {
        QFETCH(Reply, failure);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        serveAccount(server);
        server.on("GET", "/repos/octo/repo/branches", failure);

        const auto result = sync({{"octo", "repo"}, {"octo", "other"}});

        QCOMPARE(ids(result.branches), QStringList{"A1:octo/other#main#R"});
        QCOMPARE(result.repos.size(), size_t(3));
    }

    void failedUserOrListingFailsTheSync_data()
    {
        QTest::addColumn<QByteArray>("failingPath");
        QTest::addColumn<Reply>("failure");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("requestCount");
        QTest::newRow("user 401") << QByteArray("/user") << Reply(401, "{}") << "GitHub: token invalid/expired" << 1;
        QTest::newRow("listing 500") << QByteArray("/user/repos") << Reply(500, "{}") << "GitHub error (HTTP 500)" << 2;
        QTest::newRow("listing rate limit")
            << QByteArray("/user/repos") << Reply(403, "{}", {{"x-ratelimit-remaining", "0"}})
            << "GitHub rate limit exceeded" << 2;
    }

    void failedUserOrListingFailsTheSync()
    {
        QFETCH(QByteArray, failingPath);
        QFETCH(Reply, failure);
        QFETCH(QString, description);
        QFETCH(int, requestCount);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        serveAccount(server);
        server.on("GET", failingPath, failure);

        const auto error = errorOf([&] { sync({{"octo", "repo"}}); });

        QVERIFY(error);
        QCOMPARE(error->errorDescription(), description);
        QCOMPARE(server.requests().size(), size_t(requestCount));
    }

    void tokenNeverReachesLogsOrRecords()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        serveAccount(server);
        server.on("GET", "/repos/octo/repo/branches", Reply(404, "{}"));
        const QByteArray secret = "ghp_SECRET0123456789";
        EnvGuard token("GITHUB_TOKEN", secret);
        GitHubAccount cli = account();
        cli.authType = GitHubAuthType::ghCLI;
        LogCapture capture;

        const auto resolved = AuthResolver::token(cli, [](const QString&) { return KeychainStore::Read{}; }).token;
        QCOMPARE(resolved, QString::fromUtf8(secret));
        ApiClient client(resolved);
        const auto result = AccountSyncEngine(client).sync(cli, SyncPrefs{}, {{"octo", "repo"}, {"octo", "other"}});

        QCOMPARE(server.requests().at(0).headers.value("authorization"), "Bearer " + secret);
        const QStringList logs = LogCapture::messages();
        // The dropped branch listing was logged: the capture saw the sync's messages.
        QVERIFY(logs.join(QLatin1Char('\n')).contains(QLatin1String("octo/repo")));
        for (const QString& line : logs)
            QVERIFY2(!line.contains(QString::fromUtf8(secret)), qPrintable(line));
        QString records;
        for (const auto& repo : result.repos)
            records += QString::fromStdString(Json::encode(repo, JsonWriter::Style::Compact));
        for (const auto& branch : result.branches)
            records += QString::fromStdString(Json::encode(branch, JsonWriter::Style::Compact));
        QVERIFY(!records.isEmpty());
        QVERIFY(!records.contains(QString::fromUtf8(secret)));
    }
};

TARNWICK_TEST(AccountSyncEngineTest)
#include "AccountSyncEngineTest.moc"
