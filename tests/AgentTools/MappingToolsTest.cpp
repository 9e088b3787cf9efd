#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QRegularExpression>
#include <QTest>

#include <algorithm>

using namespace ToolHarness;

namespace {

// The proposal a reply names: the id of a "confirmation_required" hint or of a filed proposal.
QString proposalNamedBy(const QString& reply)
{
    static const QRegularExpression hinted(QStringLiteral("\\(proposal ([0-9A-F-]{36})\\)"));
    static const QRegularExpression filed(QStringLiteral("\"proposalId\":\"([0-9A-F-]{36})\""));
    QRegularExpressionMatch match = hinted.match(reply);
    if (!match.hasMatch())
        match = filed.match(reply);
    return match.hasMatch() ? match.captured(1) : QString();
}

// What the mapping tools can change, in one text: mappings, proposals, the configured and the
// ignored repositories, and whether the first repository's history is still there.
QString state(Harness& h)
{
    nlohmann::json mappings = nlohmann::json::array();
    std::vector<RepositoryMapping> stored = h.store.mappings();
    std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    const auto text = [](const std::optional<QString>& t) { return t ? nlohmann::json(t->toStdString()) : nullptr; };
    for (const RepositoryMapping& m : stored)
        mappings.push_back({{"id", m.id.toStdString()},
                            {"local", text(m.localRepoID)},
                            {"remote", text(m.remoteRepoID)},
                            {"account", text(m.accountID)},
                            {"kind", rawValue(m.kind).toStdString()},
                            {"confidence", m.confidence},
                            {"confirmedByUser", m.confirmedByUser}});
    nlohmann::json proposals = nlohmann::json::array();
    for (const PendingProposal& p : h.store.proposals())
        proposals.push_back((p.title + QStringLiteral(": ") + rawValue(p.status)).toStdString());
    std::sort(proposals.begin(), proposals.end());
    nlohmann::json repositories = nlohmann::json::array();
    for (const RepoConfig& r : h.env.config.repositories)
        repositories.push_back(r.id.toStdString());
    nlohmann::json ignored = nlohmann::json::array();
    for (const QString& id : h.env.config.ignoredRepoIDs)
        ignored.push_back(id.toStdString());
    const nlohmann::json all = {{"mappings", mappings},
                                {"proposals", proposals},
                                {"repositories", repositories},
                                {"ignoredRepoIDs", ignored},
                                {"r1History", h.store.latestSnapshot(arg("r1")).has_value()}};
    return QString::fromStdString(all.dump(1));
}

} // namespace

// The mapping tools, each row a short conversation on a fixture store: the calls in order (a
// "<token>" argument is the token of the proposal the previous reply named, confirmed by the
// user; "#proposal" files one as a propose tool would), every reply, then the state they left.
class MappingToolsTest : public QObject {
    Q_OBJECT

    ScopedTimeZone m_zone{"Europe/Berlin"};

