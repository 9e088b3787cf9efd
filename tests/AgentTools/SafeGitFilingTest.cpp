/*
 * Checks that the agent's safe git tools refuse, before any proposal is filed for confirmation,
 * calls that could not run or would do nothing, and that a runnable push is still filed. Each slot
 * builds a GitFixture with a clone tracking an origin and reshapes the clone's configuration or
 * HEAD for its row. It then points a safeGit harness at the clone and calls one tool by repository
 * id. The checks cover the error code, the exact hint, that no proposal exists, and that exactly
 * one audit entry records the refusal. Where a row needs it, plain git first runs in the same
 * clone so the tool's hint can be set beside git's own behaviour.
 */
#include "GitFixture.h"
#include "TestRegistry.h"
#include "ToolHarness.h"
#include "TestText.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace ToolHarness;

namespace {

// Plain git in `repo` as a user runs it: its exit status, and what it printed on both streams.
int plainGitInFiling(const GitRepo& repo, const QStringList& args, QString& said)
{
    // Runs the system git at /usr/bin/git outside the harness and returns its exit code, or -1
    // when it does not finish within 60 seconds, a value no row expects.
    QProcess git;
    git.setWorkingDirectory(repo.path());
    // Merging the channels lets one readAll capture stderr, where git writes its fatal messages,
    // together with stdout.
    git.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so git cannot sit waiting for input.
    git.setStandardInputFile(QProcess::nullDevice());
    // maintenance.auto=false keeps git from starting automatic maintenance after the command.
    git.start(QStringLiteral("/usr/bin/git"), QStringList{QStringLiteral("-c"), QStringLiteral("maintenance.auto=false")} + args);
    if (!git.waitForFinished(60000))
        return -1;
    said = QString::fromUtf8(git.readAll());
    return git.exitCode();
}

} // namespace

