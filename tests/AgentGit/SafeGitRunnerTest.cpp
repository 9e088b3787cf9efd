/*
 * Tests SafeGitRunner, which turns a SafeGitAction into a git argument vector, screens that
 * vector's text for dangerous words, checks the branch name and where the repository's git data
 * lies, and only then runs git. The data-driven cases check the vector, the screened text and the
 * screen's verdicts without touching the disk. The other cases build real repositories through
 * GitFixture, call SafeGitRunner::execute with a path and a list of allowed roots, and then read
 * the SafeGitOutcome (ok, errorCode, hint, actionName, output) and the repositories' heads. For a
 * refusal, the test also checks that no git process was started.
 */
#include "Agent/SafeGitRunner.h"

#include "GitFixture.h"
#include "TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

// A clone tracking a bare origin, plus a second clone of the same origin that stands for the
// user's other machine: it pushes the commits that fetch and pull then bring in.
struct Remote {
    // The clone under test together with the bare origin it tracks; tests read both tracked.clone
    // and tracked.origin.
    GitFixture::Tracked tracked;
    // Clone of the same origin, used only to push commits that the clone under test has not seen
    // yet.
    GitRepo other;
};

// Both clones come from the same origin. The second folder is the first name plus "-other", so the
// two clones get different folders under the fixture.
Remote makeRemote(const GitFixture& fx, const QString& name)
{
    // The second member is left empty here and is filled in by the next line, because the clone it
    // makes needs r.tracked.origin to exist first.
    Remote r{fx.trackedClone(name), {}};
    r.other = fx.clone(r.tracked.origin, name + QStringLiteral("-other"));
    return r;
}

// Returns the commit a branch of the bare origin points at, "main" by default, so a test can see
// what a push delivered. The text is trimmed because rev-parse ends its output with a newline.
QString originHead(const Remote& r, const QString& branch = QStringLiteral("main"))
{
    return r.tracked.origin.git({QStringLiteral("rev-parse"), branch}).trimmed();
}

// Commits the file in the other clone and pushes it to origin's main, then returns that commit's
// sha. The clone under test only sees this commit after it fetches or pulls.
QString publishFromOther(const Remote& r, const QString& file)
{
    const QString sha = r.other.commitFile(file, "from elsewhere\n", QStringLiteral("Elsewhere"));
    r.other.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    return sha;
}

} // namespace

