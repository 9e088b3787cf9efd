/*
 * Checks the JSON form of four alignment records: repository mapping, branch record, sync state
 * and project health snapshot. Records built with every field set must encode to exact compact
 * texts, whose keys appear in alphabetical order. Minimal objects holding only required keys must
 * read back and write out unchanged. A row table edits one key of a minimal object through
 * alignmentWith, decodes it through alignmentReadError, and states whether that single change
 * keeps the object readable. Further tests cover null optionals, non-finite confidence, every enum
 * case surviving a write, whole-array failure on one bad element, and branch id construction.
 */
#include "Models/BranchRecord.h"
#include "Models/ProjectHealthSnapshot.h"
#include "Models/RepositoryMapping.h"
#include "Models/SyncState.h"
#include "RecordJson.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using RecordJson::at;
using RecordJson::checkFixedForm;
using RecordJson::checkReadsBackUnchanged;
using RecordJson::compact;
using RecordJson::readValid;

// Valid objects of each record, every required key present and no optional one.
const char* const minimalMapping =
    R"({"confidence":1,"confirmedByUser":false,"createdAt":"2026-03-01T08:00:00Z","id":"/src/a","kind":"localOnly"})";
// The id has the makeId form repoID#name#L for a local branch, matching isLocal true.
const char* const minimalBranch =
    R"({"aheadCount":0,"behindCount":0,"id":"/src/a#main#L","isLocal":true,"isRemote":false,)"
    R"("lastSyncedAt":"2026-03-01T08:00:00Z","name":"main","repoID":"/src/a"})";
// The sync state carries no repoID, so absentOptionalsAndEmptyListsKeepTheirForm can check that it
// stays absent. The row "sync: missing repoID" reads because of the same fact.
const char* const minimalSyncState =
    R"({"calculatedAt":"2026-03-01T08:00:00Z","hasRemoteBranch":false,"hasUpstream":false,"id":"/src/a",)"
    R"("localAhead":0,"localBehind":0,"status":"localOnly"})";
// Both reason lists are present but empty; the rows below show that removing either list, or
// setting it to null, fails the read.
const char* const minimalHealth =
    R"({"capturedAt":"2026-03-01T08:00:00Z","id":"/src/a","reasonsNegative":[],"reasonsPositive":[],)"
    R"("repoID":"/src/a","score":100})";

// The object of `record` with `key` set to the JSON text `value`, or removed when `value` is empty.
std::string alignmentWith(const QString& record, const QString& key, const QString& value)
{
    // Any record name other than mapping, branch or sync falls through to the health snapshot, so
    // a misspelt name in a row silently tests health.
    const char* base = record == QLatin1String("mapping")  ? minimalMapping
                       : record == QLatin1String("branch") ? minimalBranch
                       : record == QLatin1String("sync")   ? minimalSyncState
                                                           : minimalHealth;
    // For example, record "branch", key "aheadCount" and value "1.5" give the minimal branch with
    // its count replaced by 1.5.
    return RecordJson::withKey(base, key.toStdString(), value.toStdString());
}

// Decodes the text as the named record type and keeps only the error text. reading() treats an
// empty error as a successful read. As in alignmentWith, any unmatched name decodes as a health
// snapshot.
QString alignmentReadError(const QString& record, const std::string& text)
{
    if (record == QLatin1String("mapping"))
        return Json::decode<RepositoryMapping>(text).error();
    if (record == QLatin1String("branch"))
        return Json::decode<BranchRecord>(text).error();
    if (record == QLatin1String("sync"))
        return Json::decode<SyncState>(text).error();
    return Json::decode<ProjectHealthSnapshot>(text).error();
}

} // namespace

