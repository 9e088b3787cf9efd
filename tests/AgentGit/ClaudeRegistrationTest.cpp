/*
 * Tests ClaudeRegistration against a fake `claude` script placed under a temporary HOME, which can
 * be reached only through the PATH that the login profile sets. Each test writes per-subcommand
 * output, error and exit-code files through fake(). It then calls registerBridge, status,
 * addCommandFor, binaryPathIn or jsonObject and checks the result. It also checks the argument
 * lines that the script recorded, which calls() reads back from claude.log. For every test, init
 * builds a fresh home, profiles and bridge executable, and cleanup releases the HOME guard before
 * removing that folder.
 */
#include "Agent/ClaudeRegistration.h"

#include "EnvGuard.h"
#include "TestFiles.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Stands in for Claude Code's tool. Each call appends its arguments, each in brackets, as one line
// of claude.log; what it prints and how it exits per subcommand comes from files under fake/.
// It is a script for an interpreter that only the login shell's PATH holds, as an npm install of
// the real tool needs node from there.
const QByteArray fakeClaude = R"sh(#!/usr/bin/env claude-runtime
line=""
for a in "$@"; do line="$line[$a]"; done
printf '%s\n' "$line" >> "$HOME/claude.log"
d="$HOME/fake/$2"
[ -f "$d.out" ] && printf '%s' "$(cat "$d.out")"
[ -f "$d.err" ] && cat "$d.err" >&2
[ -f "$d.rc" ] && exit "$(cat "$d.rc")"
exit 0
)sh";

} // namespace

