#include "Agent/SafeGitRunner.h"
#include "GitFixture.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace ToolHarness;

namespace {

// The attributes file of a git folder, giving every file to the filter driver "x=y".
void filterEverything(const QString& gitFolder)
{
    QDir().mkpath(gitFolder + QStringLiteral("/info"));
    QFile file(gitFolder + QStringLiteral("/info/attributes"));
    const QByteArray line = "* filter=x=y\n";
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(line) == line.size(),
             qPrintable(gitFolder));
}

// Gives `far` the submodule "sub", a clone of a repository of its own, and commits it.
GitRepo addSubmodule(const GitFixture& fx, const GitRepo& far)
{
    const GitRepo inner = fx.init(arg("inner"));
    inner.commitFile(arg("inner.txt"), "inner\n", arg("Inner"));
    far.git({arg("-c"), arg("protocol.file.allow=always"), arg("submodule"), arg("add"), inner.path(), arg("sub")});
    far.git({arg("commit"), arg("-q"), arg("-m"), arg("Sub")});
    return inner;
}

// A new commit of the submodule, already in `far`'s copy of it, that `work` commits as the
// submodule's: a checkout of that commit in `far` writes the submodule's file anew.
void bumpSubmodule(const GitRepo& inner, const GitRepo& far, const GitRepo& work)
{
    const QString next = inner.commitFile(arg("inner.txt"), "inner, again\n", arg("Inner again"));
    far.git({arg("-C"), arg("sub"), arg("fetch"), arg("-q"), inner.path(), arg("main")});
    work.git({arg("update-index"), arg("--add"), arg("--cacheinfo"), arg("160000,") + next + arg(",sub")});
    work.git({arg("commit"), arg("-q"), arg("-m"), arg("Bump sub")});
}

// Sets `far` to check a push out into its work tree, where that checkout runs a filter that
// notes itself in `probe`. The driver's name holds "=", which "-c filter.x=y.smudge=" cannot name
// whole. With `submodule`, the filter is its submodule's, and `far` recurses into it.
void setCheckingOut(const GitRepo& far, const QString& probe, bool submodule)
{
    const QString filter = arg("touch '") + probe + arg("'; cat");
    far.git({arg("config"), arg("receive.denyCurrentBranch"), arg("updateInstead")});
    const GitRepo filtered =
        submodule ? GitRepo(far.filePath(arg(".git/modules/sub"))) : GitRepo(far.filePath(arg(".git")));
    filtered.git({arg("config"), arg("filter.x=y.smudge"), filter});
    filterEverything(filtered.path());
    if (submodule)
        far.git({arg("config"), arg("submodule.recurse"), arg("true")});
}

// `far` (with a submodule when asked) and its clone `work`, one commit ahead.
struct Pair {
    GitRepo far;
    GitRepo work;
};

Pair makePair(const GitFixture& fx, bool submodule)
{
    Pair p;
    p.far = fx.init(arg("far"));
    p.far.commitFile(arg("a.txt"), "a\n", arg("A"));
    const GitRepo inner = submodule ? addSubmodule(fx, p.far) : GitRepo();
    p.work = fx.clone(p.far, arg("work"));
    if (submodule)
        bumpSubmodule(inner, p.far, p.work);
    else
        p.work.commitFile(arg("b.txt"), "b\n", arg("B"));
    return p;
}

} // namespace

// A push to a repository on this machine starts git's receiving end there, which reads that
// repository's configuration: a checkout it would make into its work tree runs that repository's
// filters and recurses into its submodules. Such a repository is refused before anything is filed,
// and every other receiving end is told to leave its work tree alone, whatever its configuration
// says by the time git reads it.
class LocalRemoteFarEndTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aRemoteThatChecksOutOnPushIsRefusedBeforeFiling_data()
    {
        QTest::addColumn<bool>("submodule");
        QTest::newRow("filter whose driver name holds =") << false;
        QTest::newRow("filter of a submodule it recurses into") << true;
    }

    void aRemoteThatChecksOutOnPushIsRefusedBeforeFiling()
    {
        QFETCH(bool, submodule);
        GitFixture fx;
        const auto [far, work] = makePair(fx, submodule);
        const QString probe = fx.path(arg("PROBE"));
        setCheckingOut(far, probe, submodule);
        QFile::remove(probe);
        const QString farMain = far.git({arg("rev-parse"), arg("main")});

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.root()};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), work.path())};
        const AgentResult r = h.result(arg("git_push"), {{"repoId", "r1"}});
        QVERIFY(!r.ok);
        QCOMPARE(r.errorCode.value_or(QString()), arg("dangerous_blocked"));
        QCOMPARE(r.hint.value_or(QString()),
                 arg("refusing a push to the local repository ") + far.filePath(arg(".git")) +
                     arg(": it checks a pushed branch out into its work tree (receive.denyCurrentBranch="
                         "updateInstead), which would run its own filters there. Push to a bare repository, or set "
                         "receive.denyCurrentBranch to refuse in that repository"));
        QVERIFY(h.store.proposals().empty());
        QVERIFY2(!QFile::exists(probe), "a program of the other repository ran");
        QCOMPARE(far.git({arg("rev-parse"), arg("main")}), farMain);

        // Plain git pushing there runs the filter: the setup is live.
        QCOMPARE(work.tryGit(
                     {arg("-c"), arg("core.hooksPath=/dev/null"), arg("push"), arg("-q"), arg("origin"), arg("main")}),
                 0);
        QVERIFY(QFile::exists(probe));
    }

    // The receiving repository is set to check pushes out after the check, before git starts: the
    // receiving end is given the refusal it had when checked, as a whole key, and runs nothing.
    void aRemoteChangedAfterTheCheckChecksNothingOut_data()
    {
        QTest::addColumn<bool>("submodule");
        QTest::newRow("filter whose driver name holds =") << false;
        QTest::newRow("filter of a submodule it recurses into") << true;
    }

    void aRemoteChangedAfterTheCheckChecksNothingOut()
    {
        QFETCH(bool, submodule);
        GitFixture fx;
        const auto [far, work] = makePair(fx, submodule);
        const QString probe = fx.path(arg("PROBE"));
        const QString farMain = far.git({arg("rev-parse"), arg("main")});

        const SafeGitRunner::SafeGitPlan plan = SafeGitRunner::plan(SafeGitAction::push(), work.path(), {fx.root()});
        QVERIFY2(!plan.refusal, qPrintable(plan.refusal ? plan.refusal->hint : QString()));
        setCheckingOut(far, probe, submodule);
        const SafeGitOutcome out = SafeGitRunner::run(plan);
        QVERIFY(!out.ok);
        QVERIFY2(out.hint.contains(arg("refusing to update checked out branch: refs/heads/main")),
                 qPrintable(out.hint));
        QVERIFY2(!QFile::exists(probe), "a program of the other repository ran");
        QCOMPARE(far.git({arg("rev-parse"), arg("main")}), farMain);
        QCOMPARE(far.git({arg("status"), arg("--porcelain")}), QString());
    }
};

TARNWICK_TEST(LocalRemoteFarEndTest)

#include "LocalRemoteFarEndTest.moc"
