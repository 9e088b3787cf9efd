/*
 * Checks the JSON form of GitHub account, remote repository and remote branch records, and which
 * RemoteSyncSummary fields affect equality. Records built in code must encode to exact compact
 * texts. Those texts must then decode and re-encode unchanged through rewriteGitHubRecord. A row
 * table edits one key of a valid object via gitHubRecordWith and expects the rewrite to succeed or
 * fail. Other tests cover dropping nulls while keeping unknown keys, new account ids, per-account
 * repository ids, sync times losing sub-second parts, and enum raw text.
 */
#include "Models/GitHubAccount.h"
#include "Models/RemoteRepository.h"
#include "Models/RemoteSyncSummary.h"
#include "RecordJson.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QTest>

#include <algorithm>
#include <nlohmann/json.hpp>

namespace {

using RecordJson::at;

// Personal-token account with every optional key set; keychainRef is the account id appended to a
// fixed prefix, as the pat value below is built.
const char* const patAccountJson =
    R"({"authType":"pat","avatarURL":"https://avatars.example/u/1","displayName":"Work",)"
    R"("id":"5D0C1B8A-2E3F-4A5B-8C7D-9E0F1A2B3C4D","keychainRef":"com.orvel.tarnwick.account.)"
    R"(5D0C1B8A-2E3F-4A5B-8C7D-9E0F1A2B3C4D","lastSyncAt":"2025-03-01T09:00:00Z","scopesNote":"repo, read:org",)"
    R"("status":"connected","syncEnabled":false,"username":"octo"})";
// Only required keys appear. The empty keychainRef and username, the unchecked status and the true
// syncEnabled are what a default GitHubAccount writes, since the cli record below sets only id,
// displayName and authType.
const char* const newCliAccountJson =
    R"({"authType":"ghCLI","displayName":"gh","id":"ACC-2","keychainRef":"","status":"unchecked",)"
    R"("syncEnabled":true,"username":""})";
// The id has the makeID form accountID:fullName, and the non-ASCII description must be written
// unescaped.
const char* const fullRepoJson =
    R"({"accountID":"ACC-1","cloneURL":"https://github.com/octo/tarn.git","defaultBranch":"trunk",)"
    R"("description":"Tracks wörk · daily","fullName":"octo/tarn","htmlURL":"https://github.com/octo/tarn",)"
    R"("id":"ACC-1:octo/tarn","isArchived":true,"isFork":false,"isPrivate":true,"language":"C++",)"
    R"("lastSyncedAt":"2025-03-01T09:00:00Z","name":"tarn","owner":"octo","pushedAt":"2025-02-28T17:00:00Z",)"
    R"("sshURL":"git@github.com:octo/tarn.git","updatedAt":"2025-02-28T17:05:00Z"})";
// The three URL keys are required, so they are written as empty strings. description, language,
// pushedAt and updatedAt are absent because they are optional.
const char* const bareRepoJson =
    R"({"accountID":"ACC-1","cloneURL":"","defaultBranch":"main","fullName":"octo/empty","htmlURL":"",)"
    R"("id":"ACC-1:octo/empty","isArchived":false,"isFork":true,"isPrivate":false,)"
    R"("lastSyncedAt":"2025-03-01T09:00:00Z","name":"empty","owner":"octo","sshURL":""})";
const char* const branchJson =
    R"({"lastCommitDate":"2025-02-28T17:00:00Z","lastCommitSha":"0123456789abcdef","name":"main"})";

// Decodes the text as the named record and re-encodes it compactly, so a successful result can be
// compared with the input. A decode failure passes its error through unchanged.
Result<std::string> rewriteGitHubRecord(const QString& record, const std::string& json)
{
    // Generic lambda so the same decode-then-encode step serves each record's Result type.
    auto again = [](const auto& r) -> Result<std::string> {
        if (!r.ok())
            return Result<std::string>::failure(r.error());
        return Json::encode(*r, JsonWriter::Style::Compact);
    };
    if (record == u"GitHubAccount")
        return again(Json::decode<GitHubAccount>(json));
    if (record == u"RemoteRepository")
        return again(Json::decode<RemoteRepository>(json));
    if (record == u"RemoteBranch")
        return again(Json::decode<RemoteBranch>(json));
    // An unmatched record name aborts the whole test run, so every row must use one of the three
    // names.
    qFatal("no such record");
}

// A valid object of the record with one key set to `value` (JSON text), or removed when it is empty.
std::string gitHubRecordWith(const QString& record, const std::string& key, const std::string& value)
{
    // Any name other than the first two picks the branch object.
    const char* base = record == u"GitHubAccount"      ? patAccountJson
                       : record == u"RemoteRepository" ? fullRepoJson
                                                       : branchJson;
    return RecordJson::withKey(base, key, value);
}

