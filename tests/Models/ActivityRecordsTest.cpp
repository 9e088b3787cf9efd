/*
 * Tests that work sessions, per-day activity, daily journals and reminder events encode to a fixed
 * compact JSON text and decode back to the same bytes, and which single-key changes decoding
 * accepts or rejects. The fixture strings below do two jobs: they are the exact text each record
 * must encode to, and they are the valid bases that the reading rows edit one key at a time.
 * rewriteActivity turns a record name from a data column into the matching decode and re-encode,
 * so each table row can name its type as text. Further slots pin the enum raw-value mapping, the
 * grouping of reminder kinds, day identity and fresh ids on default construction.
 */
#include "Models/DailyJournal.h"
#include "Models/DayActivity.h"
#include "Models/ReminderEvent.h"
#include "Models/WorkSession.h"
#include "RecordJson.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using RecordJson::at;
// Callers pass ids in either letter case, and the encoded form compared against the fixtures holds
// them in upper case.
QUuid uuid(const char* text)
{
    return QUuid::fromString(QLatin1StringView(text));
}

// Keys are listed in alphabetical order with no spaces, because the round-trip test compares this
// text byte for byte against the compact encoding.
const char* const sessionJson =
    R"({"confidence":"medium","endedAt":"2025-03-01T10:30:00Z","estimatedSeconds":5400,)"
    R"("id":"6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162","isOpen":true,"repoID":"/home/dev/src/tarn",)"
    R"("source":"fileActivity","startedAt":"2025-03-01T09:00:00Z"})";
// The empty arrays and zero counts are written out, not left out, so a quiet day still carries
// every key.
const char* const emptyDayJson =
    R"({"branchesTouched":[],"commitCount":0,"dateKey":"2025-03-01","estimatedSeconds":0,"filesTouched":0,)"
    R"("pushed":false,"repoID":"r1","statuses":[]})";
// Also the base object for the DayActivity reading rows, so edits start from non-empty lists and
// non-zero counts.
const char* const busyDayJson =
    R"({"branchesTouched":["feature/x","main"],"commitCount":3,"dateKey":"2025-03-02","estimatedSeconds":7200,)"
    R"("filesTouched":12,"pushed":true,"repoID":"r1","statuses":["activeToday","sparkling"]})";
// All four text fields are present as empty strings, which shows that empty text is written rather
// than omitted.
const char* const emptyJournalJson =
    R"({"blockers":"","createdAt":"2025-03-01T18:00:00Z","dateKey":"2025-03-01","generatedSummary":"",)"
    R"("manualNotes":"","tomorrowNotes":"","updatedAt":"2025-03-01T18:05:00Z"})";
// No repoID or resolvedAt keys appear here, because the matching record sets both to nullopt and
// absent optionals are left out of the written form.
const char* const reviewReminderJson =
    R"({"id":"0A1B2C3D-0000-4000-8000-00000000000A","kind":"endDayReview","message":"Review your day",)"
    R"("triggeredAt":"2025-03-01T18:00:00Z"})";
// Carries both optional keys, so the reading rows and nullOptionalsReadAsAbsent can null or drop
// each one from a full object.
const char* const resolvedReminderJson =
    R"({"id":"0A1B2C3D-0000-4000-8000-00000000000B","kind":"needsPush","message":"2 commits to push",)"
    R"("repoID":"r1","resolvedAt":"2025-03-01T12:00:00Z","triggeredAt":"2025-03-01T09:00:00Z"})";

// Decodes `json` as the named record and writes it again, compact.
Result<std::string> rewriteActivity(const QString& record, const std::string& json)
{
    // Generic over each decode result: on failure it forwards the decoder's error text unchanged
    // so a test can print why reading failed, otherwise it re-encodes the value in compact style.
    auto again = [](const auto& r) -> Result<std::string> {
        if (!r.ok())
            return Result<std::string>::failure(r.error());
        return Json::encode(*r, JsonWriter::Style::Compact);
    };
    // Dispatch is on the exact record name; a misspelt name reaches qFatal below and aborts the
    // run instead of letting a row pass silently.
    if (record == u"WorkSession")
        return again(Json::decode<WorkSession>(json));
    if (record == u"DayActivity")
        return again(Json::decode<DayActivity>(json));
    if (record == u"DailyJournal")
        return again(Json::decode<DailyJournal>(json));
    if (record == u"ReminderEvent")
        return again(Json::decode<ReminderEvent>(json));
    qFatal("no such record");
}