// Qt Test object: each private slot is one test function, and a slot ending in _data supplies the
// rows for the slot of the same name.
class AlignmentRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Sets every field, including each optional one, so the expected texts pin the written form of
    // all keys at once.
    void recordsWriteTheirFixedFormAndReadBack()
    {
        // Fields are given positionally, but the written text orders keys alphabetically. For
        // example, accountID "7" is the fourth initializer yet the first key in the text.
        RepositoryMapping mapping{QStringLiteral("/src/a"),
                                  QStringLiteral("/src/a"),
                                  QStringLiteral("42"),
                                  QStringLiteral("7"),
                                  RepositoryMapping::Kind::accountMismatch,
                                  0.42,
                                  true,
                                  at("2026-03-01T08:00:00Z")};
        checkFixedForm(mapping, R"({"accountID":"7","confidence":0.42,"confirmedByUser":true,)"
                                R"("createdAt":"2026-03-01T08:00:00Z","id":"/src/a","kind":"accountMismatch",)"
                                R"("localRepoID":"/src/a","remoteRepoID":"42"})");

        BranchRecord branch{BranchRecord::makeId(QStringLiteral("/src/a"), QStringLiteral("feature/ü"), true),
                            QStringLiteral("/src/a"),
                            QStringLiteral("feature/ü"),
                            true,
                            true,
                            QStringLiteral("origin/feature/ü"),
                            3,
                            1,
                            QStringLiteral("abc123"),
                            at("2026-02-28T23:59:59Z"),
                            at("2026-03-01T08:00:00Z")};
        checkFixedForm(branch, R"({"aheadCount":3,"behindCount":1,"id":"/src/a#feature/ü#L","isLocal":true,)"
                               R"("isRemote":true,"lastCommitDate":"2026-02-28T23:59:59Z","lastCommitSha":"abc123",)"
                               R"("lastSyncedAt":"2026-03-01T08:00:00Z","name":"feature/ü","repoID":"/src/a",)"
                               R"("upstreamName":"origin/feature/ü"})");

        // The remote sha "fff" comes before the local sha "eee" in the initializer. In the text,
        // they land under lastRemoteCommitSha and lastLocalCommitSha.
        SyncState sync{QStringLiteral("/src/a"),
                       QStringLiteral("/src/a"),
                       QStringLiteral("42"),
                       QStringLiteral("7"),
                       SyncState::Status::diverged,
                       2,
                       5,
                       true,
                       true,
                       QStringLiteral("fff"),
                       QStringLiteral("eee"),
                       at("2026-03-01T08:00:00Z")};
        checkFixedForm(sync, R"({"accountID":"7","calculatedAt":"2026-03-01T08:00:00Z","hasRemoteBranch":true,)"
                             R"("hasUpstream":true,"id":"/src/a","lastLocalCommitSha":"eee",)"
                             R"("lastRemoteCommitSha":"fff","localAhead":2,"localBehind":5,"remoteRepoID":"42",)"
                             R"("repoID":"/src/a","status":"diverged"})");

        // A score of 70 with two positive reasons and one negative reason; each list keeps its
        // order in the output.
        ProjectHealthSnapshot health{QStringLiteral("/src/a"),
                                     QStringLiteral("/src/a"),
                                     70,
                                     {QStringLiteral("Mapped to GitHub"), QStringLiteral("Synced with remote")},
                                     {QStringLiteral("Branch has no upstream")},
                                     at("2026-03-01T08:00:00Z")};
        checkFixedForm(health, R"({"capturedAt":"2026-03-01T08:00:00Z","id":"/src/a",)"
                               R"("reasonsNegative":["Branch has no upstream"],)"
                               R"("reasonsPositive":["Mapped to GitHub","Synced with remote"],)"
                               R"("repoID":"/src/a","score":70})");
    }

    // Each minimal object must come back byte for byte, so absent optionals are not written as
    // null, and empty lists are written as [] rather than dropped.
    void absentOptionalsAndEmptyListsKeepTheirForm()
    {
        // No local, remote or account side; no repoID on the sync state; empty reason lists.
        checkReadsBackUnchanged<RepositoryMapping>(minimalMapping);
        checkReadsBackUnchanged<BranchRecord>(minimalBranch);
        checkReadsBackUnchanged<SyncState>(minimalSyncState);
        checkReadsBackUnchanged<ProjectHealthSnapshot>(minimalHealth);

        const auto mapping = readValid<RepositoryMapping>(minimalMapping);
        // All three optional sides of the mapping read as empty optionals when their keys are
        // absent.
        QVERIFY(!mapping.localRepoID && !mapping.remoteRepoID && !mapping.accountID);
        QVERIFY(!readValid<SyncState>(minimalSyncState).repoID);
    }

    // A null on an optional key must read as absent, and writing the record back must omit the
    // key. The output then equals the minimal object exactly.
    void nullOptionalReadsAbsentAndIsNotWrittenBack()
    {
        const auto sync = Json::decode<SyncState>(
            alignmentWith(QStringLiteral("sync"), QStringLiteral("lastRemoteCommitSha"), QStringLiteral("null")));
        QVERIFY2(sync.ok(), qPrintable(sync.error()));
        QVERIFY(!sync->lastRemoteCommitSha);
        QCOMPARE(QString::fromStdString(compact(*sync)), QString::fromLatin1(minimalSyncState));
    }

    void mappingConfidenceIsAJsonNumber()
    {
        // The integer 1 in the minimal text reads as the double 1.0, so confidence accepts
        // integral JSON numbers.
        RepositoryMapping m = readValid<RepositoryMapping>(minimalMapping); // written there as the integer 1
        QCOMPARE(m.confidence, 1.0);

        m.confidence = 0.42;
        // The trailing comma pins 0.42 as the whole token before the next key, so a longer
        // rendering such as 0.42000000000000004 would not match.
        QVERIFY(compact(m).find("\"confidence\":0.42,") != std::string::npos);
        QCOMPARE(readValid<RepositoryMapping>(compact(m)).confidence, 0.42);
    }

    void nonFiniteConfidenceFailsTheWrite()
    {
        // NaN and infinity have no JSON representation; writing either must put the writer into a
        // failed state.
        for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            RepositoryMapping m = readValid<RepositoryMapping>(minimalMapping);
            m.confidence = bad;
            // Uses a JsonWriter directly instead of compact() so that the writer's ok() flag can
            // be inspected after toJson.
            JsonWriter w;
            m.toJson(w);
            QVERIFY(!w.ok());
        }
    }

    void everyStatusAndKindSurvivesAFile()
    {
        // branchMismatch and unknown are never computed but must still read and write back.
        SyncState s = readValid<SyncState>(minimalSyncState);
        // Each status is wrapped in a one-element array and read through decodeArray, so the array
        // path is exercised as well as the single-object one.
        for (SyncState::Status status : allCases<SyncState::Status>()) {
            s.status = status;
            std::string list = "[";
            list += compact(s);
            list += ']';
            const auto back = Json::decodeArray<SyncState>(list);
            QVERIFY2(back.ok(), qPrintable(back.error()));
            QCOMPARE(back->front().status, status);
        }
        // Kinds go through a plain single-object write and read.
        RepositoryMapping m = readValid<RepositoryMapping>(minimalMapping);
        for (RepositoryMapping::Kind kind : allCases<RepositoryMapping::Kind>()) {
            m.kind = kind;
            QCOMPARE(readValid<RepositoryMapping>(compact(m)).kind, kind);
        }
    }

    // Rows name the record, the key to edit, the JSON text to put there, and whether the edited
    // object should still read. Together they show that unknown keys are ignored, enum texts match
    // case exactly, and values of the wrong JSON type are not coerced. Integer counts reject
    // fractions, and dates must be full timestamps with whole seconds.
    void reading_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // empty: the key is removed
        QTest::addColumn<bool>("reads");

        QTest::newRow("mapping: unknown key ignored") << "mapping"
                                                      << "note"
                                                      << "[1]" << true;
        // Null on an optional key reads as absent, unlike null on a required key such as
        // confidence.
        QTest::newRow("mapping: null localRepoID") << "mapping"
                                                   << "localRepoID"
                                                   << "null" << true;
        QTest::newRow("mapping: unknown kind") << "mapping"
                                               << "kind"
                                               << "\"ignored\"" << false;
        // Differs from a valid kind only in its first letter, so enum matching is case-sensitive.
        QTest::newRow("mapping: kind in other case") << "mapping"
                                                     << "kind"
                                                     << "\"LocalOnly\"" << false;
        QTest::newRow("mapping: missing kind") << "mapping"
                                               << "kind"
                                               << "" << false;
        QTest::newRow("mapping: confidence as text") << "mapping"
                                                     << "confidence"
                                                     << "\"1\"" << false;
        // confidence is required, so null counts as a failure here, whereas null on localRepoID
        // passes.
        QTest::newRow("mapping: confidence null") << "mapping"
                                                  << "confidence"
                                                  << "null" << false;
        QTest::newRow("mapping: number for bool") << "mapping"
                                                  << "confirmedByUser"
                                                  << "0" << false;
        QTest::newRow("mapping: missing createdAt") << "mapping"
                                                    << "createdAt"
                                                    << "" << false;
        QTest::newRow("mapping: number for id") << "mapping"
                                                << "id"
                                                << "1" << false;
        // accountID is absent from the minimal mapping; adding it as a number fails, so optional
        // keys are type-checked when present.
        QTest::newRow("mapping: number for accountID") << "mapping"
                                                       << "accountID"
                                                       << "7" << false;

        QTest::newRow("branch: missing isRemote") << "branch"
                                                  << "isRemote"
                                                  << "" << false;
        QTest::newRow("branch: fractional count") << "branch"
                                                  << "aheadCount"
                                                  << "1.5" << false;
        QTest::newRow("branch: count as text") << "branch"
                                               << "behindCount"
                                               << "\"0\"" << false;
        // A date without a time part fails even on the optional lastCommitDate.
        QTest::newRow("branch: bad optional date") << "branch"
                                                   << "lastCommitDate"
                                                   << "\"2026-03-01\"" << false;
        // Fractional seconds are rejected on read, so stored timestamps hold whole seconds only.
        QTest::newRow("branch: fractional seconds") << "branch"
                                                    << "lastSyncedAt"
                                                    << "\"2026-03-01T08:00:00.5Z\"" << false;
        QTest::newRow("branch: null name") << "branch"
                                           << "name"
                                           << "null" << false;

        // repoID is optional on a sync state but required on a health snapshot, as the last row
        // shows.
        QTest::newRow("sync: missing repoID") << "sync"
                                              << "repoID"
                                              << "" << true;
        QTest::newRow("sync: null lastRemoteCommitSha") << "sync"
                                                        << "lastRemoteCommitSha"
                                                        << "null" << true;
        // Reads even though, per the comment in everyStatusAndKindSurvivesAFile, this status is
        // never computed.
        QTest::newRow("sync: status branchMismatch") << "sync"
                                                     << "status"
                                                     << "\"branchMismatch\"" << true;
        QTest::newRow("sync: missing status") << "sync"
                                              << "status"
                                              << "" << false;
        QTest::newRow("sync: unknown status") << "sync"
                                              << "status"
                                              << "\"Synced\"" << false;
        QTest::newRow("sync: missing hasUpstream") << "sync"
                                                   << "hasUpstream"
                                                   << "" << false;
        // The text "false" is not taken as a boolean.
        QTest::newRow("sync: text for bool") << "sync"
                                             << "hasRemoteBranch"
                                             << "\"false\"" << false;

        QTest::newRow("health: missing reasonsNegative") << "health"
                                                         << "reasonsNegative"
                                                         << "" << false;
        // Reason lists are required and not nullable, unlike optional scalar keys.
        QTest::newRow("health: null reasonsPositive") << "health"
                                                      << "reasonsPositive"
                                                      << "null" << false;
        QTest::newRow("health: number in reasons") << "health"
                                                   << "reasonsNegative"
                                                   << "[\"a\",1]" << false;
        QTest::newRow("health: text for list") << "health"
                                               << "reasonsPositive"
                                               << "\"Mapped\"" << false;
        // score must be an integer; 99.5 fails rather than being rounded.
        QTest::newRow("health: fractional score") << "health"
                                                  << "score"
                                                  << "99.5" << false;
        QTest::newRow("health: missing repoID") << "health"
                                                << "repoID"
                                                << "" << false;
    }

    // Builds the edited object for the row and checks that read success matches the reads column.
    // On a mismatch, the decode error is shown as the failure message.
    void reading()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, reads);
        const QString error = alignmentReadError(record, alignmentWith(record, key, value));
        QVERIFY2(error.isEmpty() == reads, qPrintable(error));
    }

    // One invalid element fails the whole array read; the two-valid array shows that the failure
    // comes from the bad element, not from the array form.
    void oneBadRecordFailsTheWholeArray()
    {
        const std::string good = minimalMapping;
        const std::string bad =
            alignmentWith(QStringLiteral("mapping"), QStringLiteral("kind"), QString::fromUtf8(R"("ignored")"));
        QVERIFY(Json::decodeArray<RepositoryMapping>("[" + good + "," + good + "]").ok());
        QVERIFY(!Json::decodeArray<RepositoryMapping>("[" + good + "," + bad + "]").ok());
    }

    // The #L and #R suffixes keep the local and remote branch of the same name under distinct ids.
    void branchSidesHaveDistinctIds()
    {
        const QString local = BranchRecord::makeId(QStringLiteral("/src/a"), QStringLiteral("main"), true);
        const QString remote = BranchRecord::makeId(QStringLiteral("/src/a"), QStringLiteral("main"), false);
        QCOMPARE(local, QStringLiteral("/src/a#main#L"));
        QCOMPARE(remote, QStringLiteral("/src/a#main#R"));
    }

    // Pins five kinds and eleven statuses with unknown last, so adding or reordering a case fails
    // here. fromRawValue matches text exactly, rejecting a case difference and a trailing space.
    void enumRawValuesMatchExactly()
    {
        QCOMPARE(allCases<RepositoryMapping::Kind>().size(), std::size_t(5));
        QCOMPARE(allCases<SyncState::Status>().size(), std::size_t(11));
        QCOMPARE(allCases<SyncState::Status>().back(), SyncState::Status::unknown);
        QCOMPARE(rawValue(SyncState::Status::remoteInaccessible), QStringLiteral("remoteInaccessible"));
        QCOMPARE(fromRawValue<RepositoryMapping::Kind>("remoteOnly"),
                 std::optional(RepositoryMapping::Kind::remoteOnly));
        QVERIFY(!fromRawValue<RepositoryMapping::Kind>("remoteonly"));
        QVERIFY(!fromRawValue<SyncState::Status>("synced "));
        QVERIFY(!fromRawValue<SyncState::Status>(""));
    }
};

TARNWICK_TEST(AlignmentRecordsTest)
#include "AlignmentRecordsTest.moc"
