#include "GitFixture.h"
#include "HostileRepos.h"
#include "ScopedTimeZone.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

#include <algorithm>

using namespace ToolHarness;

// The local folder tools on a tree of real repositories inside the allowed root.
class FolderToolsTest : public QObject {
    Q_OBJECT

    ScopedTimeZone m_zone{"Europe/Berlin"};
    GitFixture m_fx;
    QString m_root;

    void allow(Harness& h) const
    {
        h.env.config.agent.allowedRoots = {m_fx.path(arg("roots"))};
        h.env.config.agent.maxScanDepth = 2;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_fx.isValid());
        m_root = QFileInfo(m_fx.root()).canonicalFilePath();
        const GitRepo app = m_fx.init(arg("roots/tools/app"));
        app.git({arg("remote"), arg("add"), arg("origin"), arg("https://github.com/acme/app.git")});
        app.write(arg("package.json"), R"({"name":"app-pkg","dependencies":{"express":"4"}})");
        app.write(arg("README.md"), "# App server\n");
        app.commit(arg("First"));
        app.commitFile(arg("b.txt"), "b\n", arg("Second"), GitRepo::defaultDate().addDays(1));
        const GitRepo other = m_fx.init(arg("roots/tools/other"));
        other.write(arg("pyproject.toml"), "[project]\nname = \"other\"\n");
        other.commit(arg("Only"));
        m_fx.init(arg("roots/tools/deep/x/far")).commitFile(arg("f"), "f\n", arg("Far"));
        m_fx.init(arg("roots/tools/node_modules/skipped")).commitFile(arg("s"), "s\n", arg("S"));
        m_fx.init(arg("roots/tools/.hidden")).commitFile(arg("h"), "h\n", arg("H"));
        m_fx.init(arg("roots/fresh"));
        m_fx.mkdir(arg("roots/plain"));
    }

    void replies_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("fixture");
        const auto row = [](const char* name, const char* tool, const char* args, const char* fixture) {
            QTest::newRow(name) << arg(tool) << arg(args) << arg(fixture);
        };
        row("search ranked by a query", "search_local_projects", R"({"rootPath":"<root>/roots/tools","query":"APP"})",
            "folder-search-app.json");
        row("search without a match", "search_local_projects", R"({"rootPath":"<root>/roots/tools","query":"zzz"})",
            "folder-empty.json");
        row("search of a missing folder", "search_local_projects", R"({"rootPath":"<root>/roots/none"})",
            "folder-empty.json");
        row("search of a root that is a repository", "search_local_projects",
            R"({"rootPath":"<root>/roots/tools/app"})", "folder-search-root.json");
        row("scan of a root that is a repository", "scan_folder_for_git_repos",
            R"({"rootPath":"<root>/roots/tools/app"})", "folder-scan-root.json");
        row("depth 0 finds only the root", "scan_folder_for_git_repos", R"({"rootPath":"<root>/roots","maxDepth":0})",
            "folder-empty.json");
        row("negative depth is depth 0", "scan_folder_for_git_repos", R"({"rootPath":"<root>/roots","maxDepth":-4})",
            "folder-empty.json");
        row("inspect", "inspect_local_git_repo", R"({"path":"<root>/roots/tools/app"})", "folder-inspect-app.json");
        row("inspect a repository without commits", "inspect_local_git_repo", R"({"path":"<root>/roots/fresh"})",
            "folder-inspect-fresh.json");
        row("inspect a plain folder", "inspect_local_git_repo", R"({"path":"<root>/roots/plain"})",
            "folder-not-a-repo.json");
        row("fingerprint", "compute_repo_fingerprint", R"({"path":"<root>/roots/tools/app"})",
            "folder-fingerprint-app.json");
        row("fingerprint without commits", "compute_repo_fingerprint", R"({"path":"<root>/roots/fresh"})",
            "folder-fingerprint-fresh.json");
        row("fingerprint of a plain folder", "compute_repo_fingerprint", R"({"path":"<root>/roots/plain"})",
            "folder-not-a-repo.json");
        row("metadata of an untracked folder", "infer_project_metadata", R"({"path":"<root>/roots/tools/app"})",
            "folder-metadata-untracked.json");
        row("metadata of a tracked, mapped folder", "infer_project_metadata", R"({"path":"<root>/roots/tools/other"})",
            "folder-metadata-mapped.json");
        row("metadata of a plain folder", "infer_project_metadata", R"({"path":"<root>/roots/plain"})",
            "folder-metadata-plain.json");
    }

    void replies()
    {
        QFETCH(QString, tool);
        QFETCH(QString, args);
        QFETCH(QString, fixture);
        Harness h(AgentPermissionLevel::readOnly);
        allow(h);
        h.env.config.repositories = {repo(arg("r-other"), arg("other"), m_fx.path(arg("roots/tools/other")))};
        RemoteRepository remote = ToolHarness::remote(arg("acc1"), arg("acme"), arg("other"));
        remote.language = arg("Shell");
        remote.description = arg("  A command line tool  ");
        h.store.replaceRemoteRepos(arg("acc1"), {remote});
        RepositoryMapping mapping;
        mapping.id = mapping.localRepoID.emplace(arg("r-other"));
        mapping.remoteRepoID = remote.id;
        h.store.upsertMappings({mapping});

        args.replace(QStringLiteral("<root>"), m_root);
        const QString actual =
            normalized(h.call(tool, nlohmann::json::parse(args.toStdString())), {{m_root, QStringLiteral("<root>")}});
        QCOMPARE(actual, expected(fixture, actual));
    }

    // Discovery order is the file system's, so these compare the set of paths.
    void walks_data()
    {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QStringList>("found");
        const QStringList two{arg("fresh"), arg("tools/app"), arg("tools/other")};
        QTest::newRow("configured depth") << arg(R"({"rootPath":"<root>/roots"})") << two;
        QTest::newRow("depth left null takes the configured one")
            << arg(R"({"rootPath":"<root>/roots","maxDepth":null})") << two;
        QTest::newRow("deeper") << arg(R"({"rootPath":"<root>/roots","maxDepth":4})")
                                << QStringList{arg("fresh"), arg("tools/app"), arg("tools/deep/x/far"),
                                               arg("tools/other")};
        QTest::newRow("blank query lists everything") << arg(R"({"rootPath":"<root>/roots","query":"  "})") << two;
    }

    void walks()
    {
        QFETCH(QString, args);
        QFETCH(QStringList, found);
        Harness h(AgentPermissionLevel::readOnly);
        allow(h);
        args.replace(QStringLiteral("<root>"), m_root);
        for (const char* tool : {"scan_folder_for_git_repos", "search_local_projects"}) {
            const AgentResult result = h.result(arg(tool), nlohmann::json::parse(args.toStdString()));
            QVERIFY(result.ok);
            QStringList paths;
            for (const nlohmann::json& entry : nlohmann::json::parse(result.json.toStdString()))
                paths.append(QString::fromStdString(entry.is_string() ? entry.get<std::string>()
                                                                      : entry["path"].get<std::string>())
                                 .mid(m_root.size() + 7));
            paths.sort();
            QCOMPARE(paths, found);
        }
    }

    // A ".git" file that leads to a repository outside the roots: plain git in the folder reads
    // that repository; the folder scan neither lists the folder nor runs git there.
    void aGitFileLeadingOutsideIsNotFollowed()
    {
        GitFixture fx;
        const GitRepo vault = fx.init(arg("outside/vault"));
        vault.commitFile(arg("secret.txt"), "secret\n", arg("Secret"));
        // git reads the commit graph for a log: a FIFO there shows whether it ran in the vault.
        const QString fifo = vault.filePath(arg(".git/objects/info/commit-graph"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const GitRepo own = fx.init(arg("roots/own"));
        own.commitFile(arg("own.txt"), "own\n", arg("Own"));
        const GitRepo pointer(fx.mkdir(arg("roots/pointer")));
        pointer.write(arg(".git"), "gitdir: " + QFile::encodeName(vault.filePath(arg(".git"))) + "\n");

        QVERIFY2(HostileRepos::fifoReadDuring(fifo,
                                              [&] {
                                                  pointer.tryGit({arg("log"), arg("-n"), arg("1")});
                                              }),
                 "plain git did not read the outside repository: the route is not live");

        Harness h(AgentPermissionLevel::readOnly);
        h.env.config.agent.allowedRoots = {fx.path(arg("roots"))};
        AgentResult r;
        const bool read = HostileRepos::fifoReadDuring(fifo, [&] {
            r = h.result(arg("scan_folder_for_git_repos"), {{"rootPath", fx.path(arg("roots")).toStdString()}});
        });
        QVERIFY2(!read, "the scan ran git in the outside repository");
        QVERIFY2(r.ok, qPrintable(r.json));
        QVERIFY2(!r.json.contains(QLatin1String("pointer")), qPrintable(r.json));
        QVERIFY2(r.json.contains(QLatin1String("own")), qPrintable(r.json));
    }

    // A search that runs out of its folder budget answers what it found and says it stopped.
    void searchCutShortSaysSo()
    {
        Harness h(AgentPermissionLevel::readOnly);
        allow(h);
        h.service.setFinderLimits(
            {.maxFolders = 2, .timeBudget = std::chrono::milliseconds(20000), .repositoryRoots = {}});
        for (const char* tool : {"scan_folder_for_git_repos", "search_local_projects"}) {
            const AgentResult result =
                h.result(arg(tool), {{"rootPath", (m_root + arg("/roots")).toStdString()}, {"maxDepth", 8}});
            QVERIFY(result.ok);
            const nlohmann::json reply = nlohmann::json::parse(result.json.toStdString());
            QVERIFY(reply.is_object());
            QVERIFY(reply["stoppedEarly"] == true);
            QVERIFY(QString::fromStdString(reply["note"].get<std::string>()).contains(arg("stopped early")));
            QVERIFY(reply.contains(std::string(tool) == "search_local_projects" ? "matches" : "paths"));
        }
    }
};

TARNWICK_TEST(FolderToolsTest)

#include "FolderToolsTest.moc"
