#include "AI/AIPrompt.h"
#include "AI/AnthropicProvider.h"
#include "AI/OllamaProvider.h"
#include "FakeHttpServer.h"
#include "Git/GitScanner.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "Util/TarnwickError.h"

#include <QLoggingCategory>
#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;

const QByteArray kSourceMarker = "launchCodes";
const QByteArray kDiffMarker = "UNCOMMITTED_EDIT_7731";
const QString kKey = QStringLiteral("sk-ant-private-4242");

QStringList g_messages;

void collectMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}

// Every message any category emits while it lives, debug included.
class MessageCapture {
public:
    MessageCapture()
    {
        g_messages.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("*=true"));
        m_previous = qInstallMessageHandler(collectMessage);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// A summary request carries repository names, statuses, commit messages and counts: never the
// code of the repository nor its changes, and neither the key nor the prompt reaches a log.
class PromptPrivacyTest : public QObject {
    Q_OBJECT

    // The prompt of a real repository with committed code and an uncommitted edit.
    static QString promptOfARealRepository(const GitFixture& fixture)
    {
        const GitRepo repo = fixture.init(QStringLiteral("shop"));
        repo.commitFile(QStringLiteral("src/pricing_engine.cpp"), "int " + kSourceMarker + "() { return 0xC0FFEE; }\n",
                        QStringLiteral("Add pricing engine"));
        repo.write(QStringLiteral("src/pricing_engine.cpp"), "int " + kDiffMarker + " = 1;\n");

        const GitScanner scanner;
        const RepoSnapshot snapshot = scanner.scan(repo.path(), false);
        AIPromptEntry entry;
        entry.name = QStringLiteral("shop");
        for (const CommitRecord& commit : scanner.logCommits(repo.path(), QStringLiteral("1970-01-01T00:00:00Z")))
            entry.commits.append(commit.message);
        entry.filesChanged = snapshot.files.modified + snapshot.files.staged + snapshot.files.untracked +
                             snapshot.files.deleted + snapshot.files.renamed;
        entry.status = QStringLiteral("needsCommit");
        return AISummaryService::dailyPrompt({entry}, QStringLiteral("Pairing in the afternoon."), true);
    }

    static void verifyNothingPrivate(const QByteArray& body)
    {
        for (const QByteArray& forbidden : {kSourceMarker, QByteArray("0xC0FFEE"), kDiffMarker,
                                            QByteArray("pricing_engine"), QByteArray("diff --git"), QByteArray("@@ ")})
            QVERIFY2(!body.contains(forbidden), forbidden.constData());
    }

private Q_SLOTS:
    void theRequestHoldsOnlyTheDaysSummaryData()
    {
        GitFixture fixture;
        QVERIFY(fixture.isValid());
        const QString prompt = promptOfARealRepository(fixture);
        QVERIFY(prompt.contains(QStringLiteral("## shop \u2014 needsCommit, 1 files changed\n- Add pricing engine\n")));

        FakeHttpServer server;
        server.on("POST", "/v1/messages", FakeHttpServer::Reply(200, R"({"content":[{"type":"text","text":"ok"}]})"));
        server.on("POST", "/api/chat", FakeHttpServer::Reply(200, R"({"message":{"content":"ok"}})"));
        qputenv(AnthropicProvider::endpointVariable, (server.baseUrl() + QStringLiteral("/v1/messages")).toUtf8());
        AnthropicProvider(kKey, QStringLiteral("m")).summarize(QStringLiteral("system"), prompt, 512);
        qunsetenv(AnthropicProvider::endpointVariable);
        OllamaProvider(server.baseUrl(), QStringLiteral("m")).summarize(QStringLiteral("system"), prompt, 512);

        const auto log = server.requests();
        QCOMPARE(log.size(), std::size_t(2));
        const json anthropic = json::parse(log[0].body.toStdString());
        QCOMPARE(anthropic["messages"][0]["content"].get<std::string>(), prompt.toStdString());
        const json ollama = json::parse(log[1].body.toStdString());
        QCOMPARE(ollama["messages"][1]["content"].get<std::string>(), prompt.toStdString());
        for (const auto& request : log) {
            verifyNothingPrivate(request.body);
            QCOMPARE(request.headers.values().count(kKey.toUtf8()), qsizetype(request.path == "/v1/messages" ? 1 : 0));
        }
    }

    void neitherKeyNorPromptIsLogged()
    {
        const QString prompt = QStringLiteral("## secret-project \u2014 synced\n- Rotate the vault password");
        FakeHttpServer server;
        server.on("POST", "/ok/v1/messages", FakeHttpServer::Reply(200, R"({"content":[{"type":"text","text":"x"}]})"));
        server.on("POST", "/fail/v1/messages", FakeHttpServer::Reply(500, R"({"error":{"message":"boom"}})"));
        server.on("POST", "/api/chat", FakeHttpServer::Reply(502, "bad gateway"));

        {
            MessageCapture capture;
            for (const char* route : {"/ok", "/fail"}) {
                qputenv(AnthropicProvider::endpointVariable,
                        (server.baseUrl() + QLatin1String(route) + QStringLiteral("/v1/messages")).toUtf8());
                try {
                    AnthropicProvider(kKey, QStringLiteral("m")).summarize(QStringLiteral("system"), prompt, 64);
                } catch (const TarnwickError&) {
                }
            }
            qunsetenv(AnthropicProvider::endpointVariable);
            try {
                OllamaProvider(server.baseUrl(), QStringLiteral("m")).summarize(QStringLiteral("system"), prompt, 64);
            } catch (const TarnwickError&) {
            }
        }

        QCOMPARE(server.requests().size(), std::size_t(3));
        for (const QString& message : std::as_const(g_messages)) {
            QVERIFY2(!message.contains(kKey), qPrintable(message));
            QVERIFY2(!message.contains(QLatin1String("Rotate the vault")), qPrintable(message));
        }
    }
};

TARNWICK_TEST(PromptPrivacyTest)
#include "PromptPrivacyTest.moc"
