/*
 * Checks the AI daily summary: generateAISummary returns the provider's text or nullopt, and
 * explainedAISummary also gives a problem string when it fails. The configuration points the
 * Ollama provider at a FakeHttpServer, whose recorded requests init clears before installing a 200
 * reply ahead of each test. Tests read the single request back through sentChat to compare the
 * system text and the prompt built from stored commits, snapshots and sync states. LogCapture
 * swaps in a Qt message handler for its lifetime so a test can assert that nothing was logged.
 */
#include "Env/AiSummaryRequest.h"

#include "EnvTestKit.h"
#include "FakeHttpServer.h"
#include "ScopedTimeZone.h"
#include "Security/KeychainStore.h"
#include "TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <mutex>

using namespace EnvTestKit;

namespace {

const QString api = QStringLiteral("/repos/api");
const QString web = QStringLiteral("/repos/web");
const QString header = QStringLiteral("Summarize my coding day from the following git activity.\n"
                                      "Be concise; group related work; surface what's left to push/finish.\n");

// Builds a 200 reply shaped like an Ollama chat response. The content is spliced in raw, so it
// must already be JSON, such as a quoted string with its escapes.
FakeHttpServer::Reply answer(const QByteArray& content)
{
    return {200, QByteArray(R"({"message":{"role":"assistant","content":)") + content + "}}"};
}

// What the provider was sent: the system text and the prompt of the one chat request.
struct SentChat {
    QString system;
    QString prompt;
};

SentChat sentChat(const FakeHttpServer& server)
{
    const std::vector<FakeHttpServer::Request> requests = server.requests();
    // Any count other than one becomes a readable system text such as "0 requests". The later
    // comparison then fails showing that count, instead of reading past the list.
    if (requests.size() != 1)
        return {QStringLiteral("%1 requests").arg(requests.size()), {}};
    // messages[0] holds the system text and messages[1] the prompt. An absent key yields an empty
    // string.
    const QJsonArray messages = QJsonDocument::fromJson(requests[0].body).object().value("messages").toArray();
    return {messages.at(0).toObject().value("content").toString(),
            messages.at(1).toObject().value("content").toString()};
}

// Every message logged while it lives, from any thread.
class LogCapture {
public:
    // Installs the handler first, keeping the previous one to restore later, then empties the
    // shared lines under the lock.
    LogCapture()
        : m_previous(qInstallMessageHandler(&LogCapture::handle))
    {
        std::lock_guard lock(s_mutex);
        s_lines.clear();
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }

private:
    // Static because a Qt message handler is a plain function pointer. Type and context are
    // ignored, so messages of every severity are recorded.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard lock(s_mutex);
        s_lines.append(message);
    }

    QtMessageHandler m_previous;
    // Static and shared, so each new capture clears whatever an earlier one gathered.
    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
};

} // namespace

class AiSummaryRequestTest : public QObject {
    Q_OBJECT

    FakeHttpServer m_server;
    // Never reached: only the Anthropic provider reads a key, and these tests use Ollama.
    KeychainStore m_keychain{QStringLiteral("net.orvelsoft.tarnwick.test.unused")};

    // Points the Ollama base URL at the test server with a trailing slash appended.
    // includeDiffStat defaults to true, and only the file-count row turns it off.
    AppConfig ollamaConfig(std::vector<RepoConfig> repos, bool includeDiffStat = true)
    {
        AppConfig config = configWith(std::move(repos));
        config.ai.provider = AIPrefs::Provider::ollama;
        config.ai.ollamaBaseURL = m_server.baseUrl() + QLatin1Char('/');
        config.ai.includeDiffStat = includeDiffStat;
        return config;
    }

private Q_SLOTS:
    void init()
    {
        // QTest calls init before every test function. Clearing the requests and reinstalling the
        // default reply undoes any route a previous test replaced.
        m_server.clearRequests();
        m_server.on("POST", "/api/chat", answer(R"("  Busy day.\n")"));
    }

