#include "GitHub/ApiClient.h"

#include "GitHub/GitHubDTO.h"
#include "GitHubTestSupport.h"
#include "Gzip.h"
#include "TestRegistry.h"
#include "Util/HttpClient.h"
#include "Util/IsoDate.h"

#include <QTest>

using namespace GitHubTest;

namespace {

using Reply = FakeHttpServer::Reply;
using Headers = QList<QPair<QByteArray, QByteArray>>;

const QByteArray reposQuery = "per_page=100&affiliation=owner,collaborator,organization_member&sort=pushed";

// Serves /user/repos page by page: the query selects the page, each page names the next.
void servePages(FakeHttpServer& server, const QList<QPair<QByteArray, Reply>>& pagesByQuery)
{
    server.on("GET", "/user/repos", [pagesByQuery](const FakeHttpServer::Request& request) {
        for (const auto& [query, reply] : pagesByQuery)
            if (query == request.query)
                return reply;
        return Reply(418, "{}");
    });
}

Reply page(const QList<QByteArray>& repos, const QByteArray& link = {})
{
    Headers headers;
    if (!link.isEmpty())
        headers.append({"Link", link});
    return Reply(200, array(repos), headers);
}

QByteArray at(const FakeHttpServer& server, const QByteArray& target)
{
    return server.baseUrl().toUtf8() + target;
}

QStringList names(const std::vector<RemoteRepository>& repos)
{
    QStringList out;
    for (const RemoteRepository& r : repos)
        out.append(r.fullName);
    return out;
}

} // namespace

class ApiClientTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void userRequestCarriesExactlyTheFixedHeaders()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on(
            "GET", "/user",
            Reply(200, "{\"login\":\"octo\",\"name\":\"Octo Cat\",\"avatar_url\":\"https://a.example/1\",\"id\":5}"));

        const GitHubUser user = ApiClient(QStringLiteral("tok-123")).getAuthenticatedUser();

        QCOMPARE(user, (GitHubUser{"octo", QStringLiteral("https://a.example/1"), QStringLiteral("Octo Cat")}));
        const auto log = server.requests();
        QCOMPARE(log.size(), size_t(1));
        QCOMPARE(log[0].method, QByteArray("GET"));
        QCOMPARE(log[0].target, QByteArray("/user"));
        QCOMPARE(log[0].headers.value("accept"), QByteArray("application/vnd.github+json"));
        QCOMPARE(log[0].headers.value("x-github-api-version"), QByteArray("2022-11-28"));
        QCOMPARE(log[0].headers.value("user-agent"), QByteArray("Tarnwick/2.0 (+https://github.com)"));
        QCOMPARE(log[0].headers.value("authorization"), QByteArray("Bearer tok-123"));
        // Besides ours, only what the transport itself adds (the host, and its offer of compression).
        const QSet<QByteArray> expected{"host",       "accept-encoding", "accept", "x-github-api-version",
                                        "user-agent", "authorization"};
        QCOMPARE(headerNames(log[0]), expected);
    }

    void clientWithoutTokenSendsNoAuthorization()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user", Reply(200, "{\"login\":\"octo\"}"));

        const GitHubUser user = ApiClient(std::nullopt).getAuthenticatedUser();

        QCOMPARE(user, (GitHubUser{"octo", std::nullopt, std::nullopt}));
        QVERIFY(!server.requests().at(0).headers.contains("authorization"));
    }

    void statusesBecomeErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<TarnwickError::Kind>("kind");
        QTest::addColumn<QString>("description");

        using K = TarnwickError::Kind;
        QTest::newRow("401") << 401 << Headers{} << K::auth << "GitHub: token invalid/expired";
        QTest::newRow("404") << 404 << Headers{} << K::notFound << "GitHub: not found/inaccessible";
        QTest::newRow("403 remaining 0") << 403 << Headers{{"x-ratelimit-remaining", "0"}} << K::rateLimit
                                         << "GitHub rate limit exceeded";
        QTest::newRow("403 remaining 0, other case")
            << 403 << Headers{{"X-RateLimit-Remaining", "0"}} << K::rateLimit << "GitHub rate limit exceeded";
        QTest::newRow("403 remaining 5") << 403 << Headers{{"x-ratelimit-remaining", "5"}} << K::http
                                         << "GitHub forbidden (HTTP 403)";
        QTest::newRow("403 remaining 00")
            << 403 << Headers{{"x-ratelimit-remaining", "00"}} << K::http << "GitHub forbidden (HTTP 403)";
        QTest::newRow("403 without header") << 403 << Headers{} << K::http << "GitHub forbidden (HTTP 403)";
        QTest::newRow("500") << 500 << Headers{} << K::http << "GitHub error (HTTP 500)";
        QTest::newRow("304") << 304 << Headers{} << K::http << "GitHub error (HTTP 304)";
        QTest::newRow("302 without Location") << 302 << Headers{} << K::http << "GitHub error (HTTP 302)";
    }

    void statusesBecomeErrors()
    {
        QFETCH(int, status);
        QFETCH(Headers, headers);
        QFETCH(TarnwickError::Kind, kind);
        QFETCH(QString, description);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user", Reply(status, status == 304 ? QByteArray() : "{}", headers));
        server.on("GET", "/user/repos", Reply(status, status == 304 ? QByteArray() : "{}", headers));

        const auto userError = errorOf([] { ApiClient(QStringLiteral("t")).getAuthenticatedUser(); });
        const auto listError = errorOf([] { ApiClient(QStringLiteral("t")).listRepositories("A1", true, true); });

        for (const auto& error : {userError, listError}) {
            QVERIFY(error);
            QCOMPARE(error->kind(), kind);
            QCOMPARE(error->errorDescription(), description);
        }
    }

    void undecodableBodiesFailTheCall_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("object where an array belongs") << QByteArray("{\"message\":\"hi\"}");
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>");
        QTest::newRow("owner without login") << array({"{\"name\":\"r\",\"full_name\":\"o/r\",\"owner\":{\"id\":1}}"});
        QTest::newRow("name is null") << array({"{\"name\":null,\"full_name\":\"o/r\",\"owner\":{\"login\":\"o\"}}"});
        QTest::newRow("private is a string") << array({repoJson("o", "r", "\"private\":\"yes\"")});
        QTest::newRow("trailing garbage") << QByteArray("[] []");
    }

    void undecodableBodiesFailTheCall()
    {
        QFETCH(QByteArray, body);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user/repos", Reply(200, body));

        const auto error = errorOf([] { ApiClient(QStringLiteral("t")).listRepositories("A1", true, true); });

        QVERIFY(error);
        QCOMPARE(error->kind(), TarnwickError::Kind::msg);
        QVERIFY2(error->text().startsWith(QStringLiteral("GitHub: failed to decode response \u2014 ")),
                 qPrintable(error->text()));
        QVERIFY(error->text().size() > 40);
    }

    // A reply far larger than GitHub ever sends, or one that inflates to that, never reaches the
    // account: the call fails as a network error before the text is kept.
    void oversizedRepliesFailTheCall_data()
    {
        QTest::addColumn<bool>("compressed");
        QTest::newRow("plain") << false;
        QTest::newRow("gzip") << true;
    }

    void oversizedRepliesFailTheCall()
    {
        QFETCH(bool, compressed);
        const QByteArray body = "{\"login\":\"" + QByteArray(HttpRequest::defaultMaxBodyBytes, 'a') + "\",\"id\":1}";
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user",
                  compressed ? Reply(200, gzipped(body), {{"Content-Encoding", "gzip"}}) : Reply(200, body));

        const auto error = errorOf([] { ApiClient(QStringLiteral("t")).getAuthenticatedUser(); });

        QVERIFY(error);
        QCOMPARE(error->kind(), TarnwickError::Kind::network);
        QVERIFY2(error->text().contains(QStringLiteral("larger than")), qPrintable(error->text()));
    }

    // Texts longer than GitHub writes: a name the records depend on fails the reply, a text only
    // shown is left out.
    void overlongTextsAreNotKept()
    {
        const QByteArray longText(GitHubText::maxTextBytes + 1, 'x');
        const QByteArray longestText(GitHubText::maxTextBytes, 'y');
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user", Reply(200, "{\"login\":\"" + longText + "\"}"));
        servePages(server,
                   {{reposQuery, page({repoJson("o", "r",
                                                "\"description\":\"" + longText + "\",\"language\":\"" + longestText +
                                                    "\",\"html_url\":\"https://github.com/" + longText + "\"")})}});
        server.on("GET", "/repos/o/r/branches", Reply(200, array({"{\"name\":\"" + longText + "\"}"})));

        const auto error = errorOf([] { ApiClient(QStringLiteral("t")).getAuthenticatedUser(); });
        QVERIFY(error);
        QVERIFY2(error->text().startsWith(QStringLiteral("GitHub: failed to decode response")),
                 qPrintable(error->text()));
        QVERIFY(errorOf([] { ApiClient(QStringLiteral("t")).listBranches("o", "r"); }));

        const auto repos = ApiClient(QStringLiteral("t")).listRepositories("A1", true, true);
        QCOMPARE(repos.size(), std::size_t(1));
        QCOMPARE(repos[0].fullName, QStringLiteral("o/r"));
        QCOMPARE(repos[0].description, std::nullopt);
        QCOMPARE(repos[0].htmlURL, QString());
        QCOMPARE(repos[0].language, QString::fromLatin1(longestText));
    }

    void allPagesAreReadInOrder()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        servePages(
            server,
            {
                {reposQuery, page({repoJson("o", "a"), repoJson("o", "b")},
                                  "<" + at(server, "/user/repos?page=2") + ">; rel=\"next\", <" +
                                      at(server, "/user/repos?page=3") + ">; rel=\"last\"")},
                {"page=2", page({repoJson("o", "c")}, "<" + at(server, "/user/repos?page=3") + ">;rel=\"next\"")},
                {"page=3", page({repoJson("o", "d")}, "<" + at(server, "/user/repos?page=1") + ">; rel=\"first\"")},
            });

        const auto repos = ApiClient(QStringLiteral("t")).listRepositories("A1", true, true);

        QCOMPARE(names(repos), QStringList({"o/a", "o/b", "o/c", "o/d"}));
        const auto log = server.requests();
        QCOMPARE(log.size(), size_t(3));
        QCOMPARE(log[0].target, "/user/repos?" + reposQuery);
        QCOMPARE(log[1].target, QByteArray("/user/repos?page=2"));
        QCOMPARE(log[2].target, QByteArray("/user/repos?page=3"));
        for (const auto& request : log)
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer t"));
        // One timestamp for the whole listing.
        QCOMPARE(repos.front().lastSyncedAt, repos.back().lastSyncedAt);
    }

    // GitHub's own next links repeat the query, commas and all: every page is read.
    void linksWithCommasInTheirAddressReachEveryPage()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        const auto linkTo = [&](int page, const char* rel) {
            return "<" + at(server, "/user/repos?" + reposQuery + "&page=" + QByteArray::number(page)) + ">; rel=\"" +
                   rel + "\"";
        };
        servePages(server, {
                               {reposQuery, page({repoJson("o", "a")}, linkTo(2, "next") + ", " + linkTo(3, "last"))},
                               {reposQuery + "&page=2", page({repoJson("o", "b")}, linkTo(1, "prev") + ", " +
                                                                                      linkTo(3, "next") + ", " +
                                                                                      linkTo(3, "last"))},
                               {reposQuery + "&page=3", page({repoJson("o", "c")}, linkTo(2, "prev"))},
                           });

        const auto repos = ApiClient(QStringLiteral("t")).listRepositories("A1", true, true);

        QCOMPARE(names(repos), QStringList({"o/a", "o/b", "o/c"}));
        QCOMPARE(server.requests().size(), size_t(3));
    }

    // A listing that names a next page it cannot reach is incomplete: it fails rather than pass a
    // part of the inventory for the whole.
    void unfollowableNextLinkFailsTheListing_data()
    {
        QTest::addColumn<QByteArray>("link");
        QTest::newRow("invalid address") << QByteArray("<http://127.0.0.1:1/user repos?page=2>; rel=\"next\"");
        QTest::newRow("no angle brackets") << QByteArray("/user/repos?page=2; rel=\"next\"");
    }

    void unfollowableNextLinkFailsTheListing()
    {
        QFETCH(QByteArray, link);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        servePages(server, {{reposQuery, page({repoJson("o", "a")}, link)}});

        std::vector<RemoteRepository> repos;
        const auto error = errorOf([&] { repos = ApiClient(QStringLiteral("t")).listRepositories("A1", true, true); });

        QVERIFY(error);
        QVERIFY2(error->errorDescription().startsWith(QStringLiteral("GitHub: next page link cannot be followed")),
                 qPrintable(error->errorDescription()));
        QVERIFY(repos.empty());
        QCOMPARE(server.requests().size(), size_t(1));
    }

    void failingLaterPageFailsTheWholeListing_data()
    {
        QTest::addColumn<Reply>("secondPage");
        QTest::addColumn<TarnwickError::Kind>("kind");
        QTest::addColumn<QString>("description");
        QTest::newRow("500") << Reply(500, "{}") << TarnwickError::Kind::http << "GitHub error (HTTP 500)";
        QTest::newRow("404") << Reply(404, "{}") << TarnwickError::Kind::notFound << "GitHub: not found/inaccessible";
        QTest::newRow("rate limit") << Reply(403, "{}", {{"X-RateLimit-Remaining", "0"}})
                                    << TarnwickError::Kind::rateLimit << "GitHub rate limit exceeded";
    }

    void failingLaterPageFailsTheWholeListing()
    {
        QFETCH(Reply, secondPage);
        QFETCH(TarnwickError::Kind, kind);
        QFETCH(QString, description);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        servePages(server, {{reposQuery,
                             page({repoJson("o", "a")}, "<" + at(server, "/user/repos?page=2") + ">; rel=\"next\"")},
                            {"page=2", secondPage}});

        std::vector<RemoteRepository> repos;
        const auto error = errorOf([&] { repos = ApiClient(QStringLiteral("t")).listRepositories("A1", true, true); });

        QVERIFY(error);
        QCOMPARE(error->kind(), kind);
        QCOMPARE(error->errorDescription(), description);
        QVERIFY(repos.empty());
        QCOMPARE(server.requests().size(), size_t(2));
    }

    void nextLinkElsewhereFailsWithoutContactingIt_data()
    {
        QTest::addColumn<QByteArray>("link");
        // %1 is this server's port, %2 another server's.
        QTest::newRow("other port") << QByteArray("<http://127.0.0.1:%2/user/repos?page=2>; rel=\"next\"");
        QTest::newRow("other host name") << QByteArray("<http://localhost:%1/user/repos?page=2>; rel=\"next\"");
        QTest::newRow("other scheme") << QByteArray("<https://127.0.0.1:%1/user/repos?page=2>; rel=\"next\"");
        QTest::newRow("relative") << QByteArray("</user/repos?page=2>; rel=\"next\"");
    }

    void nextLinkElsewhereFailsWithoutContactingIt()
    {
        QFETCH(QByteArray, link);
        FakeHttpServer server;
        FakeHttpServer elsewhere;
        ApiBaseGuard base(server);
        QByteArray resolved = link;
        resolved.replace("%1", QByteArray::number(server.port())).replace("%2", QByteArray::number(elsewhere.port()));
        servePages(server, {{reposQuery, page({repoJson("o", "a")}, resolved)}, {"page=2", page({})}});

        const auto error = errorOf([] { ApiClient(QStringLiteral("t")).listRepositories("A1", true, true); });

        QVERIFY(error);
        QCOMPARE(error->errorDescription(), QStringLiteral("GitHub: next page link leads away from the API host"));
        QCOMPARE(server.requests().size(), size_t(1));
        QVERIFY(elsewhere.requests().empty());
    }

    void repeatingNextLinksFail()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        servePages(
            server,
            {
                {reposQuery, page({repoJson("o", "a")}, "<" + at(server, "/user/repos?page=2") + ">; rel=\"next\"")},
                {"page=2", page({repoJson("o", "b")}, "<" + at(server, "/user/repos?page=2") + ">; rel=\"next\"")},
            });

        const auto error = errorOf([] { ApiClient(QStringLiteral("t")).listRepositories("A1", true, true); });

        QVERIFY(error);
        QCOMPARE(error->errorDescription(), QStringLiteral("GitHub: next page link repeats an earlier page"));
        QCOMPARE(server.requests().size(), size_t(2));
    }

    void endlessPagesStopAtTheCap()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        const QByteArray prefix = at(server, "/user/repos?page=");
        server.on("GET", "/user/repos", [prefix](const FakeHttpServer::Request& request) {
            const int n = request.query.startsWith("page=") ? request.query.mid(5).toInt() : 1;
            return page({}, "<" + prefix + QByteArray::number(n + 1) + ">; rel=\"next\"");
        });

        const auto error = errorOf([] { ApiClient(QStringLiteral("t")).listRepositories("A1", true, true); });

        QVERIFY(error);
        QCOMPARE(error->errorDescription(), QStringLiteral("GitHub: more than 1000 pages"));
        QCOMPARE(server.requests().size(), size_t(ApiClient::pageCap));
    }

    void filtersApplyAfterTheLastPage_data()
    {
        QTest::addColumn<bool>("includePrivate");
        QTest::addColumn<bool>("includeArchived");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"o/plain", "o/private", "o/archived", "o/both", "o/explicit-false"};
        QTest::newRow("everything") << true << true << all;
        QTest::newRow("no private") << false << true << QStringList{"o/plain", "o/archived", "o/explicit-false"};
        QTest::newRow("no archived") << true << false << QStringList{"o/plain", "o/private", "o/explicit-false"};
        QTest::newRow("neither") << false << false << QStringList{"o/plain", "o/explicit-false"};
    }

    void filtersApplyAfterTheLastPage()
    {
        QFETCH(bool, includePrivate);
        QFETCH(bool, includeArchived);
        QFETCH(QStringList, expected);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        servePages(server,
                   {
                       {reposQuery, page({repoJson("o", "plain"), repoJson("o", "private", "\"private\":true")},
                                         "<" + at(server, "/user/repos?page=2") + ">; rel=\"next\"")},
                       {"page=2", page({repoJson("o", "archived", "\"archived\":true"),
                                        repoJson("o", "both", "\"private\":true,\"archived\":true"),
                                        repoJson("o", "explicit-false", "\"private\":false,\"archived\":false")})},
                   });

        const auto repos = ApiClient(QStringLiteral("t")).listRepositories("A1", includePrivate, includeArchived);

        QCOMPARE(names(repos), expected);
    }

    void repositoriesConvertWithDefaults()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        servePages(
            server,
            {{reposQuery,
              page({repoJson(
                        "Octo", "Repo",
                        "\"html_url\":\"https://github.com/Octo/Repo\",\"ssh_url\":\"git@github.com:Octo/Repo.git\","
                        "\"clone_url\":\"https://github.com/Octo/Repo.git\",\"private\":true,\"fork\":true,"
                        "\"archived\":true,\"default_branch\":\"trunk\",\"description\":\"d\",\"language\":\"C++\","
                        "\"pushed_at\":\"2025-03-01T08:15:30.123Z\",\"updated_at\":\"2025-03-01T08:15:30Z\""),
                    repoJson("o", "bare",
                             "\"default_branch\":null,\"description\":null,\"pushed_at\":\"\",\"updated_at\":\"2025-03-"
                             "01\"")})}});

        const QDateTime before = IsoDate::wholeSeconds(QDateTime::currentDateTimeUtc());
        const auto repos = ApiClient(QStringLiteral("t")).listRepositories("A1", true, true);
        const QDateTime after = QDateTime::currentDateTimeUtc();

        QCOMPARE(repos.size(), size_t(2));
        const RemoteRepository& full = repos[0];
        QCOMPARE(full.id, QStringLiteral("A1:Octo/Repo"));
        QCOMPARE(full.accountID, QStringLiteral("A1"));
        QCOMPARE(full.owner, QStringLiteral("Octo"));
        QCOMPARE(full.name, QStringLiteral("Repo"));
        QCOMPARE(full.fullName, QStringLiteral("Octo/Repo"));
        QCOMPARE(full.htmlURL, QStringLiteral("https://github.com/Octo/Repo"));
        QCOMPARE(full.sshURL, QStringLiteral("git@github.com:Octo/Repo.git"));
        QCOMPARE(full.cloneURL, QStringLiteral("https://github.com/Octo/Repo.git"));
        QVERIFY(full.isPrivate && full.isFork && full.isArchived);
        QCOMPARE(full.defaultBranch, QStringLiteral("trunk"));
        QCOMPARE(full.description, QStringLiteral("d"));
        QCOMPARE(full.language, QStringLiteral("C++"));
        QCOMPARE(full.pushedAt, IsoDate::parse("2025-03-01T08:15:30.123Z", true));
        QCOMPARE(full.updatedAt, IsoDate::parse("2025-03-01T08:15:30Z"));
        QVERIFY(full.lastSyncedAt >= before && full.lastSyncedAt <= after);

        const RemoteRepository& bare = repos[1];
        QVERIFY(!bare.isPrivate && !bare.isFork && !bare.isArchived);
        QCOMPARE(bare.defaultBranch, QStringLiteral("main"));
        QCOMPARE(bare.htmlURL, QString());
        QCOMPARE(bare.sshURL, QString());
        QCOMPARE(bare.cloneURL, QString());
        QCOMPARE(bare.description, std::nullopt);
        QCOMPARE(bare.language, std::nullopt);
        QCOMPARE(bare.pushedAt, std::nullopt);
        QCOMPARE(bare.updatedAt, std::nullopt);
        QCOMPARE(bare.lastSyncedAt, full.lastSyncedAt);
    }

    void cloneAddressesLoseCredentials()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        servePages(server,
                   {{reposQuery, page({repoJson("o", "r", "\"clone_url\":\"https://x:secret@github.com/o/r.git\"")})}});

        const auto repos = ApiClient(QStringLiteral("t")).listRepositories("A1", true, true);

        QCOMPARE(repos.at(0).cloneURL, QStringLiteral("https://github.com/o/r.git"));
    }

    void branchesAreListedPageByPage()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        const QByteArray second = at(server, "/repos/octo/repo/branches?per_page=100&page=2");
        server.on("GET", "/repos/octo/repo/branches", [second](const FakeHttpServer::Request& request) {
            if (request.query == "per_page=100")
                return Reply(200,
                             "[{\"name\":\"main\",\"commit\":{\"sha\":\"abc\",\"url\":\"u\"},\"protected\":true},"
                             "{\"name\":\"bare\"}]",
                             {{"link", "<" + second + ">; rel=\"next\""}});
            return Reply(200, "[{\"name\":\"empty-commit\",\"commit\":{}},{\"name\":\"null-commit\",\"commit\":null}]");
        });

        const auto branches = ApiClient(QStringLiteral("t")).listBranches("octo", "repo");

        QCOMPARE(branches.size(), size_t(4));
        QCOMPARE(branches[0].name, QStringLiteral("main"));
        QCOMPARE(branches[0].lastCommitSha, QStringLiteral("abc"));
        for (size_t i = 1; i < branches.size(); ++i)
            QCOMPARE(branches[i].lastCommitSha, std::nullopt);
        for (const auto& branch : branches)
            QCOMPARE(branch.lastCommitDate, std::nullopt);
        const auto log = server.requests();
        QCOMPARE(log.size(), size_t(2));
        QCOMPARE(log[0].target, QByteArray("/repos/octo/repo/branches?per_page=100"));
    }

    void branchesOfMissingRepositoryAreNotFound()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);

        const auto error = errorOf([] { ApiClient(QStringLiteral("t")).listBranches("octo", "gone"); });

        QVERIFY(error);
        QCOMPARE(error->kind(), TarnwickError::Kind::notFound);
        QCOMPARE(server.requests().at(0).path, QByteArray("/repos/octo/gone/branches"));
    }

    void namesFromRepliesStayOnePathSegment_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("repo");
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("ordinary") << "octo-org"
                                  << "my_repo.js" << QByteArray("/repos/octo-org/my_repo.js/branches?per_page=100");
        QTest::newRow("slash") << "octo"
                               << "a/../../user" << QByteArray("/repos/octo/a%2F..%2F..%2Fuser/branches?per_page=100");
        QTest::newRow("query and fragment") << "o?x=1"
                                            << "r#f" << QByteArray("/repos/o%3Fx%3D1/r%23f/branches?per_page=100");
        QTest::newRow("blank and unicode")
            << "o o" << QString::fromUtf8("r\u00e9") << QByteArray("/repos/o%20o/r%C3%A9/branches?per_page=100");
    }

    void namesFromRepliesStayOnePathSegment()
    {
        QFETCH(QString, owner);
        QFETCH(QString, repo);
        QFETCH(QByteArray, target);
        FakeHttpServer server;
        ApiBaseGuard base(server);

        errorOf([&] { ApiClient(QStringLiteral("t")).listBranches(owner, repo); });

        QCOMPARE(server.requests().size(), size_t(1));
        QCOMPARE(server.requests().at(0).target, target);
    }

    void dotNamesAreInvalidURLs_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("repo");
        QTest::newRow("dot dot owner") << ".."
                                       << "r";
        QTest::newRow("dot repo") << "o"
                                  << ".";
        QTest::newRow("empty owner") << ""
                                     << "r";
    }

    void dotNamesAreInvalidURLs()
    {
        QFETCH(QString, owner);
        QFETCH(QString, repo);
        FakeHttpServer server;
        ApiBaseGuard base(server);

        const auto error = errorOf([&] { ApiClient(QStringLiteral("t")).listBranches(owner, repo); });

        QVERIFY(error);
        QCOMPARE(error->kind(), TarnwickError::Kind::msg);
        QCOMPARE(error->text(), "GitHub: invalid URL /repos/" + owner + "/" + repo + "/branches");
        QVERIFY(server.requests().empty());
    }

    void tokenWithControlCharacterIsRefusedBeforeSending_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("CR LF") << QStringLiteral("abc\r\nX-Injected: 1");
        QTest::newRow("LF") << QStringLiteral("abc\ndef");
        QTest::newRow("NUL") << QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
        QTest::newRow("DEL") << QStringLiteral("abc\x7f");
        QTest::newRow("C1 next line") << QStringLiteral("abc\u0085def");
    }

    void tokenWithControlCharacterIsRefusedBeforeSending()
    {
        QFETCH(QString, token);
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user", Reply(200, "{\"login\":\"octo\"}"));

        const auto userError = errorOf([&] { ApiClient(token).getAuthenticatedUser(); });
        const auto listError = errorOf([&] { ApiClient(token).listRepositories("A1", true, true); });
        const auto branchError = errorOf([&] { ApiClient(token).listBranches("o", "r"); });

        for (const auto& error : {userError, listError, branchError}) {
            QVERIFY(error);
            QCOMPARE(error->kind(), TarnwickError::Kind::auth);
            QVERIFY(!error->text().contains(QLatin1String("abc")));
        }
        QVERIFY(server.requests().empty());
    }

    void redirectsOnTheApiHostAreFollowedWithTheToken()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user", Reply(301, {}, {{"Location", "/user/moved"}}));
        server.on("GET", "/user/moved", Reply(307, {}, {{"Location", at(server, "/user/final")}}));
        server.on("GET", "/user/final", Reply(200, "{\"login\":\"octo\"}"));

        const GitHubUser user = ApiClient(QStringLiteral("tok")).getAuthenticatedUser();

        QCOMPARE(user.login, QStringLiteral("octo"));
        const auto home = server.requests();
        QCOMPARE(home.size(), size_t(3));
        for (const auto& request : home)
            QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer tok"));
    }

    // Another host is never asked, with or without the token: what it would answer is not
    // GitHub's. "localhost" is another host than the API base's 127.0.0.1, even on the same port.
    void redirectsToAnotherHostAreNotFollowed_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("samePort");
        QTest::newRow("another name for this machine") << QStringLiteral("localhost") << true;
        QTest::newRow("another server") << QStringLiteral("127.0.0.1") << false;
    }

    void redirectsToAnotherHostAreNotFollowed()
    {
        QFETCH(QString, host);
        QFETCH(bool, samePort);
        FakeHttpServer server;
        FakeHttpServer elsewhere;
        ApiBaseGuard base(server);
        elsewhere.on("GET", "/user/repos", Reply(200, "[]"));
        QUrl target = QUrl::fromEncoded(at(samePort ? server : elsewhere, "/user/repos"));
        target.setHost(host);
        server.on("GET", "/user/repos", Reply(302, {}, {{"Location", target.toEncoded()}}));

        const auto error = errorOf([] { ApiClient(QStringLiteral("tok")).listRepositories("A1", true, true); });

        QVERIFY(error);
        QCOMPARE(error->text(),
                 QStringLiteral("GitHub redirected to another host (%1:%2); the redirect was not followed")
                     .arg(host)
                     .arg(target.port()));
        QCOMPARE(server.requests().size(), size_t(1));
        QVERIFY(elsewhere.requests().empty());
    }

    void redirectsToPlainHttpElsewhereAreRefused()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user", Reply(302, {}, {{"Location", "http://192.0.2.1/user"}}));

        const auto error = errorOf([] { ApiClient(QStringLiteral("tok")).getAuthenticatedUser(); });

        QVERIFY(error);
        QCOMPARE(error->kind(), TarnwickError::Kind::network);
        QCOMPARE(error->text(), QStringLiteral("GitHub: network error \u2014 redirect to an insecure address refused"));
    }

    void redirectLoopEnds()
    {
        FakeHttpServer server;
        ApiBaseGuard base(server);
        server.on("GET", "/user", Reply(302, {}, {{"Location", "/user"}}));

        const auto error = errorOf([] { ApiClient(QStringLiteral("tok")).getAuthenticatedUser(); });

        QVERIFY(error);
        QCOMPARE(error->text(), QStringLiteral("GitHub: network error \u2014 too many redirects"));
        QCOMPARE(server.requests().size(), size_t(ApiClient::redirectCap + 1));
    }

    void unreachableServerIsANetworkError()
    {
        QByteArray closedBase;
        {
            FakeHttpServer gone;
            closedBase = gone.baseUrl().toUtf8();
        }
        ApiBaseGuard base(closedBase);

        const auto error = errorOf([] { ApiClient(QStringLiteral("tok")).getAuthenticatedUser(); });

        QVERIFY(error);
        QCOMPARE(error->kind(), TarnwickError::Kind::network);
        QVERIFY2(error->text().startsWith(QStringLiteral("GitHub: network error \u2014 ")), qPrintable(error->text()));
        QVERIFY(error->text().size() > 26);
    }

    void unusableApiBaseFailsBeforeSending_data()
    {
        QTest::addColumn<QByteArray>("base");
        QTest::newRow("plain http elsewhere") << QByteArray("http://192.0.2.1:8123");
        QTest::newRow("no scheme") << QByteArray("api.github.com");
        QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1");
        QTest::newRow("credentials") << QByteArray("https://user:pw@api.example.com");
    }

    void unusableApiBaseFailsBeforeSending()
    {
        QFETCH(QByteArray, base);
        ApiBaseGuard guard(base);

        const auto userError = errorOf([] { ApiClient(QStringLiteral("t")).getAuthenticatedUser(); });
        const auto listError = errorOf([] { ApiClient(QStringLiteral("t")).listRepositories("A1", true, true); });
        const auto branchError = errorOf([] { ApiClient(QStringLiteral("t")).listBranches("o", "r"); });

        QCOMPARE(userError->text(), QStringLiteral("GitHub: invalid URL /user"));
        QCOMPARE(listError->text(), QStringLiteral("GitHub: invalid URL /user/repos"));
        QCOMPARE(branchError->text(), QStringLiteral("GitHub: invalid URL /repos/o/r/branches"));
        QCOMPARE(userError->kind(), TarnwickError::Kind::msg);
    }
};

TARNWICK_TEST(ApiClientTest)
#include "ApiClientTest.moc"