// A valid object of the record with one key set to `value` (JSON text), or removed when it is empty.
std::string activityWith(const QString& record, const std::string& key, const std::string& value)
{
    // Any name that matches none of the three falls through to the resolved reminder, so that
    // reminder rows start with both optional keys present.
    const char* base = record == u"WorkSession"    ? sessionJson
                       : record == u"DayActivity"  ? busyDayJson
                       : record == u"DailyJournal" ? emptyJournalJson
                                                   : resolvedReminderJson;
    return RecordJson::withKey(base, key, value);
}

} // namespace

// Each private slot is one test; a slot with the _data suffix fills the table that QTest runs its
// namesake against, once per row.
class ActivityRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs a record built in code, already encoded, with the fixture text it must equal;
    // the record name lets the test decode the fixture again.
    void writtenFormReadsBackUnchanged_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<QByteArray>("expected");
        auto compact = [](const auto& r) {
            return QByteArray::fromStdString(Json::encode(r, JsonWriter::Style::Compact));
        };

        // The id is given in lower case, but sessionJson holds it in upper case, so this row also
        // pins that ids are written in upper case.
        WorkSession session{uuid("6f1c2a1e-4b3d-4c55-9a0b-1d2e3f405162"),
                            QStringLiteral("/home/dev/src/tarn"),
                            at("2025-03-01T09:00:00Z"),
                            at("2025-03-01T10:30:00Z"),
                            5400,
                            WorkSession::Confidence::medium,
                            WorkSession::Source::fileActivity,
                            true};
        // The enum cases medium and fileActivity must come out as their own texts "medium" and
        // "fileActivity", not as numbers.
        QTest::newRow("session keeps its enum texts") << "WorkSession" << compact(session) << QByteArray(sessionJson);

        // Members run repoID, dateKey, commitCount, estimatedSeconds, filesTouched, pushed,
        // branches, statuses; the busy row below maps 3, 7200 and 12 to those three counts, as
        // busyDayJson shows.
        DayActivity empty{QStringLiteral("r1"), QStringLiteral("2025-03-01"), 0, 0, 0, false, {}, {}};
        QTest::newRow("quiet day writes empty arrays") << "DayActivity" << compact(empty) << QByteArray(emptyDayJson);

        DayActivity busy{QStringLiteral("r1"),
                         QStringLiteral("2025-03-02"),
                         3,
                         7200,
                         12,
                         true,
                         {QStringLiteral("feature/x"), QStringLiteral("main")},
                         {QStringLiteral("activeToday"), QStringLiteral("sparkling")}};
        QTest::newRow("busy day") << "DayActivity" << compact(busy) << QByteArray(busyDayJson);

        // The four empty braces are the text fields; the expected fixture still lists all four
        // keys with empty strings.
        DailyJournal journal{QStringLiteral("2025-03-01"), {}, {}, {}, {}, at("2025-03-01T18:00:00Z"),
                             at("2025-03-01T18:05:00Z")};
        QTest::newRow("journal without notes keeps all keys")
            << "DailyJournal" << compact(journal) << QByteArray(emptyJournalJson);

        // The two nullopts are the repository and the resolution time; neither key may appear in
        // the output.
        ReminderEvent review{uuid("0a1b2c3d-0000-4000-8000-00000000000a"),
                             std::nullopt,
                             ReminderEvent::Kind::endDayReview,
                             QStringLiteral("Review your day"),
                             at("2025-03-01T18:00:00Z"),
                             std::nullopt};
        QTest::newRow("review reminder has no repository or resolution")
            << "ReminderEvent" << compact(review) << QByteArray(reviewReminderJson);

        ReminderEvent resolved{
            uuid("0A1B2C3D-0000-4000-8000-00000000000B"), QStringLiteral("r1"),       ReminderEvent::Kind::needsPush,
            QStringLiteral("2 commits to push"),          at("2025-03-01T09:00:00Z"), at("2025-03-01T12:00:00Z")};
        QTest::newRow("resolved reminder") << "ReminderEvent" << compact(resolved) << QByteArray(resolvedReminderJson);
    }

    // Two checks: the in-code record must encode to the fixture exactly, and decoding that fixture
    // and encoding again must give the same bytes, so the format holds both ways.
    void writtenFormReadsBackUnchanged()
    {
        QFETCH(QString, record);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, expected);
        QCOMPARE(written, expected);
        const auto again = rewriteActivity(record, expected.toStdString());
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(QByteArray::fromStdString(*again), expected);
    }

    // Each row edits one key of a valid base and states whether decoding should still succeed;
    // rows marked true record leniency, rows marked false record strictness.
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
        row("session: unknown key ignored", "WorkSession", "note", "\"x\"", true);
        row("session: lower-case id", "WorkSession", "id", "\"6f1c2a1e-4b3d-4c55-9a0b-1d2e3f405162\"", true);
        // A float with no fractional part is taken as a whole count, while 1.5 below is rejected.
        row("session: integral float", "WorkSession", "estimatedSeconds", "60.0", true);
        row("session: manual", "WorkSession", "source", "\"manual\"", true);
        // Enum texts match only in their exact case, so "Manual" and "High" fail where "manual"
        // reads.
        row("session: Manual capitalised", "WorkSession", "source", "\"Manual\"", false);
        row("session: High capitalised", "WorkSession", "confidence", "\"High\"", false);
        // isOpen is required and has no default, so dropping it fails the whole record.
        row("session: missing isOpen", "WorkSession", "isOpen", "", false);
        // Null is not read as absent for a required timestamp, unlike the reminder's optional keys
        // below.
        row("session: null endedAt", "WorkSession", "endedAt", "null", false);
        row("session: fractional seconds count", "WorkSession", "estimatedSeconds", "1.5", false);
        row("session: seconds as text", "WorkSession", "estimatedSeconds", "\"60\"", false);
        row("session: id not a uuid", "WorkSession", "id", "\"session-1\"", false);
        // Timestamps need a full date and time; a bare date fails.
        row("session: bare date", "WorkSession", "startedAt", "\"2025-03-01\"", false);
        row("session: number for bool", "WorkSession", "isOpen", "1", false);

        // Status texts are kept as plain strings, so an unknown text still reads, but a non-array
        // or a non-string entry fails.
        row("day: status naming nothing", "DayActivity", "statuses", "[\"whatever\"]", true);
        row("day: statuses not an array", "DayActivity", "statuses", "\"synced\"", false);
        row("day: number in statuses", "DayActivity", "statuses", "[1]", false);
        row("day: null branches", "DayActivity", "branchesTouched", "null", false);
        row("day: missing pushed", "DayActivity", "pushed", "", false);
        row("day: missing dateKey", "DayActivity", "dateKey", "", false);
        row("day: count as text", "DayActivity", "commitCount", "\"3\"", false);

        row("journal: missing blockers", "DailyJournal", "blockers", "", false);
        row("journal: null notes", "DailyJournal", "manualNotes", "null", false);
        row("journal: number for text", "DailyJournal", "tomorrowNotes", "0", false);
        // A valid ISO time with an offset is still rejected; only the Z form reads.
        row("journal: offset instead of Z", "DailyJournal", "createdAt", "\"2025-03-01T18:00:00+01:00\"", false);
        row("journal: missing updatedAt", "DailyJournal", "updatedAt", "", false);

        // Both reminder optionals accept null and a missing key, but a wrong type such as the
        // number 5 still fails.
        row("reminder: null repoID", "ReminderEvent", "repoID", "null", true);
        row("reminder: null resolvedAt", "ReminderEvent", "resolvedAt", "null", true);
        row("reminder: missing repoID", "ReminderEvent", "repoID", "", true);
        row("reminder: NeedsPush capitalised", "ReminderEvent", "kind", "\"NeedsPush\"", false);
        row("reminder: unknown kind", "ReminderEvent", "kind", "\"needsCoffee\"", false);
        row("reminder: missing message", "ReminderEvent", "message", "", false);
        row("reminder: missing triggeredAt", "ReminderEvent", "triggeredAt", "", false);
        row("reminder: bad resolvedAt", "ReminderEvent", "resolvedAt", "\"yesterday\"", false);
        row("reminder: number for repoID", "ReminderEvent", "repoID", "5", false);
        // The braced form fails, although the session row with an unbraced lower-case id reads.
        row("reminder: braced id", "ReminderEvent", "id", "\"{0A1B2C3D-0000-4000-8000-00000000000B}\"", false);
    }

    void reading()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, reads);
        // A row that reads must also encode again, because the helper re-encodes after decoding.
        const auto r = rewriteActivity(record, activityWith(record, key.toStdString(), value.toStdString()));
        QVERIFY2(r.ok() == reads, qPrintable(r.error()));
        // A failed read must carry a non-empty message, so each rejection is explained.
        if (!reads)
            QVERIFY(!r.error().isEmpty());
    }

    // Starting from an object that has both optionals set and nulling them shows that null clears
    // a value, not just that a missing key leaves it empty; the kind check confirms the rest of
    // the object still decoded.
    void nullOptionalsReadAsAbsent()
    {
        auto object = nlohmann::json::parse(resolvedReminderJson);
        object["repoID"] = nullptr;
        object["resolvedAt"] = nullptr;
        const auto r = Json::decode<ReminderEvent>(object.dump());
        QVERIFY2(r.ok(), qPrintable(r.error()));
        QVERIFY(!r->repoID);
        QVERIFY(!r->resolvedAt);
        QCOMPARE(r->kind, ReminderEvent::Kind::needsPush);
    }

    // The day id joins repoID and dateKey with '@': "r1" and "2025-03-02" give "r1@2025-03-02".
    void dayActivityIdentityAndStatusTexts()
    {
        const auto day = Json::decode<DayActivity>(std::string(busyDayJson));
        QVERIFY2(day.ok(), qPrintable(day.error()));
        QCOMPARE(day->id(), QStringLiteral("r1@2025-03-02"));
        // A status this build does not know survives, in place.
        QCOMPARE(day->statuses, QStringList({QStringLiteral("activeToday"), QStringLiteral("sparkling")}));
        // A default day with only these two fields set still yields its id, so the id needs no
        // other field.
        DayActivity first;
        first.repoID = QStringLiteral("r1");
        first.dateKey = QStringLiteral("2025-03-01");
        QCOMPARE(first.id(), QStringLiteral("r1@2025-03-01"));
    }

    // Default construction must give each session and each reminder a non-null id, and two made
    // one after another must differ.
    void newRecordsGetFreshIds()
    {
        const WorkSession a, b;
        const ReminderEvent c, d;
        QVERIFY(!a.id.isNull() && !c.id.isNull());
        QVERIFY(a.id != b.id);
        QVERIFY(c.id != d.id);
    }

    // Row names join the type and the quoted text, for example confidence "low"; near misses by
    // case, a leading or trailing space, or empty text must all fail.
    void rawValues_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("known");
        auto row = [](const char* type, const char* text, bool known) {
            QTest::newRow((QByteArray(type) + ' ' + '"' + text + '"').constData())
                << QString::fromLatin1(type) << QString::fromLatin1(text) << known;
        };
        for (const char* text : {"low", "medium", "high"})
            row("confidence", text, true);
        row("confidence", "Low", false);
        row("confidence", " low", false);
        row("confidence", "", false);
        for (const char* text : {"localGit", "fileActivity", "mixed", "manual"})
            row("source", text, true);
        row("source", "Manual", false);
        row("source", "localgit", false);
        for (const char* text : {"needsPush", "needsCommit", "behindRemote", "staleDirty", "needsPull", "noUpstream",
                                 "remoteOnly", "tokenIssue", "endDayReview"})
            row("kind", text, true);
        row("kind", "needsPush ", false);
        row("kind", "EndDayReview", false);
    }

    void rawValues()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(bool, known);
        // A known text must also be the case's own raw value, so the mapping runs both ways.
        auto check = [&](auto parsed) {
            QCOMPARE(parsed.has_value(), known);
            if (parsed)
                QCOMPARE(rawValue(*parsed), text);
        };
        if (type == u"confidence")
            check(fromRawValue<WorkSession::Confidence>(text));
        else if (type == u"source")
            check(fromRawValue<WorkSession::Source>(text));
        else
            check(fromRawValue<ReminderEvent::Kind>(text));
    }

    // These nine rows split the reminder kinds into four local ones, four alignment ones, and
    // endDayReview, which belongs to neither set.
    void kindSets_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("alignment");
        for (const char* k : {"needsPush", "needsCommit", "behindRemote", "staleDirty"})
            QTest::newRow(k) << QString::fromLatin1(k) << true << false;
        for (const char* k : {"needsPull", "noUpstream", "remoteOnly", "tokenIssue"})
            QTest::newRow(k) << QString::fromLatin1(k) << false << true;
        QTest::newRow("endDayReview") << QStringLiteral("endDayReview") << false << false;
    }

    void kindSets()
    {
        QFETCH(QString, kind);
        QFETCH(bool, local);
        QFETCH(bool, alignment);
        // QVERIFY returns from the slot on failure, so *k below is reached only with a parsed
        // kind.
        const auto k = fromRawValue<ReminderEvent::Kind>(kind);
        QVERIFY(k);
        QCOMPARE(ReminderEvent::localKinds.contains(*k), local);
        QCOMPARE(ReminderEvent::alignmentKinds.contains(*k), alignment);
    }
};

// The moc include supplies the meta-object code for the Q_OBJECT class defined in this source
// file.
TARNWICK_TEST(ActivityRecordsTest)
#include "ActivityRecordsTest.moc"
