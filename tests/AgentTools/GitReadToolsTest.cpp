#include "Git/GitCommand.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>

using namespace ToolHarness;

// The four git read tools on real repositories, compared whole with expected replies.
class GitReadToolsTest : public QObject {
    Q_OBJECT

    ScopedTimeZone m_zone{"Europe/Berlin"};
    GitFixture m_fx;
    std::unique_ptr<Harness> m_h;
    QString m_root; // the fixture's folder as the pipeline resolves it

    QString path(const char* relative) const { return m_root + QLatin1Char('/') + QLatin1String(relative); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fx.isValid());
        m_root = QFileInfo(m_fx.root()).canonicalFilePath();
        m_h = std::make_unique<Harness>(AgentPermissionLevel::readOnly);
        m_h->env.config.agent.allowedRoots = {m_fx.root()};

        // "app": two commits ahead of its upstream, a branch without one, a working tree with a
        // change of every kind, and remotes of several shapes.
        const GitRepo app = m_fx.trackedClone(arg("app")).clone;
        app.git({arg("branch"), arg("feature")});
        app.commitFile(arg("a.txt"), "one\n", arg("Add a | with a bar"), GitRepo::defaultDate().addDays(1));
        app.git({arg("-c"), arg("user.name=Ann | Bar"), arg("commit"), arg("-q"), arg("--allow-empty"), arg("-m"),
                 arg("Second")},
                GitRepo::defaultDate().addDays(2));
        app.write(arg("a.txt"), "two\n");
        app.write(arg("staged.txt"), "staged\n");
        app.git({arg("add"), arg("staged.txt")});
        app.write(arg("new.txt"), "new\n");
        app.git({arg("remote"), arg("set-url"), arg("--push"), arg("origin"),
                 arg("https://tess:s3cret@github.com/acme/app.git")});
        app.git({arg("remote"), arg("add"), arg("upstream"), arg("https://github.com/Acme/App.git")});
        app.git({arg("remote"), arg("add"), arg("mirror"), arg("https://git.example.org/acme/app.git")});

