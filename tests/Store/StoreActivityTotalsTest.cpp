#include "Report/AggregatorInsights.h"
#include "StoreFixtures.h"
#include "TestRegistry.h"
#include "Util/JsonWriter.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <tuple>

using namespace StoreFixtures;

namespace {

const QString repoC = QStringLiteral("/src/c");

std::vector<RepoConfig> configs()
{
    std::vector<RepoConfig> out;
    for (const QString& id : {repoA, repoB, repoC}) {
        RepoConfig c;
        c.id = id;
        c.name = id.section(QLatin1Char('/'), -1);
        c.localPath = id;
        c.trackingEnabled = id != repoC;
        if (id == repoB)
            c.remoteURL = QStringLiteral("git@example.org:dev/b.git");
        out.push_back(c);
    }
    return out;
}

CommitRecord commitOn(const QString& repoID, const QString& sha, const QDateTime& when, const QString& branch)
{
    CommitRecord c = commit(repoID, sha, when);
    c.branch = branch;
    return c;
}

auto fieldsOf(const ActivityInsights& a)
{
    return std::tuple(a.label, a.projectsWorked, a.withRemote, a.localOnly, a.commits, a.branchesActive,
                      a.unpushedCommits, a.estimatedSeconds);
}

} // namespace

// The store's running totals answer the insights of a window exactly as reading its records does,
// after a load and through every change the store makes to commits and sessions.
class StoreActivityTotalsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_tmp;

    // The insights of [from, to] both ways; the test fails where they differ.
    static void compareWindow(const Store& store, const QDateTime& from, const QDateTime& to)
    {
        const std::vector<RepoSnapshot> snapshots = store.allSnapshots();
        const auto totals = store.activityTotals(from, to);
        QVERIFY(totals.has_value());
        const ActivityInsights fromTotals =
            Aggregator::insights(from, to, QStringLiteral("w"), configs(), snapshots, *totals);
        const ActivityInsights fromRecords =
            Aggregator::insights(from, to, QStringLiteral("w"), configs(), snapshots, store.commitsBetween(from, to),
                                 store.sessions(std::nullopt, from));
        QCOMPARE(fieldsOf(fromTotals), fieldsOf(fromRecords));
    }

    static void compareWindows(const Store& store)
    {
        const QDateTime day = at("2026-03-02T00:00:00Z");
        const std::pair<QDateTime, QDateTime> windows[] = {
            {QDateTime::fromSecsSinceEpoch(0, Qt::UTC), at("2030-01-01T00:00:00Z")}, // all time
            {day, day.addSecs(86399)},                                               // one day
            {at("2026-03-02T10:00:00Z"), at("2026-03-02T10:00:00Z")},                // one instant, both ends
            {day.addDays(1), day},                                                   // start after end
            {QDateTime(), day},                                                      // no start
        };
        for (const auto& [from, to] : windows) {
            compareWindow(store, from, to);
            if (QTest::currentTestFailed())
                qWarning() << "window" << from << to;
        }
    }

