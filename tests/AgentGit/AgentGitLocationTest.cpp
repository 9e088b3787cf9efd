/*
 * Tests that AgentGitLocation agrees with git itself. The first test appends text to a fresh
 * repository's .git/config and to a .gitconfig in the fixture's home folder, locates the
 * repository, and asks plainOriginURL for the origin URL. Rows marked readHere require a value,
 * which must equal what `git remote get-url origin` prints, an empty value meaning git must report
 * no origin. The other rows need git's full config rules and require no value at all. The second
 * test checks locate's gitDir and workTree against the canonical fixture root and against `git
 * rev-parse --absolute-git-dir` for five starting folders.
 */
#include "Agent/AgentGitLocation.h"

#include "EnvGuard.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// Appends so the lines fx.init already wrote stay; an empty text writes nothing, but opening for
// append still creates the file. A failed QVERIFY returns only from this helper, and the caller
// carries on.
void append(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    QCOMPARE(f.write(text), text.size());
}

} // namespace

// The origin URL read from the configuration file is git's own answer, or none (git is asked).
class AgentGitLocationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void originURLIsGitsOwnOrNone_data()
    {
        // config goes into the repository's .git/config, global into the user's .gitconfig, and
        // readHere says whether plainOriginURL must give a value.
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("global");
        QTest::addColumn<bool>("readHere");

        QTest::newRow("as git writes it") << QByteArray("[remote \"origin\"]\n\turl = https://github.com/a/b.git\n"
                                                        "\tfetch = +refs/heads/*:refs/remotes/origin/*\n")
                                          << QByteArray() << true;
        // The value is expected to be empty here: git then finds no origin, and the test requires
        // get-url to fail.
        QTest::newRow("no origin") << QByteArray("[remote \"upstream\"]\n\turl = https://github.com/a/b.git\n")
                                   << QByteArray() << true;
        // git reports the first url of a remote, so the value must be /one.
        QTest::newRow("first of two URLs")
            << QByteArray("[remote \"origin\"]\n\turl = /one\n\turl = /two\n") << QByteArray() << true;
        // Section and key names match regardless of case, and the CRLF line ending must still give
        // the bare URL.
        QTest::newRow("section name in capitals")
            << QByteArray("[REMOTE \"origin\"]\n\tURL=git@github.com:a/b.git\r\n") << QByteArray() << true;
        // The quoted subsection name is case-sensitive, so git sees no origin and the value must
        // be empty.
        QTest::newRow("subsection of another case")
            << QByteArray("[remote \"Origin\"]\n\turl = /x\n") << QByteArray() << true;
        // These rows need quoting, comments, line continuation, the old section form or insteadOf
        // rewrites to be handled, so no value may be given.
        QTest::newRow("quoted") << QByteArray("[remote \"origin\"]\n\turl = \"/a b\"\n") << QByteArray() << false;
        QTest::newRow("comment after the value")
            << QByteArray("[remote \"origin\"]\n\turl = /a ; note\n") << QByteArray() << false;
        // The backslash continues the fetch value onto the next line, so "url = /fake" belongs to
        // fetch and git's url is /real.
        QTest::newRow("continued line") << QByteArray(
                                               "[remote \"origin\"]\n\tfetch = x\\\nurl = /fake\n\turl = /real\n")
                                        << QByteArray() << false;
        QTest::newRow("old section form") << QByteArray("[remote.origin]\n\turl = /x\n") << QByteArray() << false;
        QTest::newRow("rewritten by the repository")
            << QByteArray("[url \"/real/\"]\n\tinsteadOf = gh:\n[remote \"origin\"]\n\turl = gh:x\n") << QByteArray()
            << false;
        // The insteadOf rule lives in the user's config, so the repository file alone cannot give
        // the effective URL.
        QTest::newRow("rewritten by the user") << QByteArray("[remote \"origin\"]\n\turl = gh:x\n")
                                               << QByteArray("[url \"/real/\"]\n\tinsteadOf = gh:\n") << false;
        QTest::newRow("origin of the user's")
            << QByteArray() << QByteArray("[remote \"origin\"]\n\turl = /users\n") << false;
    }

    void originURLIsGitsOwnOrNone()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, global);
        QFETCH(bool, readHere);
        GitFixture fx;
        const GitRepo repo = fx.init(arg("repo"));
        append(repo.filePath(arg(".git/config")), config);
        append(fx.home() + arg("/.gitconfig"), global);

        const AgentGitLocation::Found found = AgentGitLocation::locate(repo.path(), {fx.root()});
        QCOMPARE(found.outcome, AgentGitLocation::Outcome::found);
        const std::optional<QString> ours = AgentGitLocation::plainOriginURL(found.location);
        QCOMPARE(ours.has_value(), readHere);
        if (!ours)
            return;
        QString output;
        const int status = repo.tryGit({arg("remote"), arg("get-url"), arg("origin")}, &output);
        // An empty value claims there is no origin, which git must confirm by failing.
        if (ours->isEmpty())
            QVERIFY(status != 0);
        else
            QCOMPARE(output, *ours + QLatin1Char('\n'));
    }

    void foldersAreFoundAsGitFindsThem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("gitDir");
        // An empty workTree means locate must report none, as for a git folder itself or a bare
        // repository.
        QTest::addColumn<QString>("workTree");
        QTest::newRow("work tree") << arg("repo") << arg("repo/.git") << arg("repo");
        QTest::newRow("subfolder") << arg("repo/sub") << arg("repo/.git") << arg("repo");
        QTest::newRow("inside the git folder") << arg("repo/.git") << arg("repo/.git") << QString();
        QTest::newRow("bare") << arg("bare.git") << arg("bare.git") << QString();
        // A linked worktree's git folder sits under the main repository's .git/worktrees/<name>.
        QTest::newRow("linked worktree") << arg("side") << arg("repo/.git/worktrees/side") << arg("side");
    }

    void foldersAreFoundAsGitFindsThem()
    {
        QFETCH(QString, path);
        QFETCH(QString, gitDir);
        QFETCH(QString, workTree);
        GitFixture fx;
        const GitRepo repo = fx.init(arg("repo"));
        // The commit gives HEAD something for `worktree add -b side` to branch from, and creates
        // sub.
        repo.commitFile(arg("sub/a.txt"), "a\n", arg("A"));
        repo.git({arg("worktree"), arg("add"), arg("-q"), fx.path(arg("side")), arg("-b"), arg("side")});
        fx.initBare(arg("bare.git"));
        // Expected paths are built from the canonical root so they compare equal to resolved paths
        // even when the fixture root is reached through a link.
        const QString root = QFileInfo(fx.root()).canonicalFilePath() + QLatin1Char('/');

        const AgentGitLocation::Found found = AgentGitLocation::locate(fx.path(path), {fx.root()});
        QCOMPARE(found.outcome, AgentGitLocation::Outcome::found);
        QCOMPARE(found.location.gitDir, root + gitDir);
        QCOMPARE(found.location.workTree, workTree.isEmpty() ? QString() : root + workTree);
        QString output;
        // git, run from the same starting folder, must agree on the git folder.
        QCOMPARE(GitRepo(fx.path(path)).tryGit({arg("rev-parse"), arg("--absolute-git-dir")}, &output), 0);
        QCOMPARE(output.trimmed(), root + gitDir);
    }
};

TARNWICK_TEST(AgentGitLocationTest)

#include "AgentGitLocationTest.moc"