        m_fx.trackedClone(arg("clean"));
        m_fx.init(arg("empty"));
        m_fx.mkdir(arg("plain"));
    }

    void cleanupTestCase() { m_h.reset(); }

    void replies_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("fixture");

        const auto row = [](const char* name, const char* tool, const char* args, const char* fixture) {
            QTest::newRow(name) << arg(tool) << arg(args) << arg(fixture);
        };
        row("status of a changed tree", "read_git_status", R"({"path":"<root>/app"})", "gitread-status-app.json");
        row("status of a clean tree", "read_git_status", R"({"path":"<root>/clean"})", "gitread-status-clean.json");
        row("status in a subfolder finds the repository", "read_git_status", R"({"path":"<root>/app/.git/.."})",
            "gitread-status-app.json");
        row("remotes: both URLs, no credentials, owner/name of GitHub only", "read_git_remote",
            R"({"path":"<root>/app"})", "gitread-remote-app.json");
        row("no remote", "read_git_remote", R"({"path":"<root>/empty"})", "gitread-remote-none.json");
        row("branches with and without upstream", "read_git_branches", R"({"path":"<root>/app"})",
            "gitread-branches-app.json");
        row("commits: a bar cannot shift the fields", "read_git_commits", R"({"path":"<root>/app"})",
            "gitread-commits-app.json");
        row("commits above the cap", "read_git_commits", R"({"path":"<root>/app","limit":500})",
            "gitread-commits-app.json");
        row("limit 2.0 is the integer 2", "read_git_commits", R"({"path":"<root>/app","limit":2.0})",
            "gitread-commits-two.json");
        row("limit 0 asks for one", "read_git_commits", R"({"path":"<root>/app","limit":0})",
            "gitread-commits-one.json");
        row("negative limit asks for one", "read_git_commits", R"({"path":"<root>/app","limit":-3})",
            "gitread-commits-one.json");
        row("limit left null takes the default", "read_git_commits", R"({"path":"<root>/app","limit":null})",
            "gitread-commits-app.json");
        const char* notRepo = "gitread-not-a-repo.json";
        row("status outside a repository", "read_git_status", R"({"path":"<root>/plain"})", notRepo);
        row("remotes outside a repository", "read_git_remote", R"({"path":"<root>/plain"})", notRepo);
        row("branches outside a repository", "read_git_branches", R"({"path":"<root>/plain"})", notRepo);
        row("branches inside the git folder", "read_git_branches", R"({"path":"<root>/app/.git"})", notRepo);
        row("commits of a repository without any", "read_git_commits", R"({"path":"<root>/empty"})", notRepo);
        row("path outside the allowed roots", "read_git_status", R"({"path":"/"})", "gitread-outside-roots.json");
    }

    void replies()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QString, fixture);
        args.replace(QStringLiteral("<root>"), m_root);
        const QString reply = m_h->call(tool, nlohmann::json::parse(args.toStdString()));
        const QString actual = normalized(reply, {{m_root, QStringLiteral("<root>")}});
        QCOMPARE(actual, expected(fixture, actual));
    }

    void aCommandPastItsTimeOutIsSaid_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("command");
        QTest::newRow("branches") << arg("read_git_branches") << arg("for-each-ref");
        QTest::newRow("status") << arg("read_git_status") << arg("status");
        QTest::newRow("commits") << arg("read_git_commits") << arg("log");
    }

    // A git command stopped at its time-out is said as such: never an empty list, nor a folder
    // that holds no repository.
    void aCommandPastItsTimeOutIsSaid()
    {
        QFETCH(QString, tool);
        QFETCH(QString, command);
        const QString relative = QStringLiteral("stuck-") + command;
        const GitRepo stuck = m_fx.init(relative);
        stuck.commitFile(arg("a.txt"), "a\n", arg("First"));
        // Reading its refs now waits on a file that never ends; the ceiling cuts every git command short.
        QCOMPARE(::mkfifo(QFile::encodeName(stuck.filePath(arg(".git/packed-refs"))).constData(), 0600), 0);
        const std::optional<double> previous = GitCommand::setTimeoutCeiling(2);
        const auto restore = qScopeGuard([&] { GitCommand::setTimeoutCeiling(previous); });

        const AgentResult result = m_h->result(tool, {{"path", (m_root + QLatin1Char('/') + relative).toStdString()}});
        QVERIFY(!result.ok);
        QCOMPARE(result.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(result.hint.value_or(QString()), QStringLiteral("git ") + command + arg(" timed out after 2 s"));
    }

    void everyReadIsAudited()
    {
        Harness h(AgentPermissionLevel::readOnly);
        h.env.config.agent.allowedRoots = {m_fx.root()};
        h.call(arg("read_git_status"), {{"path", path("clean").toStdString()}});
        h.call(arg("read_git_commits"), {{"path", path("empty").toStdString()}});
        std::vector<AuditLogEntry> entries = h.store.auditEntries();
        QCOMPARE(entries.size(), std::size_t(2));
        // One clock reading for both: their order in the log is not fixed.
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.tool < b.tool; });
        QCOMPARE(entries[0].tool, arg("read_git_commits"));
        QCOMPARE(entries[0].status, arg("error"));
        QCOMPARE(entries[0].detail.value_or(QString()), arg("not a git repo"));
        QCOMPARE(entries[1].tool, arg("read_git_status"));
        QCOMPARE(entries[1].status, arg("ok"));
        QVERIFY(!entries[1].detail);
    }

    // What a repository holds beyond any real size is read to a bound: the first branches by name
    // with a word that there are more, each text cut to its limit, and a URL past its bound named
    // by its length only.
    void readsAreBounded_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("pointer");  // into the reply
        QTest::addColumn<QString>("expected"); // JSON
        const auto row = [](const char* name, const char* tool, const char* kind, const char* pointer,
                            const QString& expected) {
            QTest::newRow(name) << arg(tool) << arg(kind) << arg(pointer) << expected;
        };
        row("branches past the limit: the first ones", "read_git_branches", "branches", "/branches/4999/name",
            QStringLiteral("\"b%1%2\"").arg(100000 + 4998).arg(QString(193, u'n')));
        row("branches past the limit: said", "read_git_branches", "branches", "/truncated", arg("true"));
        row("branches past the limit: no more", "read_git_branches", "branches", "/branches/5000", arg("null"));
        row("a branch name past the field limit", "read_git_branches", "branches", "/branches/0/name",
            QLatin1Char('"') + arg("a") + QString(1020, u'l') + QStringLiteral("\u2026\""));
        row("a subject of megabytes", "read_git_commits", "subject", "/commits/0/message",
            QLatin1Char('"') + arg("Enormous ") + QString(4096 - 3 - 9, u'x') + QStringLiteral("\u2026\""));
        row("a remote URL past the bound", "read_git_remote", "url", "/remotes/0/fetchURL",
            arg("\"(a URL of more than 4096 bytes, not read)\""));
        row("a remote URL past the bound has no owner", "read_git_remote", "url", "/remotes/0/ownerRepo", arg("null"));
        row("an inspection names a remote URL past the bound by its length", "inspect_local_git_repo", "url",
            "/evidence/0", arg("\"remote origin (non-GitHub): (a URL of more than 4096 bytes, not read)\""));
    }

    void readsAreBounded()
    {
        QFETCH(QString, tool);
        QFETCH(QString, kind);
        QFETCH(QString, pointer);
        QFETCH(QString, expected);
        const QString relative = QStringLiteral("bounded-") + kind;
        if (!QFileInfo::exists(path(relative.toLatin1().constData()))) {
            const GitRepo repo = m_fx.init(relative);
            if (kind == QLatin1String("subject")) {
                const QByteArray message = "Enormous " + QByteArray(8 * 1024 * 1024, 'x');
                repo.write(arg("message.txt"), message);
                repo.write(arg("a.txt"), "a\n");
                repo.git({arg("add"), arg("a.txt")});
                repo.git({arg("commit"), arg("-q"), arg("-F"), repo.filePath(arg("message.txt"))});
            } else {
                repo.commitFile(arg("a.txt"), "a\n", arg("First"));
            }
            if (kind == QLatin1String("branches")) {
                // As git packs them: more names of 200 characters than are read, and one past the
                // field limit.
                const QByteArray sha = repo.head().toLatin1();
                QByteArray packed = "# pack-refs with: peeled fully-peeled sorted \n";
                packed += sha + " refs/heads/a" + QByteArray(2000, 'l') + '\n';
                for (int i = 0; i < 6000; ++i)
                    packed += sha + " refs/heads/b" + QByteArray::number(100000 + i) + QByteArray(193, 'n') + '\n';
                repo.write(arg(".git/packed-refs"), packed);
            }
            if (kind == QLatin1String("url"))
                repo.git({arg("remote"), arg("add"), arg("origin"),
                          arg("https://tess:s3cret@github.com/") + QString(5000, u'o') + arg("/app.git")});
        }
        nlohmann::json args = {{"path", path(relative.toLatin1().constData()).toStdString()}};
        if (tool == QLatin1String("read_git_commits"))
            args["limit"] = 1;
        const QString reply = m_h->call(tool, args);
        const nlohmann::json json = nlohmann::json::parse(reply.toStdString(), nullptr, false);
        const nlohmann::json::json_pointer at(pointer.toStdString());
        QVERIFY2(json.is_object(), qPrintable(reply.left(300)));
        const nlohmann::json found = json.contains(at) ? json[at] : nlohmann::json();
        QCOMPARE(QString::fromStdString(found.dump()), expected);
    }

    // Repositories whose own configuration would make plain git start a program: none of the read
    // tools starts it, whatever each answers.
    void hostileRepositoryRunsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("clean filter") << arg("filter");
        QTest::newRow("long-running filter process") << arg("process");
        QTest::newRow("submodule with its own fsmonitor and filter") << arg("submodule");
        QTest::newRow("partial clone fetching with its own upload-pack") << arg("partial");
    }

    void hostileRepositoryRunsNothing()
    {
        QFETCH(QString, kind);
        const QString marker = m_fx.path(QStringLiteral("ran-") + kind);
        const QString relative = QStringLiteral("hostile-") + kind;
        if (kind == QLatin1String("filter"))
            HostileRepos::filterDriver(m_fx, relative, marker);
        else if (kind == QLatin1String("process"))
            HostileRepos::filterDriver(m_fx, relative, marker, arg("process"));
        else if (kind == QLatin1String("submodule"))
            HostileRepos::submoduleWithItsOwnPrograms(m_fx, relative, marker);
        else
            HostileRepos::partialCloneMissingTree(m_fx, relative, marker);
        QVERIFY(!QFile::exists(marker));

        const std::string repoPath = (m_root + QLatin1Char('/') + relative).toStdString();
        for (const char* tool : {"read_git_status", "read_git_remote", "read_git_branches", "read_git_commits"}) {
            m_h->result(arg(tool), {{"path", repoPath}, {"limit", 200}});
            QVERIFY2(!QFile::exists(marker), tool);
        }
    }
};

TARNWICK_TEST(GitReadToolsTest)

#include "GitReadToolsTest.moc"
