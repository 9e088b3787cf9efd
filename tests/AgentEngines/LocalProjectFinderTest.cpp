#include "Agent/LocalProjectFinder.h"

#include "EnvGuard.h"
#include "FolderTree.h"
#include "GitFixture.h"
#include "TestRegistry.h"

#include <QFile>
#include <QTest>

#include <algorithm>
#include <limits>

using OptText = std::optional<QString>;

namespace {

QStringList sortedPaths(const QList<LocalProjectMatch>& matches)
{
    QStringList paths;
    for (const LocalProjectMatch& m : matches)
        paths.append(m.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

QStringList paths(const QList<LocalProjectMatch>& matches)
{
    QStringList out;
    for (const LocalProjectMatch& m : matches)
        out.append(m.path);
    return out;
}

// A program that leaves a file behind when anything runs it.
QString tripwire(const GitFixture& fx, const QString& marker)
{
    const QString script = fx.path(QStringLiteral("tripwire.sh"));
    FolderTree::write(script, "#!/bin/sh\ntouch '" + QFile::encodeName(marker) + "'\ncat >/dev/null\nexit 0\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

// Stands in for gpg when a commit is signed: git only wants its status line and some armour.
QString fakeSigner(const GitFixture& fx)
{
    const QString script = fx.path(QStringLiteral("signer.sh"));
    FolderTree::write(script, "#!/bin/sh\ncat >/dev/null\nprintf '\\n[GNUPG:] SIG_CREATED D 1 8 00 1 X\\n' >&2\n"
                              "printf -- '-----BEGIN PGP SIGNATURE-----\\n\\nAAAA\\n-----END PGP SIGNATURE-----\\n'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

LocalProjectMatch described(const char* path, const char* ownerRepo, const char* pkg, const char* title)
{
    LocalProjectMatch m;
    m.path = QString::fromUtf8(path);
    if (ownerRepo)
        m.remoteOwnerRepo = QString::fromUtf8(ownerRepo);
    if (pkg)
        m.pkgName = QString::fromUtf8(pkg);
    if (title)
        m.readmeTitle = QString::fromUtf8(title);
    return m;
}

} // namespace

class LocalProjectFinderTest : public QObject {
    Q_OBJECT

    LocalProjectFinder finder;

private Q_SLOTS:
    void depthBoundsTheWalk_data()
    {
        QTest::addColumn<qint64>("maxDepth");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("negative: the root only") << qint64(-5) << QStringList{};
        QTest::newRow("0: the root only") << qint64(0) << QStringList{};
        QTest::newRow("1") << qint64(1) << QStringList{"one"};
        QTest::newRow("2") << qint64(2) << QStringList{"one", "two"};
        QTest::newRow("far beyond any tree")
            << std::numeric_limits<qint64>::max() << QStringList{"one", "three", "two"};
    }
    void depthBoundsTheWalk()
    {
        QFETCH(qint64, maxDepth);
        QFETCH(QStringList, found);
        GitFixture fx;
        fx.init(QStringLiteral("scan/one"));
        fx.init(QStringLiteral("scan/a/two"));
        fx.init(QStringLiteral("scan/a/b/three"));
        QStringList names;
        for (const LocalProjectMatch& m : finder.find({fx.path(QStringLiteral("scan"))}, {}, maxDepth, {}).matches)
            names.append(m.path.section(QLatin1Char('/'), -1));
        std::sort(names.begin(), names.end());
        QCOMPARE(names, found);
    }

    void repositoriesAreNotSearchedAndEachIsReportedOnce()
    {
        GitFixture fx;
        const GitRepo outer = fx.init(QStringLiteral("outer"));
        const GitRepo inner = fx.init(QStringLiteral("outer/src/inner"));
        const GitRepo side = fx.init(QStringLiteral("side"));
        QCOMPARE(paths(finder.find({outer.path()}, {}, 6, {}).matches), QStringList{outer.path()});
        // Overlapping roots: the one below the first adds nothing new.
        QCOMPARE(sortedPaths(finder.find({fx.root(), side.path()}, {}, 6, {}).matches),
                 (QStringList{outer.path(), side.path()}));
        // Named itself, the nested one is found.
        QCOMPARE(paths(finder.find({inner.path()}, {}, 0, {}).matches), QStringList{inner.path()});
    }

    void skippedHiddenAndLinkedFoldersAreNotEntered()
    {
        GitFixture fx;
        const QString scan = fx.mkdir(QStringLiteral("scan"));
        for (const char* place :
             {"node_modules/a", "vendor/b", "Library/c", ".hidden/d", "dist/e", "venv/f", ".Trash/g", "deep/.venv/h",
              "deep/Pods/i", "deep/DerivedData/j", "deep/.build/k", "mine/l", "Dist/visible-case"})
            fx.init(QStringLiteral("scan/") + QLatin1String(place));
        // A link out of the tree, to a repository and to a folder holding one.
        const GitRepo outside = fx.init(QStringLiteral("outside/linked"));
        FolderTree::link(outside.path(), scan + QStringLiteral("/to-repo"));
        FolderTree::link(fx.path(QStringLiteral("outside")), scan + QStringLiteral("/to-folder"));
        const GitRepo visible = fx.init(QStringLiteral("scan/visible"));
        // A linked worktree: ".git" is a file.
        visible.commitFile(QStringLiteral("f"), "x", QStringLiteral("first"));
        visible.git({QStringLiteral("worktree"), QStringLiteral("add"), scan + QStringLiteral("/deep/wt")});

        const auto result = finder.find({scan}, {}, 6, {QStringLiteral("mine")});
        QCOMPARE(sortedPaths(result.matches), (QStringList{scan + QStringLiteral("/Dist/visible-case"),
                                                           scan + QStringLiteral("/deep/wt"), visible.path()}));
        QVERIFY(!result.stoppedEarly);
    }

    void wideTreeStopsAtTheFolderCap_data()
    {
        QTest::addColumn<qint64>("maxFolders");
        QTest::addColumn<bool>("stoppedEarly");
        // The root and its 30 folders make 31.
        QTest::newRow("cap below the tree") << qint64(10) << true;
        QTest::newRow("cap one short") << qint64(30) << true;
        QTest::newRow("cap exactly the tree") << qint64(31) << false;
    }
    void wideTreeStopsAtTheFolderCap()
    {
        QFETCH(qint64, maxFolders);
        QFETCH(bool, stoppedEarly);
        GitFixture fx;
        const QString root = fx.mkdir(QStringLiteral("wide"));
        for (int i = 0; i < 30; ++i)
            fx.mkdir(QStringLiteral("wide/d%1").arg(i));
        fx.init(QStringLiteral("wide/d7"));
        LocalProjectFinder::Limits limits;
        limits.maxFolders = maxFolders;
        const auto result = finder.find({root}, {}, 6, {}, limits);
        QCOMPARE(result.stoppedEarly, stoppedEarly);
        QCOMPARE(result.note.isEmpty(), !stoppedEarly);
        if (!stoppedEarly)
            QCOMPARE(result.matches.size(), 1);
    }

    // The whole file system as a root answers, cut short and saying so.
    void fileSystemRootIsCutShort()
    {
        LocalProjectFinder::Limits limits;
        limits.maxFolders = 40;
        const auto result = finder.find({QStringLiteral("/")}, {}, 1000, {}, limits);
        QVERIFY(result.stoppedEarly);
        QVERIFY(!result.note.isEmpty());
    }

    void spentTimeBudgetStopsTheSearch()
    {
        GitFixture fx;
        fx.init(QStringLiteral("scan/a"));
        LocalProjectFinder::Limits limits;
        limits.timeBudget = std::chrono::milliseconds(0);
        const auto result = finder.find({fx.path(QStringLiteral("scan"))}, {}, 6, {}, limits);
        QVERIFY(result.stoppedEarly);
        QVERIFY(result.note.contains(QStringLiteral("stopped early")));
        QVERIFY(result.matches.isEmpty());
    }

    void inspectDescribesARepository()
    {
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("code/tool"));
        repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                  QStringLiteral("git@github.com:Me/Tool.git")});
        repo.write(QStringLiteral("package.json"), R"({"name": "tool-js"})");
        repo.write(QStringLiteral("README.md"), "intro\n## Setup\n#bad\n#  The Tool  \r\n# Later\n");
        QStringList shas;
        for (int i = 0; i < 3; ++i)
            shas.prepend(repo.commit(QStringLiteral("c%1").arg(i)));

        const std::optional<LocalProjectMatch> m = finder.inspect(repo.path());
        QVERIFY(m);
        QCOMPARE(m->path, repo.path());
        QCOMPARE(m->remoteOwnerRepo, OptText(QStringLiteral("Me/Tool")));
        QCOMPARE(m->pkgName, OptText(QStringLiteral("tool-js")));
        QCOMPARE(m->readmeTitle, OptText(QStringLiteral("The Tool")));
        QCOMPARE(m->recentShas, shas);
        QCOMPARE(m->confidence, qint64(0));
        QCOMPARE(m->evidence,
                 (QStringList{QStringLiteral("remote origin \u2192 Me/Tool"), QStringLiteral("package name: tool-js"),
                              QStringLiteral("README title: The Tool"), QStringLiteral("3 recent commits")}));
    }

    void inspectOriginAndCommitEdges_data()
    {
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("commits");
        QTest::addColumn<QStringList>("evidence");
        QTest::addColumn<int>("shas");
        QTest::newRow("no origin, no commits") << QString() << 0 << QStringList{"no git remote origin"} << 0;
        QTest::newRow("non-GitHub origin keeps no credentials")
            << QStringLiteral("https://me:s3cret@git.example.com/team/tool.git") << 1
            << QStringList{"remote origin (non-GitHub): https://git.example.com/team/tool.git", "1 recent commits"}
            << 1;
        QTest::newRow("more than 20 commits") << QStringLiteral("https://github.com/o/r") << 25
                                              << QStringList{"remote origin \u2192 o/r", "20 recent commits"} << 20;
    }
    void inspectOriginAndCommitEdges()
    {
        QFETCH(QString, origin);
        QFETCH(int, commits);
        QFETCH(QStringList, evidence);
        QFETCH(int, shas);
        GitFixture fx;
        const GitRepo repo = fx.init(QStringLiteral("r"));
        if (!origin.isEmpty())
            repo.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), origin});
        QString newest;
        for (int i = 0; i < commits; ++i)
            newest = repo.commit(QStringLiteral("c%1").arg(i));
        const auto m = finder.inspect(repo.path());
        QVERIFY(m);
        QCOMPARE(m->evidence, evidence);
        QCOMPARE(m->recentShas.size(), shas);
        if (shas > 0)
            QCOMPARE(m->recentShas.first(), newest);
    }