    static void fill(Harness& h)
    {
        h.env.config.repositories = {repo(arg("r1"), arg("app"), arg("/work/app")),
                                     repo(arg("r2"), arg("lib"), arg("/work/lib"))};
        h.env.config.ignoredRepoIDs = {arg("old")};
        h.store.replaceRemoteRepos(
            arg("acc1"), {remote(arg("acc1"), arg("acme"), arg("app")), remote(arg("acc1"), arg("acme"), arg("lib"))});
        h.store.upsertSnapshot(snapshot(arg("r1"), 1, 0, 0));
        RepositoryMapping lib;
        lib.id = arg("r2");
        lib.localRepoID = arg("r2");
        lib.remoteRepoID = arg("acc1:acme/lib");
        lib.accountID = arg("acc1");
        lib.confidence = 0.5;
        lib.createdAt = fixedNow().addDays(-1);
        h.store.upsertMappings({lib});
    }

private Q_SLOTS:
    void conversations_data()
    {
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("fixture");
        const auto row = [](const char* name, const char* calls, const char* fixture) {
            QTest::newRow(name) << arg(calls) << arg(fixture);
        };
        row("apply without a token files the proposal",
            R"([["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":"r1"}],
                ["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":"r1","other":1}]])",
            "mapping-apply-proposed.json");
        row("apply with its token",
            R"([["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":"r1"}],
                ["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":"r1","confirmationToken":"<token>"}],
                ["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":"r1","confirmationToken":"<same>"}]])",
            "mapping-apply-applied.json");
        row("apply for a remote outside the cache",
            R"([["apply_repository_mapping",{"remoteRepoId":"acc9:x/y","localRepoId":"r2"}],
                ["apply_repository_mapping",{"remoteRepoId":"acc9:x/y","localRepoId":"r2","confirmationToken":"<token>"}]])",
            "mapping-apply-uncached.json");
        row("the confirmed local path wins over the call's",
            R"([["#proposal",{"remoteRepoId":"acc1:acme/app","localRepoId":"/work/app"}],
                ["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":"/other","confirmationToken":"<token>"}]])",
            "mapping-apply-confirmed-path.json");
        row("a confirmed proposal without a local match is not applied to the agent's pick",
            R"([["#proposal",{"remoteRepoId":"acc1:acme/app","localRepoId":null}],
                ["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":"/other","confirmationToken":"<token>"}]])",
            "mapping-apply-no-local.json");
        row("an empty local id files nothing",
            R"([["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":""}]])",
            "mapping-apply-empty-local.json");
        row("ids missing or not text",
            R"([["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app"}],
                ["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":7}],
                ["mark_repository_local_only",{}],
                ["reject_repository_mapping",{"proposalId":3}]])",
            "mapping-missing-ids.json");
        row("a mapping token is refused by the ignore tool and spent",
            R"([["apply_repository_mapping",{"remoteRepoId":"acc1:acme/app","localRepoId":"r1"}],
                ["mark_repository_ignored",{"repoId":"r1","confirmationToken":"<token>"}]])",
            "mapping-wrong-kind.json");
        row("ignore: untracked, listed once, history gone",
            R"([["mark_repository_ignored",{"repoId":"r1"}],
                ["mark_repository_ignored",{"repoId":"r1","confirmationToken":"<token>"}]])",
            "mapping-ignored.json");
        row("ignore an id already listed and not configured",
            R"([["mark_repository_ignored",{"repoId":"old"}],
                ["mark_repository_ignored",{"repoId":"old","confirmationToken":"<token>"}]])",
            "mapping-ignored-old.json");
        row("remote-only and local-only",
            R"([["mark_repository_remote_only",{"repoId":"acc1:acme/lib"}],
                ["mark_repository_remote_only",{"repoId":"acc1:acme/lib","confirmationToken":"<token>"}],
                ["mark_repository_local_only",{"repoId":"r1"}],
                ["mark_repository_local_only",{"repoId":"r1","confirmationToken":"<token>"}]])",
            "mapping-marked.json");
        row("reject a pending proposal, and an unknown one",
            R"([["mark_repository_local_only",{"repoId":"r1"}],
                ["reject_repository_mapping",{"proposalId":"<named>"}],
                ["reject_repository_mapping",{"proposalId":"nope"}]])",
            "mapping-rejected.json");
        row("confidence clamped, stored as a fraction",
            R"([["update_mapping_confidence",{"remoteRepoId":"acc1:acme/lib","localRepoId":"r2","confidence":85}],
                ["update_mapping_confidence",{"remoteRepoId":"acc1:acme/lib","localRepoId":"r2","confidence":-5}],
                ["update_mapping_confidence",{"remoteRepoId":"acc1:acme/lib","localRepoId":"r2","confidence":250}]])",
            "mapping-confidence.json");
        row("confidence refusals",
            R"([["update_mapping_confidence",{"remoteRepoId":"acc1:acme/lib","localRepoId":"r2","confidence":"85"}],
                ["update_mapping_confidence",{"remoteRepoId":"acc1:acme/lib","localRepoId":"r2","confidence":8.5}],
                ["update_mapping_confidence",{"remoteRepoId":"acc1:acme/app","localRepoId":"r1","confidence":50}]])",
            "mapping-confidence-refused.json");
    }

    void conversations()
    {
        QFETCH(QString, calls);
        QFETCH(QString, fixture);
        Harness h(AgentPermissionLevel::applySettings);
        fill(h);

        QStringList replies;
        QString named;
        QString token;
        int minted = 0;
        for (nlohmann::json call : nlohmann::json::parse(calls.toStdString())) {
            const QString tool = QString::fromStdString(call[0].get<std::string>());
            nlohmann::json& args = call[1];
            if (tool == QLatin1String("#proposal")) {
                PendingProposal p;
                p.id = QStringLiteral("00000000-0000-0000-0000-0000000000AA");
                p.kind = PendingProposal::Kind::mapping;
                p.title = QStringLiteral("Proposed mapping");
                p.payloadJSON = QString::fromStdString(args.dump());
                p.createdAt = fixedNow();
                p.intendedTool = arg("apply_repository_mapping");
                h.store.upsertProposal(p);
                named = p.id;
                continue;
            }
            const auto marked = [&](const char* key, const char* marker) {
                return args.contains(key) && args[key] == marker;
            };
            if (marked("confirmationToken", "<token>")) {
                token = QStringLiteral("tok-%1").arg(++minted);
                QVERIFY(h.store.approveProposal(named, token, fixedNow().addSecs(900)));
            }
            if (args.contains("confirmationToken") && args["confirmationToken"].is_string())
                args["confirmationToken"] = token.toStdString();
            if (marked("proposalId", "<named>"))
                args["proposalId"] = named.toStdString();
            const QString reply = h.call(tool, args);
            replies.append(reply);
            if (const QString id = proposalNamedBy(reply); !id.isEmpty())
                named = id;
        }
        const QString actual = normalized(replies.join(QLatin1Char('\n')) + QLatin1Char('\n') + state(h));
        QCOMPARE(actual, expected(fixture, actual));

        // Every call leaves one audit entry (an apply its start besides), and none holds a token.
        qsizetype ends = 0;
        for (const AuditLogEntry& entry : h.store.auditEntries())
            ends += entry.status == AuditLogEntry::applyStarted ? 0 : 1;
        QCOMPARE(ends, replies.size());
        for (const AuditLogEntry& entry : h.store.auditEntries())
            QVERIFY2(!entry.argsSummary.contains(QLatin1String("tok-")), qPrintable(entry.argsSummary));
    }

    void auditDetails_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");
        QTest::newRow("confidence as received")
            << arg("update_mapping_confidence")
            << arg(R"({"remoteRepoId":"acc1:acme/lib","localRepoId":"r2","confidence":250})") << arg("ok")
            << arg("confidence=250");
        QTest::newRow("missing args") << arg("update_mapping_confidence") << arg(R"({"localRepoId":"r2"})")
                                      << arg("invalid_params") << arg("missing args");
        QTest::newRow("no such mapping") << arg("update_mapping_confidence")
                                         << arg(R"({"remoteRepoId":"x","localRepoId":"r2","confidence":1})")
                                         << arg("error")
                                         << arg("no mapping for r2→x — use apply_repository_mapping first");
        QTest::newRow("no such proposal to reject") << arg("reject_repository_mapping") << arg(R"({"proposalId":"p"})")
                                                    << arg("error") << arg("no proposal with id p");
        QTest::newRow("gate files a proposal") << arg("mark_repository_local_only") << arg(R"({"repoId":"r1"})")
                                               << arg("confirmation_required") << arg("proposalId=<id>");
    }

    void auditDetails()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QString, status);
        QFETCH(QString, detail);
        Harness h(AgentPermissionLevel::applySettings);
        fill(h);
        h.call(tool, nlohmann::json::parse(args.toStdString()));
        const AuditLogEntry entry = h.store.auditEntries().front();
        QCOMPARE(entry.tool, tool);
        QCOMPARE(entry.status, status);
        QCOMPARE(normalized(entry.detail.value_or(QString())), detail);
    }

    // A rejection the store could not write is said as the propose tools say theirs, and undone:
    // the proposal reads as the file holds it, as the next start will find it.
    void aRejectionNotSavedIsAnError()
    {
        Harness h(AgentPermissionLevel::applySettings);
        fill(h);
        const QString id = proposalNamedBy(h.call(arg("mark_repository_local_only"), {{"repoId", "r1"}}));
        QVERIFY(!id.isEmpty());
        h.store.setFolderCheck([] { return std::optional<QString>(QStringLiteral("Read-only file system")); });
        const AgentResult refused = h.result(arg("reject_repository_mapping"), {{"proposalId", id.toStdString()}});
        QVERIFY(!refused.ok);
        QCOMPARE(refused.errorCode, std::optional(arg("error")));
        QCOMPARE(refused.hint,
                 std::optional(arg("The rejection could not be saved to disk; the proposal stays as it was.")));
        QCOMPARE(h.store.proposal(id)->status, PendingProposal::Status::pending);
        const std::vector<AuditLogEntry> entries = h.store.auditEntries();
        const auto entry = std::find_if(entries.cbegin(), entries.cend(), [](const AuditLogEntry& e) {
            return e.tool == QLatin1String("reject_repository_mapping");
        });
        QVERIFY(entry != entries.cend());
        QCOMPARE(entry->status, arg("error"));
        QCOMPARE(entry->detail, std::optional(arg("rejection not saved")));

        h.store.setFolderCheck({});
        QVERIFY(h.result(arg("reject_repository_mapping"), {{"proposalId", id.toStdString()}}).ok);
        QCOMPARE(h.store.proposal(id)->status, PendingProposal::Status::rejected);
    }

    // The ignore tool purges only once the configuration no longer tracks the repository.
    void ignoreKeepsHistoryWhenTheConfigurationIsNotSaved()
    {
        Harness h(AgentPermissionLevel::applySettings);
        fill(h);
        const QString id = proposalNamedBy(h.call(arg("mark_repository_ignored"), {{"repoId", "r1"}}));
        QVERIFY(h.store.approveProposal(id, arg("tok"), fixedNow().addSecs(900)));
        h.env.saveFails = true;
        const AgentResult result =
            h.result(arg("mark_repository_ignored"), {{"repoId", "r1"}, {"confirmationToken", "tok"}});
        QVERIFY(!result.ok);
        QCOMPARE(result.errorCode.value_or(QString()), arg("error"));
        QVERIFY(h.store.latestSnapshot(arg("r1")));
        QCOMPARE(h.env.config.repositories.size(), std::size_t(2));
    }
};

TARNWICK_TEST(MappingToolsTest)

#include "MappingToolsTest.moc"
