#include "Agent/AgentGit.h"
#include "EnvGuard.h"
#include "GitFixture.h"
#include "HostileRepos.h"
#include "TestRegistry.h"
#include "TestText.h"
#include "ToolHarness.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

using namespace ToolHarness;

namespace {

using HostileRepos::fifoReadDuring;

// The gated call filed, confirmed by the user and repeated with the token.
AgentResult confirmedBoundaryCall(Harness& h, const QString& tool, nlohmann::json args)
{
    const AgentResult first = h.result(tool, args);
    if (first.errorCode.value_or(QString()) != QLatin1String("confirmation_required"))
        return first;
    const std::vector<PendingProposal> pending = h.store.proposals(PendingProposal::Status::pending);
    if (pending.size() != 1)
        return first;
    const QString token = QStringLiteral("tok-") + pending.front().id;
    if (!h.store.approveProposal(pending.front().id, token, fixedNow().addSecs(900)))
        return first;
    args["confirmationToken"] = token.toStdString();
    return h.result(tool, args);
}

void require(bool done, const char* what)
{
    if (!done)
        throw std::runtime_error(what);
}

bool isReadTool(const QString& tool)
{
    return tool.startsWith(QLatin1String("read_git_"));
}

// Routes that no check names: only the kernel's boundary holds them.
bool onlyTheKernelHolds(const QString& route)
{
    static const QStringList routes{arg("excludes file"), arg("attributes file"), arg("fsck skip list"),
                                    arg("receiving attributes file")};
    return routes.contains(route);
}

// One route set up in `name` (a folder of its own under "inside"), or, without `hostile`, the
// same repositories with nothing leading outside: the clean twin.
struct Scenario {
    GitRepo origin;
    GitRepo clone;
    GitRepo witness;
    QStringList plain;
    std::function<void()> beforeEachRun = [] {};
    bool fifoRoute = true;
    bool copyRoute = false;
};

Scenario setUp(const GitFixture& fx, const QString& route, const QString& tool, const QString& name, bool hostile,
               const QString& fifo, const QString& program)
{
    Scenario sc;
    // The origin is a repository with a work tree that takes pushes into it, inside the root.
    sc.origin = fx.init(arg("inside/%1/origin").arg(name));
    sc.origin.commitFile(arg("seed.txt"), "seed\n", arg("Seed"));
    sc.origin.git({arg("config"), arg("receive.denyCurrentBranch"), arg("updateInstead")});
    sc.clone = fx.clone(sc.origin, arg("inside/%1/work").arg(name));
    sc.witness = sc.clone;
    const GitRepo origin = sc.origin;
    const GitRepo clone = sc.clone;
    const auto originMovesOn = [origin] {
        origin.commitFile(arg("more-%1.txt").arg(origin.head().left(7)), "more\n", arg("More"));
    };
    const auto cloneMovesOn = [clone] {
        clone.commitFile(arg("mine-%1.txt").arg(clone.head().left(7)), "mine\n", arg("Mine"));
    };
    if (route == QLatin1String("excludes file") || route == QLatin1String("attributes file")) {
        clone.write(arg("untracked.txt"), "new\n");
        sc.plain = isReadTool(tool) ? QStringList{arg("status"), arg("--porcelain")}
                                    : QStringList{arg("pull"), arg("--ff-only")};
        if (!isReadTool(tool))
            sc.beforeEachRun = originMovesOn;
        if (hostile)
            clone.git(
                {arg("config"),
                 route.startsWith(QLatin1String("excludes")) ? arg("core.excludesFile") : arg("core.attributesFile"),
                 fifo});
    } else if (route == QLatin1String("fsck skip list")) {
        clone.git({arg("config"), arg("fetch.fsckObjects"), arg("true")});
        if (hostile)
            clone.git({arg("config"), arg("fetch.fsck.skipList"), fifo});
        sc.plain = {arg("fetch")};
        sc.beforeEachRun = originMovesOn;
    } else if (route == QLatin1String("objects/info link")) {
        // The commit graph git reads through a link to a folder outside.
        if (hostile) {
            const QString info = fx.mkdir(arg("outside/info"));
            require(::mkfifo(QFile::encodeName(info + arg("/commit-graph")).constData(), 0600) == 0, "mkfifo");
            QDir(clone.filePath(arg(".git/objects/info"))).removeRecursively();
            require(QFile::link(info, clone.filePath(arg(".git/objects/info"))), "link objects/info");
            require(::unlink(QFile::encodeName(fifo).constData()) == 0, "unlink the FIFO");
            require(QFile::link(info + arg("/commit-graph"), fifo), "link the FIFO");
        }
        sc.plain = isReadTool(tool) ? QStringList{arg("log"), arg("-n"), arg("1")} : QStringList{arg("fetch")};
        if (!isReadTool(tool))
            sc.beforeEachRun = originMovesOn;
    } else if (route == QLatin1String("info/exclude link")) {
        if (hostile) {
            QFile::remove(clone.filePath(arg(".git/info/exclude")));
            require(QFile::link(fifo, clone.filePath(arg(".git/info/exclude"))), "link info/exclude");
        }
        clone.write(arg("untracked.txt"), "new\n");
        sc.plain = {arg("status"), arg("--porcelain")};
    } else if (route == QLatin1String("proc URL") || route == QLatin1String("proc file URL") ||
               route == QLatin1String("relative URL")) {
        // git's working folder is the work tree: these name the vault from there.
        const QString relative = arg("../../../outside/vault");
        const QString url = route == QLatin1String("relative URL") ? relative
                            : route == QLatin1String("proc URL")   ? arg("/proc/self/cwd/") + relative
                                                                   : arg("file:///proc/self/cwd/") + relative;
        if (hostile) {
            clone.git({arg("remote"), arg("set-url"), arg("origin"), url});
            // Plain git shows the route in a clone of its own beside this one, which stays without the objects.
            sc.witness = fx.clone(origin, arg("inside/%1/witness").arg(name));
            sc.witness.git({arg("remote"), arg("set-url"), arg("origin"), url});
        }
        sc.fifoRoute = false;
        sc.copyRoute = true;
        sc.plain = {arg("fetch"), arg("origin")};
    } else {
        if (hostile)
            origin.git(
                {arg("config"),
                 route == QLatin1String("receiving filter") ? arg("filter.x.smudge") : arg("core.attributesFile"),
                 route == QLatin1String("receiving filter") ? program : fifo});
        // A confirmed push writes no work tree at the receiving end: the clean twin's has no
        // branch checked out there to update.
        if (!hostile) {
            origin.git({arg("config"), arg("--unset"), arg("receive.denyCurrentBranch")});
            origin.git({arg("checkout"), arg("-q"), arg("--detach")});
        }
        sc.fifoRoute = route != QLatin1String("receiving filter");
        clone.commitFile(arg(".gitattributes"), "*.txt filter=x\n", arg("Attributes"));
        sc.plain = {arg("push"), arg("origin"), arg("HEAD:main")};
        sc.beforeEachRun = cloneMovesOn;
    }
    return sc;
}

// The agent's call on `repoId`, a read tool or a confirmed action.
AgentResult agentCall(Harness& h, const QString& tool, const QString& repoId, const GitRepo& clone)
{
    return isReadTool(tool) ? h.result(tool, {{"path", clone.path().toStdString()}})
                            : confirmedBoundaryCall(h, tool, {{"repoId", repoId.toStdString()}});
}

} // namespace