    void inspectNeedsAGitEntry()
    {
        GitFixture fx;
        QVERIFY(!finder.inspect(fx.mkdir(QStringLiteral("plain"))));
        QVERIFY(!finder.inspect(fx.path(QStringLiteral("missing"))));
        // A ".git" git cannot read is still described.
        FolderTree::write(fx.path(QStringLiteral("broken/.git")), "not a gitdir line\n");
        const auto m = finder.inspect(fx.path(QStringLiteral("broken")));
        QVERIFY(m);
        QCOMPARE(m->evidence, QStringList{QStringLiteral("no git remote origin")});
        QVERIFY(m->recentShas.isEmpty());
    }

    // The repository's configuration names programs for fsmonitor and signature checks; none may run,
    // and a GIT_DIR in our environment must not redirect git to another repository.
    void nothingOfTheRepositoryRuns()
    {
        GitFixture fx;
        const QString marker = fx.path(QStringLiteral("ran"));
        const QString trap = tripwire(fx, marker);
        const GitRepo repo = fx.init(QStringLiteral("hostile"));
        repo.write(QStringLiteral("f"), "x");
        repo.git({QStringLiteral("add"), QStringLiteral("f")});
        repo.git({QStringLiteral("-c"), QStringLiteral("gpg.program=") + fakeSigner(fx), QStringLiteral("commit"),
                  QStringLiteral("-S"), QStringLiteral("-m"), QStringLiteral("signed")});
        const QString head = repo.head();
        for (const QString& setting : {QStringLiteral("core.fsmonitor"), QStringLiteral("gpg.program")})
            repo.git({QStringLiteral("config"), setting, trap});
        repo.git({QStringLiteral("config"), QStringLiteral("log.showSignature"), QStringLiteral("true")});
        // The trap works: plain git falls into it.
        repo.git({QStringLiteral("log"), QStringLiteral("-n"), QStringLiteral("1")});
        QVERIFY(QFile::exists(marker));
        QVERIFY(QFile::remove(marker));

        const GitRepo other = fx.init(QStringLiteral("other"));
        other.commit(QStringLiteral("elsewhere"));
        const EnvGuard gitDir("GIT_DIR", QFile::encodeName(other.path() + QStringLiteral("/.git")));
        const auto m = finder.inspect(repo.path());
        QVERIFY(m);
        QCOMPARE(m->recentShas, QStringList{head});
        QVERIFY2(!QFile::exists(marker), "a program named by the repository ran");
    }