// Each slot builds its own GitFixture, so no repository state carries over from one test to the
// next.
class SafeGitRunnerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives an action, the arguments expected after "-C <repo>", the text the danger
    // screen sees, and the action's name. Push rows put --end-of-options before the remote so git
    // reads what follows as operands; fetch and pull rows have no such marker.
    void argumentVectorsAndTheirScreenedText_data()
    {
        QTest::addColumn<SafeGitAction>("action");
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name");

        const QString eoo = QStringLiteral("--end-of-options");
        QTest::newRow("push without branch")
            << SafeGitAction::push() << QStringList{"push", eoo, "origin", "HEAD"} << "push origin HEAD"
            << "push";
        // An empty branch is handled like no branch at all, so both rows push HEAD.
        QTest::newRow("push with empty branch")
            << SafeGitAction::push(QString()) << QStringList{"push", eoo, "origin", "HEAD"} << "push origin HEAD"
            << "push";
        QTest::newRow("push of a branch") << SafeGitAction::push(QStringLiteral("main"))
                                          << QStringList{"push", eoo, "origin", "main"} << "push origin main"
                                          << "push";
        // The set-upstream push keeps "-u" in front of the marker, and its name, "push -u",
        // differs from a plain push.
        QTest::newRow("set upstream") << SafeGitAction::setUpstreamPush(QStringLiteral("topic"))
                                      << QStringList{"push", "-u", eoo, "origin", "topic"} << "push -u origin topic"
                                      << "push -u";
        QTest::newRow("fetch") << SafeGitAction::fetch() << QStringList{"fetch", "--prune"} << "fetch --prune"
                               << "fetch";
        QTest::newRow("pull") << SafeGitAction::pullFFOnly() << QStringList{"pull", "--ff-only"} << "pull --ff-only"
                              << "pull --ff-only";
    }

    void argumentVectorsAndTheirScreenedText()
    {
        QFETCH(SafeGitAction, action);
        QFETCH(QStringList, tail);
        QFETCH(QString, text);
        QFETCH(QString, name);
        // A folder named after a git verb is part of the vector but never of the screened text.
        const QString repo = QStringLiteral("/home/u/merge-tool");
        // arguments() prepends "-C" and the repository path unchanged to the action's own
        // arguments.
        const QStringList args = SafeGitRunner::arguments(action, repo);
        QCOMPARE(args, QStringList({QStringLiteral("-C"), repo}) + tail);
        // commandText drops the "-C" pair and the "--end-of-options" marker. For example, {-C,
        // /home/u/merge-tool, push, --end-of-options, origin, main} becomes "push origin main".
        QCOMPARE(SafeGitRunner::commandText(args), text);
        QVERIFY(!SafeGitRunner::isDangerous(text));
        QCOMPARE(action.actionName(), name);
    }

    // The rows show how the screen works: it matches whole words regardless of case, and it treats
    // "-f" or any word starting with "+" as a force. Text inside a longer token such as
    // "--ff-only" or "feature/merge" does not count, but "rm" counts at the end of a word and
    // "branch -d" counts as a prefix.
    void dangerScreen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("dangerous");

        QTest::newRow("prune as an option") << "fetch --prune" << false;
        QTest::newRow("ff-only is not -f") << "pull --ff-only" << false;
        QTest::newRow("verb inside a branch name") << "push origin feature/merge" << false;
        QTest::newRow("reset inside a branch name") << "push origin feature/reset" << false;
        // When "merge" stands as its own word it is dangerous, although the same word after a
        // slash in row "verb inside a branch name" is not.
        QTest::newRow("merge as a word") << "push origin merge" << true;
        QTest::newRow("upper case still screened") << "push origin RESET" << true;
        QTest::newRow("-f as a word") << "push origin -f" << true;
        QTest::newRow("word beginning with a plus") << "push origin +main" << true;
        QTest::newRow("plus alone") << "push origin +" << true;
        // "rm" is matched together with the blank that follows it, and a blank closing the text
        // counts too. That is why "rm x", "rm" at the end and even "confirm" are all caught.
        QTest::newRow("rm followed by a word") << "push origin rm x" << true;
        QTest::newRow("rm at the end meets the closing blank") << "push origin rm" << true;
        QTest::newRow("rm ending a longer word") << "push origin confirm" << true;
        // "branch -d" is matched as text, so "-dx" is caught as well.
        QTest::newRow("branch -d as text") << "push origin branch -dx" << true;
        QTest::newRow("stash drop as text") << "push origin stash drop" << true;
        QTest::newRow("--delete") << "push --delete origin main" << true;
        QTest::newRow("gc") << "push origin gc" << true;
        QTest::newRow("cherry-pick") << "push origin cherry-pick" << true;
        // Words that are not on the list, such as "-u" and a dotted version name, pass the screen.
        QTest::newRow("ordinary push") << "push -u origin release-1.2" << false;
    }

    void dangerScreen()
    {
        QFETCH(QString, text);
        QFETCH(bool, dangerous);
        QCOMPARE(SafeGitRunner::isDangerous(text), dangerous);
    }

    // The empty name is safe because it means the current branch, as in the push rows. Non-ASCII
    // letters, inner dots, slashes and a "@" inside a name are allowed as well. Row labels carry a
    // "safe" or "unsafe" prefix, so even the empty name gets a label, "safe ".
    void branchNames_data()
    {
        QTest::addColumn<QString>("branch");
        QTest::addColumn<bool>("unsafe");

        for (const char* safe : {"", "main", "feature/login", "release-1.2", "fix_äöü", "a.b/c-d", "user@host"})
            QTest::newRow(qPrintable(QStringLiteral("safe %1").arg(QString::fromUtf8(safe))))
                << QString::fromUtf8(safe) << false;
        // The unsafe names cover a leading dash or plus, refspec and range syntax, whitespace and
        // control characters, revision suffixes, a lone "@", "HEAD", "refs/" names, glob
        // characters, a backslash, parts that start with a dot or end in ".lock", empty parts,
        // slashes at either end, and a trailing dot.
        for (const char* unsafe : {"-x",        "--force", "+main",    "a:b",    "a..b",     "two words",
                                   "main~1",    "main^",   "@",        "HEAD",   "refs/x",   "refs/heads/main",
                                   "a@{1}",     "x*",      "x?",       "x[",     "a\\b",     "tab\there",
                                   "new\nline", "a/.b",    ".hidden",  "a.lock", "a.lock/b", "a//b",
                                   "/a",        "a/",      "trailing."})
            QTest::newRow(qPrintable(QStringLiteral("unsafe %1").arg(QString::fromUtf8(unsafe))))
                << QString::fromUtf8(unsafe) << true;
    }

    void branchNames()
    {
        QFETCH(QString, branch);
        QFETCH(bool, unsafe);
        QCOMPARE(SafeGitRunner::isUnsafeBranchName(branch), unsafe);
    }

    // Origin gets a branch "gone", the clone fetches it, and origin deletes it again. After that,
    // only a fetch with --prune removes origin/gone from the clone.
    void fetchBringsInTheRemoteAndPrunes()
    {
        GitFixture fx;
        const Remote r = makeRemote(fx, QStringLiteral("work"));
        // "main:gone" creates the branch on origin from other's main.
        r.other.git(
            {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main:gone")});
        r.tracked.clone.git({QStringLiteral("fetch"), QStringLiteral("-q")});
        // An empty source in ":gone" deletes the branch on origin.
        r.other.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral(":gone")});
        const QString sha = publishFromOther(r, QStringLiteral("fetched.txt"));

        // The fixture root is the only allowed root, and the clone lies below it.
        const SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::fetch(), r.tracked.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QCOMPARE(out.actionName, QStringLiteral("fetch"));
        QVERIFY(out.errorCode.isEmpty() && out.hint.isEmpty());
        // origin/main now points at the commit that the other clone published after the branch was
        // deleted.
        QCOMPARE(r.tracked.clone.git({QStringLiteral("rev-parse"), QStringLiteral("origin/main")}).trimmed(), sha);
        // tryGit gives git's exit status, and rev-parse --verify exits non-zero because pruning
        // removed the ref.
        QVERIFY(r.tracked.clone.tryGit({QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                                        QStringLiteral("origin/gone")}) != 0);
    }

    // The clone first lags behind origin and is fast-forwarded. Then it gets a local commit while
    // origin gains another one, so the branches diverge.
    void pullFastForwardsAndRefusesADivergedBranch()
    {
        GitFixture fx;
        const Remote r = makeRemote(fx, QStringLiteral("work"));
        const QString sha = publishFromOther(r, QStringLiteral("pulled.txt"));

        SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::pullFFOnly(), r.tracked.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QCOMPARE(out.actionName, QStringLiteral("pull --ff-only"));
        QCOMPARE(r.tracked.clone.head(), sha);
        QVERIFY(QFile::exists(r.tracked.clone.filePath(QStringLiteral("pulled.txt"))));

        // Diverged: git refuses, and its message is the hint, trimmed.
        publishFromOther(r, QStringLiteral("theirs.txt"));
        // This local commit, made after the other clone's second push, is what makes the branches
        // diverge.
        const QString mine = r.tracked.clone.commitFile(QStringLiteral("mine.txt"), "mine\n", QStringLiteral("Mine"));
        out = SafeGitRunner::execute(SafeGitAction::pullFFOnly(), r.tracked.clone.path(), {fx.root()});
        QVERIFY(!out.ok);
        // A git run that fails is reported with errorCode "error", and git's own message becomes
        // the hint.
        QCOMPARE(out.errorCode, QStringLiteral("error"));
        QVERIFY2(out.hint.contains(QLatin1String("Not possible to fast-forward")), qPrintable(out.hint));
        QCOMPARE(out.hint, out.hint.trimmed());
        // The head stays on the local commit, because --ff-only refused to merge.
        QCOMPARE(r.tracked.clone.head(), mine);
    }

    // Without a branch the push sends HEAD, which here is main; with "main" named, the next commit
    // goes out the same way.
    void pushSendsTheCurrentOrTheNamedBranch()
    {
        GitFixture fx;
        const Remote r = makeRemote(fx, QStringLiteral("work"));
        const QString first = r.tracked.clone.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"));

        SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::push(), r.tracked.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QCOMPARE(out.actionName, QStringLiteral("push"));
        QCOMPARE(originHead(r), first);
        // git reports the ref update on stderr, and the outcome passes that text on unchanged.
        QVERIFY2(out.stderrText.contains(QLatin1String("-> main")), qPrintable(out.stderrText + out.stdoutText));

        const QString second = r.tracked.clone.commitFile(QStringLiteral("b.txt"), "b\n", QStringLiteral("B"));
        out = SafeGitRunner::execute(SafeGitAction::push(QStringLiteral("main")), r.tracked.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QCOMPARE(originHead(r), second);
    }

    // "switch -c topic" creates a branch that has no upstream yet. The "-u" push must both publish
    // it and record origin/topic as its upstream.
    void setUpstreamPushPublishesABranchAndTracksIt()
    {
        GitFixture fx;
        const Remote r = makeRemote(fx, QStringLiteral("work"));
        r.tracked.clone.git(
            {QStringLiteral("switch"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("topic")});
        const QString sha = r.tracked.clone.commitFile(QStringLiteral("t.txt"), "t\n", QStringLiteral("Topic"));

        const SafeGitOutcome out =
            SafeGitRunner::execute(SafeGitAction::setUpstreamPush(QStringLiteral("topic")), r.tracked.clone.path(), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QCOMPARE(out.actionName, QStringLiteral("push -u"));
        QCOMPARE(originHead(r, QStringLiteral("topic")), sha);
        // "topic@{u}" only resolves once an upstream is set, and resolving it to origin/topic
        // shows that "-u" took effect.
        QCOMPARE(r.tracked.clone
                     .git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("topic@{u}")})
                     .trimmed(),
                 QStringLiteral("origin/topic"));
    }

    // There are two kinds of refusal, both with errorCode dangerous_blocked. A name that fails the
    // branch check gives "unsafe branch name: X". A name caught by the danger screen gives
    // "refusing unsafe git invocation:" followed by the screened text.
    void refusalsRunNothing_data()
    {
        QTest::addColumn<SafeGitAction>("action");
        QTest::addColumn<QString>("hint");

        QTest::newRow("option-like branch")
            << SafeGitAction::push(QStringLiteral("-x")) << QStringLiteral("unsafe branch name: -x");
        QTest::newRow("option-like upstream branch") << SafeGitAction::setUpstreamPush(QStringLiteral("--mirror"))
                                                     << QStringLiteral("unsafe branch name: --mirror");
        QTest::newRow("revision expression")
            << SafeGitAction::push(QStringLiteral("main~1")) << QStringLiteral("unsafe branch name: main~1");
        QTest::newRow("refspec") << SafeGitAction::push(QStringLiteral("main:other"))
                                 << QStringLiteral("unsafe branch name: main:other");
        QTest::newRow("full ref name") << SafeGitAction::push(QStringLiteral("refs/x"))
                                       << QStringLiteral("unsafe branch name: refs/x");
        QTest::newRow("two words") << SafeGitAction::push(QStringLiteral("a b"))
                                   << QStringLiteral("unsafe branch name: a b");
        // "-f" would also fail the branch check, yet the hint is the screen's, so the screen runs
        // first. "-x" and "--mirror" are not danger words, so they reach the name check.
        QTest::newRow("danger word first") << SafeGitAction::push(QStringLiteral("-f"))
                                           << QStringLiteral("refusing unsafe git invocation: push origin -f");
        // The screen matches case-insensitively, but the hint quotes the text exactly as it was.
        QTest::newRow("case kept in the message")
            << SafeGitAction::push(QStringLiteral("RESET"))
            << QStringLiteral("refusing unsafe git invocation: push origin RESET");
        QTest::newRow("force by plus") << SafeGitAction::setUpstreamPush(QStringLiteral("+main"))
                                       << QStringLiteral("refusing unsafe git invocation: push -u origin +main");
    }

    // Every refusal must come before git is started, so the counter's started() stays at zero and
    // origin does not move.
    void refusalsRunNothing()
    {
        QFETCH(SafeGitAction, action);
        QFETCH(QString, hint);
        GitFixture fx;
        const Remote r = makeRemote(fx, QStringLiteral("work"));
        // A local commit means that a push which did run would move origin's main, and the last
        // check would catch it.
        r.tracked.clone.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"));
        const QString before = originHead(r);

        // The counter is created right before execute, so it covers only this call.
        GitProcessCounter counter;
        const SafeGitOutcome out = SafeGitRunner::execute(action, r.tracked.clone.path(), {fx.root()});
        QVERIFY(!out.ok);
        QCOMPARE(out.errorCode, QStringLiteral("dangerous_blocked"));
        QCOMPARE(out.hint, hint);
        QCOMPARE(out.actionName, action.actionName());
        QCOMPARE(counter.started(), 0);
        QCOMPARE(originHead(r), before);
    }

    // A folder with no ".git" gives not_found, and the hint names the path it was given.
    void folderWithoutGitIsNotFound()
    {
        GitFixture fx;
        const QString plain = fx.mkdir(QStringLiteral("plain"));
        const SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::fetch(), plain, {fx.root()});
        QVERIFY(!out.ok);
        QCOMPARE(out.errorCode, QStringLiteral("not_found"));
        QCOMPARE(out.hint, QStringLiteral("no .git at ") + plain);
    }

    // "~/" is expanded against the fixture's home before the ".git" check and before git runs, so
    // both the success case and the miss work with the real path.
    void tildePathIsExpandedBeforeTheCheckAndTheRun()
    {
        GitFixture fx; // HOME is the fixture's home folder
        // The clone sits at home/merge-tool under the fixture, which "~/merge-tool" reaches once
        // the tilde is expanded.
        const GitFixture::Tracked t = fx.trackedClone(QStringLiteral("home/merge-tool"));
        const QString sha = t.clone.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"));
        const SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::push(), QStringLiteral("~/merge-tool"), {fx.root()});
        QVERIFY2(out.ok, qPrintable(out.hint));
        QCOMPARE(t.origin.git({QStringLiteral("rev-parse"), QStringLiteral("main")}).trimmed(), sha);

        const SafeGitOutcome missing = SafeGitRunner::execute(SafeGitAction::fetch(), QStringLiteral("~/nowhere"), {fx.root()});
        // The not-found hint shows the expanded path, not the "~" form.
        QCOMPARE(missing.hint, QStringLiteral("no .git at ") + fx.home() + QStringLiteral("/nowhere"));
    }

    // A repository whose ".git" or core.worktree leads outside its own folder: the operation is
    // refused before git runs, and nothing outside is written.
    void gitLeadingOutsideTheRepositoryIsRefused_data()
    {
        // Three ways to point git outside the repository folder: core.worktree set to a folder
        // outside it, a ".git" file in a separate "shell" folder naming the clone's git folder, or
        // a ".git" symlink to that folder.
        QTest::addColumn<QString>("lead");
        QTest::newRow("core.worktree") << QStringLiteral("worktree");
        QTest::newRow(".git file") << QStringLiteral("gitfile");
        QTest::newRow(".git link") << QStringLiteral("link");
    }

    // First the folder is run with no allowed roots at all, and the pull is refused with
    // not_in_allowed_root. Then the fixture root is allowed: the worktree case runs, while both
    // ".git" redirections are still refused.
    void gitLeadingOutsideTheRepositoryIsRefused()
    {
        QFETCH(QString, lead);
        GitFixture fx;
        const Remote r = makeRemote(fx, QStringLiteral("work"));
        // With a commit waiting on origin, a pull that did run would move the clone's head, and
        // the later head checks would catch it.
        publishFromOther(r, QStringLiteral("pulled.txt"));
        const QString outside = fx.mkdir(QStringLiteral("outside"));
        QString repoPath = r.tracked.clone.path();
        if (lead == QLatin1String("worktree")) {
            r.tracked.clone.git({QStringLiteral("config"), QStringLiteral("core.worktree"), outside});
        } else {
            // In the gitfile and link cases, the path handed to execute is the shell folder, not
            // the clone.
            repoPath = fx.mkdir(QStringLiteral("shell"));
            const QString gitDir = r.tracked.clone.filePath(QStringLiteral(".git"));
            if (lead == QLatin1String("gitfile")) {
                QFile f(repoPath + QStringLiteral("/.git"));
                QVERIFY(f.open(QIODevice::WriteOnly));
                // A ".git" file holds "gitdir: <path>", which git follows to the real git folder.
                f.write("gitdir: " + gitDir.toUtf8() + "\n");
            } else {
                QVERIFY(QFile::link(gitDir, repoPath + QStringLiteral("/.git")));
            }
        }
        const QString before = r.tracked.clone.head();

        // The allowed-roots list is empty here.
        const SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::pullFFOnly(), repoPath, {});
        QVERIFY(!out.ok);
        QCOMPARE(out.errorCode, QStringLiteral("not_in_allowed_root"));
        QCOMPARE(out.hint, QStringLiteral("Add this folder to Allowed Roots in Tarnwick → MCP"));
        // An empty "outside" shows that nothing was checked out into the configured worktree.
        QVERIFY(QDir(outside).isEmpty());
        QCOMPARE(r.tracked.clone.head(), before);

        // The same folders, allowed by the user: git runs there, unless the ".git" names another
        // repository's git folder (a confirmed action writes in its own repository only).
        const SafeGitOutcome allowed = SafeGitRunner::execute(SafeGitAction::fetch(), repoPath, {fx.root()});
        // "outside" was made by fx.mkdir, so it lies under the allowed root, and the fetch with
        // the redirected worktree succeeds.
        if (lead == QLatin1String("worktree")) {
            QVERIFY2(allowed.ok, qPrintable(allowed.hint));
            return;
        }
        // The hint quotes the canonical path of the shell's ".git" entry and the canonical path of
        // the clone's git folder it names.
        QCOMPARE(allowed.errorCode, QStringLiteral("dangerous_blocked"));
        QCOMPARE(allowed.hint,
                 QStringLiteral("refusing a confirmed git action that would write into another repository: the .git "
                                "file (") +
                     QFileInfo(repoPath).canonicalFilePath() + QStringLiteral("/.git) names another repository's git folder: ") +
                     QFileInfo(r.tracked.clone.filePath(QStringLiteral(".git"))).canonicalFilePath());
        QCOMPARE(r.tracked.clone.head(), before);
    }

    // The clone pushes a commit while origin holds one it lacks, so git rejects the push as not a
    // fast-forward.
    void gitFailureAnswersItsTrimmedMessage()
    {
        GitFixture fx;
        const Remote r = makeRemote(fx, QStringLiteral("work"));
        // Hooks are off on both ends of an agent push, so the failure is git's own refusal of a
        // push that would drop the commit another machine published.
        publishFromOther(r, QStringLiteral("theirs.txt"));
        r.tracked.clone.commitFile(QStringLiteral("a.txt"), "a\n", QStringLiteral("A"));

        // The push has no branch, so it pushes HEAD onto origin's main.
        const SafeGitOutcome out = SafeGitRunner::execute(SafeGitAction::push(), r.tracked.clone.path(), {fx.root()});
        QVERIFY(!out.ok);
        QCOMPARE(out.errorCode, QStringLiteral("error"));
        // Git's "[rejected]" line reaches the hint, and the next check shows the hint was trimmed.
        QVERIFY2(out.hint.contains(QLatin1String("[rejected]")), qPrintable(out.hint));
        QCOMPARE(out.hint, out.hint.trimmed());
    }
};

TARNWICK_TEST(SafeGitRunnerTest)

#include "SafeGitRunnerTest.moc"
