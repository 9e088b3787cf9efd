#include "Git/RepoDiscovery.h"

#include "Git/GitCommand.h"
#include "Git/GitScanner.h"
#include "Models/RepoSnapshot.h"
#include "GitFixture.h"
#include "Sync/RepoMapper.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

#include <cstdio>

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

// The description as git gives it one question per command.
DiscoveredRepo describedByGit(const QString& path)
{
    const auto line = [&](const QStringList& args) -> std::optional<QString> {
        const ShellResult r = GitCommand::run(path, args, 15);
        const QString first = r.stdoutText.section(QLatin1Char('\n'), 0, 0).trimmed();
        if (r.exitCode != 0 || first.isEmpty())
            return std::nullopt;
        return first;
    };
    DiscoveredRepo repo;
    repo.repoID = QDir(path).canonicalPath();
    repo.localPath = repo.repoID;
    repo.name = QFileInfo(repo.repoID).fileName();
    repo.currentBranch = line({QStringLiteral("branch"), QStringLiteral("--show-current")}).value_or(QString());
    repo.remoteURL = line({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")});
    if (repo.remoteURL)
        repo.remoteURL = RepoMapper::withoutCredentials(*repo.remoteURL);
    const auto originHead =
        line({QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("refs/remotes/origin/HEAD")});
    const QString branch = originHead ? originHead->section(QLatin1Char('/'), 1) : QString();
    repo.defaultBranch = !branch.isEmpty()               ? branch
                         : !repo.currentBranch.isEmpty() ? repo.currentBranch
                                                         : QStringLiteral("main");
    return repo;
}

QString describe(const DiscoveredRepo& r)
{
    return QStringLiteral("id=%1 name=%2 path=%3 remote=%4 current=%5 default=%6")
        .arg(r.repoID, r.name, r.localPath, r.remoteURL.value_or(QStringLiteral("<none>")), r.currentBranch,
             r.defaultBranch);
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

    // Paths are kept as text. A folder whose name is not valid UTF-8 reads as text with its bytes
    // replaced, a path that leads nowhere: discovery does not list it, and a scan of the path read
    // from it says why it cannot be scanned rather than calling a folder that is there missing. Line
    // feeds and tabs are text: such folders are listed and scanned by their names.
    void folderNamesThatAreNotTextAreNotTracked_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("text");
        QTest::newRow("not UTF-8") << QByteArray("bad\xff\xfename") << false;
        QTest::newRow("not UTF-8 above the repository") << QByteArray("bad\xff\xfename/app") << false;
        QTest::newRow("line feed") << QByteArray("line\nfeed") << true;
        QTest::newRow("tab") << QByteArray("tab\tname") << true;
    }

    void folderNamesThatAreNotTextAreNotTracked()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, text);
        GitFixture fx;
        const GitRepo staged = fx.init(QStringLiteral("staged"));
        staged.commitFile(QStringLiteral("a.txt"), "a", QStringLiteral("first"), QDateTime::currentDateTimeUtc().addSecs(-60));
        const QString scanFolder = fx.path(QStringLiteral("scan"));
        QVERIFY(QDir().mkpath(scanFolder));
        const QByteArray target = QFile::encodeName(QFileInfo(scanFolder).canonicalFilePath()) + '/' + name;
        if (name.contains('/'))
            QVERIFY(::mkdir(target.left(target.lastIndexOf('/')).constData(), 0700) == 0);
        QVERIFY(::rename(QFile::encodeName(staged.path()).constData(), target.constData()) == 0);
        const QString read = QFile::decodeName(target);

        QCOMPARE(ids(discovery.discover({scanFolder}, 3, {})), text ? QStringList{read} : QStringList{});
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const GitScanner::RepoScan scan = GitScanner().scanWithCommits(read, false, now, now.addDays(-1));
        if (text) {
            QVERIFY2(!scan.snapshot.error, qPrintable(scan.snapshot.error.value_or(QString())));
            QCOMPARE(scan.commits.size(), std::size_t(1));
            return;
        }
        QCOMPARE(scan.snapshot.error, std::optional(RepoSnapshot::undecodableNameError(read)));
        QVERIFY(scan.snapshot.error->contains(read));
        QVERIFY(!scan.snapshot.isFolderMissing());

        // Once the folder is really gone, it is missing.
        QVERIFY(::rename(target.constData(), QFile::encodeName(fx.path(QStringLiteral("away"))).constData()) == 0);
        QVERIFY(GitScanner().scanWithCommits(read, false, now, now.addDays(-1)).snapshot.isFolderMissing());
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
        // Only the new repository cost a git process, none in the known one.
        QCOMPARE(counter.started(), 1);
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

    // Discovery reads what it can from the repository's files; whatever it reads must be what git
    // itself answers, and the usual repositories cost one git process.
    void descriptionAgreesWithGit_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("oneProcess");
        QTest::newRow("clone") << "clone" << true;
        QTest::newRow("linked worktree") << "linked worktree" << true;
        QTest::newRow("detached HEAD") << "detached" << true;
        QTest::newRow("unborn branch") << "unborn" << true;
        QTest::newRow("no origin") << "no origin" << true;
        QTest::newRow("origin HEAD missing") << "origin HEAD missing" << true;
        QTest::newRow("origin HEAD not symbolic") << "origin HEAD not symbolic" << true;
        QTest::newRow("insteadOf rewrite") << "insteadOf" << true;
        QTest::newRow("credentials in the URL") << "credentials" << true;
        QTest::newRow("origin HEAD name shared by a local branch") << "ambiguous origin HEAD" << false;
        QTest::newRow("HEAD names a symbolic branch") << "symbolic branch" << false;
        QTest::newRow("origin without URL") << "origin without URL" << false;
        QTest::newRow("empty git folder inside a repository") << "empty git folder" << false;
    }
    void descriptionAgreesWithGit()
    {
        QFETCH(QString, kind);
        QFETCH(bool, oneProcess);
        GitFixture fx;
        QString path;
        const auto git = [](const GitRepo& repo, std::initializer_list<const char*> args) {
            QStringList list;
            for (const char* a : args)
                list.append(QString::fromUtf8(a));
            repo.git(list);
        };
        if (kind == QLatin1String("clone") || kind == QLatin1String("linked worktree") ||
            kind == QLatin1String("origin HEAD missing") || kind == QLatin1String("origin HEAD not symbolic") ||
            kind == QLatin1String("ambiguous origin HEAD") || kind == QLatin1String("detached")) {
            const auto tracked = fx.trackedClone(QStringLiteral("scan/repo"));
            const GitRepo& clone = tracked.clone;
            path = clone.path();
            if (kind == QLatin1String("linked worktree")) {
                git(clone, {"worktree", "add", "-q", "-b", "topic", "../linked"});
                path = fx.path(QStringLiteral("scan/linked"));
            } else if (kind == QLatin1String("detached")) {
                git(clone, {"checkout", "-q", "--detach"});
            } else if (kind == QLatin1String("origin HEAD missing")) {
                git(clone, {"remote", "set-head", "origin", "-d"});
            } else if (kind == QLatin1String("origin HEAD not symbolic")) {
                git(clone, {"remote", "set-head", "origin", "-d"});
                git(clone, {"update-ref", "refs/remotes/origin/HEAD", "HEAD"});
            } else if (kind == QLatin1String("ambiguous origin HEAD")) {
                git(clone, {"branch", "origin/main"});
            }
        } else if (kind == QLatin1String("unborn")) {
            const GitRepo repo = fx.init(QStringLiteral("scan/repo"), QStringLiteral("feature/x"));
            git(repo, {"remote", "add", "origin", "https://example.org/unborn.git"});
            path = repo.path();
        } else {
            const GitRepo repo = fx.init(QStringLiteral("scan/repo"));
            repo.commit(QStringLiteral("A"));
            path = repo.path();
            if (kind == QLatin1String("insteadOf")) {
                git(repo, {"remote", "add", "origin", "gh:team/app.git"});
                git(repo, {"config", "url.https://github.com/.insteadOf", "gh:"});
                git(repo, {"config", "--add", "url.ssh://git@github.com/.insteadOf", "gh:team"});
            } else if (kind == QLatin1String("credentials")) {
                git(repo, {"remote", "add", "origin", "https://user:s3cret@example.org/team/app.git"});
            } else if (kind == QLatin1String("symbolic branch")) {
                git(repo, {"symbolic-ref", "refs/heads/alias", "refs/heads/main"});
                git(repo, {"symbolic-ref", "HEAD", "refs/heads/alias"});
            } else if (kind == QLatin1String("origin without URL")) {
                git(repo, {"config", "remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"});
            } else if (kind == QLatin1String("empty git folder")) {
                QDir().mkpath(repo.filePath(QStringLiteral("inner/.git")));
                path = repo.filePath(QStringLiteral("inner"));
            }
        }

        GitProcessCounter counter;
        const DiscoveredRepo described = RepoDiscovery::makeRepo(path);
        const int processes = counter.started();
        QCOMPARE(describe(described), describe(describedByGit(path)));
        if (oneProcess)
            QVERIFY2(processes == 1, qPrintable(counter.commandLines().join(QLatin1Char('\n'))));
    }

    void manyNewRepositoriesAreAllDescribed()
    {
        GitFixture fx;
        QStringList expected;
        for (int i = 0; i < 20; ++i) {
            const QString name = QStringLiteral("r%1").arg(i, 2, 10, QLatin1Char('0'));
            const GitRepo repo = fx.init(QStringLiteral("scan/") + name, QStringLiteral("b%1").arg(i));
            repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                      QStringLiteral("https://example.org/%1.git").arg(name)});
            expected.append(describe(describedByGit(repo.path())));
        }
        RepoDiscovery::Progress progress;
        QStringList found;
        for (const DiscoveredRepo& r : discovery.discover({fx.path(QStringLiteral("scan"))}, 1, {}, &progress))
            found.append(describe(r));
        QCOMPARE(found, expected);
        QCOMPARE(progress.repositories.load(), 20);
    }

    void cancelledWalkDescribesNothingMore()
    {
        GitFixture fx;
        for (int i = 0; i < 4; ++i)
            fx.init(QStringLiteral("scan/r%1").arg(i));
        RepoDiscovery::Progress progress;
        progress.cancelled = true;
        GitProcessCounter counter;
        QVERIFY(discovery.discover({fx.path(QStringLiteral("scan"))}, 1, {}, &progress).isEmpty());
        QCOMPARE(counter.started(), 0);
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