// Fixed summary that each equality row alters in one field. skippedReason is std::nullopt here,
// which the row setting an empty reason depends on.
RemoteSyncSummary failedRun()
{
    return {1,
            2,
            40,
            12,
            {QStringLiteral("Work: no token available (Keychain / gh CLI)"), QStringLiteral("gh: error — timed out")},
            at("2025-03-01T09:00:00Z"),
            false,
            std::nullopt,
            {QStringLiteral("invalid_token"), QStringLiteral("error")},
            {}};
}

} // namespace

class GitHubRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs the compact encoding of a record built in code with its expected text. The
    // test also re-reads that text, so both directions are pinned by one row.
    void writtenFormReadsBackUnchanged_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");
        // Encodes into a QByteArray so rows compare exact bytes rather than parsed values.
        auto compact = [](const auto& r) {
            return QByteArray::fromStdString(Json::encode(r, JsonWriter::Style::Compact));
        };

        const QString id = QStringLiteral("5D0C1B8A-2E3F-4A5B-8C7D-9E0F1A2B3C4D");
        // The trailing std::nullopt and {} stay empty and therefore contribute no keys to the
        // expected text.
        const GitHubAccount pat{id,
                                QStringLiteral("Work"),
                                QStringLiteral("octo"),
                                QStringLiteral("https://avatars.example/u/1"),
                                GitHubAccount::AuthType::pat,
                                QStringLiteral("com.orvel.tarnwick.account.") + id,
                                at("2025-03-01T09:00:00Z"),
                                false,
                                GitHubAccount::Status::connected,
                                QStringLiteral("repo, read:org"),
                                std::nullopt,
                                {}};
        QTest::newRow("validated pat account") << "GitHubAccount" << compact(pat) << QByteArray(patAccountJson);

        // Every field not set here keeps its default, and those defaults are exactly what
        // newCliAccountJson shows.
        GitHubAccount cli;
        cli.id = QStringLiteral("ACC-2");
        cli.displayName = QStringLiteral("gh");
        cli.authType = GitHubAccount::AuthType::ghCLI;
        QTest::newRow("new gh account leaves optionals out")
            << "GitHubAccount" << compact(cli) << QByteArray(newCliAccountJson);

        // makeID produces the ACC-1:octo/tarn id found in fullRepoJson.
        const RemoteRepository full{
            RemoteRepository::makeID(QStringLiteral("ACC-1"), QStringLiteral("octo"), QStringLiteral("tarn")),
            QStringLiteral("ACC-1"),
            QStringLiteral("octo"),
            QStringLiteral("tarn"),
            QStringLiteral("octo/tarn"),
            QStringLiteral("https://github.com/octo/tarn"),
            QStringLiteral("git@github.com:octo/tarn.git"),
            QStringLiteral("https://github.com/octo/tarn.git"),
            true,
            false,
            true,
            QStringLiteral("trunk"),
            QStringLiteral("Tracks wörk · daily"),
            QStringLiteral("C++"),
            at("2025-02-28T17:00:00Z"),
            at("2025-02-28T17:05:00Z"),
            at("2025-03-01T09:00:00Z")};
        QTest::newRow("full repository") << "RemoteRepository" << compact(full) << QByteArray(fullRepoJson);

        // Unset URL strings stay empty and are still written, unlike the unset optionals, which
        // leave no key at all.
        RemoteRepository bare;
        bare.id = QStringLiteral("ACC-1:octo/empty");
        bare.accountID = QStringLiteral("ACC-1");
        bare.owner = QStringLiteral("octo");
        bare.name = QStringLiteral("empty");
        bare.fullName = QStringLiteral("octo/empty");
        bare.isFork = true;
        bare.defaultBranch = QStringLiteral("main");
        bare.lastSyncedAt = at("2025-03-01T09:00:00Z");
        QTest::newRow("repository without optionals")
            << "RemoteRepository" << compact(bare) << QByteArray(bareRepoJson);

        const RemoteBranch branch{QStringLiteral("main"), QStringLiteral("0123456789abcdef"),
                                  at("2025-02-28T17:00:00Z")};
        QTest::newRow("branch") << "RemoteBranch" << compact(branch) << QByteArray(branchJson);
        // A branch with only a name writes only the name key.
        QTest::newRow("branch with name only")
            << "RemoteBranch" << compact(RemoteBranch{QStringLiteral("dev"), std::nullopt, std::nullopt})
            << QByteArray(R"({"name":"dev"})");
    }

    // First checks what the encoder wrote, then decodes and re-encodes the expected text to check
    // that reading loses nothing.
    void writtenFormReadsBackUnchanged()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(written, expected);
        const auto again = rewriteGitHubRecord(record, expected.toStdString());
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(QByteArray::fromStdString(*again), expected);
    }

    // Rows show that optional keys may be null or missing, while required keys must be present and
    // non-null. Enum texts match case exactly, values of the wrong type are not coerced, and
    // timestamps need a full date-time with whole seconds.
    void reading_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text; empty: the key is removed
        QTest::addColumn<bool>("reads");

        auto row = [](const char* name, const char* record, const char* key, const char* value, bool reads) {
            QTest::newRow(name) << QString::fromLatin1(record) << QString::fromLatin1(key) << QString::fromUtf8(value)
                                << reads;
        };
        // The id is read as any text; nothing checks its UUID shape.
        row("account: id is any text", "GitHubAccount", "id", "\"not-a-uuid\"", true);
        row("account: null avatarURL", "GitHubAccount", "avatarURL", "null", true);
        row("account: missing lastSyncAt", "GitHubAccount", "lastSyncAt", "", true);
        row("account: missing syncEnabled", "GitHubAccount", "syncEnabled", "", false);
        // keychainRef is required even though a new gh account writes it as an empty string.
        row("account: missing keychainRef", "GitHubAccount", "keychainRef", "", false);
        row("account: null username", "GitHubAccount", "username", "null", false);
        row("account: PAT in capitals", "GitHubAccount", "authType", "\"PAT\"", false);
        row("account: Connected capitalised", "GitHubAccount", "status", "\"Connected\"", false);
        row("account: text for bool", "GitHubAccount", "syncEnabled", "\"true\"", false);
        row("account: number for id", "GitHubAccount", "id", "5", false);
        row("account: bad lastSyncAt", "GitHubAccount", "lastSyncAt", "\"2025-03-01 09:00\"", false);
        row("account: number for scopesNote", "GitHubAccount", "scopesNote", "1", false);

        row("repo: null description", "RemoteRepository", "description", "null", true);
        row("repo: missing language", "RemoteRepository", "language", "", true);
        row("repo: missing defaultBranch", "RemoteRepository", "defaultBranch", "", false);
        // Null on a required boolean fails like a missing key would.
        row("repo: null isPrivate", "RemoteRepository", "isPrivate", "null", false);
        row("repo: missing lastSyncedAt", "RemoteRepository", "lastSyncedAt", "", false);
        row("repo: missing htmlURL", "RemoteRepository", "htmlURL", "", false);
        row("repo: number for bool", "RemoteRepository", "isFork", "0", false);
        row("repo: pushedAt with fraction", "RemoteRepository", "pushedAt", "\"2025-02-28T17:00:00.5Z\"", false);
        row("repo: array for name", "RemoteRepository", "name", "[\"tarn\"]", false);

        row("branch: null sha", "RemoteBranch", "lastCommitSha", "null", true);
        row("branch: missing name", "RemoteBranch", "name", "", false);
        row("branch: bad date", "RemoteBranch", "lastCommitDate", "\"today\"", false);
    }

    // The rewrite both decodes and re-encodes, so a row reads only if the edited object survives
    // the full trip.
    void reading()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, reads);
        const auto r = rewriteGitHubRecord(record, gitHubRecordWith(record, key.toStdString(), value.toStdString()));
        QVERIFY2(r.ok() == reads, qPrintable(r.error()));
        // A failed read must also explain itself with a non-empty error.
        if (!reads)
            QVERIFY(!r.error().isEmpty());
    }

    // Nulls are dropped; a key a newer version wrote comes back as it was.
    void nullsAreDroppedAndUnknownKeysKeptOnRewrite()
    {
        // Edits the parsed object so three optionals are explicit nulls, and adds a key that no
        // account field holds.
        auto object = nlohmann::json::parse(patAccountJson);
        object["avatarURL"] = nullptr;
        object["lastSyncAt"] = nullptr;
        object["scopesNote"] = nullptr;
        object["note"] = "kept nowhere";
        const auto account = Json::decode<GitHubAccount>(object.dump());
        QVERIFY2(account.ok(), qPrintable(account.error()));
        QVERIFY(!account->avatarURL && !account->lastSyncAt && !account->scopesNote);
        // Uses the default encoding style; the key searches below do not depend on layout.
        const std::string text = Json::encode(*account);
        // Searching for the text null also catches a null literal written under any key.
        for (const char* key : {"avatarURL", "lastSyncAt", "scopesNote", "null"})
            QVERIFY2(text.find(key) == std::string::npos, key);
        QCOMPARE(nlohmann::json::parse(text).value("note", std::string()), std::string("kept nowhere"));
    }

    void newAccountIdIsUpperCaseUuidText()
    {
        // The expected text is 36 characters in upper case and accepted by QUuid, which returns a
        // null QUuid for invalid text. Two calls must differ.
        const QString a = GitHubAccount::newID();
        QCOMPARE(a.size(), 36);
        QCOMPARE(a, a.toUpper());
        QVERIFY(!QUuid::fromString(a).isNull());
        QVERIFY(a != GitHubAccount::newID());
    }

    void sameRepositoryUnderTwoAccountsHasTwoIds()
    {
        // makeID prefixes the account id, so the same owner and name under two accounts give two
        // distinct ids.
        const QString first =
            RemoteRepository::makeID(QStringLiteral("A1"), QStringLiteral("octo"), QStringLiteral("tarn"));
        const QString second =
            RemoteRepository::makeID(QStringLiteral("B2"), QStringLiteral("octo"), QStringLiteral("tarn"));
        QCOMPARE(first, QStringLiteral("A1:octo/tarn"));
        QCOMPARE(second, QStringLiteral("B2:octo/tarn"));
    }

    void syncTimeLosesItsFractionInAFile()
    {
        // Dereferences without checking, relying on bareRepoJson decoding successfully as in the
        // row table.
        RemoteRepository repo = *Json::decode<RemoteRepository>(std::string(bareRepoJson));
        // Adds 750 ms; the written text must drop the fraction, and reading it back gives the
        // whole second. This matches reading rejecting fractional timestamps.
        repo.lastSyncedAt = at("2025-03-01T09:00:00Z").addMSecs(750);
        const std::string text = Json::encode(repo);
        QVERIFY(text.find("\"2025-03-01T09:00:00Z\"") != std::string::npos);
        const auto back = Json::decode<RemoteRepository>(text);
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QCOMPARE(back->lastSyncedAt, at("2025-03-01T09:00:00Z"));
    }

    void rawValues_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        // Row names take the form: authType "pat".
        auto row = [](const char* type, const char* text, bool known) {
            QTest::newRow((QByteArray(type) + " \"" + text + '"').constData())
                << QString::fromLatin1(type) << QString::fromLatin1(text) << known;
        };
        row("authType", "pat", true);
        row("authType", "ghCLI", true);
        row("authType", "PAT", false);
        row("authType", "ghcli", false);
        for (const char* text : {"connected", "tokenInvalid", "unchecked", "error"})
            row("status", text, true);
        row("status", "Connected", false);
        // The trailing space makes the text unknown, so matching does not trim.
        row("status", "error ", false);
    }

    void rawValues()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(bool, known);
        // Generic lambda for both enum types. A known text must parse, and its rawValue must give
        // back the same text.
        auto check = [&](auto parsed) {
            QCOMPARE(parsed.has_value(), known);
            if (parsed)
                QCOMPARE(rawValue(*parsed), text);
        };
        if (type == u"authType")
            check(fromRawValue<GitHubAccount::AuthType>(text));
        else
            check(fromRawValue<GitHubAccount::Status>(text));
    }

    // Each row changes one field of failedRun and expects inequality, except the unchanged row.
    void summaryEquality_data()
    {
        QTest::addColumn<RemoteSyncSummary>("other");
        QTest::addColumn<bool>("equal");
        QTest::newRow("same") << failedRun() << true;
        RemoteSyncSummary s = failedRun();
        // Reversing the errors must break equality, so error order matters.
        std::reverse(s.errors.begin(), s.errors.end());
        QTest::newRow("errors in another order") << s << false;
        s = failedRun();
        s.syncedAt.reset();
        QTest::newRow("without syncedAt") << s << false;
        s = failedRun();
        // A time shifted by one second must differ, as must a missing time in the row above.
        s.syncedAt = s.syncedAt->addSecs(1);
        QTest::newRow("other syncedAt") << s << false;
        s = failedRun();
        // An empty reason differs from no reason at all.
        s.skippedReason = QString();
        QTest::newRow("empty reason against none") << s << false;
        s = failedRun();
        s.skipped = true;
        QTest::newRow("skipped") << s << false;
        s = failedRun();
        s.mappedRepos = 13;
        QTest::newRow("other count") << s << false;
    }

    // Compares in both operand orders so the equality operator is shown to be symmetric for every
    // row.
    void summaryEquality()
    {
        QFETCH(RemoteSyncSummary, other);
        QFETCH(bool, equal);
        QCOMPARE(failedRun() == other, equal);
        QCOMPARE(other == failedRun(), equal);
    }
};

TARNWICK_TEST(GitHubRecordsTest)
#include "GitHubRecordsTest.moc"