    void disabledSendsNothing()
    {
        TempStore store;
        store->upsertSnapshot(dirtySnapshot(api, 1));
        AppConfig config = ollamaConfig({repo(api, "api")});
        // With the provider disabled the query returns nullopt before any request, so the server
        // records none.
        config.ai.provider = AIPrefs::Provider::disabled;
        QCOMPARE(EnvQueries::generateAISummary(*store, config, m_keychain, utc("2026-03-20T12:00:00Z"),
                                               utc("2026-03-20T12:00:00Z")),
                 std::nullopt);
        QCOMPARE(m_server.requests().size(), size_t(0));
    }

    // Today's repositories whatever the day asked for; per repository the messages among its 20
    // newest commits that fall on the day asked for.
    void promptTakesTheDaysMessagesAmongTheNewestTwenty_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("includeDiffStat");
        QTest::addColumn<QString>("blocks");
        QString newest;
        // Builds "- c25" down to "- c6": api's 20 newest commits, newest first.
        for (int i = 25; i > 5; --i)
            newest += QStringLiteral("- c%1\n").arg(i);
        // Today, all 20 of api's newest commits fall on the 29th, so its list is full. web has no
        // commit today and no stored sync state, which leaves an empty status before the comma.
        QTest::newRow("today") << 29 << true
                               << "## api \u2014 needsPush, 3 files changed\n" + newest +
                                      "\n## web \u2014 , 1 files changed\n- (no commits)\n";
        // Yesterday, api's 20 newest commits are all on the 29th, so y1 on the 28th is not among
        // them and the block says no commits. web's only commit, old fix, is on the 28th and is
        // listed.
        QTest::newRow("yesterday") << 28 << true
                                   << "## api \u2014 needsPush, 3 files changed\n- (no commits)\n"
                                      "\n## web \u2014 , 1 files changed\n- old fix\n";
        // Without diff stats the header keeps only the status, so web's header ends in the dash
        // and a space.
        QTest::newRow("without file counts") << 28 << false
                                             << "## api \u2014 needsPush\n- (no commits)\n"
                                                "\n## web \u2014 \n- old fix\n";
    }

    void promptTakesTheDaysMessagesAmongTheNewestTwenty()
    {
        QFETCH(int, day);
        QFETCH(bool, includeDiffStat);
        QFETCH(QString, blocks);
        ScopedTimeZone tz("Europe/Berlin"); // 2026-03-29 has 23 hours
        const QDateTime now = local(2026, 3, 29, 20);
        TempStore store;
        // api's three files are the two from dirtySnapshot plus one untracked; web's dirtySnapshot
        // gives 1.
        RepoSnapshot apiSnap = dirtySnapshot(api, 2);
        apiSnap.files.untracked = 1;
        store->upsertSnapshot(apiSnap);
        store->upsertSnapshot(dirtySnapshot(web, 1));
        std::vector<CommitRecord> commits{commit(api, local(2026, 3, 28, 9), QStringLiteral("y1")),
                                          commit(web, local(2026, 3, 28, 15), QStringLiteral("old fix"))};
        // Commits c1 to c25 fall at 08:01 to 08:25 on the 29th, so c25 is newest and c1 to c5 fall
        // outside the newest 20.
        for (int i = 1; i <= 25; ++i)
            commits.push_back(commit(api, local(2026, 3, 29, 8, i), QStringLiteral("c%1").arg(i)));
        store->upsertCommits(commits);
        // The stored needsPush state supplies api's status in the header.
        store->replaceSyncStates({syncState(api, SyncStateStatus::needsPush, 25)});

        const LogCapture log;
        // The day asked for is 23:30 local on the chosen date, while now stays at 20:00 on the
        // 29th.
        const std::optional<QString> text =
            EnvQueries::generateAISummary(*store, ollamaConfig({repo(api, "api"), repo(web, "web")}, includeDiffStat),
                                          m_keychain, local(2026, 3, day, 23, 30), now);
        QCOMPARE(log.lines(), QStringList());
        // The reply text comes back exactly as sent, with its leading spaces and trailing newline
        // kept.
        QCOMPARE(text, std::optional<QString>(QStringLiteral("  Busy day.\n")));
        const SentChat sent = sentChat(m_server);
        QCOMPARE(sent.system, QStringLiteral("You are a concise engineering daily-standup assistant."));
        // The prompt is the header, a blank line, then one block per repository, with blocks
        // separated by blank lines.
        QCOMPARE(sent.prompt, header + QLatin1Char('\n') + blocks);
    }

    void noRepositoriesStillAsks()
    {
        TempStore store;
        const std::optional<QString> text = EnvQueries::generateAISummary(
            *store, ollamaConfig({}), m_keychain, utc("2026-03-20T12:00:00Z"), utc("2026-03-20T12:00:00Z"));
        QCOMPARE(text, std::optional<QString>(QStringLiteral("  Busy day.\n")));
        // With no repositories the prompt is the header alone, and the request is still sent.
        QCOMPARE(sentChat(m_server).prompt, header);
    }

    void failedRequestGivesNone_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("problem");
        // The expected problem gives only the provider and the status. The response body does not
        // appear in it.
        QTest::newRow("server error") << 500 << QByteArray(R"({"error":"key sk-secret rejected"})")
                                      << QStringLiteral("Ollama API 500");
        // A 200 reply without message.content still counts as a failure.
        QTest::newRow("no content") << 200 << QByteArray(R"({"message":{"role":"assistant"}})")
                                    << QStringLiteral("Ollama: missing message.content in response");
    }

    void failedRequestGivesNone()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        m_server.on("POST", "/api/chat", FakeHttpServer::Reply(status, body));
        TempStore store;
        const LogCapture log;
        QCOMPARE(EnvQueries::generateAISummary(*store, ollamaConfig({}), m_keychain, utc("2026-03-20T12:00:00Z"),
                                               utc("2026-03-20T12:00:00Z")),
                 std::nullopt);
        // This one request comes from the first call; the explainedAISummary call below sends a
        // second.
        QCOMPARE(m_server.requests().size(), size_t(1));
        // The screen that asked is told what failed; nothing is logged.
        QFETCH(QString, problem);
        // Same request again, this time asking for the reason as text.
        const EnvQueries::AISummaryOutcome outcome = EnvQueries::explainedAISummary(
            *store, ollamaConfig({}), m_keychain, utc("2026-03-20T12:00:00Z"), utc("2026-03-20T12:00:00Z"));
        QCOMPARE(outcome.text, std::nullopt);
        QCOMPARE(outcome.problem, problem);
        QCOMPARE(log.lines(), QStringList());
    }

    // Without a key nothing is sent, and the reason names the missing key; AI off says so.
    void missingKeyIsSaidAndNothingIsSent()
    {
        TempStore store;
        AppConfig config = ollamaConfig({});
        config.ai.provider = AIPrefs::Provider::anthropic;
        // The provider is Anthropic with a keychain reference that has no entry, so the key lookup
        // fails before any request.
        config.ai.keychainRef = QStringLiteral("no-such-key");
        const EnvQueries::AISummaryOutcome outcome = EnvQueries::explainedAISummary(
            *store, config, m_keychain, utc("2026-03-20T12:00:00Z"), utc("2026-03-20T12:00:00Z"));
        QCOMPARE(outcome.text, std::nullopt);
        QCOMPARE(outcome.problem, QStringLiteral("No Anthropic API key was found in the keyring. Add one in Settings "
                                                 "\u2192 AI Summaries."));
        config.ai.provider = AIPrefs::Provider::disabled;
        QCOMPARE(EnvQueries::explainedAISummary(*store, config, m_keychain, utc("2026-03-20T12:00:00Z"),
                                                utc("2026-03-20T12:00:00Z"))
                     .problem,
                 QStringLiteral("AI summaries are off."));
        // Neither call reached the server.
        QCOMPARE(m_server.requests().size(), size_t(0));
    }
};

TARNWICK_TEST(AiSummaryRequestTest)
#include "AiSummaryRequestTest.moc"
