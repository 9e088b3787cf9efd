#include "Git/GitScanner.h"
#include "GitFixture.h"
#include "Services/Store.h"
#include "StoreFixtures.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace StoreFixtures;

// What a scan of a real repository hands to the store comes back from the files whole, whatever
// dates the repository's commits carry.
class HistoryFromGitTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // git accepts a commit dated 10000-01-01 04:00 UTC written with a zone west of UTC (it shows
    // 9999-12-31T23:00:00-05:00); our files cannot hold that instant, so it enters the store as no
    // date (the commit at the epoch, the snapshot without a last commit date) and every file reads
    // back at the next start.
    void aCommitDatedPastYear9999LeavesEveryFileReadable()
    {
        GitFixture fx;
        QVERIFY(fx.isValid());
        const GitRepo repo = fx.init(QStringLiteral("far-future"));
        const QString tree = repo.git({QStringLiteral("write-tree")}).trimmed();
        const QString objectFile = fx.path(QStringLiteral("commit-object"));
        {
            QFile f(objectFile);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("tree " + tree.toUtf8() +
                    "\n"
                    "author Dev <dev@example.com> 253402315200 -0500\n"
                    "committer Dev <dev@example.com> 253402315200 -0500\n"
                    "\n"
                    "From the far future\n");
        }
        const QString sha = repo.git({QStringLiteral("hash-object"), QStringLiteral("-t"), QStringLiteral("commit"),
                                      QStringLiteral("-w"), objectFile})
                                .trimmed();
        repo.git({QStringLiteral("update-ref"), QStringLiteral("refs/heads/main"), sha});
        QCOMPARE(repo.git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--pretty=%aI")}).trimmed(),
                 QStringLiteral("9999-12-31T23:00:00-05:00"));

        const GitScanner scanner;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const RepoSnapshot snapshot = scanner.scan(repo.path(), false, now);
        const QList<CommitRecord> commits = scanner.commitsSince(repo.path(), now.addDays(-1));
        const QList<LocalBranchInfo> branches = scanner.localBranches(repo.path());
        QCOMPARE(snapshot.lastCommitSha, std::optional<QString>(sha));
        QVERIFY(!snapshot.lastCommitAt);
        QCOMPARE(commits.size(), 1);
        QCOMPARE(commits.front().committedAt, QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        QCOMPARE(branches.size(), 1);
        QVERIFY(!branches.front().lastDate);

        QTemporaryDir data;
        {
            Store store(data.path());
            store.load();
            store.upsertSnapshot(snapshot);
            store.upsertCommits(std::vector<CommitRecord>(commits.begin(), commits.end()));
            LogCapture log;
            store.flush();
            QCOMPARE(log.messages(), QStringList());
        }
        LogCapture log;
        Store reread(data.path());
        reread.load();
        QCOMPARE(log.messages(), QStringList());
        QVERIFY(!namesIn(data.path()).join(QLatin1Char(' ')).contains(QStringLiteral(".corrupt-")));
        QCOMPARE(reread.commits(snapshot.repoID).size(), 1u);
        QCOMPARE(reread.latestSnapshot(snapshot.repoID)->lastCommitSha, std::optional<QString>(sha));
    }
};

TARNWICK_TEST(HistoryFromGitTest)
#include "HistoryFromGitTest.moc"
