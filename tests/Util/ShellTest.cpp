/*
 * Tests Shell::run and its companions, mostly by running the helper program in a mode named by its
 * first argument, and sometimes /bin/sh, /usr/bin/yes or /bin/echo. Each test calls run with its
 * own environment settings, working folder, input and time-out in seconds, and inspects the
 * returned ShellResult. The assertions show that exitCode holds the signal number for a killed
 * child and -1 when nothing was started. Tests that must show a process has ended read /proc, and
 * tests that fork or start sleepers kill what they started through scope guards.
 */
#include "Util/Shell.h"

#include "EnvGuard.h"
#include "TestRegistry.h"
#include "Util/CancelToken.h"
#include "Util/CappedText.h"
#include "Util/Landlock.h"
#include "Util/PathHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>
#include <vector>

namespace {

// Path of the helper program, fixed at build time.
const QString helper = QStringLiteral(TARNWICK_SHELL_HELPER);

// Generous: proves that nothing hangs, says nothing about speed.
constexpr qint64 noHangMs = 20'000;

// Lets most tests pass only the helper's mode and arguments; timeout is in seconds, 60 by default.
ShellResult runHelper(const QStringList& args, const std::optional<QString>& stdinText = std::nullopt,
                      double timeout = 60, const std::optional<QString>& cwd = std::nullopt)
{
    return Shell::run(helper, args, cwd, stdinText, timeout);
}

// Builds the bytes the helper's "big" mode must produce: byte i is 'a' + i*3 mod 26 on stdout and
// i*7 mod 26 on stderr. For example, byte 5 is 'p' (15) on stdout and 'j' (35 mod 26 = 9) on
// stderr, so swapped streams are caught.
QByteArray pattern(qsizetype size, bool err)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (static_cast<size_t>(i) * (err ? 7 : 3)) % 26);
    return bytes;
}

// Gone, or a zombie no one has reaped yet: either way it runs no more.
bool processEnded(pid_t pid)
{
    // /proc/<pid>/stat reads "pid (comm) state ...", and a missing file means the process is gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces or parentheses, so the state letter is read two characters
    // after the last ')'; 'Z' marks a zombie.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

// Runs on a thread of its own that works for `token`.
std::future<ShellResult> runFor(std::shared_ptr<CancelToken> token, QString executable, QStringList args)
{
    // std::launch::async forces a new thread, so the token's Scope applies there and not on the
    // test's own thread.
    return std::async(std::launch::async, [token = std::move(token), executable, args] {
        const CancelToken::Scope scope(token);
        return Shell::run(executable, args, std::nullopt, std::nullopt, 60);
    });
}

// Both helpers read the passwd entry of the real user id and give an empty string when there is
// none.
QString currentUserName()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString currentUserHome()
{
    const passwd* entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_dir) : QString();
}

} // namespace

class ShellTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void severalMegabytesOnBothPipesArriveComplete()
    {
        // Over 6 MiB, plus an odd 123 bytes, on each pipe. Reading one pipe to its end before the
        // other would stall the child once the other pipe's buffer fills.
        const qsizetype size = 6 * 1024 * 1024 + 123;
        const ShellResult result = runHelper({QStringLiteral("big"), QString::number(size)});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdoutText.size(), size);
        QCOMPARE(result.stderrText.size(), size);
        // toLatin1 is exact here, since the pattern is only lowercase ASCII.
        QVERIFY(result.stdoutText.toLatin1() == pattern(size, false));
        QVERIFY(result.stderrText.toLatin1() == pattern(size, true));
    }

    void invalidUtf8BecomesReplacementCharacters()
    {
        const ShellResult result = runHelper({QStringLiteral("invalid-utf8")});
        QCOMPARE(result.exitCode, 0);
        // Invalid bytes decode to U+FFFD, one at the very end included, instead of failing the
        // whole text.
        QCOMPARE(result.stdoutText, QStringLiteral("ok \uFFFD\uFFFD end\uFFFD\n"));
    }

    void outputFieldsAreCutAsTheyAreRead_data()
    {
        QTest::addColumn<QString>("printed");
        QTest::addColumn<qsizetype>("limit");
        QTest::addColumn<QString>("kept");
        // A field ends at a line feed or a NUL, and the separator itself is always kept.
        const QString nul(QChar(u'\0'));
        const QString cut = QStringLiteral("\u2026");
        QTest::newRow("short fields") << QStringLiteral("a") + nul + QStringLiteral("bc\nd\n") << qsizetype(10)
                                      << QStringLiteral("a") + nul + QStringLiteral("bc\nd\n");
        QTest::newRow("a field just at the limit") << QStringLiteral("0123456789\n") << qsizetype(10)
                                                   << QStringLiteral("0123456789\n");
        QTest::newRow("megabytes in one field, then more fields")
            << QString(3 * 1024 * 1024, u'x') + nul + QStringLiteral("tail\n") + QString(20, u'y') + u'\n'
            << qsizetype(4096) << QString(4093, u'x') + cut + nul + QStringLiteral("tail\n") + QString(20, u'y') + u'\n';
        // Seven bytes of room hold three two-byte characters, never half of the fourth.
        QTest::newRow("whole characters") << QString(20, u'\u00e9') + u'\n' << qsizetype(10)
                                          << QString(3, u'\u00e9') + cut + u'\n';
        // A cap of 10 keeps 7 'z' plus the three-byte ellipsis, even with no closing line feed.
        QTest::newRow("a last field without a line feed") << QString(50, u'z') << qsizetype(10)
                                                          << QString(7, u'z') + cut;
        // A limit of 0 means no cap at all.
        QTest::newRow("no limit") << QString(5000, u'w') + u'\n' << qsizetype(0) << QString(5000, u'w') + u'\n';
    }

    // What a child prints is kept field by field within the limit, as CappedText cuts a text.
    void outputFieldsAreCutAsTheyAreRead()
    {
        QFETCH(QString, printed);
        QFETCH(qsizetype, limit);
        QFETCH(QString, kept);
        ShellEnvironment environment;
        environment.outputFieldLimit = limit;
        const ShellResult result =
            Shell::run(helper, {QStringLiteral("echo-stdin")}, environment, std::nullopt, printed, 60);
        QCOMPARE(result.exitCode, 0);
        // The size check gives a short failure message, and the full match uses QVERIFY, which
        // prints neither text.
        QCOMPARE(result.stdoutText.size(), kept.size());
        QVERIFY(result.stdoutText == kept);
        if (limit > 0) {
            // Splitting the input on the same separators and capping each piece with CappedText
            // must give the output's fields, which ties Shell's cut to CappedText::capped.
            QStringList fields = printed.split(QRegularExpression(QStringLiteral("[\\n\\x{0}]")));
            for (QString& field : fields)
                field = CappedText::capped(field, limit);
            QCOMPARE(result.stdoutText.split(QRegularExpression(QStringLiteral("[\\n\\x{0}]"))), fields);
        }
    }

    void inputReachesTheChildThenEndOfFile_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<std::optional<QString>>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text is echoed, untrimmed")
            << "echo-stdin" << std::optional<QString>(QStringLiteral("  grüße ✓\nline two\n\n"))
            << QStringLiteral("  grüße ✓\nline two\n\n");
        // An empty text and no text both leave the child reading end of file at once, so it counts
        // 0 bytes.
        QTest::newRow("empty text is an immediate end of file")
            << "count-stdin" << std::optional<QString>(QString()) << QStringLiteral("0\n");
        QTest::newRow("no text reads /dev/null") << "count-stdin" << std::optional<QString>() << QStringLiteral("0\n");
        // 300000 bytes is more than a Linux pipe buffers, so the input must be written while the
        // child reads, not all of it beforehand.
        QTest::newRow("more than a pipe holds")
            << "count-stdin" << std::optional<QString>(QString(300'000, QLatin1Char('x')))
            << QStringLiteral("300000\n");
    }
    void inputReachesTheChildThenEndOfFile()
    {
        QFETCH(QString, mode);
        QFETCH(std::optional<QString>, input);
        QFETCH(QString, expected);
        const ShellResult result = runHelper({mode}, input);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.stdoutText, expected);
    }

    // The child exits without reading: the write fails with EPIPE, which must neither hang the call
    // nor end this process.
    void inputForAChildThatNeverReadsIsDropped()
    {
        QElapsedTimer clock;
        clock.start();
        const ShellResult result =
            runHelper({QStringLiteral("exit"), QStringLiteral("4")}, QString(8 * 1024 * 1024, QLatin1Char('y')));
        QCOMPARE(result.exitCode, 4);
        QVERIFY(clock.elapsed() < noHangMs);
    }

    void timeOutTerminatesTheChild()
    {
        QElapsedTimer clock;
        clock.start();
        // A one-second time-out against a 30-second sleep; exitCode reports SIGTERM's number.
        const ShellResult result = runHelper({QStringLiteral("sleep"), QStringLiteral("30")}, std::nullopt, 1);
        QCOMPARE(result.exitCode, SIGTERM);
        // Output printed before the signal is still returned.
        QCOMPARE(result.stdoutText, QStringLiteral("started\n"));
        QVERIFY(clock.elapsed() < noHangMs);
    }

    void outputPastItsBoundEndsTheChild_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("cut");
        // yes writes without end, so only the 64 KiB bound can stop it within the 600-second
        // time-out.
        QTest::newRow("output without end") << QStringList{QStringLiteral("/usr/bin/yes")} << true;
        QTest::newRow("output within the bound")
            << QStringList{QStringLiteral("/bin/echo"), QStringLiteral("within")} << false;
    }

    // Past its bound the output is dropped and the child ended as at a time-out; the time-out
    // itself is far away.
    void outputPastItsBoundEndsTheChild()
    {
        QFETCH(QStringList, command);
        QFETCH(bool, cut);
        ShellEnvironment env;
        env.stdoutLimit = 64 * 1024;
        const ShellResult result = Shell::run(command.front(), command.mid(1), env, std::nullopt, std::nullopt, 600);
        QCOMPARE(result.outputCut, cut);
        // timedOut stays false, which tells a cut apart from a real time-out.
        QVERIFY(!result.timedOut);
        if (!cut) {
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(result.stdoutText, QStringLiteral("within\n"));
            return;
        }
        QCOMPARE(result.exitCode, SIGTERM);
        // Output is kept up to exactly stdoutLimit characters, and the child ends with SIGTERM.
        QCOMPARE(result.stdoutText.size(), env.stdoutLimit);
        QVERIFY(result.stdoutText.startsWith(QStringLiteral("y\ny\n")));
    }

    void childIgnoringTerminateIsKilled()
    {
        QElapsedTimer clock;
        clock.start();
        // ignore-term survives SIGTERM, so after the half-second time-out the child is sent
        // SIGKILL, which exitCode reports.
        const ShellResult result = runHelper({QStringLiteral("ignore-term")}, std::nullopt, 0.5);
        QCOMPARE(result.exitCode, SIGKILL);
        QCOMPARE(result.stdoutText, QStringLiteral("stubborn\n"));
        QVERIFY(clock.elapsed() < noHangMs);
    }

    void aChildEndsWithTheApplication_data()
    {
        QTest::addColumn<bool>("endsWithApplication");
        QTest::addColumn<bool>("confined");
        QTest::newRow("plain child: outlives a killed application") << false << false;
        QTest::newRow("child that ends with the application") << true << false;
        QTest::newRow("confined child that ends with the application") << true << true;
    }

    // A process that plays the application starts a shell that starts a sleeper in its group (as
    // git starts ssh), and is killed outright. A child marked to end with the application ends with
    // everything it started; an unmarked one shows that nothing else would end them.
    void aChildEndsWithTheApplication()
    {
        QFETCH(bool, endsWithApplication);
        QFETCH(bool, confined);
        if (confined && Landlock::abi() == 0)
            QSKIP("the kernel offers no Landlock");
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("pids"));
        // The application's part is forked before any rules are built: the child builds them itself.
        const pid_t application = ::fork();
        QVERIFY(application >= 0);
        // The forked child runs the shell with the row's settings and then calls _exit, so this
        // copy of the test runner never returns into QTest.
        if (application == 0) {
            ShellEnvironment environment;
            environment.endsWithApplication = endsWithApplication;
            std::unique_ptr<Landlock::Ruleset> rules;
            if (confined) {
                rules = std::make_unique<Landlock::Ruleset>();
                // The confined row may read and execute the whole file system but write only the
                // temporary folder, which the script needs for the pid file.
                rules->allow(QStringLiteral("/"), Landlock::read | Landlock::execute);
                rules->allow(dir.path(), Landlock::read | Landlock::write);
                environment.landlockRuleset = rules->fd();
            }
            Shell::run(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"),
                        QStringLiteral("sleep 600 & echo $$ $! > \"$1.new\"; mv \"$1.new\" \"$1\"; wait"),
                        QStringLiteral("sh"), pidFile},
                       environment, std::nullopt, std::nullopt, 600);
            ::_exit(0);
        }
        // Waits for the rename to have put both pids in place.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, noHangMs);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> pids = file.readAll().trimmed().split(' ');
        QCOMPARE(pids.size(), 2);
        const pid_t shell = pids[0].toInt();
        const pid_t sleeper = pids[1].toInt();
        QVERIFY(shell > 0 && sleeper > 0);
        // Kills both on every way out, including the row where they must keep running.
        const auto cleanUp = qScopeGuard([&] {
            ::kill(shell, SIGKILL);
            ::kill(sleeper, SIGKILL);
        });

        // SIGKILL runs no code in the application, so ending the children cannot depend on the
        // application acting as it dies.
        QCOMPARE(::kill(application, SIGKILL), 0);
        int status = 0;
        // Reaps the application so it does not linger as a zombie.
        QCOMPARE(::waitpid(application, &status, 0), application);
        QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        if (!endsWithApplication) {
            // Nothing ends them: both still run once the application is gone.
            QVERIFY(!processEnded(shell));
            QVERIFY(!processEnded(sleeper));
            return;
        }
        // The shell and sleeper are not the test's children and may stay zombies, which
        // processEnded counts as ended.
        QTRY_VERIFY2_WITH_TIMEOUT(processEnded(shell), "the child outlived the application", noHangMs);
        QTRY_VERIFY2_WITH_TIMEOUT(processEnded(sleeper), "what the child started outlived the application", noHangMs);
    }

    // The grandchild sleeps a minute with both pipes open; the call must come back long before.
    void grandchildHoldingThePipesDoesNotHangTheCaller()
    {
        QElapsedTimer clock;
        clock.start();
        // The helper's grandchild prints its pid and sleeps with both pipes open; run must return
        // once the child itself exits.
        const ShellResult result = runHelper({QStringLiteral("grandchild")});
        const qint64 elapsed = clock.elapsed();
        bool numeric = false;
        const pid_t grandchild = result.stdoutText.trimmed().toInt(&numeric);
        // Kills the leftover grandchild before any assertion can return early.
        if (numeric && grandchild > 0)
            ::kill(grandchild, SIGKILL);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(numeric);
        QVERIFY(elapsed < noHangMs);
    }

    // A cancel ends the running child with everything it started, and a later run of that thread
    // starts nothing; a thread working for another token, or none, is untouched.
    void cancelEndsTheRunningGroupAndRefusesLaterRuns()
    {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("sleeper.pid"));
        // Shared because the token is held by both runFor threads as well as by this one.
        auto token = std::make_shared<CancelToken>();
        std::future<ShellResult> running =
            runFor(token, QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $! > \"$1\"; wait"), QStringLiteral("sh"),
                    pidFile});
        // The cancel waits for the sleeper to be running, so it hits a live group.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, noHangMs);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t sleeper = file.readAll().trimmed().toInt();
        QVERIFY(sleeper > 0);
        const auto killSleeper = qScopeGuard([sleeper] { ::kill(sleeper, SIGKILL); });

        // The cancel comes from this thread while the other thread is still blocked in Shell::run.
        token->cancel();
        QCOMPARE(running.wait_for(std::chrono::milliseconds(noHangMs)), std::future_status::ready);
        // The cancelled child ends with SIGTERM, as at a time-out.
        QCOMPARE(running.get().exitCode, SIGTERM);
        QTRY_VERIFY_WITH_TIMEOUT(processEnded(sleeper), noHangMs);

        const QString marker = dir.filePath(QStringLiteral("started"));
        // Same token on a fresh thread: the run is refused before launch, with exitCode -1 and
        // "cancelled" in stderrText, and the marker is never created.
        const ShellResult refused =
            runFor(token, QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("touch \"$1\""), QStringLiteral("sh"), marker})
                .get();
        QCOMPARE(refused.exitCode, -1);
        QVERIFY(refused.stderrText.contains(QStringLiteral("cancelled")));
        QVERIFY(!QFile::exists(marker));

        // A fresh token, and then no token at all, must still run normally.
        QCOMPARE(runFor(std::make_shared<CancelToken>(), helper, {QStringLiteral("exit"), QStringLiteral("3")})
                     .get()
                     .exitCode,
                 3);
        QCOMPARE(runHelper({QStringLiteral("exit"), QStringLiteral("4")}).exitCode, 4);
    }

    void launchFailureAnswersAtOnce_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("cwd");
        // Every row fails at launch; the 120-second time-out shows the answer does not wait for
        // it.
        QTest::newRow("missing executable") << "/nonexistent/tarnwick-tool" << QString();
        QTest::newRow("not executable") << "/etc/passwd" << QString();
        QTest::newRow("missing folder") << helper << "/nonexistent/folder";
        QTest::newRow("folder is a file") << helper << "/etc/passwd";
        // An unknown user's home cannot be expanded, so there is no folder to start in.
        QTest::newRow("unknown user's home") << helper << "~no-such-user-tarnwick/x";
    }
    void launchFailureAnswersAtOnce()
    {
        QFETCH(QString, executable);
        QFETCH(QString, cwd);
        QElapsedTimer clock;
        clock.start();
        const ShellResult result =
            Shell::run(executable, {QStringLiteral("pwd")}, cwd.isEmpty() ? std::nullopt : std::optional<QString>(cwd),
                       std::nullopt, 120);
        QCOMPARE(result.exitCode, -1);
        QVERIFY(result.stdoutText.isEmpty());
        QVERIFY(!result.stderrText.isEmpty());
        QVERIFY(clock.elapsed() < noHangMs);
    }

    void workingFolderExpandsTilde_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("expected");
        QTest::newRow("home") << "~"
                              << "<home>";
        QTest::newRow("below home") << "~/sub dir"
                                    << "<home>/sub dir";
        // "~name" for the current user expands through the passwd entry, not HOME, so the row
        // expects that home.
        QTest::newRow("named user") << QStringLiteral("~") + currentUserName() << currentUserHome();
        QTest::newRow("plain path") << "<home>/sub dir"
                                    << "<home>/sub dir";
    }
    void workingFolderExpandsTilde()
    {
        QFETCH(QString, cwd);
        QFETCH(QString, expected);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("sub dir")));
        // canonicalPath resolves symlinks in the temporary path so it matches what the child's pwd
        // prints.
        const QString homePath = QDir(home.path()).canonicalPath();
        EnvGuard guard("HOME", QFile::encodeName(homePath));
        cwd.replace(QStringLiteral("<home>"), homePath);
        expected.replace(QStringLiteral("<home>"), homePath);

        const ShellResult result = runHelper({QStringLiteral("pwd")}, std::nullopt, 60, cwd);
        QCOMPARE(result.stderrText, QString());
        QCOMPARE(result.stdoutText, QDir(expected).canonicalPath() + QLatin1Char('\n'));
    }

    void enrichedPathAddsMissingToolFolders_data()
    {
        QTest::addColumn<std::optional<QString>>("path");
        QTest::addColumn<QString>("expected");
        // The eight tool folders are added in this order before the existing value when missing;
        // with no PATH, /usr/bin:/bin:/usr/sbin:/sbin follows them.
        const QString h = PathHelpers::homeDir();
        const QString all = QStringList{h + "/.local/bin",   h + "/bin",           h + "/.cargo/bin", h + "/go/bin",
                                        "/opt/homebrew/bin", "/opt/homebrew/sbin", "/usr/local/bin",  "/usr/local/sbin"}
                                .join(':');
        QTest::newRow("no PATH") << std::optional<QString>() << all + ":/usr/bin:/bin:/usr/sbin:/sbin";
        // Only absent folders are added: /opt/homebrew/bin is already there and is not repeated,
        // and the original value keeps its place at the end.
        QTest::newRow("some present") << std::optional<QString>(QStringLiteral("/usr/bin:/bin:/opt/homebrew/bin"))
                                      << QStringList{h + "/.local/bin",    h + "/bin",
                                                     h + "/.cargo/bin",    h + "/go/bin",
                                                     "/opt/homebrew/sbin", "/usr/local/bin",
                                                     "/usr/local/sbin",    "/usr/bin:/bin:/opt/homebrew/bin"}
                                             .join(':');
        QTest::newRow("all present, order and duplicates kept")
            << std::optional<QString>("/usr/bin:" + all + ":/usr/bin") << "/usr/bin:" + all + ":/usr/bin";
        // Matching is exact text: "/usr/local/sbin/" does not count as "/usr/local/sbin", so the
        // latter is added in front.
        QTest::newRow("trailing slash does not match")
            << std::optional<QString>(all.chopped(QStringLiteral("/usr/local/sbin").size()) + "/usr/local/sbin/")
            << "/usr/local/sbin:" + all.chopped(QStringLiteral("/usr/local/sbin").size()) + "/usr/local/sbin/";
        // Empty pieces from a leading colon or "::" are skipped when matching but left in the
        // value.
        QTest::newRow("empty pieces ignored for matching, kept in the value")
            << std::optional<QString>(":" + all + "::") << ":" + all + "::";
    }
    void enrichedPathAddsMissingToolFolders()
    {
        QFETCH(std::optional<QString>, path);
        QFETCH(QString, expected);
        QCOMPARE(Shell::enrichedPath(path), expected);
    }

    void childEnvironmentHasEnrichedPathAndNothingElseChanged()
    {
        // A known PATH lets the expected child PATH be computed by enrichedPath itself.
        EnvGuard path("PATH", QByteArray("/usr/bin:/bin"));
        EnvGuard marker("TARNWICK_SHELL_MARKER", QByteArray("kept as is"));
        QCOMPARE(runHelper({QStringLiteral("env"), QStringLiteral("PATH")}).stdoutText,
                 Shell::enrichedPath(QStringLiteral("/usr/bin:/bin")));
        QCOMPARE(runHelper({QStringLiteral("env"), QStringLiteral("TARNWICK_SHELL_MARKER")}).stdoutText,
                 QStringLiteral("kept as is"));

        // With PATH unset in this process, the child gets the enriched default.
        EnvGuard noPath("PATH", std::nullopt);
        QCOMPARE(runHelper({QStringLiteral("env"), QStringLiteral("PATH")}).stdoutText,
                 Shell::enrichedPath(std::nullopt));
    }

    // The time-out signals the child's group, so the child must lead one; and it must inherit none of
    // our descriptors (a leaked pipe end would hold another call's output open).
    void childLeadsItsOwnGroupWithOnlyStandardDescriptors()
    {
        QCOMPARE(runHelper({QStringLiteral("pgid")}).stdoutText, QStringLiteral("own group\n"));
        // The helper lists its open descriptors, and only 0, 1 and 2 may be inherited.
        QCOMPARE(runHelper({QStringLiteral("fds")}).stdoutText, QStringLiteral("0 1 2 \n"));
    }

    void exitStatusIsReported()
    {
        QCOMPARE(runHelper({QStringLiteral("exit"), QStringLiteral("0")}).exitCode, 0);
        QCOMPARE(runHelper({QStringLiteral("exit"), QStringLiteral("3")}).exitCode, 3);
        // 255 arrives unchanged, not mixed up with a signal number or with the -1 of a launch
        // failure.
        QCOMPARE(runHelper({QStringLiteral("exit"), QStringLiteral("255")}).exitCode, 255);
    }

    void loginShellInterpretsTheCommandLine()
    {
        // The arithmetic $((6 * 7)) must be evaluated by the login shell, proving the text is read
        // as a command line.
        const ShellResult result = Shell::loginShell(QStringLiteral("printf '%s|%s' tarnwick \"$((6 * 7))\""));
        QCOMPARE(result.exitCode, 0);
        // endsWith allows for anything the login shell's startup files print first.
        QVERIFY2(result.stdoutText.endsWith(QStringLiteral("tarnwick|42")), qPrintable(result.stdoutText));
    }

    void concurrentCallsShareNothing()
    {
        // Eight threads make 25 calls each, and every answer must come back to the thread and call
        // that sent its text.
        constexpr int threads = 8;
        constexpr int callsEach = 25;
        std::vector<QStringList> answers(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([t, &answers] {
                for (int i = 0; i < callsEach; ++i) {
                    const QString text = QStringLiteral("thread %1 call %2\n").arg(t).arg(i);
                    const ShellResult result = runHelper({QStringLiteral("echo-stdin")}, text);
                    // A good call records an empty string and a bad one its own text, so a failure
                    // names the calls that went wrong.
                    answers[t].append(result.exitCode == 0 && result.stdoutText == text ? QString() : text);
                }
            });
        for (auto& worker : workers)
            worker.join();
        for (const QStringList& answer : answers)
            QCOMPARE(answer, QStringList(callsEach, QString()));
    }
};

TARNWICK_TEST(ShellTest)
#include "ShellTest.moc"
