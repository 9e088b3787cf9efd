/*
 * Checks the GitHub client's pure text functions with data-driven rows and no server:
 * ApiClient::nextURL on Link header values, ApiClient::parseDate on timestamps, and
 * GitHubHost::apiBase on the variable that names the API base. Each test fetches its row, calls
 * one function and compares the result. A TarnwickError thrown by nextURL counts as the expected
 * outcome only in rows marked fails.
 */
#include "GitHub/ApiClient.h"
#include "GitHub/GitHubHost.h"
#include "GitHubTestSupport.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"

#include <QTest>


// The texts the GitHub client reads without a server: link headers, timestamps and the API base.
class GitHubTextTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nextLinkFollowsTheHeaderRules_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("link");
        QTest::addColumn<QString>("next"); // empty: none
        QTest::addColumn<bool>("fails");   // the next page is named but cannot be followed

        const QString u2 = QStringLiteral("https://api.github.com/user/repos?page=2");
        // No header means the listing ends, with no error.
        QTest::newRow("no header") << std::optional<QByteArray>() << QString() << false;
        QTest::newRow("next and last") << std::optional<QByteArray>(
                                              "<https://api.github.com/user/repos?page=2>; rel=\"next\", "
                                              "<https://api.github.com/user/repos?page=9>; rel=\"last\"")
                                       << u2 << false;
        // Parts without rel="next" end the listing normally.
        QTest::newRow("prev and last only")
            << std::optional<QByteArray>("<https://api.github.com/user/repos?page=1>; rel=\"prev\", "
                                         "<https://api.github.com/user/repos?page=9>; rel=\"last\"")
            << QString() << false;
        QTest::newRow("no blank") << std::optional<QByteArray>(
                                         "<https://api.github.com/user/repos?page=2>;rel=\"next\"")
                                  << u2 << false;
        QTest::newRow("extra blanks") << std::optional<QByteArray>(
                                             " <https://api.github.com/user/repos?page=2> ; rel=\"next\"")
                                      << u2 << false;
        QTest::newRow("tabs") << std::optional<QByteArray>(
                                     "\t<https://api.github.com/user/repos?page=2>\t;\trel=\"next\"")
                              << u2 << false;
        // Blanks and tabs around a part are trimmed but a line feed is not, so this part does not
        // start with a bracket. It is then handled like "brackets missing, no later part" and
        // throws.
        QTest::newRow("line break is not trimmed")
            << std::optional<QByteArray>("\n<https://api.github.com/user/repos?page=2>; rel=\"next\"") << QString() << true;
        // A badly formed next part is passed over when a later part qualifies; the throw comes
        // only when none does.
        QTest::newRow("brackets missing, later part qualifies")
            << std::optional<QByteArray>("https://api.github.com/user/repos?page=7; rel=\"next\", "
                                         "<https://api.github.com/user/repos?page=2>; rel=\"next\"")
            << u2 << false;
        // Commas inside the brackets do not split the header into parts.
        QTest::newRow("commas inside the brackets belong to the address")
            << std::optional<QByteArray>("<https://api.github.com/user/repos?affiliation=owner,collaborator&page=2>; "
                                         "rel=\"next\", <https://api.github.com/user/repos?affiliation=owner,"
                                         "collaborator&page=9>; rel=\"last\"")
            << QStringLiteral("https://api.github.com/user/repos?affiliation=owner,collaborator&page=2") << false;
        QTest::newRow("semicolon inside the brackets")
            << std::optional<QByteArray>("<https://api.github.com/user/repos?a=1;2&page=2>; rel=\"next\"")
            << QStringLiteral("https://api.github.com/user/repos?a=1;2&page=2") << false;
        // A comma inside a quoted parameter value does not split parts either.
        QTest::newRow("comma inside a quoted parameter")
            << std::optional<QByteArray>("<https://api.github.com/user/repos?page=2>; title=\"a, b\"; rel=\"next\"")
            << u2 << false;
        QTest::newRow("brackets missing, no later part") << std::optional<QByteArray>(
                                                                "https://api.github.com/user/repos?page=7; rel=\"next\"")
                                                         << QString() << true;
        // The uppercase spelling is no next link at all, so the listing ends instead of failing.
        QTest::newRow("rel is case-sensitive")
            << std::optional<QByteArray>("<https://api.github.com/user/repos?page=2>; REL=\"NEXT\"") << QString() << false;
        QTest::newRow("unquoted rel") << std::optional<QByteArray>(
                                             "<https://api.github.com/user/repos?page=2>; rel=next")
                                      << QString() << false;
        // rel text inside the address itself is not a parameter.
        QTest::newRow("rel in the first piece does not count")
            << std::optional<QByteArray>("<https://api.github.com/x?rel=\"next\">") << QString() << false;
        QTest::newRow("several rel values")
            << std::optional<QByteArray>("<https://api.github.com/user/repos?page=2>; title=\"x\"; rel=\"next\"") << u2 << false;
        // Unlike the missing-bracket case, an address that does not parse throws at once, even
        // though a later part would qualify.
        QTest::newRow("invalid URL ends the search")
            << std::optional<QByteArray>("<https://api.github.com/a b>; rel=\"next\", "
                                         "<https://api.github.com/user/repos?page=2>; rel=\"next\"")
            << QString() << true;
        // Empty parts between commas or semicolons are skipped.
        QTest::newRow("empty parts dropped")
            << std::optional<QByteArray>(",,<https://api.github.com/user/repos?page=2>;;rel=\"next\",") << u2 << false;
        // Empty brackets name a next page that cannot be followed, so nextURL throws.
        QTest::newRow("empty brackets") << std::optional<QByteArray>("<>; rel=\"next\"") << QString() << true;
    }

    void nextLinkFollowsTheHeaderRules()
    {
        QFETCH(std::optional<QByteArray>, link);
        QFETCH(QString, next);
        QFETCH(bool, fails);

        // Stays empty when nextURL finds no next page.
        std::optional<QUrl> url;
        try {
            url = ApiClient::nextURL(link);
        } catch (const TarnwickError& error) {
            // The throw must be expected by the row and carry the fixed message prefix; then the
            // row ends.
            QVERIFY2(fails, qPrintable(error.errorDescription()));
            QVERIFY(error.errorDescription().startsWith(QStringLiteral("GitHub: next page link cannot be followed")));
            return;
        }
        QVERIFY2(!fails, "an unfollowable next link passed for the end of the listing");
        // No URL compares as an empty string, matching the "none" convention of the next column.
        QCOMPARE(url ? url->toString() : QString(), next);
    }

    void timestampsParseWithOrWithoutFraction_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QDateTime>>("expected");
        // Expected values come from IsoDate::parse on UTC text, so each row compares instants
        // rather than spellings.
        const auto at = [](const char* iso) { return IsoDate::parse(iso, true); };
        QTest::newRow("plain") << "2025-03-01T08:15:30Z" << at("2025-03-01T08:15:30Z");
        QTest::newRow("fraction") << "2025-03-01T08:15:30.250Z" << at("2025-03-01T08:15:30.250Z");
        // An offset is folded into UTC: 10:15:30 at +02:00 is 08:15:30Z.
        QTest::newRow("positive offset") << "2025-03-01T10:15:30+02:00" << at("2025-03-01T08:15:30Z");
        QTest::newRow("negative offset, fraction") << "2025-03-01T03:15:30.5-05:00" << at("2025-03-01T08:15:30.500Z");
        // 23:30 at -01:00 is 00:30 the next day in UTC.
        QTest::newRow("offset across midnight") << "2025-03-01T23:30:00-01:00" << at("2025-03-02T00:30:00Z");
        QTest::newRow("empty") << "" << std::optional<QDateTime>();
        QTest::newRow("date only") << "2025-03-01" << std::optional<QDateTime>();
        QTest::newRow("no zone") << "2025-03-01T08:15:30" << std::optional<QDateTime>();
        // An offset must have its colon.
        QTest::newRow("offset without colon") << "2025-03-01T08:15:30+0200" << std::optional<QDateTime>();
        QTest::newRow("bad month") << "2025-13-01T08:15:30Z" << std::optional<QDateTime>();
        // A date past what our files hold, once in UTC, is absent.
        QTest::newRow("past 9999 in UTC") << "9999-12-31T23:00:00-05:00" << std::optional<QDateTime>();
        // In UTC, 23:00 at -05:00 on the last day of 9999 lands in year 10000, but the last
        // millisecond of 9999 itself is still accepted.
        QTest::newRow("last second of 9999") << "9999-12-31T23:59:59.999Z" << at("9999-12-31T23:59:59.999Z");
    }

    void timestampsParseWithOrWithoutFraction()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QDateTime>, expected);

        QCOMPARE(ApiClient::parseDate(text), expected);
    }

    // An absent text gives an absent date, not a parse failure.
    void absentTimestampIsAbsent() { QCOMPARE(ApiClient::parseDate(std::nullopt), std::nullopt); }

    void apiBaseComesFromTheEnvironment_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("variable");
        QTest::addColumn<QString>("expected"); // empty: none
        // An unset and an empty variable both fall back to the public API.
        QTest::newRow("unset") << std::optional<QByteArray>() << "https://api.github.com";
        QTest::newRow("empty") << std::optional<QByteArray>("") << "https://api.github.com";
        QTest::newRow("loopback http") << std::optional<QByteArray>("http://127.0.0.1:8123") << "http://127.0.0.1:8123";
        // A trailing slash is dropped from the base.
        QTest::newRow("trailing slash") << std::optional<QByteArray>("http://127.0.0.1:8123/")
                                        << "http://127.0.0.1:8123";
        QTest::newRow("localhost") << std::optional<QByteArray>("http://localhost:9") << "http://localhost:9";
        QTest::newRow("IPv6 loopback") << std::optional<QByteArray>("http://[::1]:9") << "http://[::1]:9";
        QTest::newRow("other https host")
            << std::optional<QByteArray>("https://ghe.example.com/api/v3") << "https://ghe.example.com/api/v3";
        // Plain http is accepted only for the loopback hosts of the rows above; any other host
        // must use https.
        QTest::newRow("plain http elsewhere") << std::optional<QByteArray>("http://10.0.0.5:8123") << QString();
        QTest::newRow("plain http to a name") << std::optional<QByteArray>("http://api.github.com") << QString();
        QTest::newRow("no scheme") << std::optional<QByteArray>("api.github.com") << QString();
        // Credentials or a query are refused even over https.
        QTest::newRow("credentials") << std::optional<QByteArray>("https://u:p@api.github.com") << QString();
        QTest::newRow("query") << std::optional<QByteArray>("https://api.github.com?x=1") << QString();
    }

    void apiBaseComesFromTheEnvironment()
    {
        QFETCH(std::optional<QByteArray>, variable);
        QFETCH(QString, expected);
        // The guard restores the variable when the row ends.
        EnvGuard guard(GitHubHost::apiBaseVariable, variable);

        const auto base = GitHubHost::apiBase();

        QCOMPARE(base ? base->toString() : QString(), expected);
    }
};

TARNWICK_TEST(GitHubTextTest)
#include "GitHubTextTest.moc"
