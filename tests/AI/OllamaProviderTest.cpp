/*
 * Exercises OllamaProvider, built from a base URL, a model and an optional timeout, against a
 * FakeHttpServer that each test creates for itself. Covers the chat body, how "/api/chat" joins
 * the base URL, error texts, base-URL validation before sending, and network failures.
 */
#include "AI/OllamaProvider.h"

#include "ClosedPort.h"
#include "FakeHttpServer.h"
#include "ProviderFailure.h"
#include "TestRegistry.h"
#include "Util/TarnwickError.h"

#include <QTest>

#include <functional>
#include <nlohmann/json.hpp>

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

const QByteArray kChat = "/api/chat";
// A well-formed chat reply whose message.content is the expected answer.
const QByteArray kAnswer = R"({"model":"m","message":{"role":"assistant","content":"Busy day."},"done":true})";

} // namespace

// The chat client against a fake Ollama server on 127.0.0.1.
class OllamaProviderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The system prompt goes in as a first message with role "system", streaming is turned off,
    // and no key header of either kind is sent.
    void sendsTheChatAndReturnsTheContent()
    {
        FakeHttpServer server;
        server.on("POST", kChat, FakeHttpServer::Reply(200, kAnswer));

        const QString answer = OllamaProvider(server.baseUrl(), QStringLiteral("llama-x"))
                                   .summarize(QStringLiteral("Be brief."), QStringLiteral("## api"), 1024);

        QCOMPARE(answer, QStringLiteral("Busy day."));
        const auto log = server.requests();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].path, kChat);
        QCOMPARE(log[0].headers.value("content-type"), QByteArray("application/json"));
        QVERIFY(!log[0].headers.contains("authorization"));
        QVERIFY(!log[0].headers.contains("x-api-key"));
        const json expected = {
            {"model", "llama-x"},
            {"messages",
             json::array({{{"role", "system"}, {"content", "Be brief."}}, {{"role", "user"}, {"content", "## api"}}})},
            {"stream", false},
        };
        // maxTokens is not part of the chat request.
        const json body = json::parse(log[0].body.toStdString());
        QVERIFY2(body == expected, body.dump().c_str());
    }

    // Exactly one trailing slash is removed before "/api/chat" is appended. With "//" one slash
    // stays, giving "//api/chat". A path prefix is kept.
    void theBaseUrlLosesOneTrailingSlash_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("none") << QString() << kChat;
        QTest::newRow("one slash") << QStringLiteral("/") << kChat;
        QTest::newRow("two slashes") << QStringLiteral("//") << QByteArray("//api/chat");
        QTest::newRow("behind a prefix") << QStringLiteral("/ollama/") << QByteArray("/ollama/api/chat");
    }

    void theBaseUrlLosesOneTrailingSlash()
    {
        QFETCH(QString, suffix);
        QFETCH(QByteArray, path);
        FakeHttpServer server;
        OllamaProvider provider(server.baseUrl() + suffix, QStringLiteral("m"));
        (void)failureOf([&] { provider.summarize(QStringLiteral("s"), QStringLiteral("p"), 1); });
        const auto log = server.requests();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].path, path);
    }

    void failuresCarryTheirTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        const QString missing = QStringLiteral("Ollama: missing message.content in response");
        // Unlike the Anthropic client, the error field in a failing body is not added to the text.
        QTest::newRow("500 with a detail")
            << 500 << QByteArray(R"({"error":"model not found"})") << QStringLiteral("Ollama API 500");
        // Even a valid answer fails when the status is 201.
        QTest::newRow("201 is no success") << 201 << kAnswer << QStringLiteral("Ollama API 201");
        // Every 200 reply that lacks a string message.content inside an object body gives the same
        // missing-content text.
        QTest::newRow("no content") << 200 << QByteArray(R"({"message":{"role":"assistant"}})") << missing;
        QTest::newRow("content not a text") << 200 << QByteArray(R"({"message":{"content":42}})") << missing;
        QTest::newRow("message not an object") << 200 << QByteArray(R"({"message":"hi"})") << missing;
        QTest::newRow("body not JSON") << 200 << QByteArray("Busy day.") << missing;
        QTest::newRow("body an array") << 200 << QByteArray(R"([{"message":{"content":"x"}}])") << missing;
    }

    void failuresCarryTheirTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        FakeHttpServer server;
        server.on("POST", kChat, FakeHttpServer::Reply(status, body));
        OllamaProvider provider(server.baseUrl(), QStringLiteral("m"));
        QCOMPARE(failureOf([&] { provider.summarize(QStringLiteral("s"), QStringLiteral("p"), 1); }), expected);
    }

    // None of these URLs gets past validation. No server exists in this test, so the expected text
    // must come from the check before sending.
    void anUnusableBaseUrlFailsBeforeSending_data()
    {
        QTest::addColumn<QString>("baseURL");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank inside") << QStringLiteral("http://local host:11434");
        QTest::newRow("host and port only") << QStringLiteral("localhost:11434");
        QTest::newRow("another scheme") << QStringLiteral("file:///tmp");
    }

    void anUnusableBaseUrlFailsBeforeSending()
    {
        QFETCH(QString, baseURL);
        OllamaProvider provider(baseURL, QStringLiteral("m"));
        QCOMPARE(failureOf([&] { provider.summarize(QStringLiteral("s"), QStringLiteral("p"), 1); }),
                 QStringLiteral("Ollama: invalid base URL"));
    }

    // The user typed the address of a server of theirs: plain http to it is their choice, so only
    // the connection can fail (here on an unroutable documentation address, or a closed port).
    void aReachableLookingUrlFailsOnlyOnTheNetwork_data()
    {
        QTest::addColumn<QString>("baseURL");
        // Plain http to another host is accepted here, unlike the Anthropic endpoint. Both rows
        // can fail only when connecting.
        QTest::newRow("refused port") << QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort());
        QTest::newRow("plain http to another host") << QStringLiteral("http://192.0.2.1:11434/");
    }

    void aReachableLookingUrlFailsOnlyOnTheNetwork()
    {
        QFETCH(QString, baseURL);
        // 300ms bounds the attempt to the unreachable host.
        OllamaProvider provider(baseURL, QStringLiteral("m"), 300ms);
        const QString failure = failureOf([&] { provider.summarize(QStringLiteral("s"), QStringLiteral("p"), 1); });
        QVERIFY2(failure.startsWith(QLatin1String("Ollama: network error: ")), qPrintable(failure));
        // The network error must carry a detail after its prefix.
        QVERIFY(failure.size() > QLatin1String("Ollama: network error: ").size());
    }

    void aSlowServerTimesOut()
    {
        FakeHttpServer server;
        FakeHttpServer::Reply slow(200, kAnswer);
        // The 1500ms delay against a 100ms timeout makes the timeout fire. It is reported with the
        // network-error prefix.
        slow.delayMs = 1500;
        server.on("POST", kChat, slow);
        OllamaProvider provider(server.baseUrl(), QStringLiteral("m"), 100ms);
        const QString failure = failureOf([&] { provider.summarize(QStringLiteral("s"), QStringLiteral("p"), 1); });
        QVERIFY2(failure.startsWith(QLatin1String("Ollama: network error: ")), qPrintable(failure));
    }
};

TARNWICK_TEST(OllamaProviderTest)
#include "OllamaProviderTest.moc"
