#include "Git/RepoDiscovery.h"

#include "GitFixture.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QStringList ids(const QList<DiscoveredRepo>& repos)
{
    QStringList out;
    for (const auto& r : repos)
        out.append(r.repoID);
    return out;
}

QStringList names(const QList<DiscoveredRepo>& repos)
{
    QStringList out;
    for (const auto& r : repos)
        out.append(r.name);
    return out;
}

} // namespace

class RepoDiscoveryTest : public QObject {
    Q_OBJECT

    RepoDiscovery discovery;

private Q_SLOTS:
    void depthLimitCountsFoldersBelowTheScanFolder_data()
    {
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("0: only the scan folder") << 0 << QStringList{};
        QTest::newRow("1") << 1 << QStringList{"one"};
        QTest::newRow("2") << 2 << QStringList{"one", "two"};
        QTest::newRow("3") << 3 << QStringList{"one", "three", "two"};
    }
    void depthLimitCountsFoldersBelowTheScanFolder()
    {
        QFETCH(int, maxDepth);
        QFETCH(QStringList, found);
        GitFixture fx;
        fx.init(QStringLiteral("scan/one"));
        fx.init(QStringLiteral("scan/a/two"));
        fx.init(QStringLiteral("scan/a/b/three"));
        QCOMPARE(names(discovery.discover({fx.path(QStringLiteral("scan"))}, maxDepth, {})), found);
    }

    void repositoryInsideRepositoryIsNotEntered()
    {
        GitFixture fx;
        const GitRepo outer = fx.init(QStringLiteral("outer"));
        const GitRepo inner = fx.init(QStringLiteral("outer/src/inner"));
        // The scan folder itself is a repository: it alone is reported.
        QCOMPARE(ids(discovery.discover({outer.path()}, 6, {})), QStringList{outer.path()});
        QCOMPARE(ids(discovery.discover({fx.root()}, 6, {})), QStringList{outer.path()});
        // Named as a scan folder of its own, the inner one is found too.
        QCOMPARE(ids(discovery.discover({outer.path(), inner.path()}, 6, {})),
                 (QStringList{inner.path(), outer.path()}));
    }

    void skippedFoldersHiddenFoldersAndLinksAreNotEntered()
    {
        GitFixture fx;
        const QString scan = fx.mkdir(QStringLiteral("scan"));
        for (const char* place : {"node_modules/dep", "vendor/lib", "Library/thing", ".hidden/repo", "dist/out",
                                  "deep/.venv/x", "deep/Pods/p", "deep/DerivedData/d", "deep/.build/b"})
            fx.init(QStringLiteral("scan/") + QLatin1String(place));
        const GitRepo elsewhere = fx.init(QStringLiteral("elsewhere/linked"));
        QVERIFY(QFile::link(elsewhere.path(), scan + QStringLiteral("/link")));
        QVERIFY(QFile::link(fx.path(QStringLiteral("elsewhere")), scan + QStringLiteral("/linkdir")));
        const GitRepo visible = fx.init(QStringLiteral("scan/visible"));
        // A linked worktree has a .git file rather than a folder; it is a repository all the same.
        visible.commit(QStringLiteral("A"));
        visible.git({QStringLiteral("worktree"), QStringLiteral("add"), QStringLiteral("-q"),
                     fx.path(QStringLiteral("scan/tree")), QStringLiteral("-b"), QStringLiteral("side")});

        QCOMPARE(ids(discovery.discover({scan}, 6, {})),
                 (QStringList{fx.path(QStringLiteral("scan/tree")), visible.path()}));
    }

    void eachRepositoryIsReportedOnceUnderItsResolvedPath()
    {
        GitFixture fx;
        const GitRepo app = fx.init(QStringLiteral("code/app"));
        const GitRepo lib = fx.init(QStringLiteral("code/group/lib"));
        QDir().mkpath(fx.home());
        QVERIFY(QFile::link(fx.path(QStringLiteral("code")), fx.home() + QStringLiteral("/code")));
        const QStringList folders{QStringLiteral("~/code"), fx.path(QStringLiteral("code/")),
                                  fx.path(QStringLiteral("code/group")), fx.path(QStringLiteral("missing")),
                                  app.filePath(QStringLiteral(".git/HEAD"))};
        const auto repos = discovery.discover(folders, 6, {});
        QCOMPARE(ids(repos), (QStringList{app.path(), lib.path()}));
        QCOMPARE(repos[0].localPath, app.path());
        QCOMPARE(repos[0].name, QStringLiteral("app"));
    }

