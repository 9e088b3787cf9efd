#include "GitFixture.h"
#include "TestRegistry.h"
#include "ToolHarness.h"
#include "TestText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace ToolHarness;

namespace {

void writeText(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
}

const char* const gitReadTools[] = {"read_git_status",  "read_git_remote",        "read_git_branches",
                                    "read_git_commits", "inspect_local_git_repo", "compute_repo_fingerprint"};

} // namespace

// A folder inside the allowed roots whose ".git" or configuration leads git to a repository or a
// work tree outside them: the git tools answer the path-outside reply and read nothing there.
class GitOutsideRootsTest : public QObject {
    Q_OBJECT

    GitFixture m_fx;
    std::unique_ptr<Harness> m_h;
    QString m_allowed; // the only allowed root, physical
    QString m_outside; // a repository outside it, with a secret in its history and its files
    QString m_mainOutside;

    QString inside(const QString& relative) const { return m_allowed + QLatin1Char('/') + relative; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fx.isValid());
        m_allowed = QFileInfo(m_fx.mkdir(arg("allowed"))).canonicalFilePath();
        m_h = std::make_unique<Harness>(AgentPermissionLevel::readOnly);
        m_h->env.config.agent.allowedRoots = {m_allowed};

        const GitRepo outside = m_fx.init(arg("outside"));
        outside.commitFile(arg("secret.txt"), "secret\n", arg("Secret history"));
        outside.git({arg("remote"), arg("add"), arg("origin"), arg("https://github.com/secret/vault.git")});
        outside.write(arg("secret-untracked.txt"), "secret\n");
        m_outside = QFileInfo(outside.path()).canonicalFilePath();

        // ".git" as a file naming the outside repository's git folder.
        writeText(inside(arg("gitfile/.git")), "gitdir: " + QFile::encodeName(m_outside) + "/.git\n");
        // ".git" as a link to it.
        QDir().mkpath(inside(arg("linked")));
        QVERIFY(QFile::link(m_outside + arg("/.git"), inside(arg("linked/.git"))));
        // A repository of its own whose work tree is the outside folder.
        const GitRepo worktree = m_fx.init(arg("allowed/worktree"));
        worktree.commitFile(arg("own.txt"), "own\n", arg("Own"));
        worktree.git({arg("config"), arg("core.worktree"), m_outside});
        // A linked worktree inside the root of a repository outside it.
        outside.git({arg("worktree"), arg("add"), arg("-q"), inside(arg("borrowed")), arg("-b"), arg("borrowed")});

        // A linked worktree whose main repository lies inside the root too: allowed.
        const GitRepo main = m_fx.init(arg("allowed/main"));
        main.commitFile(arg("main.txt"), "main\n", arg("Main"));
        main.git({arg("worktree"), arg("add"), arg("-q"), inside(arg("side")), arg("-b"), arg("side")});

        // Objects borrowed from the outside repository: its commits, authors and file names.
        const QString outsideObjects = m_outside + arg("/.git/objects");
        const GitRepo borrower = m_fx.init(arg("allowed/alternates"));
        writeText(borrower.filePath(arg(".git/objects/info/alternates")), QFile::encodeName(outsideObjects) + "\n");
        borrower.git({arg("update-ref"), arg("refs/heads/main"), outside.head()});
        // The same through an alternate inside the root whose own alternates lead out, written
        // relative to the object folder as git allows.
        const GitRepo hop = m_fx.init(arg("allowed/hop"));
        writeText(hop.filePath(arg(".git/objects/info/alternates")),
                  QFile::encodeName(QDir(hop.filePath(arg(".git/objects"))).relativeFilePath(outsideObjects)) + "\n");
        const GitRepo nested = m_fx.init(arg("allowed/nested"));
        writeText(nested.filePath(arg(".git/objects/info/alternates")),
                  QFile::encodeName(hop.filePath(arg(".git/objects"))) + "\n");
        nested.git({arg("update-ref"), arg("refs/heads/main"), outside.head()});
        // The object folder itself a link to the outside one.
        const GitRepo linkedObjects = m_fx.init(arg("allowed/objectslink"));
        QVERIFY(QDir(linkedObjects.filePath(arg(".git/objects"))).removeRecursively());
        QVERIFY(QFile::link(outsideObjects, linkedObjects.filePath(arg(".git/objects"))));
        linkedObjects.git({arg("update-ref"), arg("refs/heads/main"), outside.head()});
        // The outside repository's configuration, its remotes among it, included by path or on a
        // condition that holds.
        const GitRepo includer = m_fx.init(arg("allowed/include"));
        includer.commitFile(arg("own.txt"), "own\n", arg("Own"));
        includer.git({arg("config"), arg("include.path"), m_outside + arg("/.git/config")});
        const GitRepo conditional = m_fx.init(arg("allowed/includeif"));
        conditional.commitFile(arg("own.txt"), "own\n", arg("Own"));
        conditional.git({arg("config"), arg("includeIf.onbranch:main.path"), m_outside + arg("/.git/config")});

