/*
 * Tests the Store's collections beyond commit history (accounts, remote repositories, mappings,
 * branches, sync states, health, proposals and the audit log) along with purgeRepo. Each test gets
 * a fresh temporary folder and a loaded Store whose clock is a lambda returning m_now, so expiry
 * checks compare against a fixed instant. Many checks read proposals.json, agent_audit.json or
 * agent_audit.journal directly, to prove what a call wrote to disk and not only what the store
 * answers. The audit tests follow entries through the journal: a flush writes them into the file
 * and removes the journal, and a long enough run of appends does the same without one.
 */
#include "StoreFixtures.h"
#include "TestRegistry.h"
#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <thread>

using namespace StoreFixtures;

namespace {

// For collections whose order the test does not fix.
template <class R> QStringList sortedIds(const std::vector<R>& records)
{
    QStringList out = idsOf(records);
    out.sort();
    return out;
}

} // namespace

// Accounts, remote repositories, mappings, branches, sync states, health, purging a repository,
// proposals with their confirmation tokens, and the audit log.
class StoreAlignmentTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<Store> m_store;
    // The fixed instant every store here takes as the current time.
    QDateTime m_now = at("2026-06-01T12:00:00Z");

    QString path(const char* name) const { return m_tmp->filePath(QLatin1String(name)); }

    // A missing or undecodable file gives an empty vector, so a following size check fails or
    // at(0) throws instead of passing.
    std::vector<PendingProposal> proposalsOnDisk() const
    {
        const QByteArray bytes = contentOf(path("proposals.json"));
        auto decoded = Json::decodeArray<PendingProposal>(std::string_view(bytes.constData(), bytes.size()));
        return decoded ? decoded.value() : std::vector<PendingProposal>{};
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        // The lambda reads m_now each time the store asks for the time.
        m_store = std::make_unique<Store>(m_tmp->path(), [this] { return m_now; });
        m_store->load();
    }
    void cleanup()
    {
        // The store goes before its folder is deleted.
        m_store.reset();
        m_tmp.reset();
    }

    void accountsAreSortedByCodePoint()
    {
        m_store->upsertAccount(account(QStringLiteral("1"), QStringLiteral("beta")));
        m_store->upsertAccount(account(QStringLiteral("2"), QStringLiteral("Gamma")));
        m_store->upsertAccount(account(QStringLiteral("3"), QStringLiteral("alpha")));
        // U+1F600 is one code point above U+FFFD but sorts below it in UTF-16 units.
        m_store->upsertAccount(account(QStringLiteral("4"), QString::fromUcs4(U"\U0001F600")));
        m_store->upsertAccount(account(QStringLiteral("5"), QString::fromUcs4(U"\uFFFD")));
        // Code point order: "Gamma" (capital G) precedes lowercase names, and U+FFFD precedes
        // U+1F600, although UTF-16 would put U+1F600's surrogate first.
        QCOMPARE(idsOf(m_store->accounts()), (QStringList{"2", "3", "1", "5", "4"}));
    }

    void canonicallyEquivalentNamesSortAsOne()
    {
        // "é" precomposed and as e + combining acute compare equal: the stable sort leaves the
        // pair in map order, which differs between runs, so only their place around "f" is checked.
        m_store->upsertAccount(account(QStringLiteral("composed"), QString::fromUcs4(U"\u00E9")));
        m_store->upsertAccount(account(QStringLiteral("decomposed"), QString::fromUcs4(U"e\u0301")));
        m_store->upsertAccount(account(QStringLiteral("f"), QStringLiteral("f")));
        QStringList ids = idsOf(m_store->accounts());
        // "f" is first, so the decomposed name is compared as its composed form: plain code points
        // would put e + U+0301 before "f".
        QCOMPARE(ids.front(), QStringLiteral("f"));
        ids.removeFirst();
        ids.sort();
        QCOMPARE(ids, (QStringList{"composed", "decomposed"}));
    }

    void removingAnAccountTakesItsRepositoriesEvenWithoutTheAccount()
    {
        m_store->upsertAccount(account(QStringLiteral("A"), QStringLiteral("Work")));
        m_store->replaceRemoteRepos(QStringLiteral("A"), {remoteRepo(QStringLiteral("A"), QStringLiteral("one"))});
        // No account "ghost" was ever added, yet its repositories are stored.
        m_store->replaceRemoteRepos(QStringLiteral("ghost"),
                                    {remoteRepo(QStringLiteral("ghost"), QStringLiteral("two"))});
        m_store->upsertMappings({mapping(repoA, repoA)});
        // Removing an account id with no account still removes the repositories listed under it.
        m_store->removeAccount(QStringLiteral("ghost"));
        QCOMPARE(idsOf(m_store->remoteRepos()), QStringList{QStringLiteral("A:dev/one")});
        m_store->removeAccount(QStringLiteral("A"));
        QVERIFY(m_store->accounts().empty());
        QVERIFY(m_store->remoteRepos().empty());
        // Mappings are left untouched when an account is removed.
        QCOMPARE(m_store->mappings().size(), 1u);
    }

    void replacingAnAccountsRepositoriesLeavesTheOthers()
    {
        m_store->replaceRemoteRepos(QStringLiteral("A"), {remoteRepo(QStringLiteral("A"), QStringLiteral("one")),
                                                          remoteRepo(QStringLiteral("A"), QStringLiteral("two"))});
        m_store->replaceRemoteRepos(QStringLiteral("B"), {remoteRepo(QStringLiteral("B"), QStringLiteral("one"))});
        // Replacing A's list drops "one" and "two" and keeps B's repository.
        m_store->replaceRemoteRepos(QStringLiteral("A"), {remoteRepo(QStringLiteral("A"), QStringLiteral("three"))});
        QCOMPARE(sortedIds(m_store->remoteRepos()), (QStringList{"A:dev/three", "B:dev/one"}));
        QCOMPARE(idsOf(m_store->remoteRepos(QStringLiteral("B"))), QStringList{"B:dev/one"});
        // An empty list clears the account's repositories.
        m_store->replaceRemoteRepos(QStringLiteral("A"), {});
        QCOMPARE(idsOf(m_store->remoteRepos()), QStringList{"B:dev/one"});
        // A repository of another account given here is stored as it is.
        m_store->replaceRemoteRepos(QStringLiteral("A"), {remoteRepo(QStringLiteral("C"), QStringLiteral("x"))});
        QCOMPARE(sortedIds(m_store->remoteRepos()), (QStringList{"B:dev/one", "C:dev/x"}));
    }

    void replacingMappingsKeepsTheLastOfAnIdAndCanEmpty()
    {
        m_store->upsertMappings({mapping(QStringLiteral("old"), std::nullopt)});
        // Replacing drops "old", which this list leaves out; of the two entries with id repoA, the
        // later one (0.75) is kept.
        m_store->replaceMappings({mapping(repoA, repoA, 0.25), mapping(repoA, repoA, 0.75)});
        const auto all = m_store->mappings();
        QCOMPARE(all.size(), 1u);
        QCOMPARE(all[0].confidence, 0.75);
        m_store->replaceMappings({});
        QVERIFY(m_store->mappings().empty());
    }

    void branchesAndSyncStatesAreReplacedPerRepositoryAndWhole()
    {
        m_store->replaceBranches(repoA, {branch(repoA, QStringLiteral("main")), branch(repoA, QStringLiteral("dev"))});
        m_store->replaceBranches(repoB, {branch(repoB, QStringLiteral("main"))});
        m_store->replaceBranches(repoA, {branch(repoA, QStringLiteral("next"))});
        // Branch ids join repository and branch name; replacing repoA's list removed "main" and
        // "dev" and left repoB's branch alone.
        QCOMPARE(sortedIds(m_store->branches()), (QStringList{"/src/a#next#L", "/src/b#main#L"}));
        QCOMPARE(idsOf(m_store->branches(repoB)), QStringList{"/src/b#main#L"});

        m_store->replaceSyncStates({syncState(repoA, repoA), syncState(repoB, repoB)});
        // Sync states are replaced as a whole, not per repository, so repoA's state is gone.
        m_store->replaceSyncStates({syncState(repoB, repoB)});
        QCOMPARE(idsOf(m_store->syncStates()), QStringList{repoB});
    }

    void healthIsKeptPerRepository()
    {
        // Health is keyed by repository: the later repoA entry (30) replaces the earlier one (10).
        m_store->upsertHealth({health(repoA, 10), health(repoB, 20), health(repoA, 30)});
        QCOMPARE(m_store->health().size(), 2u);
        QCOMPARE(m_store->health(repoA).at(0).score, 30);
    }

    void purgingARepositoryRemovesItsDataOnly()
    {
        const QDateTime t = at("2026-05-01T09:00:00Z");
        for (const QString& r : {repoA, repoB}) {
            m_store->upsertSnapshot(snapshot(r));
            m_store->upsertHealth({health(r)});
            m_store->upsertCommits({commit(r, QStringLiteral("c"), t)});
            m_store->upsertDayActivity(dayActivity(r, QStringLiteral("2026-05-01")));
            m_store->replaceBranches(r, {branch(r, QStringLiteral("main"))});
        }
        m_store->upsertSessions({session(1, repoA, t, t), session(2, repoB, t, t), session(3, repoA, t, t)});
        m_store->replaceSyncStates(
            {syncState(repoA, repoA), syncState(repoB, repoB), syncState(QStringLiteral("remote-only"), std::nullopt)});
        m_store->upsertMappings({mapping(repoA, repoA), mapping(QStringLiteral("other"), repoA), mapping(repoB, repoB),
                                 mapping(QStringLiteral("remote"), std::nullopt)});
        m_store->upsertJournal(journal(QStringLiteral("2026-05-01"), QStringLiteral("kept")));
        m_store->upsertReminders({reminder(1, t)});

        // Removes what belongs to repoA: snapshot, health, commits, sessions 1 and 3, branches,
        // sync state, and mappings whose local side is repoA, including "other".
        m_store->purgeRepo(repoA);

        QCOMPARE(m_store->allSnapshots().size(), 1u);
        QVERIFY(!m_store->latestSnapshot(repoA));
        QCOMPARE(idsOf(m_store->health()), QStringList{repoB});
        QVERIFY(m_store->commits(repoA).empty());
        QCOMPARE(m_store->commits(repoB).size(), 1u);
        QCOMPARE(m_store->sessions().size(), 1u);
        // The one remaining record for the day is repoB's.
        QCOMPARE(m_store->dayActivities(QStringLiteral("2026-05-01")).size(), 1u);
        QCOMPARE(sortedIds(m_store->syncStates()), (QStringList{repoB, "remote-only"}));
        QCOMPARE(idsOf(m_store->branches()), QStringList{"/src/b#main#L"});
        QCOMPARE(sortedIds(m_store->mappings()), (QStringList{repoB, "remote"}));
        // The journal entry and the reminder are not tied to a repository and survive.
        QVERIFY(m_store->journal(QStringLiteral("2026-05-01")));
        QCOMPARE(m_store->reminders(false).size(), 1u);
    }

    void purgingRemovesAMappingWithoutLocalSideNamedByTheRepository()
    {
        // A mapping with no local side is removed when its own id names the purged repository.
        m_store->upsertMappings({mapping(repoA, std::nullopt), mapping(QStringLiteral("x"), std::nullopt)});
        m_store->purgeRepo(repoA);
        QCOMPARE(idsOf(m_store->mappings()), QStringList{"x"});
    }

    void proposalsComeNewestFirstAndFilterByStatus()
    {
        const QDateTime t = at("2026-05-01T09:00:00Z");
        m_store->upsertProposal(proposal(QStringLiteral("p1"), t));
        m_store->upsertProposal(proposal(QStringLiteral("p2"), t.addSecs(60), PendingProposal::Status::rejected));
        m_store->upsertProposal(proposal(QStringLiteral("p3"), t.addSecs(120)));
        // Newest first by creation time; filtering by status leaves out the rejected p2.
        QCOMPARE(idsOf(m_store->proposals()), (QStringList{"p3", "p2", "p1"}));
        QCOMPARE(idsOf(m_store->proposals(PendingProposal::Status::pending)), (QStringList{"p3", "p1"}));
        // Each upsert writes the file.
        QCOMPARE(proposalsOnDisk().size(), 3u);
        QVERIFY(!m_store->proposal(QStringLiteral("none")));
    }

    void approvingSetsTokenAndExpiryWhateverTheStatus()
    {
        m_store->upsertProposal(proposal(QStringLiteral("p"), m_now, PendingProposal::Status::rejected));
        // Approval succeeds even though the proposal was rejected.
        const auto approved = m_store->approveProposal(QStringLiteral("p"), QStringLiteral("tok"), m_now.addSecs(900));
        QVERIFY(approved);
        QCOMPARE(approved->status, PendingProposal::Status::approved);
        QCOMPARE(approved->confirmationToken, std::optional<QString>(QStringLiteral("tok")));
        QCOMPARE(*approved->expiresAt, m_now.addSecs(900));
        // Approval is written to disk as well.
        QCOMPARE(proposalsOnDisk().at(0).status, PendingProposal::Status::approved);
    }

    void unknownProposalIdsWriteNothing()
    {
        QVERIFY(!m_store->approveProposal(QStringLiteral("none"), QStringLiteral("t"), m_now));
        m_store->rejectProposal(QStringLiteral("none"));
        m_store->markProposalApplied(QStringLiteral("none"));
        // None of the three calls found a proposal, so none of them created the file.
        QVERIFY(!QFile::exists(path("proposals.json")));
    }

    void rejectingAndMarkingAppliedKeepTheToken()
    {
        m_store->upsertProposal(proposal(QStringLiteral("p"), m_now));
        m_store->approveProposal(QStringLiteral("p"), QStringLiteral("tok"), m_now.addSecs(900));
        m_store->rejectProposal(QStringLiteral("p"));
        QCOMPARE(proposalsOnDisk().at(0).status, PendingProposal::Status::rejected);
        // Rejecting after approval keeps the confirmation token on disk.
        QCOMPARE(proposalsOnDisk().at(0).confirmationToken, std::optional<QString>(QStringLiteral("tok")));
        m_store->markProposalApplied(QStringLiteral("p"));
        QCOMPARE(proposalsOnDisk().at(0).status, PendingProposal::Status::applied);
    }

    void consumingAToken_data()
    {
        QTest::addColumn<PendingProposal::Status>("status");
        QTest::addColumn<std::optional<qint64>>("expiresInSeconds");
        QTest::addColumn<QString>("token");
        QTest::addColumn<Store::ConsumeResult::Case>("outcome");
        QTest::addColumn<QString>("reportedStatus");
        using S = PendingProposal::Status;
        using C = Store::ConsumeResult::Case;
        const std::optional<qint64> ahead = 900;
        // The token is matched first, and a mismatch reports no status.
        QTest::newRow("unknown token") << S::approved << ahead << "other" << C::notFound << "";
        QTest::newRow("pending") << S::pending << ahead << "tok" << C::notApproved << "pending";
        QTest::newRow("rejected") << S::rejected << ahead << "tok" << C::notApproved << "rejected";
        // A proposal that is not approved reports its status by name.
        QTest::newRow("expired status") << S::expired << ahead << "tok" << C::notApproved << "expired";
        // A missing expiry counts as expired.
        QTest::newRow("no expiry") << S::approved << std::optional<qint64>() << "tok" << C::expired << "";
        QTest::newRow("a second past expiry") << S::approved << std::optional<qint64>(-1) << "tok" << C::expired << "";
        // An expiry equal to now still passes; one second earlier (the row above) does not.
        QTest::newRow("expiring right now") << S::approved << std::optional<qint64>(0) << "tok" << C::ok << "";
        QTest::newRow("expiry ahead") << S::approved << ahead << "tok" << C::ok << "";
    }

    void consumingAToken()
    {
        QFETCH(PendingProposal::Status, status);
        QFETCH(std::optional<qint64>, expiresInSeconds);
        QFETCH(QString, token);
        QFETCH(Store::ConsumeResult::Case, outcome);
        QFETCH(QString, reportedStatus);
        // Created a minute before now.
        auto p = proposal(QStringLiteral("p"), m_now.addSecs(-60), status);
        p.confirmationToken = QStringLiteral("tok");
        if (expiresInSeconds)
            p.expiresAt = m_now.addSecs(*expiresInSeconds);
        m_store->upsertProposal(p);
        // Kept to show that a failed consume leaves the file's bytes unchanged.
        const QByteArray before = contentOf(path("proposals.json"));

        const auto result = m_store->consumeApprovedProposal(token);
        QCOMPARE(result.kind, outcome);
        QCOMPARE(result.status, reportedStatus);
        if (outcome != Store::ConsumeResult::Case::ok) {
            QCOMPARE(m_store->proposal(QStringLiteral("p"))->status, status);
            QCOMPARE(contentOf(path("proposals.json")), before);
            return;
        }
        // Success marks the proposal applied and keeps its token.
        QCOMPARE(result.proposal.status, PendingProposal::Status::applied);
        QCOMPARE(result.proposal.confirmationToken, std::optional<QString>(QStringLiteral("tok")));
        QCOMPARE(proposalsOnDisk().at(0).status, PendingProposal::Status::applied);
        // Spent: the same token again finds an applied proposal.
        const auto again = m_store->consumeApprovedProposal(token);
        QCOMPARE(again.kind, Store::ConsumeResult::Case::notApproved);
        QCOMPARE(again.status, QStringLiteral("applied"));
    }

    void auditEntriesComeNewestFirstWithinTheLimit_data()
    {
        QTest::addColumn<std::optional<qint64>>("limit");
        QTest::addColumn<QStringList>("expected");
        // Newest first; same1 and same2 share an instant and keep their append order.
        const QStringList all{"late", "same1", "same2", "early"};
        QTest::newRow("no limit") << std::optional<qint64>() << all;
        QTest::newRow("limit 2") << std::optional<qint64>(2) << all.mid(0, 2);
        QTest::newRow("limit 0") << std::optional<qint64>(0) << QStringList();
        // A negative limit yields nothing, like 0.
        QTest::newRow("negative") << std::optional<qint64>(-5) << QStringList();
    }

    void auditEntriesComeNewestFirstWithinTheLimit()
    {
        QFETCH(std::optional<qint64>, limit);
        QFETCH(QStringList, expected);
        m_store->appendAudit(auditEntry(m_now.addSecs(-30), QStringLiteral("early")));
        m_store->appendAudit(auditEntry(m_now.addSecs(-10), QStringLiteral("same1")));
        m_store->appendAudit(auditEntry(m_now, QStringLiteral("late")));
        m_store->appendAudit(auditEntry(m_now.addSecs(-10), QStringLiteral("same2")));
        QCOMPARE(idsOf(m_store->auditEntries(limit)), expected);
    }

    void appendingToAFullLogDropsTheOldestAndWrites()
    {
        std::vector<AuditLogEntry> full;
        // Entries start at e0, the oldest, and fill the log's 5000 places.
        for (int i = 0; i < 5000; ++i)
            full.push_back(auditEntry(m_now.addSecs(-6000 + i), QStringLiteral("e%1").arg(i)));
        JsonWriter w;
        w.recordArray(full);
        QVERIFY(putFile(path("agent_audit.json"), QByteArray::fromStdString(w.take())));
        Store store(m_tmp->path(), [this] { return m_now; });
        store.load();
        store.appendAudit(auditEntry(m_now, QStringLiteral("new")));
        const auto entries = store.auditEntries();
        // The log holds 5000 entries: appending "new" dropped e0, leaving e1 as the oldest.
        QCOMPARE(entries.size(), 5000u);
        QCOMPARE(entries.front().id, QStringLiteral("new"));
        QCOMPARE(entries.back().id, QStringLiteral("e1"));

        // On disk once appended: a store that never flushed, read again, has the entry.
        const auto reread = [this] {
            Store again(m_tmp->path(), [this] { return m_now; });
            again.load();
            return again.auditEntries();
        };
        QCOMPARE(idsOf(reread()), idsOf(entries));
        store.flush();
        // The flush removes the journal once the file holds its entries.
        QVERIFY(!QFile::exists(path("agent_audit.journal")));
        const QByteArray bytes = contentOf(path("agent_audit.json"));
        const auto onDisk = Json::decodeArray<AuditLogEntry>(std::string_view(bytes.constData(), bytes.size()));
        QVERIFY(onDisk);
        QCOMPARE(onDisk->size(), 5000u);
        // The file is ordered oldest first; auditEntries answers newest first.
        QCOMPARE(onDisk->front().id, QStringLiteral("e1"));
        QCOMPARE(onDisk->back().id, QStringLiteral("new"));
    }

    // The journal read back after a crash: an entry both in the file and the journal (the flush that
    // folded it in was cut short before the journal went) counts once; a line cut short is skipped.
    void theJournalIsReadBackWhole()
    {
        {
            Store store(m_tmp->path(), [this] { return m_now; });
            store.load();
            store.appendAudit(auditEntry(m_now.addSecs(-20), QStringLiteral("a")));
            store.flush();
            // b and c are appended after the last flush.
            store.appendAudit(auditEntry(m_now.addSecs(-10), QStringLiteral("b")));
            store.appendAudit(auditEntry(m_now, QStringLiteral("c")));
        }
        QFile journal(path("agent_audit.journal"));
        QVERIFY(journal.open(QIODevice::Append));
        JsonWriter again(JsonWriter::Style::Compact);
        again.recordArray(std::vector{auditEntry(m_now.addSecs(-20), QStringLiteral("a"))});
        // A copy of "a", already in the file, as one compact line, then a line cut off in the
        // middle with no newline.
        journal.write(QByteArray::fromStdString(again.take()) + "\n[{\"id\":\"d\",\"at");
        journal.close();

        Store store(m_tmp->path(), [this] { return m_now; });
        store.load();
        // "a" counts once and the cut line ("d") is skipped.
        QCOMPARE(idsOf(store.auditEntries()), (QStringList{"c", "b", "a"}));
        store.appendAudit(auditEntry(m_now.addSecs(1), QStringLiteral("e")));
        store.flush();
        // The flush folded the journal's entries into the file and removed it.
        QVERIFY(!QFile::exists(path("agent_audit.journal")));
        Store third(m_tmp->path(), [this] { return m_now; });
        third.load();
        // A third store reads all four entries back from the file.
        QCOMPARE(idsOf(third.auditEntries()), (QStringList{"e", "c", "b", "a"}));
    }

    // A long run of appends folds the journal into the file by itself, without a flush.
    void aLongJournalIsFoldedIntoTheFile()
    {
        Store store(m_tmp->path(), [this] { return m_now; });
        store.load();
        std::vector<std::thread> threads;
        // Eight threads append 150 entries each, 1200 in all, at the same time to one store.
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 150; ++i)
                    store.appendAudit(auditEntry(m_now, QStringLiteral("t%1-%2").arg(t).arg(i)));
            });
        for (auto& thread : threads)
            thread.join();
        const QByteArray bytes = contentOf(path("agent_audit.json"));
        const auto onDisk = Json::decodeArray<AuditLogEntry>(std::string_view(bytes.constData(), bytes.size()));
        QVERIFY(onDisk);
        // With no flush, at least 1000 entries already reached the file, so the journal was folded
        // into it unprompted.
        QVERIFY(onDisk->size() >= 1000u);
        // Fewer file writes than appends, so the file is not rewritten for each entry.
        QVERIFY(store.auditFileWrites() < 1200u);
        Store again(m_tmp->path(), [this] { return m_now; });
        again.load();
        // A fresh load finds all 1200 entries, from the file and the journal together.
        QCOMPARE(again.auditEntries().size(), 1200u);
    }
};

TARNWICK_TEST(StoreAlignmentTest)
#include "StoreAlignmentTest.moc"