private Q_SLOTS:
    void init()
    {
        m_tmp = std::make_unique<QTemporaryDir>();
        Store store(m_tmp->path());
        store.load();
        RepoSnapshot a = snapshot(repoA, QStringLiteral("feature"));
        RepoSnapshot b = snapshot(repoB);
        b.ahead = 3;
        store.upsertSnapshot(a);
        store.upsertSnapshot(b);
        store.upsertCommits({
            commitOn(repoA, QStringLiteral("a1"), at("2026-03-02T10:00:00Z"), QStringLiteral("main")),
            commitOn(repoA, QStringLiteral("a2"), at("2026-03-02T11:00:00Z"), QStringLiteral("main")),
            commitOn(repoA, QStringLiteral("a3"), at("2026-03-01T09:00:00Z"), QString()),
            commitOn(repoB, QStringLiteral("b1"), at("2026-03-02T10:00:00Z"), QStringLiteral("dev@x")),
            commitOn(repoC, QStringLiteral("c1"), at("2026-03-02T10:00:00Z"), QStringLiteral("main")),
        });
        store.upsertSessions({
            session(1, repoA, at("2026-03-01T22:00:00Z"), at("2026-03-02T01:00:00Z")),
            session(2, repoB, at("2026-03-03T08:00:00Z"), at("2026-03-03T09:00:00Z")),
            session(3, repoC, at("2026-03-02T08:00:00Z"), at("2026-03-02T09:00:00Z")),
        });
        store.flush();
    }

    void totalsAfterLoadMatchTheRecords()
    {
        Store store(m_tmp->path());
        store.load();
        compareWindows(store);
    }

    // Commits and sessions added, replaced (another branch, time or estimate) and purged after the
    // totals were first built.
    void totalsFollowEveryChange()
    {
        Store store(m_tmp->path());
        store.load();
        compareWindows(store);
        store.upsertCommits({
            commitOn(repoA, QStringLiteral("a2"), at("2026-03-04T11:00:00Z"), QStringLiteral("release")),
            commitOn(repoA, QStringLiteral("a4"), at("2026-03-02T12:00:00Z"), QString()),
            commitOn(repoB, QStringLiteral("b1"), at("2026-03-02T10:00:00Z"), QStringLiteral("dev@x")),
        });
        compareWindows(store);
        WorkSession longer = session(1, repoA, at("2026-03-02T08:00:00Z"), at("2026-03-02T10:00:00Z"));
        store.upsertSessions({longer, session(4, repoB, at("2026-03-02T05:00:00Z"), at("2026-03-02T06:00:00Z"))});
        compareWindows(store);
        store.purgeRepo(repoA);
        compareWindows(store);
        store.upsertCommits({commitOn(repoA, QStringLiteral("a9"), at("2026-03-02T10:00:00Z"), QStringLiteral("x"))});
        compareWindows(store);
    }

    // The load gathers the totals from the files as it reads them: from the whole text of a small
    // file, from the pieces of a large one, and not from a file that holds a commit twice (the
    // store keeps one of the two).
    void totalsGatheredByTheLoadMatchTheRecords_data()
    {
        QTest::addColumn<int>("commits");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<bool>("commitTwice");
        QTest::newRow("small files") << 12 << 5 << false;
        QTest::newRow("a commit twice in a small file") << 12 << 5 << true;
        QTest::newRow("files read in pieces") << 3000 << 2500 << false;
        QTest::newRow("a commit twice in pieces") << 3000 << 2500 << true;
    }

    void totalsGatheredByTheLoadMatchTheRecords()
    {
        QFETCH(int, commits);
        QFETCH(int, sessions);
        QFETCH(bool, commitTwice);
        QTemporaryDir dir;
        const QString repos[] = {repoA, repoB, repoC};
        const QString branches[] = {QStringLiteral("main"), QStringLiteral("dev"), QString()};
        const QDateTime start = at("2026-03-01T00:00:00Z");
        std::vector<CommitRecord> commitList;
        for (int i = 0; i < commits; ++i)
            commitList.push_back(
                commitOn(repos[i % 3], QStringLiteral("sha%1").arg(i), start.addSecs(i * 97), branches[(i / 3) % 3]));
        if (commitTwice) {
            // The same commit later in the file, on another day and branch: the store keeps this one.
            CommitRecord again = commitList[1];
            again.committedAt = at("2026-03-02T10:00:00Z");
            again.branch = QStringLiteral("release");
            commitList.push_back(again);
        }
        std::vector<WorkSession> sessionList;
        for (int i = 0; i < sessions; ++i) {
            const QDateTime from = start.addSecs(i * 131);
            sessionList.push_back(session(100 + i, repos[i % 3], from, from.addSecs(600 + i % 50)));
        }
        const auto writeFile = [&](const QString& name, const auto& records) {
            JsonWriter w;
            w.recordArray(records);
            return putFile(dir.filePath(name), QByteArray::fromStdString(w.text()));
        };
        QVERIFY(writeFile(QStringLiteral("commits.json"), commitList));
        QVERIFY(writeFile(QStringLiteral("sessions.json"), sessionList));
        if (commits > 1000)
            QVERIFY(QFileInfo(dir.filePath(QStringLiteral("commits.json"))).size() > 512 * 1024);

        Store store(dir.path());
        store.load();
        QCOMPARE(store.commits(repoB).size() + store.commits(repoA).size() + store.commits(repoC).size(),
                 std::size_t(commits));
        compareWindows(store);
        store.upsertCommits({commitOn(repoB, QStringLiteral("new"), at("2026-03-02T10:30:00Z"), QStringLiteral("x"))});
        compareWindows(store);
    }

    // Records put in before the load, with no file to read: the totals still count them.
    void recordsBeforeTheLoadAreCounted()
    {
        QTemporaryDir dir;
        Store store(dir.path());
        store.upsertCommits(
            {commitOn(repoA, QStringLiteral("early"), at("2026-03-02T10:00:00Z"), QStringLiteral("main"))});
        store.load();
        compareWindows(store);
    }

    // An estimate no sum could have added up unsaturated: the totals decline and the records answer.
    void anAbsurdEstimateLeavesItToTheRecords()
    {
        Store store(m_tmp->path());
        store.load();
        WorkSession odd = session(9, repoA, at("2026-03-02T08:00:00Z"), at("2026-03-02T09:00:00Z"));
        odd.estimatedSeconds = -5;
        store.upsertSessions({odd});
        QVERIFY(!store.activityTotals(at("2026-03-01T00:00:00Z"), at("2026-03-05T00:00:00Z")));
        odd.estimatedSeconds = 60;
        store.upsertSessions({odd});
        compareWindows(store);
    }
};

TARNWICK_TEST(StoreActivityTotalsTest)
#include "StoreActivityTotalsTest.moc"
