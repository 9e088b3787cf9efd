/*
 * Checks that ProjectMetadataInferer derives a project type, stack, category and summary from a
 * folder's marker files and an optional remote repository. Each data row lists folder entries as
 * name/content pairs, and populate turns them into files, directories, FIFOs, symbolic links or a
 * large file inside a fresh temporary directory. infersFromMarkers runs one inference per row at a
 * fixed time and compares every field of the result. A second temporary directory holds a
 * package.json that the link rows point at. missingFolderHasNoMarkers covers a path that does not
 * exist.
 */
#include "Agent/ProjectMetadataInferer.h"

#include "FolderTree.h"
#include "TestRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using OptText = std::optional<QString>;
using OptRemote = std::optional<RemoteRepository>;

namespace {

// Every call passes this one fixed instant, so inferredAt can be compared exactly.
const QDateTime inferenceTime = QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC);

// Gives the remote a fixed id and full name. A null pointer leaves language or description
// untouched, while an empty string still assigns an empty value; the last data row relies on this
// difference.
OptRemote describedRemote(const char* language, const char* description)
{
    RemoteRepository r;
    r.id = QStringLiteral("acct:me/thing");
    r.fullName = QStringLiteral("me/thing");
    if (language)
        r.language = QString::fromUtf8(language);
    if (description)
        r.description = QString::fromUtf8(description);
    return r;
}

// Entries of a test folder: a name and its content, or a special kind in angle brackets.
void populate(const QString& root, const QString& outside, const QStringList& entries)
{
    // Entries are read two at a time. The i + 1 < size test drops a trailing name that has no
    // content instead of reading past the end, and an empty list creates nothing.
    for (qsizetype i = 0; i + 1 < entries.size(); i += 2) {
        const QString path = root + QLatin1Char('/') + entries[i];
        const QString& content = entries[i + 1];
        if (content == QLatin1String("<dir>")) {
            QDir().mkpath(path);
        } else if (content == QLatin1String("<fifo>")) {
            FolderTree::fifo(path);
        } else if (content == QLatin1String("<link>")) {
            // The link at path targets the same-named file in the outside directory, so a
            // package.json link points at the readable package.json written by infersFromMarkers.
            FolderTree::link(outside + QLatin1Char('/') + entries[i], path);
        } else if (content == QLatin1String("<big>")) {
            // The large file is valid JSON naming react and express before its padding, so an
            // inferer that parsed it would add React to the stack; the row expects only Node.js.
            FolderTree::big(path, "{\"dependencies\":{\"react\":\"1\",\"express\":\"1\"},\"pad\":\"", "x", "\"}");
        } else {
            // Any other content becomes the file's bytes. An empty string makes an empty file,
            // which is enough for markers recognised by name alone.
            FolderTree::write(path, content.toUtf8());
        }
    }
}

} // namespace

// A single inferer is reused by every row and by both test functions.
class ProjectMetadataInfererTest : public QObject {
    Q_OBJECT

    ProjectMetadataInferer inferer;

private Q_SLOTS:
    // In every expected stack, Git is the last entry, whether or not any marker matched.
    void infersFromMarkers_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<OptRemote>("remote");
        QTest::addColumn<OptText>("type");
        QTest::addColumn<QStringList>("stack");
        QTest::addColumn<OptText>("category");
        QTest::addColumn<OptText>("summary");

        const OptRemote none;
        const OptText absent;
        // React comes from devDependencies and TypeScript from peerDependencies, so both sections
        // count, not only dependencies.
        const QString react =
            QStringLiteral(R"({"devDependencies":{"react":"18"},"peerDependencies":{"typescript":"5"}})");