// A safe git call that could never run is refused at once: nothing is filed for the user to
// confirm, and the refusal is audited as blocked.
class SafeGitFilingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row gives a tool, a branch argument and the exact hint expected for it.
    void unrunnableCallsAreRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("hint");
        // A branch starting with a dash could be read by git as an option.
        QTest::newRow("option-like branch") << arg("git_push") << arg("-x") << arg("unsafe branch name: -x");
        // The colon makes the argument a refspec that would push to a different name.
        QTest::newRow("refspec") << arg("git_push") << arg("main:other") << arg("unsafe branch name: main:other");
        // The tilde makes the name a revision expression; git_set_upstream_push is refused with
        // the same wording as git_push.
        QTest::newRow("upstream push of a revision expression")
            << arg("git_set_upstream_push") << arg("main~1") << arg("unsafe branch name: main~1");
        // Here the hint quotes the whole command, push origin merge, rather than calling the
        // branch name unsafe.
        QTest::newRow("danger word") << arg("git_push") << arg("merge")
                                     << arg("refusing unsafe git invocation: push origin merge");
    }

    void unrunnableCallsAreRefusedBeforeFiling()
    {
        QFETCH(QString, tool);
        QFETCH(QString, branch);
        QFETCH(QString, hint);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};

        // The branch is passed alongside the repository id; this slot configures no allowed roots.
        const AgentResult r = h.result(tool, {{"repoId", "r1"}, {"branch", branch.toStdString()}});
        QVERIFY(!r.ok);
        // These refusals carry dangerous_blocked, and the single audit entry records them as
        // blocked with that code as its detail.
        QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
        QCOMPARE(r.hint.value_or(QString()), hint);
        QVERIFY(h.store.proposals().empty());
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        QCOMPARE(audit.front().status, arg("blocked"));
        QCOMPARE(audit.front().detail.value_or(QString()), arg("dangerous_blocked"));
    }

    // A remote that names no URL, a pull with nothing to pull and a repository git cannot read
    // are refused with git's reason before the user is asked: a confirmed run of them would do
    // nothing. Each row first shows what plain git does there.
    void callsWhereNothingResolvesAreRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("tool");
        // plainExit is git's own exit status for the same command, and plainSays is a piece of its
        // output, empty when git must print nothing.
        QTest::addColumn<int>("plainExit");
        QTest::addColumn<QString>("plainSays");
        QTest::addColumn<QString>("hint");
        // The branch's remote is set to a misspelling; git exits 128, and the tool's hint adds
        // which configuration key named it.
        QTest::newRow("misspelt branch remote")
            << arg("typo") << arg("git_fetch") << 128 << arg("fatal: 'orgin' does not appear to be a git repository")
            << arg("fatal: 'orgin' does not appear to be a git repository: no remote 'orgin' is configured, named by "
                   "branch.main.remote");
        // Plain git fetches the URL into FETCH_HEAD alone; no remote the review could name.
        QTest::newRow("URL as branch remote")
            << arg("url") << arg("git_fetch") << 0 << arg("FETCH_HEAD")
            << arg("fatal: '<origin>' is a URL, not a configured remote, named by branch.main.remote: a confirmed "
                   "action talks only to a remote the repository configures (add it with `git remote add <name> "
                   "<url>` and name that remote instead)");
        // Plain git does nothing and says nothing.
        QTest::newRow("no remote at all")
            << arg("none") << arg("git_fetch") << 0 << QString()
            << arg("fatal: 'origin' does not appear to be a git repository: no remote 'origin' is configured");
        // Git refuses the repository outright; the hint is git's message unchanged, newline and
        // tab included.
        QTest::newRow("unknown repository extension")
            << arg("extension") << arg("git_fetch") << 128 << arg("fatal: unknown repository extension found:\n\tfoo")
            << arg("fatal: unknown repository extension found:\n\tfoo");
        // With the upstream unset, git pull --ff-only exits 1, and the hint is that same first
        // line.
        QTest::newRow("pull without upstream")
            << arg("no upstream") << arg("git_pull_ff_only") << 1
            << arg("There is no tracking information for the current branch.")
            << arg("There is no tracking information for the current branch.");
    }

    void callsWhereNothingResolvesAreRefusedBeforeFiling()
    {
        QFETCH(QString, setup);
        QFETCH(QString, tool);
        QFETCH(int, plainExit);
        QFETCH(QString, plainSays);
        QFETCH(QString, hint);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const GitRepo& clone = t.clone;
        // Each setup changes only the clone's configuration or branch and leaves the origin
        // untouched.
        if (setup == QLatin1String("typo")) {
            clone.git({arg("config"), arg("branch.main.remote"), arg("orgin")});
        } else if (setup == QLatin1String("url")) {
            // The branch remote becomes the origin's folder path, which is a URL to git rather
            // than a configured remote name.
            clone.git({arg("config"), arg("branch.main.remote"), t.origin.path()});
        } else if (setup == QLatin1String("none")) {
            clone.git({arg("remote"), arg("remove"), arg("origin")});
        } else if (setup == QLatin1String("extension")) {
            // Git honours extensions only at repository format version 1, so the version is raised
            // first for extensions.foo to take effect.
            clone.git({arg("config"), arg("core.repositoryformatversion"), arg("1")});
            clone.git({arg("config"), arg("extensions.foo"), arg("bar")});
        } else {
            // The remaining row, "no upstream", unsets the branch's upstream.
            clone.git({arg("branch"), arg("--unset-upstream")});
        }
        // The origin's path is known only at run time, so it replaces the placeholder in the
        // expected hint.
        hint.replace(arg("<origin>"), t.origin.path());

        QString plain;
        // git_fetch is set beside plain fetch, and every other tool beside pull --ff-only.
        const QStringList plainArgs = tool == QLatin1String("git_fetch")
                                          ? QStringList{arg("fetch")}
                                          : QStringList{arg("pull"), arg("--ff-only")};
        QCOMPARE(plainGitInFiling(clone, plainArgs, plain), plainExit);
        // An empty expectation means git printed nothing but whitespace.
        if (plainSays.isEmpty())
            QCOMPARE(plain.trimmed(), QString());
        else
            QVERIFY2(plain.contains(plainSays), qPrintable(plain));

        Harness h(AgentPermissionLevel::safeGit);
        // The harness may work anywhere under the fixture's root, which holds both the clone and
        // its origin.
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};
        const AgentResult r = h.result(tool, {{"repoId", "r1"}});
        QVERIFY(!r.ok);
        QCOMPARE(r.errorCode.value_or(QString()), arg("error"));
        QCOMPARE(r.hint.value_or(QString()), hint);
        QVERIFY(h.store.proposals().empty());
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        // In this slot every refusal is audited with status "error", matching the error code.
        QCOMPARE(audit.front().status, arg("error"));
    }

    // What git can never act on is refused with the reason before anything is filed: a
    // configuration git cannot read (a cycle of includes stops git, an included FIFO would keep it
    // waiting until the time-out), a bare repository, a HEAD that names no branch, a remote path
    // that git refuses as an option.
    void repositoriesGitCannotActInAreRefusedBeforeFiling_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("hint"); // <work> and <origin> stand for the repositories' folders
        // Both texts are shared by the rows below; each row's hint joins one of them with its own
        // details.
        const QString unreadable = arg("fatal: git cannot read the repository's configuration: ");
        const QString notABranch = arg(", which is not a branch: git would act on it as the checked-out branch. "
                                       "Check out a branch first (git switch <branch>)");
        // more.cfg includes "config", which git resolves beside more.cfg inside .git, and
        // .git/config includes more.cfg, which closes the loop.
        QTest::newRow("include cycle")
            << arg("cycle") << arg("git_fetch") << arg("error")
            << unreadable + arg("its configuration includes itself: <work>/.git/config includes "
                                "<work>/.git/more.cfg includes <work>/.git/config, and git stops at such a cycle; "
                                "nothing was run");
        QTest::newRow("included FIFO")
            << arg("fifo") << arg("git_pull_ff_only") << arg("error")
            << unreadable + arg("its configuration file <work>/.git/wait.cfg (included from <work>/.git/config) is a "
                                "FIFO, which git would wait on; nothing was run");
        // The origin is tracked instead of the clone; being bare it has no .git, so the code is
        // not_found rather than error.
        QTest::newRow("tracked bare repository")
            << arg("bare") << arg("git_fetch") << arg("not_found")
            << arg("no .git at <origin> (it is a bare repository: a confirmed action runs in a work tree)");
        // HEAD is a symbolic ref to a remote-tracking ref, outside refs/heads.
        QTest::newRow("HEAD on a remote-tracking ref")
            << arg("remote head") << arg("git_fetch") << arg("error")
            << arg("fatal: HEAD names refs/remotes/origin/main") + notABranch;
        QTest::newRow("HEAD on a tag") << arg("tag head") << arg("git_push") << arg("error")
                                       << arg("fatal: HEAD names refs/tags/v1") + notABranch;
        // No branch argument is passed, so the push would need the current branch, which a
        // detached HEAD lacks.
        QTest::newRow("detached HEAD, push of the current branch")
            << arg("detached") << arg("git_push") << arg("error")
            << arg("fatal: You are not currently on a branch: HEAD is detached, so a push names the branch to push.");
        // The remote URL "-dash" reads as an option; this row alone is dangerous_blocked and
        // audited as blocked.
        QTest::newRow("local path that reads as an option")
            << arg("dash") << arg("git_push") << arg("dangerous_blocked")
            << arg("refusing a confirmed git action: git blocks the remote's path '-dash' as an option (strange "
                   "pathname): -dash");
    }

    void repositoriesGitCannotActInAreRefusedBeforeFiling()
    {
        QFETCH(QString, setup);
        QFETCH(QString, tool);
        QFETCH(QString, code);
        QFETCH(QString, hint);
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        const GitRepo& clone = t.clone;
        // The tracked folder defaults to the clone, and only the bare row swaps in the origin.
        QString tracked = clone.path();
        if (setup == QLatin1String("cycle")) {
            QFile more(clone.filePath(arg(".git/more.cfg")));
            // The included file lives in .git and includes "config", the clone's own
            // configuration.
            QVERIFY(more.open(QIODevice::WriteOnly) && more.write("[include]\n\tpath = config\n") > 0);
            more.close();
            clone.git({arg("config"), arg("include.path"), arg("more.cfg")});
        } else if (setup == QLatin1String("fifo")) {
            // The include is configured before the FIFO exists, since once it exists this setup
            // call to git would itself block opening it.
            clone.git({arg("config"), arg("include.path"), arg("wait.cfg")});
            // mkfifo returns 0 on success; the FIFO is readable and writable only by its owner.
            QCOMPARE(::mkfifo(QFile::encodeName(clone.filePath(arg(".git/wait.cfg"))).constData(), 0600), 0);
        } else if (setup == QLatin1String("bare")) {
            tracked = t.origin.path();
        } else if (setup == QLatin1String("remote head")) {
            // symbolic-ref points HEAD at the remote-tracking ref without touching the work tree.
            clone.git({arg("symbolic-ref"), arg("HEAD"), arg("refs/remotes/origin/main")});
        } else if (setup == QLatin1String("tag head")) {
            // The tag v1 is created at the current commit, then HEAD is made a symbolic ref to it.
            clone.git({arg("tag"), arg("v1")});
            clone.git({arg("symbolic-ref"), arg("HEAD"), arg("refs/tags/v1")});
        } else if (setup == QLatin1String("detached")) {
            clone.git({arg("checkout"), arg("-q"), arg("--detach")});
        } else {
            clone.git({arg("config"), arg("remote.origin.url"), arg("-dash")});
        }
        // Both placeholders are replaced with the fixture's real folders before comparing.
        hint.replace(arg("<work>"), clone.path());
        hint.replace(arg("<origin>"), t.origin.path());

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), tracked)};
        const AgentResult r = h.result(tool, {{"repoId", "r1"}});
        QVERIFY(!r.ok);
        QCOMPARE(r.errorCode.value_or(QString()), code);
        QCOMPARE(r.hint.value_or(QString()), hint);
        QVERIFY(h.store.proposals().empty());
        const std::vector<AuditLogEntry> audit = h.store.auditEntries();
        QCOMPARE(audit.size(), std::size_t(1));
        // dangerous_blocked is audited as blocked, and every other code as error.
        QCOMPARE(audit.front().status, code == QLatin1String("dangerous_blocked") ? arg("blocked") : arg("error"));
    }

    // Control case: a well-formed push of main is not refused but waits for confirmation, and it
    // is the one proposal filed.
    void aRunnableCallIsStillFiled()
    {
        GitFixture fx;
        const GitFixture::Tracked t = fx.trackedClone(arg("work"));
        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()}; // the clone's origin is a folder beside it
        h.env.config.repositories = {repo(arg("r1"), arg("work"), t.clone.path())};
        const AgentResult r = h.result(arg("git_push"), {{"repoId", "r1"}, {"branch", "main"}});
        QCOMPARE(r.errorCode.value_or(QString()), arg("confirmation_required"));
        QCOMPARE(h.store.proposals().size(), std::size_t(1));
    }
};

TARNWICK_TEST(SafeGitFilingTest)

#include "SafeGitFilingTest.moc"
