#include "EnvGuard.h"
#include "Git/GitCommand.h"
#include "Git/GitScanner.h"
#include "Git/RepoDiscovery.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "Util/Landlock.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Repositories nobody vetted: what their own files and configuration ask of git must not happen
// during a scan or a discovery.
namespace {

// Everything a scan and a discovery of `repo` ask of git.
void scanEverything(const GitRepo& repo, const QString& scanFolder)
{
    const GitScanner scanner;
    scanner.scan(repo.path(), false);
    scanner.commitsSince(repo.path(), GitRepo::defaultDate().addDays(-1));
    scanner.localBranches(repo.path());
    RepoDiscovery().discover({scanFolder}, 2, {});
}

} // namespace

class HostileRepositoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void repositoryProgramsNeverRun_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("partial clone fetching a missing tree") << "partial";
        QTest::newRow("clean filter") << "clean";
        QTest::newRow("process filter") << "process";
        QTest::newRow("filter whose name holds =") << "equals";
        QTest::newRow("submodule's fsmonitor and filter") << "submodule";
    }
    void repositoryProgramsNeverRun()
    {
        QFETCH(QString, kind);
        GitFixture fx;
        const QString marker = fx.path(QStringLiteral("ran"));
        const QString relative = QStringLiteral("code/repo");
        GitRepo repo;
        if (kind == QLatin1String("partial"))
            repo = HostileRepos::partialCloneMissingTree(fx, relative, marker);
        else if (kind == QLatin1String("submodule"))
            repo = HostileRepos::submoduleWithItsOwnPrograms(fx, relative, marker);
        else if (kind == QLatin1String("equals"))
            repo = HostileRepos::filterDriver(fx, relative, marker, arg("clean"), arg("a=b"));
        else
            repo = HostileRepos::filterDriver(fx, relative, marker, kind);

        scanEverything(repo, fx.path(QStringLiteral("code")));
        QVERIFY2(!QFile::exists(marker), "a program named by the repository ran");

        const RepoSnapshot s = GitScanner().scan(repo.path(), false);
        QVERIFY2(!s.error, qPrintable(s.error.value_or(QString())));
        if (kind == QLatin1String("submodule")) {
            // Its drivers emptied, the submodule is still looked into: its modified file shows.
            QCOMPARE(s.files.modified, 1);
        }
        QVERIFY(!QFile::exists(marker));
    }

    void embeddedRepositoryIsNotEnteredUnvetted()
    {
        // A repository added inside another without .gitmodules: status would still look into it.
        GitFixture fx;
        const QString marker = fx.path(QStringLiteral("ran"));
        const GitRepo outer = fx.init(QStringLiteral("outer"));
        const GitRepo inner = HostileRepos::filterDriver(fx, QStringLiteral("outer/inner"), marker);
        outer.git({arg("add"), arg("inner")});
        outer.commit(QStringLiteral("Embed")); // plain git enters it here, and runs the filter
        QFile::remove(marker);
        inner.setModified(QStringLiteral("a.txt"), GitRepo::defaultDate().addDays(2));
        const RepoSnapshot s = GitScanner().scan(outer.path(), false);
        QVERIFY(!s.error);
        QVERIFY(!QFile::exists(marker));
    }

    void irregularRepositoryFilesAreNotWaitedOn_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("HEAD") << "HEAD";
        QTest::newRow("config") << "config";
        QTest::newRow("index") << "index";
    }
    void irregularRepositoryFilesAreNotWaitedOn()
    {
        QFETCH(QString, file);
        GitFixture fx;
        const GitRepo stuck = HostileRepos::withFifo(fx, QStringLiteral("code/stuck"), file);
        const GitRepo healthy = fx.init(QStringLiteral("code/healthy"));
        healthy.commit(QStringLiteral("A"));

        GitProcessCounter counter;
        const GitScanner scanner;
        const RepoSnapshot s = scanner.scan(stuck.path(), false);
        QVERIFY(s.error);
        QVERIFY2(s.error->contains(QLatin1String("not a regular file")), qPrintable(*s.error));
        QVERIFY(s.error->contains(file));
        QVERIFY(scanner.commitsSince(stuck.path(), GitRepo::defaultDate().addDays(-1)).isEmpty());
        QVERIFY(scanner.localBranches(stuck.path()).isEmpty());
        QCOMPARE(counter.started(), 0);

        const auto repos = RepoDiscovery().discover({fx.path(QStringLiteral("code"))}, 1, {});
        QCOMPARE(repos.size(), 1);
        QCOMPARE(repos[0].repoID, healthy.path());
        for (const QString& line : counter.commandLines())
            QVERIFY2(!line.contains(QLatin1String("stuck")), qPrintable(line));
    }

    void credentialsInRemoteURLsAreDropped_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("kept");
        QTest::newRow("user and token") << "https://tess:ghp_secret@example.org/o/r.git"
                                        << "https://example.org/o/r.git";
        QTest::newRow("token alone") << "https://ghp_secret@github.com/o/r.git"
                                     << "https://github.com/o/r.git";
        QTest::newRow("ssh login stays") << "ssh://git@example.org/o/r.git"
                                         << "ssh://git@example.org/o/r.git";
    }
    void credentialsInRemoteURLsAreDropped()
    {
        QFETCH(QString, url);
        QFETCH(QString, kept);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("code/repo"));
        repo.commit(QStringLiteral("A"));
        repo.git({arg("remote"), arg("add"), arg("origin"), url});

        QCOMPARE(GitScanner().scan(repo.path(), false).remoteURL, std::optional(kept));
        const auto repos = RepoDiscovery().discover({fx.path(QStringLiteral("code"))}, 1, {});
        QCOMPARE(repos.size(), 1);
        QCOMPARE(repos[0].remoteURL, std::optional(kept));
        // git's own configuration is the user's and stays as it was.
        QCOMPARE(repo.git({arg("config"), arg("remote.origin.url")}).trimmed(), url);
    }

    void commitTextsComeInUtf8WhateverTheRepositoryAsks()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        repo.commitFile(QStringLiteral("a"), "a", QStringLiteral("Grüße | naïve"));
        repo.git({arg("config"), arg("i18n.logOutputEncoding"), arg("UTF-16")});

        const GitScanner scanner;
        const RepoSnapshot s = scanner.scan(repo.path(), false, GitRepo::defaultDate().addSecs(60));
        QCOMPARE(s.lastCommitMessage, std::optional(QStringLiteral("Grüße | naïve")));
        const auto commits = scanner.commitsSince(repo.path(), GitRepo::defaultDate().addDays(-1));
        QCOMPARE(commits.size(), 1);
        QCOMPARE(commits[0].message, QStringLiteral("Grüße | naïve"));
        QCOMPARE(commits[0].authorName, GitRepo::defaultAuthorName());
    }

    void gitChildrenGetNoSecrets()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        EnvGuard github("GITHUB_TOKEN", QByteArray("ghp_one"));
        EnvGuard gh("GH_TOKEN", QByteArray("ghp_two"));
        EnvGuard enterprise("GH_ENTERPRISE_TOKEN", QByteArray("ghp_three"));
        EnvGuard enterprise2("GITHUB_ENTERPRISE_TOKEN", QByteArray("ghp_four"));
        EnvGuard kept("TARNWICK_TEST_KEPT", QByteArray("kept"));
        // A shell alias of our own shows what a program git starts receives. The kernel's boundary
        // starts no program but git's own, so the probe runs without it, and is refused with it.
        const QStringList probe{arg("-c"), arg("alias.environment=!env"), arg("environment")};
        if (Landlock::abi() > 0)
            QVERIFY(GitCommand::run(repo.path(), probe, 15).exitCode != 0);
        EnvGuard noBoundary("TARNWICK_NO_LANDLOCK", QByteArray("1"));
        const ShellResult r = GitCommand::run(repo.path(), probe, 15);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.stdoutText.contains(QLatin1String("TARNWICK_TEST_KEPT=kept")));
        QVERIFY2(!r.stdoutText.contains(QLatin1String("ghp_")), qPrintable(r.stdoutText));
        QVERIFY(GitCommand::isSecretVariable("SOME_API_KEY"));
        QVERIFY(!GitCommand::isSecretVariable("GIT_TRACE2_EVENT"));
    }

    void deepTreeIsWalkedOnASmallStack()
    {
        GitFixture fx;
        // Far deeper than anyone's code folder, walked on a thread with a small stack.
        constexpr int depth = 700;
        const QString top = fx.mkdir(QStringLiteral("deep"));
        int fd = ::open(QFile::encodeName(top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        QString bottom = top;
        for (int i = 0; i < depth; ++i) {
            QVERIFY(::mkdirat(fd, "d", 0700) == 0);
            const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            QVERIFY(fd >= 0);
            bottom += QStringLiteral("/d");
        }
        QVERIFY(::mkdirat(fd, ".git", 0700) == 0);
        ::close(fd);

        QList<DiscoveredRepo> repos;
        std::unique_ptr<QThread> walker(
            QThread::create([&] { repos = RepoDiscovery().discover({top}, 5000, {bottom}); }));
        walker->setStackSize(64 * 1024);
        walker->start();
        QVERIFY(walker->wait());
        QCOMPARE(repos.size(), 1);
        QCOMPARE(repos[0].repoID, bottom);
    }
};

TARNWICK_TEST(HostileRepositoryTest)
#include "HostileRepositoryTest.moc"