        QTest::newRow("empty folder") << QStringList{} << none << absent << QStringList{"Git"} << absent << absent;
        QTest::newRow("Swift package") << QStringList{"Package.swift", ""} << none << OptText("Swift package")
                                       << QStringList{"Swift", "Git"} << OptText("Library") << absent;
        QTest::newRow("Xcode project with Info.plist")
            << QStringList{"App.xcodeproj", "<dir>", "Info.plist", ""} << none << OptText("macOS/iOS app")
            << QStringList{"Swift", "Git"} << OptText("Application") << absent;
        QTest::newRow("Xcode project alone") << QStringList{"App.xcodeproj", "<dir>"} << none << OptText("Swift app")
                                             << QStringList{"Swift", "Git"} << OptText("Application") << absent;
        QTest::newRow("Xcode workspace") << QStringList{"App.xcworkspace", "<dir>"} << none << OptText("macOS/iOS app")
                                         << QStringList{"Swift", "Git"} << OptText("Application") << absent;
        // Both Package.swift and package.json match. The Swift group sets the type and category,
        // while Node.js still joins the stack after Swift.
        QTest::newRow("first group wins the type")
            << QStringList{"Package.swift", "", "package.json", R"({"dependencies":{"express":"4"}})"} << none
            << OptText("Swift package") << QStringList{"Swift", "Node.js", "Git"} << OptText("Library") << absent;
        QTest::newRow("React and TypeScript from dev and peer dependencies")
            << QStringList{"package.json", react} << none << OptText("web/JS project")
            << QStringList{"Node.js", "React", "TypeScript", "Git"} << OptText("Web") << absent;
        // Next, with a capital N, still yields React. tsconfig.json adds TypeScript with no
        // dependency naming it.
        QTest::newRow("next, vue, svelte and a tsconfig")
            << QStringList{"package.json", R"({"dependencies":{"Next":"1","vue":"1","svelte":"1"}})", "tsconfig.json",
                           "{}"}
            << none << OptText("web/JS project")
            << QStringList{"Node.js", "React", "Vue", "Svelte", "TypeScript", "Git"} << OptText("Web") << absent;
        // fastify sets the type to web service. react-dom alone adds no React, and a
        // peerDependencies array in place of an object does not prevent inference.
        QTest::newRow("fastify is a web service")
            << QStringList{"package.json", R"({"dependencies":{"fastify":"4","react-dom":"18"},"peerDependencies":[]})"}
            << none << OptText("web service") << QStringList{"Node.js", "Git"} << OptText("Web") << absent;
        // An unparsable package.json still marks Node.js by its name, but in this row
        // tsconfig.json adds no TypeScript.
        QTest::newRow("malformed package.json still marks Node.js")
            << QStringList{"package.json", "{", "tsconfig.json", "{}"} << none << OptText("web/JS project")
            << QStringList{"Node.js", "Git"} << OptText("Web") << absent;
        // requirements.txt gives the category CLI. The first README.md heading, without its hash
        // mark, becomes the summary.
        QTest::newRow("Python with a README title")
            << QStringList{"requirements.txt", "", "README.md", "# Weather client\n"} << none
            << OptText("Python project") << QStringList{"Python", "Git"} << OptText("CLI") << OptText("Weather client");
        QTest::newRow("PHP") << QStringList{"composer.json", "{}"} << none << OptText("PHP project")
                             << QStringList{"PHP", "Git"} << OptText("Project") << absent;
        QTest::newRow("Rust, Go and Docker")
            << QStringList{"Cargo.toml", "", "go.mod", "", "Dockerfile", ""} << none << OptText("Rust project")
            << QStringList{"Rust", "Go", "Docker", "Git"} << OptText("Project") << absent;
        QTest::newRow("Docker alone sets no type") << QStringList{"docker-compose.yml", ""} << none << absent
                                                   << QStringList{"Docker", "Git"} << absent << absent;
        QTest::newRow("setup.py and compose")
            << QStringList{"setup.py", "", "docker-compose.yml", ""} << none << OptText("Python project")
            << QStringList{"Python", "Docker", "Git"} << OptText("Project") << absent;
        // dockerfile and Go.mod differ from Dockerfile and go.mod only in case and match no
        // marker.
        QTest::newRow("marker names are case-sensitive")
            << QStringList{"dockerfile", "", "Go.mod", ""} << none << absent << QStringList{"Git"} << absent << absent;