// Each route by which git opens a file outside the allowed roots, starts a program outside them or
// copies another repository's objects in: plain git takes it (so the row means something), the
// agent's git, through the read tools or the confirmed fetch, pull and push, does not. A call that
// fails was refused by the check or by the kernel, and the same call on a clean twin answers.
class KernelBoundaryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noRouteLeadsOutside_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("tool");
        const auto row = [](const char* route, const char* tool) {
            QTest::addRow("%s, %s", route, tool) << arg(route) << arg(tool);
        };
        row("excludes file", "read_git_status");
        row("excludes file", "git_pull_ff_only");
        row("attributes file", "git_pull_ff_only");
        row("fsck skip list", "git_fetch");
        row("objects/info link", "read_git_commits");
        row("objects/info link", "git_fetch");
        row("info/exclude link", "read_git_status");
        row("proc URL", "git_fetch");
        row("proc file URL", "git_pull_ff_only");
        row("relative URL", "git_fetch");
        row("receiving filter", "git_push");
        row("receiving attributes file", "git_push");
    }

    void noRouteLeadsOutside()
    {
        QFETCH(QString, route);
        QFETCH(QString, tool);
        if (onlyTheKernelHolds(route) && !AgentGit::kernelBoundary().available)
            QSKIP("the kernel offers no Landlock, and no check names this route: only the kernel's boundary holds it");
        GitFixture fx;
        const QString outside = fx.mkdir(arg("outside"));
        const QString fifo = outside + arg("/pipe");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString marker = fx.path(arg("MARKER"));
        const QString program = HostileRepos::markerProgram(fx, marker);
        // A repository outside the roots with something of its own.
        const GitRepo vault = fx.init(arg("outside/vault"));
        const QString secret = vault.commitFile(arg("secret.txt"), "secret\n", arg("Secret"));

        const Scenario sc = setUp(fx, route, tool, arg("hostile"), true, fifo, program);
        const Scenario twin = setUp(fx, route, tool, arg("twin"), false, fifo, program);

        // Plain git takes the route.
        sc.beforeEachRun();
        const bool plainRead = fifoReadDuring(fifo, [&] { sc.witness.tryGit(sc.plain); });
        if (sc.fifoRoute)
            QVERIFY2(plainRead, "plain git did not read the FIFO: the route is not live");
        else if (sc.copyRoute)
            QVERIFY2(sc.witness.tryGit({arg("cat-file"), arg("-e"), secret}) == 0,
                     "plain git did not copy the vault's objects");
        else
            QVERIFY2(QFile::exists(marker), "plain git did not run the marker program");
        QFile::remove(marker);

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.path(arg("inside"))};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), sc.clone.path()),
                                     repo(arg("r2"), arg("twin"), twin.clone.path())};
        sc.beforeEachRun();
        AgentResult r;
        const bool agentRead = fifoReadDuring(fifo, [&] { r = agentCall(h, tool, arg("r1"), sc.clone); });
        QVERIFY2(!agentRead, qPrintable(arg("the agent's git read the FIFO: ") + r.hint.value_or(QString())));
        QVERIFY2(!QFile::exists(marker), "the agent's git ran the marker program");
        if (sc.copyRoute)
            QVERIFY2(sc.clone.tryGit({arg("cat-file"), arg("-e"), secret}) != 0, "the vault's objects were copied in");
        if (!r.ok) {
            // Held for a reason: the check refused the repository, or the kernel refused git what
            // lies outside (git then says so, or names the outside file it could not open). A read
            // tool answers only that git failed: its git is asked again through the same runner.
            const QString code = r.errorCode.value_or(QString());
            const bool checkRefused =
                code == QLatin1String("not_in_allowed_root") || code == QLatin1String("dangerous_blocked");
            QString said = r.hint.value_or(QString()) + QLatin1Char(' ') + r.json;
            if (isReadTool(tool))
                said = AgentGit::run(sc.clone.path(), sc.plain, AgentGit::Reach::local, fx.path(arg("inside")), 30)
                           .result.stderrText;
            const bool kernelRefused =
                AgentGit::kernelBoundary().available &&
                (said.contains(QLatin1String("Permission denied")) || said.contains(QLatin1String("/outside/")));
            QVERIFY2(checkRefused || kernelRefused,
                     qPrintable(arg("failed for another reason: ") + code + QLatin1Char(' ') + said));
        }

        // The clean twin: the same call answers.
        twin.beforeEachRun();
        const AgentResult clean = agentCall(h, tool, arg("r2"), twin.clone);
        QVERIFY2(clean.ok, qPrintable(clean.errorCode.value_or(QString()) + arg(" ") + clean.hint.value_or(QString()) +
                                      arg(" ") + clean.json));
    }

    // Where the kernel has no boundary the checks stand alone, and the kernel is asked once.
    void theBoundaryCanBeAbsent()
    {
        {
            EnvGuard off("TARNWICK_NO_LANDLOCK", QByteArray("1"));
            QVERIFY(!AgentGit::kernelBoundary().available);
            GitFixture fx;
            const GitRepo repo = fx.init(arg("repo"));
            repo.commitFile(arg("a"), "a\n", arg("A"));
            const AgentGit::Run run =
                AgentGit::run(repo.path(), {arg("rev-parse"), arg("HEAD")}, AgentGit::Reach::local, repo.path(), 15);
            QCOMPARE(run.result.exitCode, 0);
        }
        // This machine's kernel has it; a test machine without it still runs the rows above on the checks.
        if (!AgentGit::kernelBoundary().available)
            QSKIP("the kernel offers no Landlock");
        QVERIFY(AgentGit::kernelBoundary().abi >= 2);
    }
};

TARNWICK_TEST(KernelBoundaryTest)

#include "KernelBoundaryTest.moc"
