/*
 * Table-driven test of BranchIntelligence::branches, which merges a repository's local branch
 * details with a remote branch list into BranchRecords. Each row gives both inputs and the
 * expected records, each rendered by line as one string. The test checks that every record carries
 * the repository id and the sync time passed in, then compares the strings in order.
 */
#include "Sync/BranchIntelligence.h"

#include "TestRegistry.h"

#include <QTest>


namespace {

// Passed in as the sync time and expected back as every record's lastSyncedAt.
const QDateTime now = QDateTime(QDate(2025, 3, 4), QTime(18, 0), Qt::UTC);
// Local and remote commit dates differ, so line can show which side a record's last commit date
// came from.
const QDateTime localDate = QDateTime(QDate(2025, 3, 3), QTime(10, 0), Qt::UTC);
const QDateTime remoteDate = QDateTime(QDate(2025, 3, 2), QTime(10, 0), Qt::UTC);

LocalBranchInfo local(const QString& name, std::optional<QString> upstream, qint64 ahead, qint64 behind,
                      std::optional<QString> sha)
{
    // A local branch gets localDate as its last commit date only when it has a sha, the same way
    // branchRemote handles remote branches.
    return {name, std::move(upstream), ahead, behind, sha, sha ? std::optional(localDate) : std::nullopt};
}

RemoteBranch branchRemote(const QString& name, std::optional<QString> sha)
{
    return {name, sha, sha ? std::optional(remoteDate) : std::nullopt};
}

// A record in one line: "id local remote upstream ahead behind sha date", absent fields as "-".
QString line(const BranchRecord& r)
{
    // Any date other than localDate prints as remoteDate.
    const QString date = !r.lastCommitDate                ? QStringLiteral("-")
                         : *r.lastCommitDate == localDate ? QStringLiteral("localDate")
                                                          : QStringLiteral("remoteDate");
    return QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
        .arg(r.id, r.isLocal ? QStringLiteral("L") : QStringLiteral("-"),
             r.isRemote ? QStringLiteral("R") : QStringLiteral("-"), r.upstreamName.value_or(QStringLiteral("-")))
        .arg(r.aheadCount)
        .arg(r.behindCount)
        .arg(r.lastCommitSha.value_or(QStringLiteral("-")), date);
}

} // namespace

class BranchIntelligenceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mergesLocalAndRemoteBranches_data()
    {
        QTest::addColumn<QList<LocalBranchInfo>>("localBranches");
        QTest::addColumn<QList<RemoteBranch>>("remoteBranches");
        QTest::addColumn<QStringList>("expected");

        const std::optional<QString> none;
        // Empty input on both sides gives no records.
        QTest::newRow("both empty") << QList<LocalBranchInfo>{} << QList<RemoteBranch>{} << QStringList{};
        // With no remote list, every local branch is local-only; a missing upstream or sha prints
        // as -.
        QTest::newRow("no remote list") << QList{local(QStringLiteral("main"), QStringLiteral("origin/main"), 1, 0,
                                                       QStringLiteral("l1")),
                                                 local(QStringLiteral("wip"), none, 0, 0, none)}
                                        << QList<RemoteBranch>{}
                                        << QStringList{QStringLiteral("/r/a#main#L L - origin/main 1 0 l1 localDate"),
                                                       QStringLiteral("/r/a#wip#L L - - 0 0 - -")};
        // The branch stays one record with the #L id; ahead and behind come from the local side,
        // and the local sha l1 wins over the remote's r1.
        QTest::newRow("twin on both sides: one record, local sha kept")
            << QList{local(QStringLiteral("main"), QStringLiteral("origin/main"), 2, 3, QStringLiteral("l1"))}
            << QList{branchRemote(QStringLiteral("main"), QStringLiteral("r1"))}
            << QStringList{QStringLiteral("/r/a#main#L L R origin/main 2 3 l1 localDate")};
        // A local branch with no sha takes both the sha and the date from its remote twin.
        QTest::newRow("local without a last commit takes the twin's")
            << QList{local(QStringLiteral("main"), none, 0, 0, none)}
            << QList{branchRemote(QStringLiteral("main"), QStringLiteral("r1"))}
            << QStringList{QStringLiteral("/r/a#main#L L R - 0 0 r1 remoteDate")};
        // Twins are matched by exact name, so local Feature and remote feature stay two records.
        // Of the two remote main entries, the first one, which has no sha, is the twin, so main
        // ends with no sha or date. Remote-only records get the #R id suffix and zero counts.
        QTest::newRow("remote-only branches follow, in the API's order, duplicates' first entry is the twin")
            << QList{local(QStringLiteral("main"), none, 0, 0, none),
                     local(QStringLiteral("Feature"), none, 0, 0, QStringLiteral("l2"))}
            << QList{branchRemote(QStringLiteral("zeta"), QStringLiteral("r9")), branchRemote(QStringLiteral("main"), none),
                     branchRemote(QStringLiteral("main"), QStringLiteral("r2")),
                     branchRemote(QStringLiteral("feature"), QStringLiteral("r3"))}
            << QStringList{QStringLiteral("/r/a#main#L L R - 0 0 - -"),
                           QStringLiteral("/r/a#Feature#L L - - 0 0 l2 localDate"),
                           QStringLiteral("/r/a#zeta#R - R - 0 0 r9 remoteDate"),
                           QStringLiteral("/r/a#feature#R - R - 0 0 r3 remoteDate")};
    }
    void mergesLocalAndRemoteBranches()
    {
        QFETCH(QList<LocalBranchInfo>, localBranches);
        QFETCH(QList<RemoteBranch>, remoteBranches);
        QFETCH(QStringList, expected);
        const QList<BranchRecord> records =
            BranchIntelligence::branches(QStringLiteral("/r/a"), localBranches, remoteBranches, now);
        QStringList seen;
        for (const BranchRecord& r : records) {
            QCOMPARE(r.repoID, QStringLiteral("/r/a"));
            QCOMPARE(r.lastSyncedAt, now);
            seen.append(line(r));
        }
        QCOMPARE(seen, expected);
    }
};

TARNWICK_TEST(BranchIntelligenceTest)
#include "BranchIntelligenceTest.moc"
