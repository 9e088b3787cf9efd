/*
 * Runs HttpClient::send against servers on the loopback interface. FakeHttpServer answers the
 * routes it is given and logs each request. SilentServer accepts connections but never replies,
 * and a closed port refuses outright. The tests check the request on the wire, header lookup,
 * redirects, failure kinds, time-outs, body bounds with and without gzip, cancellation, refusal of
 * malformed requests, and isLoopbackHost. sendFor runs a send on its own thread under a
 * CancelToken scope, so the test thread can cancel it and then wait on the future.
 */
#include "Util/HttpClient.h"

#include "ClosedPort.h"
#include "FakeHttpServer.h"
#include "Gzip.h"
#include "SilentServer.h"
#include "TestRegistry.h"
#include "Util/CancelToken.h"

#include <QTest>

#include <chrono>
#include <future>

namespace {

QUrl urlOf(const FakeHttpServer& server, const QString& path)
{
    // The path may carry a query string, which becomes part of the URL.
    return QUrl(server.baseUrl() + path);
}

// Generous: proves that a call comes back, says nothing about speed.
constexpr auto noHang = std::chrono::seconds(20);

// Sends on a thread of its own that works for `token`.
std::future<HttpResponse> sendFor(std::shared_ptr<CancelToken> token, HttpRequest request)
{
    // std::launch::async forces a new thread. The lambda owns the token, which keeps it alive for
    // the whole transfer.
    return std::async(std::launch::async, [token = std::move(token), request = std::move(request)] {
        // Binds the token to this thread for the duration of send, which is how send learns it can
        // be cancelled.
        const CancelToken::Scope scope(token);
        return HttpClient::send(request);
    });
}

} // namespace