    void knownRepositoryIsListedWithoutAskingGit()
    {
        GitFixture fx;
        const auto tracked = fx.trackedClone(QStringLiteral("scan/known"));
        fx.init(QStringLiteral("scan/fresh"));

        GitProcessCounter counter;
        const auto repos = discovery.discover({fx.path(QStringLiteral("scan"))}, 1, {tracked.clone.path()});
        QCOMPARE(names(repos), (QStringList{"fresh", "known"}));
        const DiscoveredRepo& light = repos[1];
        QCOMPARE(light.repoID, tracked.clone.path());
        QCOMPARE(light.localPath, tracked.clone.path());
        QVERIFY(!light.remoteURL);
        QCOMPARE(light.currentBranch, QString());
        QCOMPARE(light.defaultBranch, QStringLiteral("main"));
        // Only the new repository cost git processes, none of them in the known one.
        QCOMPARE(counter.started(), 3);
        for (const QString& line : counter.commandLines())
            QVERIFY2(!line.contains(QLatin1String("known")), qPrintable(line));
    }

    void newRepositoryIsDescribedByGit_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("currentBranch");
        QTest::addColumn<QString>("defaultBranch");
        QTest::addColumn<bool>("hasRemote");
        QTest::newRow("clone: origin's HEAD") << "clone"
                                              << "main"
                                              << "main" << true;
        QTest::newRow("origin HEAD with a slash in the branch") << "release"
                                                                << "main"
                                                                << "release/2" << true;
        QTest::newRow("no origin HEAD: the current branch") << "develop"
                                                            << "develop"
                                                            << "develop" << false;
        QTest::newRow("detached, no origin HEAD: main") << "detached"
                                                        << ""
                                                        << "main" << false;
    }
    void newRepositoryIsDescribedByGit()
    {
        QFETCH(QString, setup);
        QFETCH(QString, currentBranch);
        QFETCH(QString, defaultBranch);
        QFETCH(bool, hasRemote);
        GitFixture fx;
        GitRepo repo;
        QString originPath;
        if (setup == QLatin1String("clone") || setup == QLatin1String("release")) {
            const auto tracked = fx.trackedClone(QStringLiteral("scan/repo"));
            repo = tracked.clone;
            originPath = tracked.origin.path();
            if (setup == QLatin1String("release")) {
                repo.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"),
                          QStringLiteral("main:release/2")});
                repo.git({QStringLiteral("fetch"), QStringLiteral("-q")});
                repo.git({QStringLiteral("symbolic-ref"), QStringLiteral("refs/remotes/origin/HEAD"),
                          QStringLiteral("refs/remotes/origin/release/2")});
            }
        } else {
            repo = fx.init(QStringLiteral("scan/repo"), QStringLiteral("develop"));
            repo.commit(QStringLiteral("A"));
            if (setup == QLatin1String("detached"))
                repo.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
        }
        const auto repos = discovery.discover({fx.path(QStringLiteral("scan"))}, 1, {});
        QCOMPARE(repos.size(), 1);
        QCOMPARE(repos[0].repoID, repo.path());
        QCOMPARE(repos[0].currentBranch, currentBranch);
        QCOMPARE(repos[0].defaultBranch, defaultBranch);
        QCOMPARE(repos[0].remoteURL, hasRemote ? std::optional(originPath) : std::nullopt);
    }

    void namesSortCaseInsensitively()
    {
        GitFixture fx;
        for (const char* name : {"gamma", "Beta", "alpha"})
            fx.init(QStringLiteral("scan/") + QLatin1String(name));
        QCOMPARE(names(discovery.discover({fx.path(QStringLiteral("scan"))}, 2, {})),
                 (QStringList{"alpha", "Beta", "gamma"}));
    }
};

TARNWICK_TEST(RepoDiscoveryTest)
#include "RepoDiscoveryTest.moc"
