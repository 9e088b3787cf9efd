/*
 * Tests that SafeGitRunner::plan and AgentGit::prepare accept only folders that belong to the
 * repository itself. ownCase builds one of fifteen named layouts inside a GitFixture: four git
 * makes itself, expected to be accepted with a given Layout, and eleven crafted with .git files,
 * commondir files, core.worktree or symbolic links that lead into another repository, expected to
 * be refused with dangerous_blocked and an exact hint. Refused layouts are planned for fetch, pull
 * and push, then checked through prepare and, where the kernel boundary exists, by a real fetch
 * that must fail. The second test plants the link or setting only after plan has accepted, runs
 * the plan and compares the other repository's ownState before and after.
 */
#include "Agent/AgentGit.h"
#include "Agent/SafeGitRunner.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <unistd.h>

#include <functional>
#include <optional>

namespace {

// Hints name resolved paths, so expected paths are resolved the same way; the result is empty for
// a path that does not exist.
QString ownPhysical(const QString& path)
{
    return QFileInfo(path).canonicalFilePath();
}

// Creates the parent folders first; true only if the file opened and every byte was written.
bool ownWrite(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// A folder git takes for a git folder: a HEAD naming a branch; `commondir` names its common one.
bool ownGitFolder(const QString& path, const QByteArray& commondir)
{
    // Both files must be written; && skips commondir once HEAD fails.
    return ownWrite(path + arg("/HEAD"), "ref: refs/heads/main\n") &&
           ownWrite(path + arg("/commondir"), commondir + '\n');
}

// One repository layout: where the action runs, and either the layout it is accepted as or the
// refusal's hint.
struct OwnCase {
    // Folder the action is planned in.
    QString repository;
    // Set when the layout must be accepted as this Layout, empty when it must be refused.
    std::optional<AgentGitOwnFolders::Layout> layout;
    // Expected plan.sharedWith; set only for the linked worktree, to the main clone's resolved
    // folder.
    QString sharedWith;
    // Exact refusal hint expected; empty for accepted layouts.
    QString hint;
};

// Accepted layouts return early; every refused one shares the setup below of a clone in area/other
// and an empty area/mine. An unknown kind aborts the run.
OwnCase ownCase(const GitFixture& fx, const QString& kind)
{
    using Layout = AgentGitOwnFolders::Layout;
    // Every refusal hint starts with this text.
    const QString into = arg("refusing a confirmed git action that would write into another repository: ");
    OwnCase c;
    if (kind == QLatin1String("plain")) {
        c.repository = fx.trackedClone(arg("mine")).clone.path();
        c.layout = Layout::plain;
        return c;
    }
    if (kind == QLatin1String("linked worktree")) {
        const GitFixture::Tracked main = fx.trackedClone(arg("main"));
        c.repository = fx.path(arg("side"));
        // The worktree tracks origin/main so fetch, pull and push each have an upstream.
        main.clone.git({arg("worktree"), arg("add"), arg("-q"), arg("--track"), arg("-b"), arg("side"), c.repository,
                        arg("origin/main")});
        c.layout = Layout::linkedWorktree;
        c.sharedWith = ownPhysical(main.clone.path());
        return c;
    }
    if (kind == QLatin1String("submodule")) {
        const GitFixture::Tracked super = fx.trackedClone(arg("super"));
        const GitFixture::Tracked module = fx.trackedClone(arg("module-source"));
        // git refuses local-path submodule transport by default, so file transport is allowed for
        // this one command.
        super.clone.git({arg("-c"), arg("protocol.file.allow=always"), arg("submodule"), arg("add"), arg("-q"),
                         module.origin.path(), arg("lib/sub")});
        c.repository = super.clone.filePath(arg("lib/sub"));
        c.layout = Layout::submodule;
        return c;
    }
    if (kind == QLatin1String("moved work tree")) {
        const GitFixture::Tracked own = fx.trackedClone(arg("mine"));
        // core.worktree moves the work tree to checkout, and the forced checkout fills it there.
        own.clone.git({arg("config"), arg("core.worktree"), ownPhysical(fx.mkdir(arg("checkout")))});
        own.clone.git({arg("checkout"), arg("-q"), arg("-f"), arg("HEAD")});
        c.repository = own.clone.path();
        c.layout = Layout::movedWorkTree;
        return c;
    }

    const GitFixture::Tracked other = fx.trackedClone(arg("area/other"));
    const QString otherFolder = ownPhysical(other.clone.path());
    const QString otherGit = otherFolder + arg("/.git");
    const QString mine = ownPhysical(fx.mkdir(arg("area/mine")));
    const QString dotGit = mine + arg("/.git");
    // Writes mine/.git as a file naming gitDir by absolute path. QVERIFY inside the lambda returns
    // only from the lambda, so the caller checks for failure afterwards.
    const auto withGitFile = [&](const QString& gitDir) {
        QVERIFY(ownWrite(dotGit, "gitdir: " + QFile::encodeName(gitDir) + '\n'));
    };
    const auto withWorkTree = [&](const QString& workTree) {
        // The empty mine folder is replaced by a real clone whose core.worktree then points
        // elsewhere.
        QDir(mine).removeRecursively();
        const GitFixture::Tracked own = fx.trackedClone(arg("area/mine"));
        own.clone.git({arg("config"), arg("core.worktree"), workTree});
    };
    c.repository = mine;
    if (kind == QLatin1String("module folder whose commondir leads out")) {
        const QString module = otherGit + arg("/modules/x");
        // QVERIFY2 returns void, which ownCase cannot, so it runs in a lambda called at once. From
        // other/.git/modules/x, commondir "../.." resolves to other/.git.
        [&] { QVERIFY2(ownGitFolder(module, "../.."), "module folder"); }();
        withGitFile(module);
        c.hint = into + arg("the .git file (") + dotGit + arg(") names ") + module + arg(", whose commondir names ") +
                 otherGit;
    } else if (kind == QLatin1String("own folder whose commondir leads out")) {
        [&] {
            // mine's own git folder .gd has a commondir naming other's .git by absolute path.
            QVERIFY2(ownGitFolder(mine + arg("/.gd"), QFile::encodeName(otherGit)), "own git folder");
            QVERIFY(ownWrite(dotGit, "gitdir: .gd\n"));
        }();
        c.hint = into + arg("the .git file (") + dotGit + arg(") names ") + mine + arg("/.gd, whose commondir names ") +
                 otherGit;
    } else if (kind == QLatin1String("worktree folder checked out elsewhere")) {
        const QString elsewhere = fx.path(arg("elsewhere"));
        other.clone.git({arg("worktree"), arg("add"), arg("-q"), elsewhere, arg("-b"), arg("wt")});
        // That worktree folder belongs to other, and its gitdir file points back at
        // elsewhere/.git, not at mine.
        withGitFile(otherGit + arg("/worktrees/elsewhere"));
        c.hint = into + arg("the .git file (") + dotGit + arg(") names ") + otherGit +
                 arg("/worktrees/elsewhere, whose gitdir file names ") + ownPhysical(elsewhere) + arg("/.git");
    } else if (kind == QLatin1String("work tree inside another's work tree")) {
        const QString src = ownPhysical(fx.mkdir(arg("area/other/src")));
        withWorkTree(src);
        c.hint = into + arg("core.worktree sets the work tree to ") + src +
                 arg(", inside the work tree of another repository (") + otherFolder + arg(")");
    } else if (kind == QLatin1String("work tree at another's git folder")) {
        withWorkTree(otherGit);
        c.hint =
            into + arg("core.worktree sets the work tree to ") + otherGit + arg(", inside the git folder ") + otherGit;
    } else if (kind == QLatin1String("work tree at another's folder")) {
        withWorkTree(otherFolder);
        c.hint = into + arg("core.worktree sets the work tree to ") + otherFolder +
                 arg(", the folder of another repository (") + otherGit + arg(")");
    } else if (kind == QLatin1String("work tree above another's folder")) {
        const QString area = ownPhysical(fx.path(arg("area")));
        // area holds both mine and other, so a work tree there would cover other's folder.
        withWorkTree(area);
        c.hint = into + arg("core.worktree sets the work tree to ") + area +
                 arg(", which holds another repository's folder ") + otherFolder;
    } else if (kind == QLatin1String("work tree below a .git naming this repository, in another's work tree")) {
        // The ".git" on the way names this repository: the folders above it count all the same.
        const QString d = ownPhysical(fx.mkdir(arg("area/other/c/d")));
        withWorkTree(d);
        // other/c/.git names mine's git folder, yet d is still inside other's work tree, and the
        // hint names other.
        [&] { QVERIFY(ownWrite(otherFolder + arg("/c/.git"), "gitdir: " + QFile::encodeName(dotGit) + '\n')); }();
        c.hint = into + arg("core.worktree sets the work tree to ") + d +
                 arg(", inside the work tree of another repository (") + otherFolder + arg(")");
    } else if (kind == QLatin1String("refs link into a nested repository") ||
               kind == QLatin1String("FETCH_HEAD link to a nested repository's config")) {
        QDir(mine).removeRecursively();
        fx.trackedClone(arg("area/mine"));
        const GitFixture::Tracked inner = fx.trackedClone(arg("area/mine/sub/inner"));
        // inner is a clone nested at mine/sub/inner, inside mine's work tree.
        const QString innerGit = ownPhysical(inner.clone.filePath(arg(".git")));
        const bool refs = kind.startsWith(QLatin1String("refs"));
        const QString link = dotGit + (refs ? arg("/refs/remotes/origin") : arg("/FETCH_HEAD"));
        // Clears the existing remote-tracking refs folder so the link can take its place.
        QDir(link).removeRecursively();
        [&] {
            // Targets are relative to the link's folder: from mine/.git/refs/remotes, ../../../
            // reaches mine, so the link resolves to mine/sub/inner/.git/refs/heads; from
            // mine/.git, ../ reaches mine.
            QCOMPARE(::symlink(refs ? "../../../sub/inner/.git/refs/heads" : "../sub/inner/.git/config",
                               QFile::encodeName(link).constData()),
                     0);
        }();
        c.hint = into + arg("its git folder holds a link, ") + link + arg(", to ") + innerGit +
                 (refs ? arg("/refs/heads") : arg("/config")) + arg(", and git writes through links there");
    } else if (kind == QLatin1String(".git file naming another's git folder")) {
        // The .git file points straight at other's git folder.
        withGitFile(otherGit);
        c.hint = into + arg("the .git file (") + dotGit + arg(") names another repository's git folder: ") + otherGit;
    } else {
        qFatal("unknown layout");
    }
    return c;
}

// Refs, configuration and files of the repository in `folder`: what a write into it would change.
QString ownState(const QString& folder)
{
    // tryGit statuses are ignored; only the printed text is kept, with the three parts split by
    // "--" lines and a placeholder when there is no config.
    const GitRepo r(folder);
    QString refs;
    QString status;
    r.tryGit({arg("for-each-ref"), arg("--format=%(refname) %(objectname)")}, &refs);
    r.tryGit({arg("status"), arg("--porcelain"), arg("--untracked-files=all")}, &status);
    QFile config(r.filePath(arg(".git/config")));
    return refs + arg("\n--\n") + status + arg("\n--\n") +
           (config.open(QIODevice::ReadOnly) ? QString::fromUtf8(config.readAll()) : arg("(no config)"));
}

// A new commit on main of the origin of a clone made by GitFixture::trackedClone(`relative`).
void ownAdvanceOrigin(const GitFixture& fx, const QString& relative)
{
    // Slashes become underscores, so "outer" gives remotes/outer and "a/b" gives remotes/a_b; a
    // commit in the -seed repository is pushed to the bare .git one.
    const QString name = arg("remotes/") + QString(relative).replace(QLatin1Char('/'), QLatin1Char('_'));
    const GitRepo seed(fx.path(name + arg("-seed")));
    seed.commitFile(arg("upstream.txt"), "upstream\n", arg("Upstream"));
    seed.git({arg("push"), arg("-q"), fx.path(name + arg(".git")), arg("main")});
}

} // namespace

// Which folders are a repository's own: git's own layouts are, and every link that leads into
// another repository is refused before anything is filed, with that link named.
class AgentGitOwnFoldersTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachLayoutIsAcceptedOrRefusedWithTheLinkThatLeadsOut_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind :
             {"plain", "linked worktree", "submodule", "moved work tree", "module folder whose commondir leads out",
              "own folder whose commondir leads out", "worktree folder checked out elsewhere",
              "work tree inside another's work tree", "work tree at another's git folder",
              "work tree at another's folder", "work tree above another's folder",
              ".git file naming another's git folder",
              "work tree below a .git naming this repository, in another's work tree",
              "refs link into a nested repository", "FETCH_HEAD link to a nested repository's config"})
            QTest::newRow(kind) << arg(kind);
    }

    void eachLayoutIsAcceptedOrRefusedWithTheLinkThatLeadsOut()
    {
        QFETCH(QString, kind);
        GitFixture fx;
        const OwnCase c = ownCase(fx, kind);
        // Setup failures inside lambdas only return from them, so the recorded failure is checked
        // here.
        if (QTest::currentTestFailed())
            return;

        // Each of the three actions must get the same verdict for the layout.
        for (const SafeGitAction& action :
             {SafeGitAction::fetch(), SafeGitAction::pullFFOnly(), SafeGitAction::push()}) {
            const SafeGitRunner::SafeGitPlan plan = SafeGitRunner::plan(action, c.repository, {fx.root()});
            if (c.layout) {
                // The hint is printed if an accepted layout is refused.
                QVERIFY2(!plan.refusal, qPrintable(plan.refusal ? plan.refusal->hint : QString()));
                QVERIFY(plan.prepared.own);
                QCOMPARE(plan.prepared.own->layout, *c.layout);
                QCOMPARE(plan.sharedWith, c.sharedWith);
                continue;
            }
            QVERIFY(plan.refusal);
            QCOMPARE(plan.refusal->errorCode, arg("dangerous_blocked"));
            QCOMPARE(plan.refusal->hint, c.hint);
        }
        if (c.layout)
            return;

        // Refused twice: git given these folders all the same writes nothing there, the kernel's
        // boundary granting writes in accepted folders only.
        const AgentGit::Preparation preparation =
            AgentGit::prepare(c.repository, {fx.root()}, AgentGit::Reach::network, 60);
        QCOMPARE(preparation.verdict, AgentGit::Verdict::notOwnFolders);
        QVERIFY(!preparation.prepared.own);
        // Without the kernel boundary nothing keeps git's writes in, so the fetch is not run.
        if (!AgentGit::kernelBoundary().available)
            return;
        const ShellResult fetched = AgentGit::run(preparation.prepared, {arg("fetch"), arg("origin")}, 60);
        // The fetch must fail, since the kernel grants writes in accepted folders only.
        QVERIFY2(fetched.exitCode != 0, qPrintable(fetched.stderrText));
    }

    // The rule passed, and only then a link or a setting that leads the action elsewhere is put in
    // place: the kernel's grant, the least the review names, keeps the write out all the same. A
    // fetch writes the git folder only, a push the receiving repository's git folder only.
    void theKernelsGrantHoldsWhereTheRuleIsBypassed_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("fetch through a refs link into a nested repository") << arg("refs");
        QTest::newRow("fetch through a FETCH_HEAD link to a nested repository's config") << arg("FETCH_HEAD");
        // With receive.denyCurrentBranch set to updateInstead, a push into the checked-out branch
        // also updates the receiving work tree.
        QTest::newRow("push into a receiving repository that updates its work tree") << arg("updateInstead");
    }

    void theKernelsGrantHoldsWhereTheRuleIsBypassed()
    {
        QFETCH(QString, route);
        // These routes pass the rule by design, so only the kernel boundary can stop them.
        if (!AgentGit::kernelBoundary().available)
            QSKIP("the kernel offers no Landlock: the rule stands alone");
        GitFixture fx;
        QString acting;
        QString other;
        std::function<void()> bypass;
        SafeGitAction action = SafeGitAction::fetch();
        if (route == QLatin1String("updateInstead")) {
            const GitRepo target = fx.init(arg("target"));
            target.commitFile(arg("seed.txt"), "seed\n", arg("Seed"));
            const GitRepo work = fx.clone(target, arg("work"));
            work.commitFile(arg("mine.txt"), "mine\n", arg("Mine"));
            // work gets a commit that target lacks, so the push has something to write.
            acting = work.path();
            other = target.path();
            action = SafeGitAction::push(arg("main"));
            bypass = [target] { target.git({arg("config"), arg("receive.denyCurrentBranch"), arg("updateInstead")}); };
        } else {
            const GitFixture::Tracked outer = fx.trackedClone(arg("outer"));
            const GitFixture::Tracked inner = fx.trackedClone(arg("outer/sub/inner"));
            // The new upstream commit gives the fetch something to write through the link.
            ownAdvanceOrigin(fx, arg("outer"));
            acting = outer.clone.path();
            other = inner.clone.path();
            const bool refs = route == QLatin1String("refs");
            const QString link = outer.clone.filePath(refs ? arg(".git/refs/remotes/origin") : arg(".git/FETCH_HEAD"));
            // The same relative links as in ownCase, resolving into inner's .git.
            bypass = [link, refs] {
                QDir(link).removeRecursively();
                QCOMPARE(::symlink(refs ? "../../../sub/inner/.git/refs/heads" : "../sub/inner/.git/config",
                                   QFile::encodeName(link).constData()),
                         0);
            };
        }
        // The plan must be made and accepted before bypass runs, or the rule would refuse it and
        // the kernel grant would go untested.
        const SafeGitRunner::SafeGitPlan plan = SafeGitRunner::plan(action, acting, {fx.root()});
        QVERIFY2(!plan.refusal, qPrintable(plan.refusal ? plan.refusal->hint : QString()));
        bypass();
        // other is snapshotted after bypass, so only the run's own writes can change it.
        const QString before = ownState(other);
        const SafeGitOutcome outcome = SafeGitRunner::run(plan);
        QVERIFY2(!outcome.ok, qPrintable(outcome.stderrText));
        // Refs, status and config of the other repository must be unchanged.
        QCOMPARE(ownState(other), before);
        if (route != QLatin1String("updateInstead"))
            QVERIFY2(outcome.hint.contains(arg("Permission denied")), qPrintable(outcome.hint));
        else
            QVERIFY(!QFileInfo::exists(GitRepo(other).filePath(arg("mine.txt"))));
    }
};

TARNWICK_TEST(AgentGitOwnFoldersTest)

#include "AgentGitOwnFoldersTest.moc"
