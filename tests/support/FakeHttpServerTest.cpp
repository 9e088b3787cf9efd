/*
 * Starts a fake server with one GET route and fetches it with libcurl, adding a query and a bearer
 * header. It then checks that the body and status reached the client unchanged, and that the log
 * holds one request with the path split from the query and the header stored under its lower-cased
 * name.
 */
#include "TestRegistry.h"

#include "FakeHttpServer.h"

#include <QTest>

#include <curl/curl.h>

namespace {

// libcurl write callback: appends each chunk to the std::string given as CURLOPT_WRITEDATA and
// returns the full byte count, since libcurl ends the transfer with an error when a callback
// reports fewer bytes than it was handed.
size_t collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

} // namespace

// The fake is shared by every test that talks HTTP: prove it answers and logs what it got.
class FakeHttpServerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersRoutesAndLogsRequests()
    {
        FakeHttpServer server;
        // The reply is canned, so every GET of exactly "/user" gets this body and extra header
        // whatever its query; any other path would get the fake's 404.
        server.on("GET", "/user", FakeHttpServer::Reply(200, R"({"login":"dev"})", {{"X-Test", "1"}}));
        CURL* curl = curl_easy_init();
        std::string body;
        const std::string url = (server.baseUrl() + QStringLiteral("/user?page=2")).toStdString();
        curl_slist* headers = curl_slist_append(nullptr, "Authorization: Bearer abc");
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
        QCOMPARE(curl_easy_perform(curl), CURLE_OK);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);

        QCOMPARE(status, 200L);
        QCOMPARE(body, std::string(R"({"login":"dev"})"));
        const auto log = server.requests();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0].path, QByteArray("/user"));
        QCOMPARE(log[0].query, QByteArray("page=2"));
        // Looked up as "authorization" because the server lower-cases header names, although curl
        // sent "Authorization".
        QCOMPARE(log[0].headers.value("authorization"), QByteArray("Bearer abc"));
    }
};

TARNWICK_TEST(FakeHttpServerTest)
#include "FakeHttpServerTest.moc"