// Each test function runs between init and cleanup, so no fake output, log line or profile carries
// over from one test to the next.
class ClaudeRegistrationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    // Holds HOME at the temporary folder. It is constructed only after every file in it is
    // written, and cleanup releases it before the folder is deleted.
    std::unique_ptr<EnvGuard> homeGuard;
    // Path of the executable script written at app/tarnwick-mcp, which the registration tests hand
    // to registerBridge as the bridge.
    QString bridge;

    QString path(const QString& relative) const { return home->filePath(relative); }

    // The script looks for these files under $HOME/fake/ by its second argument, so fake("add",
    // ...) governs `claude mcp add ...`. A subcommand with no files prints nothing and exits 0.
    // The output file is printed through command substitution, which drops its trailing newlines.
    void fake(const QString& subcommand, const QByteArray& out, const QByteArray& err, int rc)
    {
        TestFiles::writeFile(path(QStringLiteral("fake/") + subcommand + QStringLiteral(".out")), out);
        TestFiles::writeFile(path(QStringLiteral("fake/") + subcommand + QStringLiteral(".err")), err);
        TestFiles::writeFile(path(QStringLiteral("fake/") + subcommand + QStringLiteral(".rc")),
                             QByteArray::number(rc));
    }

    // Each line is one invocation, with every argument bracketed. The result is an empty list when
    // no call created the log.
    QStringList calls() const
    {
        QFile f(path(QStringLiteral("claude.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private Q_SLOTS:
    // Runs before every test function.
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        // Off every PATH our own process knows of: only the login profile below adds it.
        TestFiles::writeFile(path(QStringLiteral("tools/bin/claude")), fakeClaude, TestFiles::Write::executable);
        // The interpreter named in the fake's shebang. It hands the script path to /bin/sh, so the
        // fake runs only when this folder is on PATH.
        TestFiles::writeFile(path(QStringLiteral("tools/bin/claude-runtime")), "#!/bin/sh\nexec /bin/sh \"$@\"\n",
                             TestFiles::Write::executable);
        // A login shell starts from the system profile, which sets PATH afresh; the user's own
        // profile (.profile for sh and bash, .zprofile for zsh) runs after it.
        const QByteArray profile = "PATH=\"$HOME/tools/bin:$PATH\"\nexport PATH\n";
        // Written for both shells, so the login shell finds tools/bin whichever profile it reads.
        TestFiles::writeFile(path(QStringLiteral(".profile")), profile);
        TestFiles::writeFile(path(QStringLiteral(".zprofile")), profile);
        // Set after the files are written. Both the script's log path and the profile's PATH line
        // expand $HOME.
        homeGuard = std::make_unique<EnvGuard>("HOME", home->path().toUtf8());
        bridge = path(QStringLiteral("app/tarnwick-mcp"));
        TestFiles::writeFile(bridge, "#!/bin/sh\n", TestFiles::Write::executable);
    }

    void cleanup()
    {
        homeGuard.reset();
        home.reset();
    }

    // Scope is matched without regard to case. "global" and a null scope both become "user".
    void registersInTheNormalizedScope_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("word");
        QTest::newRow("Project") << QStringLiteral("Project") << QStringLiteral("project");
        QTest::newRow("LOCAL") << QStringLiteral("LOCAL") << QStringLiteral("local");
        QTest::newRow("user") << QStringLiteral("user") << QStringLiteral("user");
        QTest::newRow("global") << QStringLiteral("global") << QStringLiteral("user");
        QTest::newRow("empty") << QString() << QStringLiteral("user");
    }

    void registersInTheNormalizedScope()
    {
        QFETCH(QString, scope);
        QFETCH(QString, word);
        // Only add is faked. remove, having no files, exits 0 silently.
        fake(QStringLiteral("add"), "Added stdio MCP server tarnwick\n\n", "", 0);

        const ClaudeRegistrationResult result = ClaudeRegistration::registerBridge(scope, bridge);
        // On failure, the hint is shown as the message, so a broken run says why.
        QVERIFY2(result.ok, qPrintable(result.hint.value_or(QString())));
        QVERIFY(!result.errorCode && !result.hint);
        // The earlier registration is dropped first, then the bridge added as one argument.
        QCOMPARE(calls(), QStringList({QStringLiteral("[mcp][remove][--scope][%1][tarnwick]").arg(word),
                                       QStringLiteral("[mcp][add][--scope][%1][tarnwick][--][%2]").arg(word, bridge)}));
        // Keys appear in sorted order, "registered" is the string "true", and the output loses its
        // trailing blank lines. In the command, the bridge path is single-quoted.
        QCOMPARE(result.json, QStringLiteral("{\"binary\":\"%1\",\"command\":\"claude mcp add --scope %2 tarnwick -- "
                                             "'%1'\",\"output\":\"Added stdio MCP server tarnwick\",\"registered\":"
                                             "\"true\",\"scope\":\"%2\"}")
                                  .arg(bridge, word));
    }

    // The folder name holds an apostrophe and a blank. The log line shows that the path still
    // reached the tool as one bracketed argument.
    void bridgePathWithQuoteAndBlankStaysOneWord()
    {
        const QString odd = path(QStringLiteral("it's mine/tarnwick-mcp"));
        TestFiles::writeFile(odd, "#!/bin/sh\n", TestFiles::Write::executable);
        const ClaudeRegistrationResult result = ClaudeRegistration::registerBridge(QStringLiteral("user"), odd);
        QVERIFY(result.ok);
        QCOMPARE(calls().last(), QStringLiteral("[mcp][add][--scope][user][tarnwick][--][%1]").arg(odd));
        // An embedded quote closes the quoted word, adds an escaped quote and reopens: /opt/it's
        // becomes '/opt/it'\''s/...'. The scope "User" is lowercased.
        QCOMPARE(ClaudeRegistration::addCommandFor(QStringLiteral("User"), QStringLiteral("/opt/it's/tarnwick-mcp")),
                 QStringLiteral("claude mcp add --scope user tarnwick -- '/opt/it'\\''s/tarnwick-mcp'"));
    }

    // The exit code of remove never matters. For a failing add, the hint is its trimmed error
    // output; without that, its trimmed standard output; without either, a sentence naming the
    // exit code.
    void onlyTheAddDecides_data()
    {
        QTest::addColumn<int>("removeRc");
        QTest::addColumn<QByteArray>("addOut");
        QTest::addColumn<QByteArray>("addErr");
        QTest::addColumn<int>("addRc");
        QTest::addColumn<QString>("hint"); // empty: success

        // remove exits 1 yet registration succeeds, with no hint expected.
        QTest::newRow("remove fails, add succeeds") << 1 << QByteArray("ok") << QByteArray() << 0 << QString();
        QTest::newRow("error output is the hint")
            << 0 << QByteArray("ignored") << QByteArray("  MCP server tarnwick already exists\n") << 1
            << QStringLiteral("MCP server tarnwick already exists");
        QTest::newRow("standard output when there is no error output")
            << 0 << QByteArray("usage: claude mcp add\n") << QByteArray() << 2
            << QStringLiteral("usage: claude mcp add");
        QTest::newRow("no output at all")
            << 0 << QByteArray() << QByteArray() << 1 << QStringLiteral("`claude mcp add` exited 1");
    }

    void onlyTheAddDecides()
    {
        QFETCH(int, removeRc);
        QFETCH(QByteArray, addOut);
        QFETCH(QByteArray, addErr);
        QFETCH(int, addRc);
        QFETCH(QString, hint);
        // remove always complains on its error stream, so a hint taken from it would show up in
        // the failing rows.
        fake(QStringLiteral("remove"), "", "No MCP server named tarnwick\n", removeRc);
        fake(QStringLiteral("add"), addOut, addErr, addRc);

        const ClaudeRegistrationResult result = ClaudeRegistration::registerBridge(QStringLiteral("user"), bridge);
        QCOMPARE(result.ok, hint.isEmpty());
        // Both subcommands run in every row, even when remove fails.
        QCOMPARE(calls().size(), 2);
        if (hint.isEmpty())
            return;
        // A failed add leaves an empty JSON object and the error code register_failed.
        QCOMPARE(result.json, QStringLiteral("{}"));
        QCOMPARE(result.errorCode, std::optional<QString>(QStringLiteral("register_failed")));
        QCOMPARE(result.hint, std::optional<QString>(hint));
    }

    // The bridge path is checked before anything runs: the log must stay absent.
    void missingBridgeRunsNothing()
    {
        const QString absent = path(QStringLiteral("nowhere/tarnwick-mcp"));
        const ClaudeRegistrationResult result = ClaudeRegistration::registerBridge(QStringLiteral("user"), absent);
        QVERIFY(!result.ok);
        QCOMPARE(result.errorCode, std::optional<QString>(QStringLiteral("not_found")));
        QCOMPARE(result.hint, std::optional<QString>(QStringLiteral("tarnwick-mcp binary not found at ") + absent +
                                                     QStringLiteral(" — build/install Tarnwick first.")));
        QVERIFY(calls().isEmpty());
    }

    void withoutClaude()
    {
        // Deleting the fake defeats the login profile too, since that profile only prepends
        // tools/bin. PATH is narrowed as well.
        QVERIFY(QFile::remove(path(QStringLiteral("tools/bin/claude"))));
        // Restores PATH when the test function returns.
        EnvGuard pathGuard("PATH", QByteArray("/usr/bin:/bin"));
        const ClaudeRegistrationResult result = ClaudeRegistration::registerBridge(QStringLiteral("user"), bridge);
        QCOMPARE(result.errorCode, std::optional<QString>(QStringLiteral("not_found")));
        QCOMPARE(result.hint, std::optional<QString>(
                                  QStringLiteral("`claude` CLI not found on PATH — install Claude Code, then retry.")));
        // status() reports the same missing tool in its own wording.
        QCOMPARE(ClaudeRegistration::status(),
                 QStringLiteral("claude CLI not found on PATH — install Claude Code to register Tarnwick."));
    }

    // On exit 0, status is the trimmed standard output, or a placeholder when that is blank. On
    // failure, it is the trimmed error output, or a sentence with the exit code when there is
    // none.
    void statusShowsWhatTheListSays_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<int>("rc");
        QTest::addColumn<QString>("expected");

        QTest::newRow("servers listed") << QByteArray("\ntarnwick: /opt/tarnwick-mcp - ✓ Connected\n") << QByteArray()
                                        << 0 << QStringLiteral("tarnwick: /opt/tarnwick-mcp - ✓ Connected");
        QTest::newRow("none configured") << QByteArray("  \n") << QByteArray() << 0
                                         << QStringLiteral("(no MCP servers configured)");
        // Standard output "x" is ignored because the exit code is non-zero.
        QTest::newRow("failure with error output")
            << QByteArray("x") << QByteArray("config unreadable\n") << 2 << QStringLiteral("config unreadable");
        QTest::newRow("silent failure") << QByteArray() << QByteArray() << 3
                                        << QStringLiteral("claude mcp list exited 3");
    }

    void statusShowsWhatTheListSays()
    {
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(int, rc);
        QFETCH(QString, expected);
        fake(QStringLiteral("list"), out, err, rc);
        QCOMPARE(ClaudeRegistration::status(), expected);
        // status runs exactly one command, `claude mcp list`.
        QCOMPARE(calls(), QStringList{QStringLiteral("[mcp][list]")});
    }

    // With an empty search path, only the folder itself and the fallback are candidates.
    void bridgeIsLookedForBesideTheExecutable()
    {
        QCOMPARE(ClaudeRegistration::binaryPathIn(path(QStringLiteral("app")), QString()), bridge);
        // Not executable, or not there: the installed location, whether or not it exists.
        TestFiles::writeFile(path(QStringLiteral("plain/tarnwick-mcp")), "not a program");
        // A file that exists but lacks the executable bit does not count.
        QCOMPARE(ClaudeRegistration::binaryPathIn(path(QStringLiteral("plain")), QString()),
                 ClaudeRegistration::fallbackBridgePath);
        // The folder "empty" is never created.
        QCOMPARE(ClaudeRegistration::binaryPathIn(path(QStringLiteral("empty")), QString()),
                 ClaudeRegistration::fallbackBridgePath);
    }

    // Where the bridge is found when it is not beside the executable: the build tree's bridge folder
    // (as `make run` leaves it), then PATH; a relative PATH entry is never used.
    void bridgeIsFoundInItsBuildTreeOrOnPath_data()
    {
        // Folders and expected paths are relative to home, and '@' in the search path stands for
        // home's path. An empty expectation means the fallback path.
        QTest::addColumn<QString>("appFolder");
        QTest::addColumn<QString>("searchPath");
        QTest::addColumn<QString>("expected");
        // From build/App, the bridge is looked for in build/bridge, the App folder's sibling.
        QTest::newRow("build tree") << "build/App"
                                    << ""
                                    << "build/bridge/tarnwick-mcp";
        QTest::newRow("build tree before PATH") << "build/App"
                                                << "@/onpath"
                                                << "build/bridge/tarnwick-mcp";
        // The PATH entry that does not exist is skipped, and the next one holds the bridge.
        QTest::newRow("on PATH") << "elsewhere/App"
                                 << "/nonexistent:@/onpath"
                                 << "onpath/tarnwick-mcp";
        QTest::newRow("only a folder named App holds a build tree") << "build/Other"
                                                                    << ""
                                                                    << "";
        // "onpath" exists relative to the working folder set below, yet a relative entry is not
        // searched.
        QTest::newRow("relative PATH entry ignored") << "elsewhere/App"
                                                     << "onpath"
                                                     << "";
    }
    void bridgeIsFoundInItsBuildTreeOrOnPath()
    {
        QFETCH(QString, appFolder);
        QFETCH(QString, searchPath);
        QFETCH(QString, expected);
        // Both candidates are written in every row, so the row's folders decide which one is
        // found.
        TestFiles::writeFile(path(QStringLiteral("build/bridge/tarnwick-mcp")), "#!/bin/sh\n",
                             TestFiles::Write::executable);
        TestFiles::writeFile(path(QStringLiteral("onpath/tarnwick-mcp")), "#!/bin/sh\n", TestFiles::Write::executable);
        QDir().mkpath(path(appFolder));
        // replace() edits searchPath in place, and its result is copied into searched.
        const QString searched = searchPath.replace(QLatin1Char('@'), home->path());
        // A relative entry would be resolved against the working folder: make it match there too.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(home->path());
        const QString found = ClaudeRegistration::binaryPathIn(path(appFolder), searched);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // otherwise leave the working folder changed for later tests.
        QDir::setCurrent(previous);
        QCOMPARE(found, expected.isEmpty() ? ClaudeRegistration::fallbackBridgePath : path(expected));
    }

    // Keys come out sorted whatever the input order. Backslash, quote and line feed are escaped,
    // while non-ASCII text is written as it is.
    void oneLineObjectIsSortedAndEscaped()
    {
        QCOMPARE(ClaudeRegistration::jsonObject({{QStringLiteral("b"), QStringLiteral("say \"hi\"\n")},
                                                 {QStringLiteral("a"), QStringLiteral("C:\\x é")}}),
                 QStringLiteral("{\"a\":\"C:\\\\x é\",\"b\":\"say \\\"hi\\\"\\n\"}"));
    }
};

TARNWICK_TEST(ClaudeRegistrationTest)

#include "ClaudeRegistrationTest.moc"
