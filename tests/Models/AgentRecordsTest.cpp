/*
 * Tests the agent-side records (pending proposals, audit log entries, project metadata, agent
 * configuration and mapping candidates) for their exact compact JSON form, for the defaults they
 * take when keys are absent or null, and for which single-key changes decoding rejects. The
 * minimal fixtures hold only each record's required keys; objectWith edits one key of a fixture,
 * and readError decodes the result as the named record and returns the error text, empty when it
 * read. Table-driven slots pair these two helpers, while the other slots build records in code and
 * compare them with the expected text. Further checks pin the permission level integers and their
 * order, the proposal enum raw values, and which fields a mapping candidate's identity depends on.
 */
#include "Models/AgentConfig.h"
#include "Models/AgentPermissionLevel.h"
#include "Models/AuditLogEntry.h"
#include "Models/LocalProjectMatch.h"
#include "Models/MappingCandidate.h"
#include "Models/PendingProposal.h"
#include "Models/ProjectMetadata.h"
#include "RecordJson.h"
#include "TestRegistry.h"
#include "Util/IsoDate.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QTest>

#include <nlohmann/json.hpp>

namespace {

using RecordJson::at;
using RecordJson::checkFixedForm;
using RecordJson::checkReadsBackUnchanged;
using RecordJson::compact;
using RecordJson::readValid;

// Valid objects of each record, every required key present and no optional or lenient one.
const char* const minimalProposal =
    R"({"createdAt":"2026-03-01T08:00:00Z","id":"p1","kind":"mapping","payloadJSON":"{}","summary":"","title":"T"})";
// Every text field here is required; an empty argsSummary still has to be present.
const char* const minimalAudit =
    R"({"actor":"claude","argsSummary":"","at":"2026-03-01T08:00:00Z","id":"A1","status":"ok","tool":"list_repos"})";
// stack is required even when it is empty; the reading rows reject both a missing and a null
// stack.
const char* const minimalMetadata = R"({"inferredAt":"2026-03-01T08:00:00Z","repoID":"/src/a","stack":[]})";
// evidence must be present as an array, even when empty, for a candidate to read.
const char* const minimalCandidate = R"({"confidence":80,"evidence":[],"localPath":"/src/a","remoteRepoID":"42"})";

// The object of `record` with `key` set to the JSON text `value`, or removed when `value` is empty.
std::string objectWith(const QString& record, const QString& key, const QString& value)
{
    // The agent base is an empty object because every agent key may be left out; any name that
    // matches none of the listed records falls through to the candidate.
    const char* base = record == QLatin1String("proposal")   ? minimalProposal
                       : record == QLatin1String("audit")    ? minimalAudit
                       : record == QLatin1String("metadata") ? minimalMetadata
                       : record == QLatin1String("agent")    ? "{}"
                                                             : minimalCandidate;
    return RecordJson::withKey(base, key.toStdString(), value.toStdString());
}

// Only the error text is kept, and reading() takes an empty string to mean the record decoded; an
// unrecognised record name is decoded as a MappingCandidate.
QString readError(const QString& record, const std::string& text)
{
    if (record == QLatin1String("proposal"))
        return Json::decode<PendingProposal>(text).error();
    if (record == QLatin1String("audit"))
        return Json::decode<AuditLogEntry>(text).error();
    if (record == QLatin1String("metadata"))
        return Json::decode<ProjectMetadata>(text).error();
    if (record == QLatin1String("agent"))
        return Json::decode<AgentConfig>(text).error();
    return Json::decode<MappingCandidate>(text).error();
}

} // namespace

class AgentRecordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every record is built with each field set and paired with the exact compact text it must
    // encode to, keys in alphabetical order.
    void recordsWriteTheirFixedFormAndReadBack()
    {
        // The title's quotes, the summary's newline and the JSON held in text fields test
        // escaping: the expected text carries them as \", \n and escaped quotes inside a string;
        // the trailing nullopt adds no key.
        PendingProposal proposal{QStringLiteral("p1"),
                                 PendingProposal::Kind::markIgnored,
                                 QStringLiteral("Ignore \"old\""),
                                 QStringLiteral("Stops tracking\nthe clone"),
                                 QString::fromUtf8(R"({"repoId":"/src/a","why":["x"]})"),
                                 85,
                                 {QStringLiteral("no commits"), QStringLiteral("duplicate")},
                                 PendingProposal::Status::approved,
                                 QStringLiteral("6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162"),
                                 at("2026-03-01T08:00:00Z"),
                                 at("2026-03-01T08:15:00Z"),
                                 QStringLiteral("mark_repository_ignored"),
                                 QString::fromUtf8(R"({"repoId":"/src/a"})"),
                                 std::nullopt};
        checkFixedForm(
            proposal,
            // Plain literals here: the meta-object compiler misreads escaped quotes inside raw strings.
            "{\"argsFingerprint\":\"{\\\"repoId\\\":\\\"/src/a\\\"}\",\"confidence\":85,"
            R"("confirmationToken":"6F1C2A1E-4B3D-4C55-9A0B-1D2E3F405162","createdAt":"2026-03-01T08:00:00Z",)"
            R"("evidence":["no commits","duplicate"],"expiresAt":"2026-03-01T08:15:00Z","id":"p1",)"
            R"("intendedTool":"mark_repository_ignored","kind":"markIgnored",)"
            "\"payloadJSON\":\"{\\\"repoId\\\":\\\"/src/a\\\",\\\"why\\\":[\\\"x\\\"]}\",\"status\":\"approved\","
            "\"summary\":\"Stops tracking\\nthe clone\",\"title\":\"Ignore \\\"old\\\"\"}");

        // The detail and proposalId texts appear as keys, while the trailing nullopt leaves no key
        // behind.
        AuditLogEntry audit{QStringLiteral("A1"),
                            at("2026-03-01T08:00:00Z"),
                            QStringLiteral("user"),
                            QStringLiteral("agent_review.confirm"),
                            QStringLiteral("proposalId=p1 title=T"),
                            QStringLiteral("ok"),
                            QStringLiteral("approved"),
                            QStringLiteral("p1"),
                            std::nullopt};
        checkFixedForm(audit, R"({"actor":"user","argsSummary":"proposalId=p1 title=T","at":"2026-03-01T08:00:00Z",)"
                              R"("detail":"approved","id":"A1","proposalId":"p1","status":"ok",)"
                              R"("tool":"agent_review.confirm"})");

        // The priority enum is written as its text "high", and the stack list keeps its order.
        ProjectMetadata metadata{
            QStringLiteral("/src/a"),  QStringLiteral("app"),     {QStringLiteral("C++"), QStringLiteral("Qt")},
            QStringLiteral("tools"),   RepoConfigPriority::high,  QStringLiteral("A tracker"),
            QStringLiteral("Ship it"), at("2026-03-01T08:00:00Z")};
        checkFixedForm(metadata, R"({"category":"tools","inferredAt":"2026-03-01T08:00:00Z","nextAction":"Ship it",)"
                                 R"("priority":"high","projectType":"app","repoID":"/src/a","stack":["C++","Qt"],)"
                                 R"("summary":"A tracker"})");

        // The permission level is written as the integer 3 for safeGit, not as a name, unlike the
        // enums of the other records.
        AgentConfig agent{false, AgentPermissionLevel::safeGit,          {QStringLiteral("~/src")}, 3, false,
                          70,    QStringLiteral("/run/user/1000/t.sock"), {}};
        checkFixedForm(agent, R"({"allowedRoots":["~/src"],"autoApproveConfidenceThreshold":70,"enabled":false,)"
                              R"("maxScanDepth":3,"permissionLevel":3,"requireGuiConfirmation":false,)"
                              R"("socketPath":"/run/user/1000/t.sock"})");

        MappingCandidate candidate{
            QStringLiteral("42"), QStringLiteral("/src/a"), 100, {QStringLiteral("origin matches")}};
        checkFixedForm(candidate,
                       R"({"confidence":100,"evidence":["origin matches"],"localPath":"/src/a","remoteRepoID":"42"})");
    }

    // The minimal proposal reads with empty evidence and pending status, and writes both back as
    // "evidence":[] and "status":"pending", so its output gains two keys its input lacked; audit
    // and metadata minimal forms have no such keys and must read back byte for byte.
    void absentOptionalsAreLeftOutAndListsWrittenEmpty()
    {
        const auto proposal = Json::decode<PendingProposal>(minimalProposal);
        QVERIFY2(proposal.ok(), qPrintable(proposal.error()));
        QVERIFY(proposal->evidence.isEmpty());
        QCOMPARE(proposal->status, PendingProposal::Status::pending);
        QCOMPARE(QString::fromStdString(compact(*proposal)),
                 QString::fromUtf8(R"({"createdAt":"2026-03-01T08:00:00Z","evidence":[],"id":"p1","kind":"mapping",)"
                                   R"("payloadJSON":"{}","status":"pending","summary":"","title":"T"})"));

        checkReadsBackUnchanged<AuditLogEntry>(minimalAudit);
        checkReadsBackUnchanged<ProjectMetadata>(minimalMetadata);
    }

    // Both rows give evidence and status the same form: both missing or both null.
    void lenientProposalKeysTakeTheirDefaults_data()
    {
        QTest::addColumn<QString>("evidence"); // JSON text; empty: key missing
        QTest::addColumn<QString>("status");
        QTest::newRow("both missing") << ""
                                      << "";
        QTest::newRow("both null") << "null"
                                   << "null";
    }

    void lenientProposalKeysTakeTheirDefaults()
    {
        QFETCH(QString, evidence);
        QFETCH(QString, status);
        // objectWith edits only one key, so evidence goes through it and status is set afterwards
        // on the parsed object.
        auto object =
            nlohmann::json::parse(objectWith(QStringLiteral("proposal"), QStringLiteral("evidence"), evidence));
        // An empty status cell leaves the key missing, the same convention the evidence column
        // uses.
        if (!status.isEmpty())
            object["status"] = nlohmann::json::parse(status.toStdString());
        const auto p = Json::decode<PendingProposal>(object.dump());
        QVERIFY2(p.ok(), qPrintable(p.error()));
        QVERIFY(p->evidence.isEmpty());
        QCOMPARE(p->status, PendingProposal::Status::pending);
    }

    // An empty object must equal a default-constructed config; the expected text spells those
    // defaults: enabled true, depth 6, level 2, confirmation required, no roots, empty socket
    // path, and no threshold key.
    void emptyAgentObjectIsTheDefault()
    {
        const auto agent = Json::decode<AgentConfig>("{}");
        QVERIFY2(agent.ok(), qPrintable(agent.error()));
        QVERIFY(*agent == AgentConfig());
        checkFixedForm(*agent, R"({"allowedRoots":[],"enabled":true,"maxScanDepth":6,"permissionLevel":2,)"
                               R"("requireGuiConfirmation":true,"socketPath":""})");

        // Null for every key must give the same defaults; in particular the threshold stays unset
        // and is still left out when written.
        const auto nulls = Json::decode<AgentConfig>(
            R"({"allowedRoots":null,"autoApproveConfidenceThreshold":null,"enabled":null,"maxScanDepth":null,)"
            R"("permissionLevel":null,"requireGuiConfirmation":null,"socketPath":null})");
        QVERIFY2(nulls.ok(), qPrintable(nulls.error()));
        QVERIFY(*nulls == AgentConfig());
        QVERIFY(compact(*nulls).find("autoApproveConfidenceThreshold") == std::string::npos);
    }

    // Each row changes one key of the record's minimal object; true marks a change decoding
    // tolerates and false one it rejects.
    void reading_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // empty: the key is removed
        QTest::addColumn<bool>("reads");

        QTest::newRow("proposal: unknown key ignored") << "proposal"
                                                       << "extra"
                                                       << "{\"a\":1}" << true;
        // expired is a known status, so it reads while done and Pending below do not.
        QTest::newRow("proposal: status expired") << "proposal"
                                                  << "status"
                                                  << "\"expired\"" << true;
        QTest::newRow("proposal: kind in other case") << "proposal"
                                                      << "kind"
                                                      << "\"Mapping\"" << false;
        QTest::newRow("proposal: unknown status") << "proposal"
                                                  << "status"
                                                  << "\"done\"" << false;
        QTest::newRow("proposal: status in other case") << "proposal"
                                                        << "status"
                                                        << "\"Pending\"" << false;
        QTest::newRow("proposal: number for status") << "proposal"
                                                     << "status"
                                                     << "0" << false;
        QTest::newRow("proposal: text for evidence") << "proposal"
                                                     << "evidence"
                                                     << "\"because\"" << false;
        QTest::newRow("proposal: number in evidence") << "proposal"
                                                      << "evidence"
                                                      << "[\"a\",2]" << false;
        // payloadJSON must be a string holding JSON; an actual JSON object in its place fails.
        QTest::newRow("proposal: payload as object") << "proposal"
                                                     << "payloadJSON"
                                                     << "{}" << false;
        QTest::newRow("proposal: missing payload") << "proposal"
                                                   << "payloadJSON"
                                                   << "" << false;
        QTest::newRow("proposal: missing summary") << "proposal"
                                                   << "summary"
                                                   << "" << false;
        QTest::newRow("proposal: null title") << "proposal"
                                              << "title"
                                              << "null" << false;
        QTest::newRow("proposal: fractional confidence") << "proposal"
                                                         << "confidence"
                                                         << "0.5" << false;
        // Null confidence reads even though 0.5 fails, so confidence may be null but must be whole
        // when given.
        QTest::newRow("proposal: null confidence") << "proposal"
                                                   << "confidence"
                                                   << "null" << true;
        QTest::newRow("proposal: bad expiresAt") << "proposal"
                                                 << "expiresAt"
                                                 << "\"soon\"" << false;
        QTest::newRow("proposal: missing createdAt") << "proposal"
                                                     << "createdAt"
                                                     << "" << false;

        QTest::newRow("audit: null detail") << "audit"
                                            << "detail"
                                            << "null" << true;
        QTest::newRow("audit: missing status") << "audit"
                                               << "status"
                                               << "" << false;
        QTest::newRow("audit: missing actor") << "audit"
                                              << "actor"
                                              << "" << false;
        QTest::newRow("audit: number for proposalId") << "audit"
                                                      << "proposalId"
                                                      << "5" << false;
        // A timestamp without a zone is rejected, just as the activity records reject an offset.
        QTest::newRow("audit: zone-less at") << "audit"
                                             << "at"
                                             << "\"2026-03-01T08:00:00\"" << false;

        // Unlike proposal evidence, metadata stack has no default, so both missing and null fail.
        QTest::newRow("metadata: missing stack") << "metadata"
                                                 << "stack"
                                                 << "" << false;
        QTest::newRow("metadata: null stack") << "metadata"
                                              << "stack"
                                              << "null" << false;
        QTest::newRow("metadata: priority low") << "metadata"
                                                << "priority"
                                                << "\"low\"" << true;
        QTest::newRow("metadata: unknown priority") << "metadata"
                                                    << "priority"
                                                    << "\"urgent\"" << false;
        QTest::newRow("metadata: priority in other case") << "metadata"
                                                          << "priority"
                                                          << "\"High\"" << false;
        QTest::newRow("metadata: missing inferredAt") << "metadata"
                                                      << "inferredAt"
                                                      << "" << false;

        // Levels read only as whole integers from 0 to 3; 4, -1, quoted digits, the level's name
        // and 1.5 all fail.
        QTest::newRow("agent: level 3") << "agent"
                                        << "permissionLevel"
                                        << "3" << true;
        QTest::newRow("agent: level 0") << "agent"
                                        << "permissionLevel"
                                        << "0" << true;
        QTest::newRow("agent: level 4") << "agent"
                                        << "permissionLevel"
                                        << "4" << false;
        QTest::newRow("agent: level -1") << "agent"
                                         << "permissionLevel"
                                         << "-1" << false;
        QTest::newRow("agent: level as text") << "agent"
                                              << "permissionLevel"
                                              << "\"2\"" << false;
        QTest::newRow("agent: level by name") << "agent"
                                              << "permissionLevel"
                                              << "\"safeGit\"" << false;
        QTest::newRow("agent: fractional level") << "agent"
                                                 << "permissionLevel"
                                                 << "1.5" << false;
        QTest::newRow("agent: text for enabled") << "agent"
                                                 << "enabled"
                                                 << "\"true\"" << false;
        QTest::newRow("agent: fractional depth") << "agent"
                                                 << "maxScanDepth"
                                                 << "2.5" << false;
        QTest::newRow("agent: text for roots") << "agent"
                                               << "allowedRoots"
                                               << "\"~/src\"" << false;
        QTest::newRow("agent: number for socket") << "agent"
                                                  << "socketPath"
                                                  << "1" << false;
        QTest::newRow("agent: text threshold") << "agent"
                                               << "autoApproveConfidenceThreshold"
                                               << "\"70\"" << false;
        QTest::newRow("agent: unknown key ignored") << "agent"
                                                    << "colour"
                                                    << "\"red\"" << true;

        QTest::newRow("candidate: missing evidence") << "candidate"
                                                     << "evidence"
                                                     << "" << false;
        QTest::newRow("candidate: missing remoteRepoID") << "candidate"
                                                         << "remoteRepoID"
                                                         << "" << false;
        QTest::newRow("candidate: fractional confidence") << "candidate"
                                                          << "confidence"
                                                          << "0.8" << false;
    }

    // Passes when the emptiness of the error matches the reads column; the error text is printed
    // on mismatch.
    void reading()
    {
        QFETCH(QString, record);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, reads);
        const QString error = readError(record, objectWith(record, key, value));
        QVERIFY2(error.isEmpty() == reads, qPrintable(error));
    }

    // The column is 64-bit so the last row can be out of 32-bit range: (1 << 32) + 2 is
    // 4294967298, which cut to 32 bits would be 2, a valid level, and the row still expects
    // rejection.
    void permissionLevelsFollowTheirIntegers_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("valid");
        QTest::newRow("-1") << qint64(-1) << false;
        QTest::newRow("0") << qint64(0) << true;
        QTest::newRow("3") << qint64(3) << true;
        QTest::newRow("4") << qint64(4) << false;
        QTest::newRow("past 32 bits") << (qint64(1) << 32) + 2 << false;
    }

    void permissionLevelsFollowTheirIntegers()
    {
        QFETCH(qint64, value);
        QFETCH(bool, valid);
        const auto level = agentPermissionLevel(value);
        QCOMPARE(level.has_value(), valid);
        // A valid level's raw value must give back the same integer, so the mapping runs both
        // ways.
        if (valid)
            QCOMPARE(rawValue(*level), int(value));
    }

    // The listed levels must hold raw values 0, 1, 2 and so on in order, so comparing levels
    // matches comparing their integers, and 3 read from JSON must be safeGit.
    void permissionLevelsAreOrdered()
    {
        constexpr auto all = allAgentPermissionLevels();
        for (std::size_t i = 0; i < all.size(); ++i)
            QCOMPARE(rawValue(all[i]), int(i));
        QVERIFY(AgentPermissionLevel::propose < AgentPermissionLevel::applySettings);
        QCOMPARE(readValid<AgentConfig>(R"({"permissionLevel":3})").permissionLevel, AgentPermissionLevel::safeGit);
    }

    // Pins nine proposal kinds from mapping to safeGit and five statuses; raw values match only
    // their exact case with no spaces, and "normal" names a known priority.
    void proposalEnumsMatchExactly()
    {
        QCOMPARE(allCases<PendingProposal::Kind>().size(), std::size_t(9));
        QCOMPARE(allCases<PendingProposal::Kind>().front(), PendingProposal::Kind::mapping);
        QCOMPARE(allCases<PendingProposal::Kind>().back(), PendingProposal::Kind::safeGit);
        QCOMPARE(allCases<PendingProposal::Status>().size(), std::size_t(5));
        QCOMPARE(rawValue(PendingProposal::Kind::settingsChange), QStringLiteral("settingsChange"));
        QVERIFY(!fromRawValue<PendingProposal::Kind>("settingschange"));
        QVERIFY(!fromRawValue<PendingProposal::Status>(" pending"));
        QCOMPARE(fromRawValue<RepoConfigPriority>("normal"), std::optional(RepoConfigPriority::normal));
    }

    // a and b differ in remote id, confidence and evidence yet share a folder and an id; c shares
    // a's remote id and confidence but not its folder, and its id differs, so the id follows the
    // local path.
    void candidatesForOneFolderShareAnIdentity()
    {
        const MappingCandidate a{QStringLiteral("1"), QStringLiteral("/src/a"), 90, {}};
        const MappingCandidate b{QStringLiteral("2"), QStringLiteral("/src/a"), 40, {QStringLiteral("name")}};
        const MappingCandidate c{QStringLiteral("1"), QStringLiteral("/src/b"), 90, {}};
        QCOMPARE(a.id(), b.id());
        QVERIFY(a.id() != c.id());
    }
};

TARNWICK_TEST(AgentRecordsTest)
#include "AgentRecordsTest.moc"
