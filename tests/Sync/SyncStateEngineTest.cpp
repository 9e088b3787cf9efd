/*
 * Checks how SyncStateEngine::compute turns a local scan, a repository mapping and a remote
 * listing into one SyncState for a repository. The helpers build one fixed repository "/r/a" and
 * vary only the parts each row needs. The first table fixes the order in which a status is chosen,
 * and the second checks where the remote and account ids come from. Every call passes the same
 * fixed timestamp, so the result can be compared field by field.
 */
#include "Sync/SyncStateEngine.h"

#include "TestRegistry.h"

#include <QTest>


namespace {

using Status = SyncState::Status;
using Kind = RepositoryMapping::Kind;

// A fixed moment lets each test compare calculatedAt exactly instead of reading the clock.
const QDateTime computedAt = QDateTime(QDate(2025, 3, 4), QTime(18, 0), Qt::UTC);

// Builds a snapshot whose repoID matches the id every test passes to compute. It has an upstream
// and no error unless the caller asks otherwise.
std::optional<RepoSnapshot> trackedRepo(qint64 ahead, qint64 behind, bool upstream = true,
                                        std::optional<QString> error = std::nullopt)
{
    RepoSnapshot s;
    s.repoID = QStringLiteral("/r/a");
    s.ahead = ahead;
    s.behind = behind;
    s.hasUpstream = upstream;
    s.lastCommitSha = QStringLiteral("abc123");
    // Any error that is present, even an empty string, makes the status remoteInaccessible
    // whatever the counts are.
    s.error = std::move(error);
    return s;
}

// The mapping's ids match the snapshot's, so only kind, account and remote id vary between rows.
std::optional<RepositoryMapping> mapping(Kind kind, std::optional<QString> accountID = std::nullopt,
                                         std::optional<QString> remoteRepoID = std::nullopt)
{
    RepositoryMapping m;
    m.id = QStringLiteral("/r/a");
    m.localRepoID = QStringLiteral("/r/a");
    m.kind = kind;
    m.accountID = std::move(accountID);
    m.remoteRepoID = std::move(remoteRepoID);
    return m;
}

// remoteAndAccountIds expects exactly these values, "A1:me/a" and "A1", whenever the remote is the
// source.
std::optional<RemoteRepository> remote()
{
    RemoteRepository r;
    r.id = QStringLiteral("A1:me/a");
    r.accountID = QStringLiteral("A1");
    r.owner = QStringLiteral("me");
    r.name = QStringLiteral("a");
    return r;
}

// Named empty values keep the table rows readable where a source is absent.
const std::optional<RepoSnapshot> noSnapshot;
const std::optional<RepositoryMapping> noMapping;
const std::optional<RemoteRepository> noRemote;

} // namespace

class SyncStateEngineTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Taken together, the rows fix this precedence. Without a snapshot, a remoteInaccessible
    // mapping wins; otherwise a remote gives remoteOnly and no remote gives localOnly. With a
    // snapshot, a scan error or a problem mapping comes first, then a localOnly mapping or no
    // remote, then a missing upstream, then the counts.
    void derivesTheStatus_data()
    {
        QTest::addColumn<std::optional<RepoSnapshot>>("snap");
        QTest::addColumn<std::optional<RepositoryMapping>>("map");
        QTest::addColumn<std::optional<RemoteRepository>>("rem");
        QTest::addColumn<Status>("status");

        QTest::newRow("nothing known") << noSnapshot << noMapping << noRemote << Status::localOnly;
        QTest::newRow("no snapshot, a remote") << noSnapshot << noMapping << remote() << Status::remoteOnly;
        // Without a snapshot, a localOnly mapping does not override a known remote; the next row
        // shows that it does once a snapshot exists.
        QTest::newRow("no snapshot: remote-only before a local-only mapping")
            << noSnapshot << mapping(Kind::localOnly) << remote() << Status::remoteOnly;
        QTest::newRow("local-only mapping wins over a remote")
            << trackedRepo(0, 0) << mapping(Kind::localOnly) << remote() << Status::localOnly;
        QTest::newRow("snapshot without remote")
            << trackedRepo(2, 0) << mapping(Kind::mapped) << noRemote << Status::localOnly;
        QTest::newRow("scan error, whatever the counts")
            << trackedRepo(2, 3, true, QStringLiteral("not a git repository")) << mapping(Kind::mapped) << remote()
            << Status::remoteInaccessible;
        QTest::newRow("empty scan error still counts")
            << trackedRepo(0, 0, true, QString()) << noMapping << remote() << Status::remoteInaccessible;
        QTest::newRow("remote-inaccessible mapping")
            << trackedRepo(0, 0) << mapping(Kind::remoteInaccessible) << remote() << Status::remoteInaccessible;
        QTest::newRow("account mismatch")
            << trackedRepo(0, 0) << mapping(Kind::accountMismatch) << remote() << Status::accountMissing;
        // Such mappings never carry a remote: a clone of a GitHub repository that no account lists
        // is an account issue, not local only.
        QTest::newRow("remote-inaccessible mapping, no remote")
            << trackedRepo(2, 0) << mapping(Kind::remoteInaccessible) << noRemote << Status::remoteInaccessible;
        QTest::newRow("account mismatch, no remote")
            << trackedRepo(0, 1) << mapping(Kind::accountMismatch) << noRemote << Status::accountMissing;
        QTest::newRow("no snapshot, remote-inaccessible mapping")
            << noSnapshot << mapping(Kind::remoteInaccessible) << noRemote << Status::remoteInaccessible;
        // A missing upstream outranks the counts: ahead 3 yields noUpstream, not needsPush.
        QTest::newRow("no upstream, ahead 3")
            << trackedRepo(3, 0, false) << mapping(Kind::mapped) << remote() << Status::noUpstream;
        QTest::newRow("ahead 2") << trackedRepo(2, 0) << mapping(Kind::mapped) << remote() << Status::needsPush;
        QTest::newRow("behind 4") << trackedRepo(0, 4) << mapping(Kind::mapped) << remote() << Status::needsPull;
        QTest::newRow("ahead 1, behind 1")
            << trackedRepo(1, 1) << mapping(Kind::mapped) << remote() << Status::diverged;
        QTest::newRow("in step") << trackedRepo(0, 0) << mapping(Kind::mapped) << remote() << Status::synced;
        QTest::newRow("no mapping, in step") << trackedRepo(0, 0) << noMapping << remote() << Status::synced;
        QTest::newRow("remote-only mapping, behind")
            << trackedRepo(0, 1) << mapping(Kind::remoteOnly) << remote() << Status::needsPull;
        // Negative counts are treated as zero when the status is chosen, so -1 and -2 give synced.
        QTest::newRow("negative counts count as none")
            << trackedRepo(-1, -2) << mapping(Kind::mapped) << remote() << Status::synced;
    }
    void derivesTheStatus()
    {
        QFETCH(std::optional<RepoSnapshot>, snap);
        QFETCH(std::optional<RepositoryMapping>, map);
        QFETCH(std::optional<RemoteRepository>, rem);
        QFETCH(Status, status);
        // The arguments go in this order: id, snapshot, mapping, remote, time.
        const SyncState s = SyncStateEngine::compute(QStringLiteral("/r/a"), snap, map, rem, computedAt);
        QCOMPARE(s.status, status);
        QCOMPARE(s.id, QStringLiteral("/r/a"));
        QCOMPARE(s.repoID, std::optional(QStringLiteral("/r/a")));
        // Counts are copied as scanned, so -1 stays -1 even though the status ignored it. An
        // absent snapshot gives 0.
        QCOMPARE(s.localAhead, snap ? snap->ahead : 0);
        QCOMPARE(s.localBehind, snap ? snap->behind : 0);
        // Without a snapshot, hasUpstream is false even though trackedRepo defaults to true.
        QCOMPARE(s.hasUpstream, snap && snap->hasUpstream);
        // hasRemoteBranch follows only whether a remote was passed, even when the mapping marks
        // the remote inaccessible.
        QCOMPARE(s.hasRemoteBranch, rem.has_value());
        QCOMPARE(s.lastLocalCommitSha, snap ? snap->lastCommitSha : std::nullopt);
        // No row supplies a remote commit, and compute leaves this field empty in every case.
        QVERIFY(!s.lastRemoteCommitSha);
        QCOMPARE(s.calculatedAt, computedAt);
    }

    // The remote id comes from the remote when there is one, and from the mapping only when there
    // is not. The account id comes from the mapping first and falls back to the remote's.
    void remoteAndAccountIds_data()
    {
        QTest::addColumn<std::optional<RepositoryMapping>>("map");
        QTest::addColumn<std::optional<RemoteRepository>>("rem");
        QTest::addColumn<std::optional<QString>>("remoteRepoID");
        QTest::addColumn<std::optional<QString>>("accountID");
        const std::optional<QString> none;
        QTest::newRow("neither") << noMapping << noRemote << none << none;
        QTest::newRow("from the remote") << noMapping << remote() << std::optional(QStringLiteral("A1:me/a"))
                                         << std::optional(QStringLiteral("A1"));
        // For example, a mapping with account A2 plus the remote gives remoteRepoID "A1:me/a" but
        // accountID "A2".
        QTest::newRow("mapping's account wins over the remote's")
            << mapping(Kind::mapped, QStringLiteral("A2"), QStringLiteral("A2:me/a")) << remote()
            << std::optional(QStringLiteral("A1:me/a")) << std::optional(QStringLiteral("A2"));
        QTest::newRow("mapping alone") << mapping(Kind::mapped, QStringLiteral("A2"), QStringLiteral("A2:me/a"))
                                       << noRemote << std::optional(QStringLiteral("A2:me/a"))
                                       << std::optional(QStringLiteral("A2"));
        // A mapping without an account falls back to the remote's "A1".
        QTest::newRow("mapping without account, remote's account")
            << mapping(Kind::localOnly) << remote() << std::optional(QStringLiteral("A1:me/a"))
            << std::optional(QStringLiteral("A1"));
    }
    void remoteAndAccountIds()
    {
        QFETCH(std::optional<RepositoryMapping>, map);
        QFETCH(std::optional<RemoteRepository>, rem);
        QFETCH(std::optional<QString>, remoteRepoID);
        QFETCH(std::optional<QString>, accountID);
        // The snapshot is held in step so that only the mapping and remote affect the ids.
        const SyncState s = SyncStateEngine::compute(QStringLiteral("/r/a"), trackedRepo(0, 0), map, rem, computedAt);
        QCOMPARE(s.remoteRepoID, remoteRepoID);
        QCOMPARE(s.accountID, accountID);
    }
};

TARNWICK_TEST(SyncStateEngineTest)
#include "SyncStateEngineTest.moc"
