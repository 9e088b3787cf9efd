#include "ClosedPort.h"
#include "Git/GitCommand.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace ToolHarness;

// What a refusal or a failure says: the step that failed and its real cause, git's words about a
// URL with the URL masked where it stands and nowhere else.
class SafeGitWordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aURLIsMaskedWhereGitNamesIt_data()
    {
        QTest::addColumn<QString>("url");   // <port>: a closed port on 127.0.0.1
        QTest::addColumn<QString>("named"); // how the hint names it
        QTest::newRow("one-letter query")
            << arg("https://127.0.0.1:<port>/x.git?a") << arg("https://127.0.0.1:<port>/x.git?***");
        QTest::newRow("token as the user name")
            << arg("https://tok3n@127.0.0.1:<port>/x.git") << arg("https://127.0.0.1:<port>/x.git");
    }

    void aURLIsMaskedWhereGitNamesIt()
    {
        QFETCH(QString, url);
        QFETCH(QString, named);
        const QString port = QString::number(closedLoopbackPort());
        url.replace(arg("<port>"), port);
        named.replace(arg("<port>"), port);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        t.clone.git({arg("remote"), arg("set-url"), arg("origin"), url});
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult fetched = h.confirmedResult(arg("git_fetch"), {{"repoId", "r1"}});
        QCOMPARE(fetched.errorCode.value_or(QString()), arg("error"));
        const QString hint = fetched.hint.value_or(QString());
        QVERIFY2(hint.startsWith(arg("fatal: unable to access '") + named + arg("/': Failed to connect to 127.0.0.1")),
                 qPrintable(hint));
        QVERIFY2(!hint.contains(arg("tok3n")), qPrintable(hint));
        // The audit keeps git's words as the reply gives them.
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QVERIFY(!audit.empty());
        QVERIFY2(audit.back().reason.value_or(QString()) == hint, qPrintable(audit.back().reason.value_or(QString())));
    }

    // A token confirmed for one repository, sent with another's id: that is what is said, not a
    // folder that was replaced.
    void aTokenOfAnotherRepositorySaysSo()
    {
        GitFixture fx;
        const GitFixture::Tracked one = fx.trackedClone(arg("one"));
        const GitFixture::Tracked two = fx.trackedClone(arg("two"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("one"), one.clone.path()),
                                     repo(arg("r2"), arg("two"), two.clone.path())};
        QCOMPARE(h.result(arg("git_fetch"), {{"repoId", "r1"}}).errorCode.value_or(QString()),
                 arg("confirmation_required"));
        const std::vector<PendingProposal> pending = h.store.proposals(PendingProposal::Status::pending);
        QCOMPARE(pending.size(), std::size_t(1));
        QVERIFY(h.store.approveProposal(pending.front().id, arg("tok-one"), fixedNow().addSecs(900)));

        const AgentResult r = h.result(arg("git_fetch"), {{"repoId", "r2"}, {"confirmationToken", "tok-one"}});
        QCOMPARE(r.errorCode.value_or(QString()), arg("invalid_token"));
        QCOMPARE(r.hint.value_or(QString()), arg("This confirmation was given for the repository 'r1', not 'r2'; "
                                                 "nothing ran. Re-propose git_fetch and confirm it."));
    }

    // A step of the checks that does not finish in time says which step it was.
    void aStepPastItsTimeOutIsSaid_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("hint");
        QTest::newRow("the URL of the remote")
            << arg("legacy remote")
            << arg("fatal: reading the URL of the remote 'origin': git remote get-url timed out after 2 s; nothing "
                   "was run");
        QTest::newRow("the owner of the repository")
            << arg("owner")
            << arg("fatal: checking who owns the repository: git rev-parse timed out after 2 s; "
                   "nothing was run");
    }

    void aStepPastItsTimeOutIsSaid()
    {
        QFETCH(QString, setup);
        QFETCH(QString, hint);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        if (setup == QLatin1String("legacy remote")) {
            // With no remote of that name in its configuration, git reads the older remotes file,
            // here one that never ends.
            t.clone.git({arg("remote"), arg("remove"), arg("origin")});
            QVERIFY(QDir().mkpath(t.clone.filePath(arg(".git/remotes"))));
            QCOMPARE(::mkfifo(QFile::encodeName(t.clone.filePath(arg(".git/remotes/origin"))).constData(), 0600), 0);
        } else {
            if (::geteuid() != 0)
                QSKIP("giving the repository to another user needs root");
            // Another user's repository: git checks its owner, reading the user's configuration,
            // here a file that never ends.
            for (const QString& folder : {t.clone.path(), t.clone.filePath(arg(".git"))})
                QCOMPARE(::chown(QFile::encodeName(folder).constData(), 4242, 4242), 0);
            const QString global = fx.home() + arg("/.gitconfig");
            QVERIFY(QFile::remove(global));
            QCOMPARE(::mkfifo(QFile::encodeName(global).constData(), 0600), 0);
        }
        const std::optional<double> previous = GitCommand::setTimeoutCeiling(2);
        const auto restore = qScopeGuard([&] { GitCommand::setTimeoutCeiling(previous); });

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult r = h.result(arg("git_fetch"), {{"repoId", "r1"}});
        QCOMPARE(r.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(r.hint.value_or(QString()), hint);
        QVERIFY(h.store.proposals().empty());
    }

    // A read tool in a repository git cannot read says why, not "not a git repo".
    void aReadSaysWhyGitCannotReadTheRepository_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("hint"); // <command>: the tool's git command
        QTest::newRow("branch naming a missing commit")
            << arg("missing") << arg("git <command> failed: fatal: bad object HEAD");
        QTest::newRow("include cycle")
            << arg("cycle")
            << arg("fatal: git cannot read the repository's configuration: its configuration includes itself: "
                   "<work>/.git/config includes <work>/.git/config, and git stops at such a cycle; nothing was run");
        QTest::newRow("included FIFO")
            << arg("fifo")
            << arg("fatal: git cannot read the repository's configuration: its configuration file <work>/.git/wait.cfg "
                   "(included from <work>/.git/config) is a FIFO, which git would wait on; nothing was run");
    }

    void aReadSaysWhyGitCannotReadTheRepository()
    {
        QFETCH(QString, setup);
        QFETCH(QString, hint);
        GitFixture fx;
        const GitRepo work = fx.init(arg("work"));
        work.commitFile(arg("a.txt"), "a\n", arg("A"));
        if (setup == QLatin1String("missing")) {
            QFile ref(work.filePath(arg(".git/refs/heads/main")));
            QVERIFY(ref.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ref.write(QByteArray(40, '1') + '\n');
        } else if (setup == QLatin1String("cycle")) {
            work.git({arg("config"), arg("include.path"), arg("config")});
        } else {
            work.git({arg("config"), arg("include.path"), arg("wait.cfg")});
            QCOMPARE(::mkfifo(QFile::encodeName(work.filePath(arg(".git/wait.cfg"))).constData(), 0600), 0);
        }
        hint.replace(arg("<work>"), work.path());
        Harness h(AgentPermissionLevel::readOnly);
        h.env.config.agent.allowedRoots = {fx.root()};
        for (const auto& [tool, command] :
             {std::pair{"read_git_status", "status"}, std::pair{"read_git_commits", "log"}}) {
            const AgentResult r = h.result(arg(tool), {{"path", work.path().toStdString()}});
            QCOMPARE(r.errorCode.value_or(QString()), arg("error"));
            QCOMPARE(r.hint.value_or(QString()), QString(hint).replace(arg("<command>"), arg(command)));
        }
    }
};

TARNWICK_TEST(SafeGitWordsTest)

#include "SafeGitWordsTest.moc"
