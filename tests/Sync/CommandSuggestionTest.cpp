/*
 * Checks the shell commands the sync layer suggests: ActionAssistant::suggestion for each sync
 * status, the quoting of branch names and the default branch, and the three commands
 * PublishTips::commands builds for publishing a folder. Expected strings are compared exactly,
 * quoting included. pastedCommandsRunNothing also runs two generated commands in bash, with git
 * replaced by a printing function, so a hostile value must reach git as one argument and create no
 * file.
 */
#include "Sync/ActionAssistant.h"
#include "Sync/PublishTips.h"
#include "TestRegistry.h"
#include "Util/Shell.h"
#include "Util/ShellQuote.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>


namespace {

using Status = SyncState::Status;

// Only id and status are set; the branch, default branch and folder are passed to suggestion
// separately.
SyncState state(Status status)
{
    SyncState s;
    s.id = QStringLiteral("/r/a");
    s.status = status;
    return s;
}

} // namespace

class CommandSuggestionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void suggestsByStatus_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("defaultBranch");
        QTest::addColumn<QString>("title"); // empty: no suggestion
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("steps");

        QTest::newRow("push") << Status::needsPush << "feature/x"
                              << "main"
                              << "Push local commits"
                              << "git push origin feature/x" << QStringList{"git push origin feature/x"};
        // An empty branch falls back to the default branch.
        QTest::newRow("push, empty branch: the default branch")
            << Status::needsPush << ""
            << "main"
            << "Push local commits"
            << "git push origin main" << QStringList{"git push origin main"};
        // With both empty, the command ends in a blank after origin, with no placeholder.
        QTest::newRow("push, no branch at all: trailing blank")
            << Status::needsPush << ""
            << ""
            << "Push local commits"
            << "git push origin " << QStringList{"git push origin "};
        // Pull and diverged put read-only steps before the command itself, which is the last safe
        // step; diverged also fetches first.
        QTest::newRow("pull") << Status::needsPull << "dev"
                              << "main"
                              << "Pull remote changes"
                              << "git pull --rebase origin dev"
                              << QStringList{"git status", "git pull --rebase origin dev"};
        QTest::newRow("diverged") << Status::diverged << "release-1.2"
                                  << "main"
                                  << "Reconcile diverged branch"
                                  << "git pull --rebase origin release-1.2"
                                  << QStringList{"git fetch origin", "git status",
                                                 "git pull --rebase origin release-1.2"};
        QTest::newRow("no upstream") << Status::noUpstream << "topic"
                                     << "main"
                                     << "Publish branch"
                                     << "git push -u origin topic" << QStringList{"git push -u origin topic"};
        // For remoteOnly the branch argument is ignored; the default branch appears only in a
        // shell comment, which safeSteps leave out.
        QTest::newRow("remote only: default branch in the comment, even with a branch")
            << Status::remoteOnly << "topic"
            << "develop"
            << "Clone repository"
            << "git clone <remote-url>  # default branch: develop" << QStringList{"git clone <remote-url>"};
        QTest::newRow("remote only, no default branch")
            << Status::remoteOnly << "topic"
            << ""
            << "Clone repository"
            << "git clone <remote-url>" << QStringList{"git clone <remote-url>"};
        // Each remaining status yields no suggestion, and each row is named from rawName(s).
        for (const Status s : {Status::synced, Status::localOnly, Status::accountMissing, Status::branchMismatch,
                               Status::remoteInaccessible, Status::unknown})
            QTest::addRow("%s: nothing", std::string(rawName(s)).c_str())
                << s << "main"
                << "main" << QString() << QString() << QStringList{};
    }
    void suggestsByStatus()
    {
        QFETCH(Status, status);
        QFETCH(QString, branch);
        QFETCH(QString, defaultBranch);
        QFETCH(QString, title);
        QFETCH(QString, command);
        QFETCH(QStringList, steps);
        const auto s = ActionAssistant::suggestion(state(status), branch, defaultBranch, QStringLiteral("/w/my app"));
        // An empty expected title stands for no suggestion at all, so the other columns are
        // checked only when a suggestion is returned.
        QCOMPARE(s.has_value(), !title.isEmpty());
        if (!s)
            return;
        QCOMPARE(s->title, title);
        QCOMPARE(s->command, command);
        QCOMPARE(s->safeSteps, steps);
        // The folder is passed through as cwd unchanged, space included.
        QCOMPARE(s->cwd, QStringLiteral("/w/my app"));
    }

    // Names made only of plain characters read exactly as before; any other is one single-quoted word.
    void quotesBranchNamesThatCouldRunSomething_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("push");
        // Letters, digits and the characters / - . _ + @ : ~ = count as plain and are left
        // unquoted.
        QTest::newRow("plain") << "feat/x-1.2_b+c@d:e~f=g"
                               << "git push origin feat/x-1.2_b+c@d:e~f=g";
        QTest::newRow("command separator") << "main; rm -rf ~"
                                           << "git push origin 'main; rm -rf ~'";
        QTest::newRow("command substitution") << "$(x)"
                                              << "git push origin '$(x)'";
        QTest::newRow("backticks") << "`x`"
                                   << "git push origin '`x`'";
        // A single quote closes the quoted part, adds an escaped quote and reopens quoting.
        QTest::newRow("single quote") << "it's"
                                      << "git push origin 'it'\\''s'";
        // A newline becomes an ANSI-C $'\012' piece joined between quoted parts, so the whole
        // command stays on one line.
        QTest::newRow("newline") << "a\nb"
                                 << "git push origin 'a'$'\\012''b'";
        // Non-ASCII letters are not among the plain characters, so the name is quoted.
        QTest::newRow("non-ASCII") << "grüße"
                                   << "git push origin 'grüße'";
    }
    void quotesBranchNamesThatCouldRunSomething()
    {
        QFETCH(QString, branch);
        QFETCH(QString, push);
        // Passing the same name as the default branch, with an empty branch, must quote it the
        // same way. ShellQuote::quoteIfNeeded on its own must produce the text after the git push
        // origin prefix.
        QCOMPARE(ActionAssistant::suggestion(state(Status::needsPush), branch, QString(), QString())->command, push);
        QCOMPARE(ActionAssistant::suggestion(state(Status::needsPush), QString(), branch, QString())->command, push);
        QCOMPARE(ShellQuote::quoteIfNeeded(branch), push.mid(QStringLiteral("git push origin ").size()));
    }

    void quotesTheDefaultBranchInTheCloneComment()
    {
        const auto s =
            ActionAssistant::suggestion(state(Status::remoteOnly), QString(), QStringLiteral("x\necho hi"), QString());
        // The default branch in the clone comment is quoted as well, so its newline cannot end the
        // comment and start a second command.
        QCOMPARE(s->command, QStringLiteral("git clone <remote-url>  # default branch: 'x'$'\\012''echo hi'"));
    }

    void publishingCommands_data()
    {
        QTest::addColumn<std::optional<QString>>("owner");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QStringList>("expected");
        // Plain paths are wrapped in double quotes; a plain name stays unquoted inside owner/name
        // and in the remote URL.
        QTest::newRow("owner and branch")
            << std::optional<QString>(QStringLiteral("acme")) << "tool"
            << "/home/u/tool"
            << "dev"
            << QStringList{"gh repo create acme/tool --private --source=\"/home/u/tool\" --remote=origin --push",
                           "git -C \"/home/u/tool\" remote add origin git@github.com:acme/tool.git",
                           "git -C \"/home/u/tool\" push -u origin dev"};
        // A missing owner becomes the placeholder user and an empty branch becomes main.
        QTest::newRow("no owner, empty branch")
            << std::optional<QString>() << "tool"
            << "/home/u/tool"
            << ""
            << QStringList{"gh repo create <your-github-user>/tool --private --source=\"/home/u/tool\" --remote=origin "
                           "--push",
                           "git -C \"/home/u/tool\" remote add origin git@github.com:<your-github-user>/tool.git",
                           "git -C \"/home/u/tool\" push -u origin main"};
        // An empty owner is handled the same as a missing one.
        QTest::newRow("empty owner") << std::optional<QString>(QString()) << "tool"
                                     << "/t"
                                     << "main"
                                     << QStringList{"gh repo create <your-github-user>/tool --private --source=\"/t\" "
                                                    "--remote=origin --push",
                                                    "git -C \"/t\" remote add origin "
                                                    "git@github.com:<your-github-user>/tool.git",
                                                    "git -C \"/t\" push -u origin main"};
        // A path with $ or backticks is single-quoted instead of double-quoted, and a name with a
        // space is quoted only within the owner/'name' part.
        QTest::newRow("folder, name and branch that could run something")
            << std::optional<QString>(QStringLiteral("acme")) << "my tool"
            << "/home/u/$(x) `y`"
            << "main; rm -rf ~"
            << QStringList{"gh repo create acme/'my tool' --private --source='/home/u/$(x) `y`' --remote=origin --push",
                           "git -C '/home/u/$(x) `y`' remote add origin git@github.com:acme/'my tool'.git",
                           "git -C '/home/u/$(x) `y`' push -u origin 'main; rm -rf ~'"};
        // A double quote in the path also switches the path to single quotes.
        QTest::newRow("double quote in the folder")
            << std::optional<QString>(QStringLiteral("acme")) << "tool"
            << "/home/u/a\"b"
            << "main"
            << QStringList{"gh repo create acme/tool --private --source='/home/u/a\"b' --remote=origin --push",
                           "git -C '/home/u/a\"b' remote add origin git@github.com:acme/tool.git",
                           "git -C '/home/u/a\"b' push -u origin main"};
    }
    void publishingCommands()
    {
        QFETCH(std::optional<QString>, owner);
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, branch);
        QFETCH(QStringList, expected);
        QCOMPARE(PublishTips::commands(owner, name, path, branch), expected);
    }

    // The proof that matters: pasted into a real shell, a hostile name arrives as one argument and
    // nothing in it runs. `git` is stood in for by a function that prints its arguments.
    void pastedCommandsRunNothing_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("command substitution") << "$(touch MARK)";
        QTest::newRow("backticks") << "`touch MARK`";
        QTest::newRow("separator") << "x; touch MARK";
        QTest::newRow("newline") << "x\ntouch MARK";
        QTest::newRow("quotes") << "a'b\"c $(touch MARK)";
        QTest::newRow("plain") << "feature/x";
    }
    void pastedCommandsRunNothing()
    {
        QFETCH(QString, value);
        // The check needs bash; without it each row is skipped.
        if (!QFile::exists(QStringLiteral("/bin/bash")))
            QSKIP("no bash here");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The git function prints each argument followed by the 0x1f separator, so the arguments
        // can be split apart again even when they hold spaces, quotes or newlines.
        const QString preamble = QStringLiteral("git() { printf '%s\\x1f' \"$@\"; }; ");
        // Two commands are run: the diverged pull with value as the branch, and the third
        // publishing command, where value is the folder, the name and the branch.
        const QStringList pasted{
            ActionAssistant::suggestion(state(Status::diverged), value, QString(), QString())->command,
            PublishTips::commands(QStringLiteral("acme"), value, value, value).at(2),
        };
        for (const QString& line : pasted) {
            const ShellResult r =
                Shell::run(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), preamble + line}, dir.path());
            // Exit code 0 shows bash ran the line cleanly; the value must then appear as one whole
            // argument.
            QCOMPARE(r.exitCode, 0);
            const QStringList args = r.stdoutText.split(QChar(0x1f), Qt::SkipEmptyParts);
            QVERIFY2(args.contains(value), qPrintable(r.stdoutText));
        }
        // MARK would appear in the temporary directory, the shell's working directory, if any part
        // of a value had run as a command.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("MARK"))));
    }
};

TARNWICK_TEST(CommandSuggestionTest)
#include "CommandSuggestionTest.moc"