// Against a real HTTP server on 127.0.0.1: what goes out, what comes back, and what is refused.
class HttpClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sendsMethodHeadersAndBodyAndReadsTheReply()
    {
        FakeHttpServer server;
        server.on("PATCH", "/items/7",
                  FakeHttpServer::Reply(201, "done", {{"X-Request-Id", "abc"}, {"Link", "<a>"}, {"link", "<b>"}}));
        HttpRequest request;
        request.method = "PATCH";
        request.url = urlOf(server, QStringLiteral("/items/7?page=2"));
        // A tab is allowed inside a header value, unlike the control bytes refused in the
        // malformed-request rows.
        request.headers = {{"Authorization", "Bearer t0k"}, {"X-Tab", "a\tb"}};
        request.body = R"({"name":"x"})";

        const HttpResponse response = HttpClient::send(request);

        QVERIFY(response.hasResponse());
        QCOMPARE(response.error, QString());
        QCOMPARE(response.status, 201);
        QCOMPARE(response.body, QByteArray("done"));
        QCOMPARE(response.headers.value("x-request-id"), std::optional<QByteArray>("abc"));
        // Header lookup ignores case in both directions.
        QCOMPARE(response.headers.value("X-REQUEST-ID"), std::optional<QByteArray>("abc"));
        QCOMPARE(response.headers.values("LINK"), QList<QByteArray>({"<a>", "<b>"}));
        QVERIFY(!response.headers.contains("x-absent"));

        const auto log = server.requests();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].method, QByteArray("PATCH"));
        QCOMPARE(log[0].query, QByteArray("page=2"));
        QCOMPARE(log[0].headers.value("authorization"), QByteArray("Bearer t0k"));
        QCOMPARE(log[0].headers.value("x-tab"), QByteArray("a\tb"));
        // The request must reach the server without an Expect header, even though it has a body.
        QVERIFY(!log[0].headers.contains("expect"));
        QCOMPARE(log[0].body, request.body);
    }

    void anErrorStatusIsAResponse()
    {
        FakeHttpServer server;
        server.on("GET", "/gone", FakeHttpServer::Reply(410, "bye"));
        HttpRequest request;
        request.url = urlOf(server, QStringLiteral("/gone"));

        const HttpResponse response = HttpClient::send(request);

        // A 4xx status still counts as a response with a body, not as a failure.
        QVERIFY(response.hasResponse());
        QCOMPARE(response.status, 410);
        QCOMPARE(response.body, QByteArray("bye"));
    }

    void redirectsAreFollowedOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("off by default") << false << 302 << QByteArray("moved");
        QTest::newRow("followed") << true << 200 << QByteArray("here");
    }

    void redirectsAreFollowedOnlyWhenAsked()
    {
        QFETCH(bool, follow);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        server.on("GET", "/old", FakeHttpServer::Reply(302, "moved", {{"Location", "/new"}, {"X-Hop", "1"}}));
        server.on("GET", "/new", FakeHttpServer::Reply(200, "here"));
        HttpRequest request;
        request.url = urlOf(server, QStringLiteral("/old"));
        request.followRedirects = follow;

        const HttpResponse response = HttpClient::send(request);

        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        // Only the final response's fields are kept.
        QCOMPARE(response.headers.contains("x-hop"), !follow);
        QCOMPARE(response.headers.contains("location"), !follow);
        // Following the redirect makes a second request to /new, so the server logs two requests.
        QCOMPARE(server.requests().size(), std::size_t(follow ? 2 : 1));
    }

    void aRefusedConnectionIsATransportFailure()
    {
        HttpRequest request;
        // closedLoopbackPort supplies a port with nothing listening, so the connection is refused.
        request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedLoopbackPort()));

        const HttpResponse response = HttpClient::send(request);

        QCOMPARE(response.failure, HttpResponse::Failure::transport);
        QVERIFY(!response.error.isEmpty());
        // Status stays 0 when no response arrived.
        QCOMPARE(response.status, 0);
    }

    void aSlowServerTimesOut()
    {
        FakeHttpServer server;
        FakeHttpServer::Reply slow(200, "late");
        slow.delayMs = 1500;
        server.on("GET", "/slow", slow);
        HttpRequest request;
        request.url = urlOf(server, QStringLiteral("/slow"));
        // The 100 ms limit is far below the 1500 ms delay, so only the time-out can end the call.
        request.timeout = std::chrono::milliseconds(100);

        const HttpResponse response = HttpClient::send(request);

        QCOMPARE(response.failure, HttpResponse::Failure::timedOut);
        QVERIFY(!response.error.isEmpty());
        // A timed-out call keeps no partial body.
        QCOMPARE(response.body, QByteArray());
    }

    void bodiesPastTheBoundFail_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::addColumn<qint64>("bodyBytes"); // after decoding
        QTest::addColumn<qint64>("bound");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain, at the bound") << false << qint64(5000) << qint64(5000) << true;
        // The bound is inclusive: 5000 bytes pass and 5001 fail.
        QTest::newRow("plain, a byte past it") << false << qint64(5001) << qint64(5000) << false;
        QTest::newRow("gzip, at the bound") << true << qint64(1 << 20) << qint64(1 << 20) << true;
        // A few kilobytes on the wire that inflate to far more than the bound.
        QTest::newRow("gzip, inflating past it") << true << qint64(64 << 20) << qint64(1 << 20) << false;
        QTest::newRow("gzip, past the default bound")
            << true << HttpRequest::defaultMaxBodyBytes + 1 << qint64(-1) << false;
    }

    void bodiesPastTheBoundFail()
    {
        QFETCH(bool, compressed);
        QFETCH(qint64, bodyBytes);
        QFETCH(qint64, bound);
        QFETCH(bool, kept);
        const QByteArray body(bodyBytes, 'a');
        FakeHttpServer server;
        server.on("GET", "/big",
                  compressed ? FakeHttpServer::Reply(200, gzipped(body), {{"Content-Encoding", "gzip"}})
                             : FakeHttpServer::Reply(200, body));
        HttpRequest request;
        request.url = urlOf(server, QStringLiteral("/big"));
        if (bound >= 0)
            request.maxBodyBytes = bound;

        const HttpResponse response = HttpClient::send(request);

        if (kept) {
            QVERIFY(response.hasResponse());
            QCOMPARE(response.body.size(), bodyBytes);
            QVERIFY(response.body == body);
        } else {
            QCOMPARE(response.failure, HttpResponse::Failure::transport);
            QVERIFY(response.error.contains(QStringLiteral("larger than")));
            // A refused body is dropped entirely rather than truncated.
            QCOMPARE(response.body, QByteArray());
        }
    }

    // A cancel breaks off a transfer that waits on a silent server, long before its time-out, and
    // a later request of that thread is refused before anything is sent.
    void cancelAbortsTheTransfer()
    {
        SilentServer silent;
        auto token = std::make_shared<CancelToken>();
        HttpRequest request;
        request.url = QUrl(silent.baseUrl() + QStringLiteral("/user"));
        // The two-minute limit is far beyond noHang, so only the cancel can end the transfer in
        // time.
        request.timeout = std::chrono::minutes(2);
        std::future<HttpResponse> waiting = sendFor(token, request);
        // Waits until the silent server holds the connection, so the cancel lands mid-transfer
        // rather than before sending.
        QTRY_COMPARE_WITH_TIMEOUT(silent.connections(), 1, 20000);

        token->cancel();
        QCOMPARE(waiting.wait_for(noHang), std::future_status::ready);
        const HttpResponse response = waiting.get();
        QCOMPARE(response.failure, HttpResponse::Failure::cancelled);
        QCOMPARE(response.status, 0);

        FakeHttpServer server;
        server.on("GET", "/user", FakeHttpServer::Reply(200, "{}"));
        request.url = urlOf(server, QStringLiteral("/user"));
        // The token stays cancelled, so a later send on a thread bound to it is refused and
        // nothing reaches the server.
        QCOMPARE(sendFor(token, request).get().failure, HttpResponse::Failure::cancelled);
        QCOMPARE(server.requests().size(), std::size_t(0));
        // Another token, or none, is not touched by it.
        QVERIFY(sendFor(std::make_shared<CancelToken>(), request).get().hasResponse());
        // This send runs on the test thread with no token in scope.
        QVERIFY(HttpClient::send(request).hasResponse());
    }

    void malformedRequestsAreRefusedBeforeSending_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("value");
        const QString ok = QStringLiteral("/ok");
        QTest::newRow("CRLF in a value") << QByteArray("GET") << ok << QByteArray("X-Key")
                                         << QByteArray("a\r\nX-Evil: 1");
        QTest::newRow("LF in a value") << QByteArray("GET") << ok << QByteArray("X-Key") << QByteArray("a\nb");
        QTest::newRow("NUL in a value") << QByteArray("GET") << ok << QByteArray("X-Key") << QByteArray("a\0b", 3);
        QTest::newRow("DEL in a value") << QByteArray("GET") << ok << QByteArray("X-Key") << QByteArray("a\x7f");
        QTest::newRow("colon in a name") << QByteArray("GET") << ok << QByteArray("X-Key: y") << QByteArray("v");
        QTest::newRow("empty name") << QByteArray("GET") << ok << QByteArray() << QByteArray("v");
        // A blank inside the method would split the request line.
        QTest::newRow("blank in the method") << QByteArray("GET /x") << ok << QByteArray("X") << QByteArray("v");
        QTest::newRow("file URL") << QByteArray("GET") << QStringLiteral("file:///etc/passwd") << QByteArray("X")
                                  << QByteArray("v");
        // An empty string yields an empty QUrl.
        QTest::newRow("no URL") << QByteArray("GET") << QString() << QByteArray("X") << QByteArray("v");
    }

    void malformedRequestsAreRefusedBeforeSending()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, url);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, value);
        FakeHttpServer server;
        server.on("GET", "/ok", FakeHttpServer::Reply(200, "ok"));
        HttpRequest request;
        request.method = method;
        // Paths starting with '/' point at the fake server, so any request that slipped through
        // would show up in its log. Other URLs are used as given.
        request.url = url.startsWith(QLatin1Char('/')) ? urlOf(server, url) : QUrl(url);
        request.headers = {{name, value}};

        const HttpResponse response = HttpClient::send(request);

        QCOMPARE(response.failure, HttpResponse::Failure::invalidRequest);
        QVERIFY(!response.error.isEmpty());
        QVERIFY(!response.error.contains(QLatin1String("X-Evil")));
        QCOMPARE(server.requests().size(), std::size_t(0));
    }

    void loopbackHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("localhost") << QStringLiteral("localhost") << true;
        QTest::newRow("LOCALHOST") << QStringLiteral("LOCALHOST") << true;
        QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1") << true;
        // Any address under 127/8 counts as loopback, not just 127.0.0.1.
        QTest::newRow("127.8.9.10") << QStringLiteral("127.8.9.10") << true;
        QTest::newRow("::1") << QStringLiteral("::1") << true;
        // The shorthand form 127.1 is not accepted as loopback.
        QTest::newRow("shorthand 127.1") << QStringLiteral("127.1") << false;
        QTest::newRow("128.0.0.1") << QStringLiteral("128.0.0.1") << false;
        QTest::newRow("private address") << QStringLiteral("192.168.1.10") << false;
        // A name that merely begins with localhost is not loopback.
        QTest::newRow("name under localhost") << QStringLiteral("localhost.example.com") << false;
        QTest::newRow("public name") << QStringLiteral("example.com") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void loopbackHosts()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(HttpClient::isLoopbackHost(host), loopback);
    }
};

TARNWICK_TEST(HttpClientTest)
#include "HttpClientTest.moc"
