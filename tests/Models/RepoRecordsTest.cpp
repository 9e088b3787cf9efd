/*
 * Tests how repository snapshots and commit records are written to JSON and read back, using
 * `RecordJson` helpers to build timestamps and to edit one key of a known-good object. Round-trip
 * tests start from a fully populated snapshot and compare it field by field with what decoding
 * gives back. Table-driven tests edit or add a single key and check whether the reader accepts the
 * result, so each row isolates one rule of the format. Other tests cover `isSynced`, equality,
 * commit identity, cutting of long git texts on read, and the exact raw values of `RepoStatus`.
 */
#include "RecordJson.h"
#include "TestRegistry.h"

#include "Models/CommitRecord.h"
#include "Models/RepoSnapshot.h"
#include "Models/RepoStatus.h"
#include "Util/IsoDate.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QTest>

namespace {

using RecordJson::at;

// Every field is set, optionals included, so a round trip exercises all keys. The commit message
// mixes quotes, non-ASCII letters, a pipe and a trailing newline to stress escaping. `error` is
// present but empty, which is a different value from an absent `error`.
RepoSnapshot fullSnapshot()
{
    RepoSnapshot s;
    s.repoID = QStringLiteral("/home/dev/src/tarn");
    s.capturedAt = at("2026-03-01T08:15:00Z");
    s.branch = QStringLiteral("main");
    s.remoteURL = QStringLiteral("git@github.com:dev/tarn.git");
    s.hasUpstream = true;
    s.files = {1, 2, 3, 4, 5};
    s.ahead = 2;
    s.behind = 1;
    s.commitsToday = 3;
    s.lastCommitSha = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
    s.lastCommitMessage = QStringLiteral("Fix \"quotes\" and ünïcödé | pipes\n");
    s.lastCommitAt = at("2026-03-01T07:59:59Z");
    s.lastWorkingTreeChangeAt = at("2026-03-01T08:10:00Z");
    s.isDetachedHead = false;
    s.error = QStringLiteral("");
    return s;
}

// A valid snapshot object with one key replaced (or removed, when value is empty).
std::string snapshotWith(const std::string& key, const std::string& value)
{
    // Holds every required key in sorted order with zero or false values and no optional keys, so
    // each table row starts from an object that reads and changes exactly one thing.
    static const char* const valid =
        R"({"ahead":0,"behind":0,"branch":"main","capturedAt":"2026-03-01T08:15:00Z",)"
        R"("commitsToday":0,"files":{"deleted":0,"modified":0,"renamed":0,"staged":0,"untracked":0},)"
        R"("hasUpstream":false,"id":"6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162","isDetachedHead":false,)"
        R"("repoID":"r1"})";
    return RecordJson::withKey(valid, key, value);
}

} // namespace

class RepoRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // `decode` returns a result with `ok()`, `error()` and dereference; on success the decoded
    // record must equal the original in every field.
    void snapshotRoundTrips()
    {
        const RepoSnapshot s = fullSnapshot();
        const auto back = Json::decode<RepoSnapshot>(Json::encode(s));
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QCOMPARE(*back, s);
    }

    // After the resets, neither the five key names nor the literal `null` may appear in the text,
    // so absence is written by leaving the key out. Reading the text back must give the same
    // absent values.
    void absentOptionalsAreOmittedNotNull()
    {
        RepoSnapshot s = fullSnapshot();
        s.lastCommitSha.reset();
        s.lastCommitMessage.reset();
        s.lastCommitAt.reset();
        s.remoteURL.reset();
        s.error.reset();
        const std::string text = Json::encode(s);
        for (const char* key : {"lastCommitSha", "lastCommitMessage", "lastCommitAt", "remoteURL", "error", "null"})
            QVERIFY2(text.find(key) == std::string::npos, key);
        const auto back = Json::decode<RepoSnapshot>(text);
        QVERIFY(back.ok());
        QVERIFY(!back->lastCommitSha && !back->lastCommitMessage && !back->lastCommitAt && !back->remoteURL);
        QCOMPARE(*back, s);
    }

    // The id is given braced and in lower case, but must be written in upper case without braces.
    // The 999 ms are dropped rather than rounded up, so 08:15:00.999 is written as 08:15:00Z. Keys
    // come out sorted, so the text starts with `ahead`, `behind`, `branch`, and the value read
    // back is the whole second.
    void writtenFormIsSortedUpperCaseAndWholeSeconds()
    {
        RepoSnapshot s = fullSnapshot();
        s.id = QUuid::fromString(QStringLiteral("{6f1c2a1e-4b3d-4c55-9a0b-1d2e3f405162}"));
        s.capturedAt = at("2026-03-01T08:15:00Z").addMSecs(999);
        const std::string text = Json::encode(s, JsonWriter::Style::Compact);
        QVERIFY(text.find("\"id\":\"6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162\"") != std::string::npos);
        QVERIFY(text.find("\"capturedAt\":\"2026-03-01T08:15:00Z\"") != std::string::npos);
        QVERIFY(text.rfind("{\"ahead\":2,\"behind\":1,\"branch\":", 0) == 0);
        const auto back = Json::decode<RepoSnapshot>(text);
        QCOMPARE(back->capturedAt, at("2026-03-01T08:15:00Z"));
    }

    // Each row edits one key of the valid object and says whether it must still read. In these
    // rows `null` counts as absent for the optional `error` but fails for a required key. An
    // integer may be written `2.0` but not `1.5` or `"1"`, and a bool must be a real bool. A uuid
    // must be hyphenated but may be lower case. A date must be whole-second UTC with `Z` and a
    // real calendar day.
    void snapshotReading_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // empty: the key is removed
        QTest::addColumn<bool>("reads");

        QTest::newRow("error null is absent") << "error" << "null" << true;
        QTest::newRow("unknown key ignored") << "note" << "\"x\"" << true;
        QTest::newRow("lower-case uuid") << "id" << "\"6f1c2a1e-4b3d-4c55-9a0b-1d2e3f405162\"" << true;
        QTest::newRow("integral float") << "ahead" << "2.0" << true;
        QTest::newRow("missing isDetachedHead") << "isDetachedHead" << "" << false;
        QTest::newRow("missing files") << "files" << "" << false;
        QTest::newRow("files without renamed")
            << "files" << R"({"deleted":0,"modified":0,"staged":0,"untracked":0})" << false;
        QTest::newRow("null required") << "branch" << "null" << false;
        QTest::newRow("string for integer") << "ahead" << "\"1\"" << false;
        QTest::newRow("fractional integer") << "behind" << "1.5" << false;
        QTest::newRow("number for bool") << "hasUpstream" << "1" << false;
        QTest::newRow("braced uuid") << "id" << "\"{6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162}\"" << false;
        QTest::newRow("uuid without hyphens") << "id" << "\"6F1C2A1E4B3D4C559A0B1D2E3F405162\"" << false;
        QTest::newRow("fractional seconds") << "capturedAt" << "\"2026-03-01T08:15:00.5Z\"" << false;
        QTest::newRow("bare date") << "capturedAt" << "\"2026-03-01\"" << false;
        QTest::newRow("zone-less time") << "capturedAt" << "\"2026-03-01T08:15:00\"" << false;
        QTest::newRow("offset instead of Z") << "capturedAt" << "\"2026-03-01T08:15:00+01:00\"" << false;
        QTest::newRow("impossible day") << "capturedAt" << "\"2026-02-30T08:15:00Z\"" << false;
        QTest::newRow("bad optional date") << "lastCommitAt" << "\"yesterday\"" << false;
    }

    // A rejected record must also explain itself with a non-empty error message.
    void snapshotReading()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, reads);
        const auto r = Json::decode<RepoSnapshot>(snapshotWith(key.toStdString(), value.toStdString()));
        QVERIFY2(r.ok() == reads, qPrintable(r.error()));
        if (!reads)
            QVERIFY(!r.error().isEmpty());
    }

    // A key the record does not know is skipped, but its value must still be JSON: text that is not
    // fails the whole record.
    void unknownKeysHoldJson_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("reads");
        // Covers nesting, `null`/`true`/`false`, a negative fraction with an exponent and string
        // escapes, all of which must be skipped without failing.
        QTest::newRow("nested JSON") << R"({"a":[1,{"b":null},true,false],"c":-0.5e+3,"d":"\u00e9\n"})" << true;
        QTest::newRow("bare word") << "tru" << false;
        QTest::newRow("null misspelt") << "nul" << false;
        QTest::newRow("empty element") << "[1,,2]" << false;
        QTest::newRow("leading zero") << "01" << false;
        QTest::newRow("bare minus") << "-" << false;
        QTest::newRow("fraction without digits") << "1." << false;
        QTest::newRow("nested bare word") << R"({"a":[fals]})" << false;
        QTest::newRow("bad escape") << R"("\q")" << false;
    }

    void unknownKeysHoldJson()
    {
        QFETCH(QString, value);
        QFETCH(bool, reads);
        // Built by hand: the value may not be JSON at all.
        std::string text = snapshotWith("error", "null");
        // Inserting at index 1, just after the opening brace, makes `note` the first key; the
        // trailing comma joins it to the existing keys.
        text.insert(1, "\"note\":" + value.toStdString() + ",");
        const auto r = Json::decode<RepoSnapshot>(text);
        QVERIFY2(r.ok() == reads, qPrintable(r.error()));
    }

    // `decodeArray` must get exactly one JSON array: an empty or non-JSON text, an object, a
    // truncated array, or a second value or any other text after the array each fail.
    void documentLevelFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("not json") << "hello";
        QTest::newRow("object where array expected") << "{}";
        QTest::newRow("trailing content") << "[] []";
        QTest::newRow("trailing garbage") << "[] x";
        QTest::newRow("truncated") << "[{\"a\":1";
    }

    void documentLevelFailures()
    {
        QFETCH(QString, text);
        QVERIFY(!Json::decodeArray<RepoSnapshot>(text.toStdString()).ok());
    }

    // A snapshot is synced only with nothing untracked, nothing ahead or behind and no error;
    // having no upstream or remote does not stop it being synced.
    void syncedness_data()
    {
        QTest::addColumn<int>("untracked");
        QTest::addColumn<int>("ahead");
        QTest::addColumn<int>("behind");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<bool>("synced");
        QTest::newRow("clean, no upstream or remote") << 0 << 0 << 0 << false << true;
        QTest::newRow("clean with error") << 0 << 0 << 0 << true << false;
        QTest::newRow("one untracked file") << 1 << 0 << 0 << false << false;
        QTest::newRow("ahead") << 0 << 1 << 0 << false << false;
        QTest::newRow("behind") << 0 << 0 << 2 << false << false;
    }

    void syncedness()
    {
        QFETCH(int, untracked);
        QFETCH(int, ahead);
        QFETCH(int, behind);
        QFETCH(bool, hasError);
        QFETCH(bool, synced);
        // Starts from a default snapshot so that only the field named by the row differs.
        RepoSnapshot s;
        s.files.untracked = untracked;
        s.ahead = ahead;
        s.behind = behind;
        if (hasError)
            s.error = QStringLiteral("git failed");
        QCOMPARE(s.isSynced(), synced);
    }

    // Equality covers every field, the id and the capture time included. An absent `remoteURL`
    // must differ from a present empty one.
    void snapshotEquality()
    {
        const RepoSnapshot a = fullSnapshot();
        RepoSnapshot b = a;
        QCOMPARE(a, b);
        b.id = QUuid::createUuid();
        QVERIFY(!(a == b));
        b = a;
        b.capturedAt = b.capturedAt.addSecs(1);
        QVERIFY(!(a == b));
        RepoSnapshot c = a, d = a;
        c.remoteURL.reset();
        d.remoteURL = QString();
        QVERIFY(!(c == d));
    }

    // The identity is the repo id and the sha joined by a colon, so "r1" and "abc" give "r1:abc".
    // Unset insertion and deletion counts are left out of the text. A count of 0 comes back as
    // present, not as absent.
    void commitRoundTripAndIdentity()
    {
        CommitRecord c;
        c.repoID = QStringLiteral("r1");
        c.sha = QStringLiteral("abc");
        c.shortSha = QStringLiteral("ab");
        c.message = QStringLiteral("Subject");
        c.authorName = QStringLiteral("A | B");
        c.authorEmail = QStringLiteral("a@b");
        c.committedAt = at("2026-01-02T03:04:05Z");
        c.branch = QStringLiteral("main");
        QCOMPARE(c.id(), QStringLiteral("r1:abc"));
        const std::string text = Json::encode(c);
        QVERIFY(text.find("insertions") == std::string::npos && text.find("deletions") == std::string::npos);
        c.insertions = 10;
        c.deletions = 0;
        const auto back = Json::decode<CommitRecord>(Json::encode(c));
        QVERIFY2(back.ok(), qPrintable(back.error()));
        QCOMPARE(back->insertions, std::optional<qint64>(10));
        QCOMPARE(back->deletions, std::optional<qint64>(0));
        QCOMPARE(back->authorName, c.authorName);
        QCOMPARE(back->committedAt, c.committedAt);
    }

    // Records stored before git's texts were cut are cut as they are read.
    void storedEnormousCommitTextsAreReadCut()
    {
        const QString enormous = QString(200000, u'm');
        // Expected result of reading: `textLimit - 3` of the original characters followed by a
        // single ellipsis character.
        const QString cut = QString(CommitRecord::textLimit - 3, u'm') + u'\u2026';
        CommitRecord c;
        c.repoID = QStringLiteral("r1");
        c.sha = QStringLiteral("abc");
        c.message = c.authorName = c.authorEmail = enormous;
        c.committedAt = at("2026-01-02T03:04:05Z");
        const auto commit = Json::decode<CommitRecord>(Json::encode(c));
        QVERIFY2(commit.ok(), qPrintable(commit.error()));
        QCOMPARE(commit->message, cut);
        QCOMPARE(commit->authorName, cut);
        QCOMPARE(commit->authorEmail, cut);

        // A snapshot with only `repoID` and `capturedAt` set still round trips, and its optional
        // last-commit message is cut the same way as the commit texts.
        RepoSnapshot s;
        s.repoID = QStringLiteral("r1");
        s.capturedAt = c.committedAt;
        s.lastCommitMessage = enormous;
        const auto snapshot = Json::decode<RepoSnapshot>(Json::encode(s));
        QVERIFY2(snapshot.ok(), qPrintable(snapshot.error()));
        QCOMPARE(snapshot->lastCommitMessage, std::optional<QString>(cut));
    }

    // Raw values match exactly, so different case or leading space gives nothing. `allCases` has
    // 10 entries, running from `synced` to `error`. Comparing two `RepoStatusList`s depends on
    // order, so the same statuses in another order are unequal.
    void repoStatusRawValues()
    {
        QCOMPARE(fromRawValue<RepoStatus>("synced"), std::optional(RepoStatus::synced));
        QVERIFY(!fromRawValue<RepoStatus>("Synced"));
        QVERIFY(!fromRawValue<RepoStatus>(" synced"));
        constexpr auto all = allCases<RepoStatus>();
        QCOMPARE(all.size(), std::size_t(10));
        QCOMPARE(all.front(), RepoStatus::synced);
        QCOMPARE(all.back(), RepoStatus::error);
        QCOMPARE(rawValue(RepoStatus::detachedHead), QStringLiteral("detachedHead"));
        QVERIFY(!(RepoStatusList{RepoStatus::stale, RepoStatus::synced} ==
                  RepoStatusList{RepoStatus::synced, RepoStatus::stale}));
    }
};

TARNWICK_TEST(RepoRecordsTest)
#include "RepoRecordsTest.moc"