        // Manifests that must not be read, but still mark the folder by their name.
        QTest::newRow("FIFO named package.json and README.md")
            << QStringList{"package.json", "<fifo>", "README.md", "<fifo>", "README", "# Fallback\n"} << none
            << OptText("web/JS project") << QStringList{"Node.js", "Git"} << OptText("Web") << OptText("Fallback");
        QTest::newRow("package.json linked out of the tree")
            << QStringList{"package.json", "<link>"} << none << OptText("web/JS project")
            << QStringList{"Node.js", "Git"} << OptText("Web") << absent;
        QTest::newRow("50 MB package.json") << QStringList{"package.json", "<big>"} << none << OptText("web/JS project")
                                            << QStringList{"Node.js", "Git"} << OptText("Web") << absent;

        // Swift is both a marker and the remote language but appears once. The trimmed remote
        // description wins over the README heading.
        QTest::newRow("remote language once, remote description as summary")
            << QStringList{"Package.swift", "", "README.md", "# Local title\n"}
            << describedRemote("Swift", "  A handy CLI \n") << OptText("Swift package") << QStringList{"Swift", "Git"}
            << OptText("CLI") << OptText("A handy CLI");
        // A description of only whitespace counts as none, so the README heading is the summary.
        // The Shell language still enters the stack with no local marker.
        QTest::newRow("blank remote description falls back to the README")
            << QStringList{"README.md", "# Tiny api\n"} << describedRemote("Shell", " \n\t") << absent
            << QStringList{"Shell", "Git"} << OptText("Web") << OptText("Tiny api");
        // An empty language adds no stack entry, and the null description leaves the summary
        // absent.
        QTest::newRow("empty remote language adds nothing")
            << QStringList{} << describedRemote("", nullptr) << absent << QStringList{"Git"} << absent << absent;
    }
    void infersFromMarkers()
    {
        QFETCH(QStringList, entries);
        QFETCH(OptRemote, remote);
        QFETCH(OptText, type);
        QFETCH(QStringList, stack);
        QFETCH(OptText, category);
        QFETCH(OptText, summary);
        // The react and express dependencies here would surface in the stack if a link into this
        // directory were followed.
        QTemporaryDir outside;
        FolderTree::write(outside.filePath(QStringLiteral("package.json")),
                          R"({"dependencies":{"react":"1","express":"1"}})");
        QTemporaryDir dir;
        populate(dir.path(), outside.path(), entries);

        const ProjectMetadata m = inferer.infer(dir.path(), remote, inferenceTime);
        QCOMPARE(m.projectType, type);
        QCOMPARE(m.stack, stack);
        QCOMPARE(m.category, category);
        QCOMPARE(m.summary, summary);
        // repoID is the remote's id when a remote is given, and the folder path otherwise.
        QCOMPARE(m.repoID, remote ? remote->id : dir.path());
        QCOMPARE(m.inferredAt, inferenceTime);
        // No row leads to a priority or a next action.
        QVERIFY(!m.priority);
        QVERIFY(!m.nextAction);
    }

    void missingFolderHasNoMarkers()
    {
        QTemporaryDir dir;
        const QString gone = dir.filePath(QStringLiteral("gone"));
        // The path was never created, so only the remote supplies the language and description.
        const ProjectMetadata m = inferer.infer(gone, describedRemote("Go", "Sync command"), inferenceTime);
        QCOMPARE(m.stack, (QStringList{"Go", "Git"}));
        QVERIFY(!m.projectType);
        QCOMPARE(m.category, OptText("CLI"));
        // Even for a missing folder, repoID falls back to the path given.
        QCOMPARE(inferer.infer(gone, std::nullopt, inferenceTime).repoID, gone);
    }
};

TARNWICK_TEST(ProjectMetadataInfererTest)
#include "ProjectMetadataInfererTest.moc"