        // A shared clone whose objects lie inside the root, and an include inside it: allowed.
        const GitRepo shared = m_fx.init(arg("allowed/shared"));
        writeText(shared.filePath(arg(".git/objects/info/alternates")),
                  QFile::encodeName(main.filePath(arg(".git/objects"))) + "\n");
        shared.git({arg("update-ref"), arg("refs/heads/main"), main.head()});
        shared.git({arg("reset"), arg("-q"), arg("--hard")});
        const QString ownSettings = shared.filePath(arg(".git/own.cfg"));
        shared.git({arg("config"), arg("--file"), ownSettings, arg("remote.mirror.url"), arg("https://github.com/me/mirror.git")});
        shared.git({arg("config"), arg("include.path"), ownSettings});
    }

    void cleanupTestCase() { m_h.reset(); }

    void gitLeadingOutsideIsRefused_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("folder");
        for (const char* folder : {"gitfile", "linked", "worktree", "borrowed", "alternates", "nested", "objectslink",
                                   "include", "includeif"})
            for (const char* tool : gitReadTools)
                QTest::addRow("%s %s", folder, tool) << arg(tool) << arg(folder);
    }

    void gitLeadingOutsideIsRefused()
    {
        QFETCH(QString, tool);
        QFETCH(QString, folder);
        const QString reply = m_h->call(tool, {{"path", inside(folder).toStdString()}, {"limit", 200}});
        QCOMPARE(reply, arg(R"({"error":{"code":"not_in_allowed_root","hint":"Add this folder to Allowed Roots in )"
                            R"(Tarnwick → MCP"}})"));
        const std::vector<AuditLogEntry> audit = m_h->store.auditEntries();
        QVERIFY(!audit.empty());
        QCOMPARE(audit.back().status, arg("denied"));
    }

    void searchDescribesNoRepositoryOutside()
    {
        const AgentResult r = m_h->result(arg("search_local_projects"), {{"rootPath", m_allowed.toStdString()}});
        QVERIFY(r.ok);
        QVERIFY2(!r.json.contains(QLatin1String("vault")), qPrintable(r.json));
        QVERIFY2(r.json.contains(QLatin1String("/main")), qPrintable(r.json));
    }

    void linkedWorktreeInsideTheRootStaysAllowed_data()
    {
        QTest::addColumn<QString>("tool");
        for (const char* tool : gitReadTools)
            QTest::newRow(tool) << arg(tool);
    }

    void linkedWorktreeInsideTheRootStaysAllowed()
    {
        QFETCH(QString, tool);
        for (const char* folder : {"side", "shared"}) {
            const AgentResult r = m_h->result(tool, {{"path", inside(arg(folder)).toStdString()}});
            QVERIFY2(r.ok, qPrintable(r.hint.value_or(QString())));
            QVERIFY2(!r.json.contains(QLatin1String("ecret")), qPrintable(r.json));
        }
    }

    void aSharedCloneInsideTheRootReadsItsOwnHistoryAndSettings()
    {
        const AgentResult commits = m_h->result(arg("read_git_commits"), {{"path", inside(arg("shared")).toStdString()}});
        QVERIFY2(commits.json.contains(QLatin1String("\"Main\"")), qPrintable(commits.json));
        const AgentResult remotes = m_h->result(arg("read_git_remote"), {{"path", inside(arg("shared")).toStdString()}});
        QVERIFY2(remotes.json.contains(QLatin1String("me/mirror")), qPrintable(remotes.json));
    }

    void statusListsTheOwnWorkTreeOnly()
    {
        // The repository's own files are listed; nothing of the outside folder appears.
        const AgentResult r = m_h->result(arg("read_git_status"), {{"path", inside(arg("main")).toStdString()}});
        QVERIFY(r.ok);
        QVERIFY(!r.json.contains(QLatin1String("secret")));
    }

    // A plain repository is read with the command alone; one whose configuration includes a file
    // has its includes followed first (one git reading the including file alone, so that a file git
    // would wait on is found before git reads them all), is then read through git (the includes
    // checked), and the finder then asks git for the origin.
    void gitProcessesPerRead_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("processes");
        QTest::newRow("status") << arg("read_git_status") << arg("main") << 1;
        QTest::newRow("remotes") << arg("read_git_remote") << arg("main") << 1;
        QTest::newRow("branches") << arg("read_git_branches") << arg("main") << 1;
        QTest::newRow("commits") << arg("read_git_commits") << arg("main") << 1;
        // The origin comes from the configuration file; the recent commits from git.
        QTest::newRow("inspect") << arg("inspect_local_git_repo") << arg("main") << 1;
        QTest::newRow("fingerprint") << arg("compute_repo_fingerprint") << arg("main") << 1;
        QTest::newRow("status, with an include") << arg("read_git_status") << arg("shared") << 3;
        QTest::newRow("remotes, with an include") << arg("read_git_remote") << arg("shared") << 3;
        QTest::newRow("inspect, with an include") << arg("inspect_local_git_repo") << arg("shared") << 4;
    }

    void gitProcessesPerRead()
    {
        QFETCH(QString, tool);
        QFETCH(QString, folder);
        QFETCH(int, processes);
        GitProcessCounter counter;
        const AgentResult r = m_h->result(tool, {{"path", inside(folder).toStdString()}});
        QVERIFY2(r.ok, qPrintable(r.hint.value_or(QString())));
        QCOMPARE(counter.started(), processes);
    }
};

TARNWICK_TEST(GitOutsideRootsTest)

#include "GitOutsideRootsTest.moc"