    void packageNameSources_data()
    {
        QTest::addColumn<QStringList>("files"); // name=content pairs, in writing order
        QTest::addColumn<OptText>("name");
        QTest::newRow("package.json") << QStringList{"package.json", R"({"name":"web"})"} << OptText("web");
        QTest::newRow("empty package name falls through to pyproject")
            << QStringList{"package.json", R"({"name":""})", "pyproject.toml", "[project]\nname = \"demo\"\n"}
            << OptText("demo");
        QTest::newRow("non-string name, then composer")
            << QStringList{"package.json", R"({"name":7})", "composer.json", R"({"name":"acme/site"})"}
            << OptText("acme/site");
        QTest::newRow("first name-like line wins in TOML")
            << QStringList{"pyproject.toml", "name_suffix = x\nname = 'demo'\n"} << OptText("x");
        QTest::newRow("TOML name without quotes, CRLF")
            << QStringList{"pyproject.toml", "[tool]\r\n  name=plain  \r\n"} << OptText("plain");
        QTest::newRow("malformed JSON, then an Xcode project")
            << QStringList{"package.json", "{name:", "Thing.xcodeproj/project.pbxproj", ""} << OptText("Thing");
        QTest::newRow("nothing") << QStringList{"notes.txt", "hi"} << OptText();
    }
    void packageNameSources()
    {
        QFETCH(QStringList, files);
        QFETCH(OptText, name);
        QTemporaryDir dir;
        for (qsizetype i = 0; i + 1 < files.size(); i += 2)
            FolderTree::write(dir.filePath(files[i]), files[i + 1].toUtf8());
        QCOMPARE(LocalProjectFinder::packageName(dir.path()), name);
    }

