#include "AI/AnthropicProvider.h"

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

// Used both as the route the fake server answers and as the path the request log must show, so the
// endpoint override and the assertions agree.
const QByteArray kPath = "/v1/messages";

} // namespace

// The Messages API client against a fake server on 127.0.0.1 reached through the endpoint
// override.
class AnthropicProviderTest : public QObject {
    Q_OBJECT

    FakeHttpServer* m_server = nullptr;

    // The variable is process-wide. Any test that calls this with another URL overrides init's
    // value only until cleanup unsets it.
    void pointAt(const QString& url) { qputenv(AnthropicProvider::endpointVariable, url.toUtf8()); }
    // Default key "sk-test-key" and the shared request timeout. Timeout tests pass 100ms or 300ms
    // so a slow or unreachable server fails fast.
    AnthropicProvider provider(const QString& key = QStringLiteral("sk-test-key"),
                               std::chrono::milliseconds timeout = AIHttp::requestTimeout) const
    {
        return AnthropicProvider(key, QStringLiteral("model-x"), timeout);
    }

private Q_SLOTS:
    // QtTest runs this before every test function. Each test therefore starts with an empty
    // request log and no registered routes.
    void init()
    {
        m_server = new FakeHttpServer;
        pointAt(m_server->baseUrl() + QString::fromLatin1(kPath));
    }
    void cleanup()
    {
        // The variable is removed before the server is deleted, so no later test can reach a port
        // that no longer has a server.
        qunsetenv(AnthropicProvider::endpointVariable);
        delete m_server;
        m_server = nullptr;
    }