    void readmeTitles_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<OptText>("title");
        QTest::newRow("first level-one heading")
            << QStringList{"README.md", "## Two\ntext\n  # Demo  \n# Not\n"} << OptText("Demo");
        QTest::newRow("hash without space is no heading") << QStringList{"README.md", "#Demo\n"} << OptText();
        QTest::newRow("CRLF line ends") << QStringList{"README.md", "# Demo\r\nbody\r\n"} << OptText("Demo");
        QTest::newRow("candidate without heading passes on")
            << QStringList{"README.md", "none\n", "readme.md", "# Lower\n"} << OptText("Lower");
        QTest::newRow("candidates in order")
            << QStringList{"README", "# Plain\n", "Readme.md", "# Mixed\n"} << OptText("Mixed");
        QTest::newRow("invalid UTF-8 is unreadable")
            << QStringList{"README.md", QString::fromLatin1("# Bad \xff\n"), "README", "# Good\n"} << OptText("Good");
    }
    void readmeTitles()
    {
        QFETCH(QStringList, files);
        QFETCH(OptText, title);
        QTemporaryDir dir;
        for (qsizetype i = 0; i + 1 < files.size(); i += 2) {
            // A Latin-1 row carries raw bytes on purpose.
            const QByteArray bytes =
                files[i + 1].contains(QChar(0xff)) ? files[i + 1].toLatin1() : files[i + 1].toUtf8();
            FolderTree::write(dir.filePath(files[i]), bytes);
        }
        QCOMPARE(LocalProjectFinder::readmeTitle(dir.path()), title);
    }

    // What an agent-named folder may hold in place of an ordinary manifest or README: a FIFO (must not
    // block), a link out of the tree (not followed), a folder, a 50 MB file (only its first MiB read).
    void hostileFilesAreNotRead_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<OptText>("pkgName");
        QTest::addColumn<OptText>("title");
        QTest::newRow("fifo") << QStringLiteral("fifo") << OptText("fallback") << OptText("Fallback");
        QTest::newRow("link out of the tree") << QStringLiteral("link") << OptText("fallback") << OptText("Fallback");
        QTest::newRow("folder") << QStringLiteral("folder") << OptText("fallback") << OptText("Fallback");
        // The name would parse and the heading would be found if the whole file were read.
        QTest::newRow("50 MB, the answer beyond the first MiB")
            << QStringLiteral("big-late") << OptText("fallback") << OptText("Fallback");
        // Cut mid-character at the cap, the first MiB is still good text.
        QTest::newRow("50 MB, the heading at the top")
            << QStringLiteral("big-early") << OptText("fallback") << OptText("Early!");
    }
    void hostileFilesAreNotRead()
    {
        QFETCH(QString, kind);
        QFETCH(OptText, pkgName);
        QFETCH(OptText, title);
        QTemporaryDir outside;
        FolderTree::write(outside.filePath(QStringLiteral("package.json")), R"({"name":"secret"})");
        FolderTree::write(outside.filePath(QStringLiteral("README.md")), "# Secret\n");
        QTemporaryDir dir;
        const QString pkg = dir.filePath(QStringLiteral("package.json"));
        const QString readme = dir.filePath(QStringLiteral("README.md"));
        if (kind == QLatin1String("fifo")) {
            FolderTree::fifo(pkg);
            FolderTree::fifo(readme);
        } else if (kind == QLatin1String("link")) {
            FolderTree::link(outside.filePath(QStringLiteral("package.json")), pkg);
            FolderTree::link(outside.filePath(QStringLiteral("README.md")), readme);
        } else if (kind == QLatin1String("folder")) {
            QDir().mkpath(pkg);
            QDir().mkpath(readme);
        } else if (kind == QLatin1String("big-late")) {
            FolderTree::big(pkg, "{\"name\":\"huge\",\"pad\":\"", "x", "\"}");
            FolderTree::big(readme, "", "x", "\n# Late\n");
        } else {
            FolderTree::big(pkg, "{\"name\":\"huge\",\"pad\":\"", "x", "\"}");
            FolderTree::big(readme, "# Early!\n", "\xc3\xa9", "\n");
        }
        FolderTree::write(dir.filePath(QStringLiteral("pyproject.toml")), "name = \"fallback\"\n");
        FolderTree::write(dir.filePath(QStringLiteral("README")), "# Fallback\n");
        QCOMPARE(LocalProjectFinder::packageName(dir.path()), pkgName);
        QCOMPARE(LocalProjectFinder::readmeTitle(dir.path()), title);
    }

    void queryScore_data()
    {
        QTest::addColumn<LocalProjectMatch>("match");
        QTest::addColumn<QString>("query");
        QTest::addColumn<qint64>("score");
        QTest::newRow("folder equal, any case")
            << described("/c/MyApp", nullptr, nullptr, nullptr) << QStringLiteral("myapp") << qint64(100);
        QTest::newRow("query contains folder")
            << described("/c/big", nullptr, nullptr, nullptr) << QStringLiteral("my-big-app") << qint64(50);
        QTest::newRow("trailing separator")
            << described("/c/tool/", nullptr, nullptr, nullptr) << QStringLiteral("tool") << qint64(100);
        QTest::newRow("every trait equal") << described("/c/tool", "tool", "tool", "tool") << QStringLiteral("tool")
                                           << qint64(100 + 100 + 80 + 60 + 20);
        QTest::newRow("owner/name and name part")
            << described("/c/x", "Me/Tool", nullptr, nullptr) << QStringLiteral("tool") << qint64(60 + 80);
        QTest::newRow("contained everywhere") << described("/c/toolbox", "me/toolbox", "toolbox-js", "The Toolbox")
                                              << QStringLiteral("tool") << qint64(50 + 60 + 40 + 30 + 20);
        QTest::newRow("nothing") << described("/c/abc", "o/def", "ghi", "Jkl") << QStringLiteral("zzz") << qint64(0);
    }
    void queryScore()
    {
        QFETCH(LocalProjectMatch, match);
        QFETCH(QString, query);
        QFETCH(qint64, score);
        QCOMPARE(LocalProjectFinder::queryScore(match, query), score);
    }

    void queryFiltersAndRanks()
    {
        GitFixture fx;
        const GitRepo weather = fx.init(QStringLiteral("scan/weather"));
        const GitRepo cli = fx.init(QStringLiteral("scan/weather-cli"));
        const GitRepo other = fx.init(QStringLiteral("scan/other"));
        other.write(QStringLiteral("README.md"), "# Weather notes\n");
        fx.init(QStringLiteral("scan/unrelated"));
        const QString scan = fx.path(QStringLiteral("scan"));
        const auto ranked = finder.find({scan}, QStringLiteral("Weather"), 3, {});
        QCOMPARE(paths(ranked.matches), (QStringList{weather.path(), cli.path(), other.path()}));
        for (const LocalProjectMatch& m : ranked.matches)
            QCOMPARE(m.confidence, qint64(0));
        // A query of blanks is no query: everything, in discovery order.
        QCOMPARE(finder.find({scan}, QStringLiteral(" \t "), 3, {}).matches.size(), 4);
        QCOMPARE(finder.find({scan}, std::nullopt, 3, {}).matches.size(), 4);
    }
};

TARNWICK_TEST(LocalProjectFinderTest)
#include "LocalProjectFinderTest.moc"