    void sendsTheRequestAndJoinsTheTextBlocks()
    {
        // The reply mixes kinds of blocks. The tool_use block and the text block whose text is the
        // number 7 must both be skipped, leaving only "A" and "B".
        m_server->on("POST", kPath,
                     FakeHttpServer::Reply(200, R"({"id":"m1","content":[{"type":"text","text":"A"},)"
                                                R"({"type":"tool_use","id":"t"},{"type":"text","text":7},)"
                                                R"({"type":"text","text":"B"}]})"));

        // The em dash checks that non-ASCII text survives into the JSON body unchanged.
        const QString answer =
            provider().summarize(QStringLiteral("Be brief."), QStringLiteral("## api \u2014 synced"), 1024);

        QCOMPARE(answer, QStringLiteral("AB"));
        const auto log = m_server->requests();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].method, QByteArray("POST"));
        QCOMPARE(log[0].path, kPath);
        QCOMPARE(log[0].headers.value("content-type"), QByteArray("application/json"));
        // The key travels in x-api-key, and no authorization header may appear.
        QCOMPARE(log[0].headers.value("x-api-key"), QByteArray("sk-test-key"));
        QCOMPARE(log[0].headers.value("anthropic-version"), QByteArray("2023-06-01"));
        QVERIFY(!log[0].headers.contains("authorization"));
        const json body = json::parse(log[0].body.toStdString());
        const json expected = {
            {"model", "model-x"},
            {"max_tokens", 1024},
            {"system", "Be brief."},
            {"messages", json::array({{{"role", "user"}, {"content", "## api \u2014 synced"}}})},
        };
        // Comparing parsed JSON ignores key order and spacing. On a mismatch, the dump of the
        // actual body is printed.
        QVERIFY2(body == expected, body.dump().c_str());
        QVERIFY(!log[0].body.contains('\n')); // compact
    }

    // An empty content array is an empty answer, not a failure.
    void anAnswerWithoutTextBlocksIsEmpty()
    {
        m_server->on("POST", kPath, FakeHttpServer::Reply(200, R"({"content":[]})"));
        QCOMPARE(provider().summarize(QStringLiteral("s"), QStringLiteral("p"), 10), QString());
    }

    // Any status other than 200 fails as "Anthropic API <status>". ": message" is added only when
    // error.message is a string. A 200 whose body is not an object holding an array of objects
    // fails as missing content.
    void failuresCarryTheirTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("400, body not JSON")
            << 400 << QByteArray("<html>bad</html>") << QStringLiteral("Anthropic API 400");
        QTest::newRow("429 with a message")
            << 429 << QByteArray(R"({"type":"error","error":{"type":"rate_limit_error","message":"Slow down"}})")
            << QStringLiteral("Anthropic API 429: Slow down");
        QTest::newRow("401, message not a text")
            << 401 << QByteArray(R"({"error":{"message":5}})") << QStringLiteral("Anthropic API 401");
        QTest::newRow("201 is no success")
            << 201 << QByteArray(R"({"content":[]})") << QStringLiteral("Anthropic API 201");
        QTest::newRow("200, body not JSON")
            << 200 << QByteArray("{truncated") << QStringLiteral("Anthropic: missing content in response");
        QTest::newRow("200, no content") << 200 << QByteArray(R"({"id":"m1"})")
                                         << QStringLiteral("Anthropic: missing content in response");
        QTest::newRow("200, content not an array")
            << 200 << QByteArray(R"({"content":"AB"})") << QStringLiteral("Anthropic: missing content in response");
        // One non-object element fails the whole answer. An object without text, such as the first
        // element here, would just be skipped.
        QTest::newRow("200, content holds a non-object") << 200 << QByteArray(R"({"content":[{"type":"text"},"x"]})")
                                                         << QStringLiteral("Anthropic: missing content in response");
        QTest::newRow("200, top level an array")
            << 200 << QByteArray(R"([{"content":[]}])") << QStringLiteral("Anthropic: missing content in response");
    }

    void failuresCarryTheirTexts()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        m_server->on("POST", kPath, FakeHttpServer::Reply(status, body));
        QCOMPARE(failureOf([&] { provider().summarize(QStringLiteral("s"), QStringLiteral("p"), 10); }), expected);
    }

    void aRefusedConnectionIsANetworkError()
    {
        // The connection to this loopback port is expected to be refused, which must surface as a
        // network error.
        pointAt(QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(closedLoopbackPort()));
        const QString failure = failureOf([&] { provider().summarize(QStringLiteral("s"), QStringLiteral("p"), 10); });
        QVERIFY2(failure.startsWith(QLatin1String("Anthropic: network error: ")), qPrintable(failure));
        // The network error must carry a detail after its prefix, not just the bare prefix.
        QVERIFY(failure.size() > QLatin1String("Anthropic: network error: ").size());
    }

    void aSlowServerTimesOut()
    {
        // The 1500ms delay against a 100ms timeout makes the timeout fire. The timeout is reported
        // with the same network-error prefix as a refused connection.
        FakeHttpServer::Reply slow(200, R"({"content":[]})");
        slow.delayMs = 1500;
        m_server->on("POST", kPath, slow);
        const QString failure = failureOf(
            [&] { provider(QStringLiteral("k"), 100ms).summarize(QStringLiteral("s"), QStringLiteral("p"), 10); });
        QVERIFY2(failure.startsWith(QLatin1String("Anthropic: network error: ")), qPrintable(failure));
    }

    // Plain http only to this machine: a prompt and a key never cross a network in clear.
    void theEndpointMustBeSafe_data()
    {
        // Rejected endpoints fail with the invalid-URL text, before any connection. Accepted ones
        // get through validation and fail only when connecting.
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("expectedStart");
        const QString invalid = QStringLiteral("Anthropic: invalid endpoint URL");
        const QString network = QStringLiteral("Anthropic: network error: ");
        QTest::newRow("plain http to another host") << QStringLiteral("http://192.0.2.1:9/v1/messages") << invalid;
        QTest::newRow("plain http to a name") << QStringLiteral("http://api.example.com/v1/messages") << invalid;
        // The space in the host makes the URL unparsable.
        QTest::newRow("not a URL") << QStringLiteral("http://exa mple.com/v1") << invalid;
        QTest::newRow("no host") << QStringLiteral("/v1/messages") << invalid;
        QTest::newRow("another scheme") << QStringLiteral("ftp://127.0.0.1/v1/messages") << invalid;
        // Accepted, so the attempt fails only on the (unroutable documentation) address.
        QTest::newRow("https to another host") << QStringLiteral("https://192.0.2.1:9/v1/messages") << network;
        // "localhost" counts as this machine, just like 127.0.0.1. With a closed port, the only
        // failure left is the network.
        QTest::newRow("plain http to localhost")
            << QStringLiteral("http://localhost:%1/v1/messages").arg(closedLoopbackPort()) << network;
    }

    void theEndpointMustBeSafe()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, expectedStart);
        pointAt(endpoint);
        // 300ms bounds the attempt to the unreachable https host.
        const QString failure = failureOf(
            [&] { provider(QStringLiteral("k"), 300ms).summarize(QStringLiteral("s"), QStringLiteral("p"), 10); });
        QVERIFY2(failure.startsWith(expectedStart), qPrintable(failure));
    }

    void theBuiltInEndpointIsHttps()
    {
        // With the override removed, endpoint() falls back to its built-in URL.
        qunsetenv(AnthropicProvider::endpointVariable);
        QCOMPARE(AnthropicProvider::endpoint(), QStringLiteral("https://api.anthropic.com/v1/messages"));
    }

    // Each key holds a control character: CR and LF, LF, tab, NUL or DEL (0x7f).
    void aKeyWithAControlCharacterIsNeverSent_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("CRLF and a header") << QStringLiteral("sk-a\r\nX-Injected: 1");
        QTest::newRow("trailing newline") << QStringLiteral("sk-a\n");
        QTest::newRow("tab") << QStringLiteral("sk-\ta");
        QTest::newRow("NUL") << QString(QStringLiteral("sk-a") + QChar(0));
        QTest::newRow("DEL") << QString(QStringLiteral("sk-a") + QChar(0x7f));
    }

    void aKeyWithAControlCharacterIsNeverSent()
    {
        QFETCH(QString, key);
        m_server->on("POST", kPath, FakeHttpServer::Reply(200, R"({"content":[]})"));
        const QString failure =
            failureOf([&] { provider(key).summarize(QStringLiteral("s"), QStringLiteral("p"), 10); });
        QCOMPARE(failure, QStringLiteral("Anthropic: the API key contains a control character"));
        // No request was logged, so the key is rejected before anything is sent.
        QCOMPARE(m_server->requests().size(), std::size_t(0));
    }
};

TARNWICK_TEST(AnthropicProviderTest)
#include "AnthropicProviderTest.moc"
