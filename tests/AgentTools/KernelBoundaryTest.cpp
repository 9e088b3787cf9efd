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

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace ToolHarness;

namespace {

// Runs `work` and answers whether anything opened the FIFO for reading meanwhile. A reader blocks
// in its open until a writer comes, so it is seen for certain; the writer's open lets it go on at
// once (it reads end of file), so no FIFO holds up the work.
bool fifoReadDuring(const QString& fifo, const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::atomic<bool> opened{false};
    const QByteArray name = QFile::encodeName(fifo);
    std::thread watcher([&] {
        while (!done) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    work();
    done = true;
    watcher.join();
    return opened;
}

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

bool isReadTool(const QString& tool)
{
    return tool.startsWith(QLatin1String("read_git_"));
}

} // namespace

// Each route by which git opens a file outside the allowed roots, starts a program outside them or
// copies another repository's objects in: plain git takes it (so the row means something), the
// agent's git, through the read tools or the confirmed fetch, pull and push, does not.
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
        GitFixture fx;
        const QString outside = fx.mkdir(arg("outside"));
        const QString fifo = outside + arg("/pipe");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        const QString marker = fx.path(arg("MARKER"));
        const QString program = HostileRepos::markerProgram(fx, marker);

        // The origin is a repository with a work tree that takes pushes into it, inside the root.
        const GitRepo origin = fx.init(arg("inside/origin"));
        origin.commitFile(arg("seed.txt"), "seed\n", arg("Seed"));
        origin.git({arg("config"), arg("receive.denyCurrentBranch"), arg("updateInstead")});
        const GitRepo clone = fx.clone(origin, arg("inside/work"));
        // A repository outside the roots with something of its own.
        const GitRepo vault = fx.init(arg("outside/vault"));
        const QString secret = vault.commitFile(arg("secret.txt"), "secret\n", arg("Secret"));

        bool fifoRoute = true;
        bool copyRoute = false;
        QStringList plain;
        const auto originMovesOn = [&] {
            origin.commitFile(arg("more-%1.txt").arg(origin.head().left(7)), "more\n", arg("More"));
        };
        const auto cloneMovesOn = [&] {
            clone.commitFile(arg("mine-%1.txt").arg(clone.head().left(7)), "mine\n", arg("Mine"));
        };
        std::function<void()> beforeEachRun = [] {};
        GitRepo witness = clone;
        if (route == QLatin1String("excludes file") || route == QLatin1String("attributes file")) {
            clone.write(arg("untracked.txt"), "new\n");
            plain = isReadTool(tool) ? QStringList{arg("status"), arg("--porcelain")}
                                     : QStringList{arg("pull"), arg("--ff-only")};
            if (!isReadTool(tool))
                beforeEachRun = originMovesOn;
            clone.git(
                {arg("config"),
                 route.startsWith(QLatin1String("excludes")) ? arg("core.excludesFile") : arg("core.attributesFile"),
                 fifo});
        } else if (route == QLatin1String("fsck skip list")) {
            clone.git({arg("config"), arg("fetch.fsckObjects"), arg("true")});
            clone.git({arg("config"), arg("fetch.fsck.skipList"), fifo});
            plain = {arg("fetch")};
            beforeEachRun = originMovesOn;
        } else if (route == QLatin1String("objects/info link")) {
            // The commit graph git reads through a link to a folder outside.
            const QString info = fx.mkdir(arg("outside/info"));
            QVERIFY(::mkfifo(QFile::encodeName(info + arg("/commit-graph")).constData(), 0600) == 0);
            QDir(clone.filePath(arg(".git/objects/info"))).removeRecursively();
            QVERIFY(QFile::link(info, clone.filePath(arg(".git/objects/info"))));
            QVERIFY(::unlink(QFile::encodeName(fifo).constData()) == 0);
            QVERIFY(QFile::link(info + arg("/commit-graph"), fifo));
            plain = isReadTool(tool) ? QStringList{arg("log"), arg("-n"), arg("1")} : QStringList{arg("fetch")};
            if (!isReadTool(tool))
                beforeEachRun = originMovesOn;
        } else if (route == QLatin1String("info/exclude link")) {
            QFile::remove(clone.filePath(arg(".git/info/exclude")));
            QVERIFY(QFile::link(fifo, clone.filePath(arg(".git/info/exclude"))));
            clone.write(arg("untracked.txt"), "new\n");
            plain = {arg("status"), arg("--porcelain")};
        } else if (route == QLatin1String("proc URL") || route == QLatin1String("proc file URL") ||
                   route == QLatin1String("relative URL")) {
            // git's working folder is the work tree: these name the vault from there.
            const QString relative = arg("../../outside/vault");
            const QString url = route == QLatin1String("relative URL") ? relative
                                : route == QLatin1String("proc URL")   ? arg("/proc/self/cwd/") + relative
                                                                       : arg("file:///proc/self/cwd/") + relative;
            clone.git({arg("remote"), arg("set-url"), arg("origin"), url});
            // Plain git shows the route in a clone of its own beside this one, which stays without the objects.
            witness = fx.clone(origin, arg("inside/witness"));
            witness.git({arg("remote"), arg("set-url"), arg("origin"), url});
            fifoRoute = false;
            copyRoute = true;
            plain = {arg("fetch"), arg("origin")};
        } else {
            origin.git(
                {arg("config"),
                 route == QLatin1String("receiving filter") ? arg("filter.x.smudge") : arg("core.attributesFile"),
                 route == QLatin1String("receiving filter") ? program : fifo});
            fifoRoute = route != QLatin1String("receiving filter");
            clone.commitFile(arg(".gitattributes"), "*.txt filter=x\n", arg("Attributes"));
            plain = {arg("push"), arg("origin"), arg("HEAD:main")};
            beforeEachRun = cloneMovesOn;
        }

        // Plain git takes the route.
        beforeEachRun();
        const bool plainRead = fifoReadDuring(fifo, [&] { witness.tryGit(plain); });
        if (fifoRoute)
            QVERIFY2(plainRead, "plain git did not read the FIFO: the route is not live");
        else if (copyRoute)
            QVERIFY2(witness.tryGit({arg("cat-file"), arg("-e"), secret}) == 0,
                     "plain git did not copy the vault's objects");
        else
            QVERIFY2(QFile::exists(marker), "plain git did not run the marker program");
        QFile::remove(marker);

        Harness h(AgentPermissionLevel::safeGit);
        h.env.config.agent.allowedRoots = {fx.path(arg("inside"))};
        h.env.config.repositories = {repo(arg("r1"), arg("work"), clone.path())};
        beforeEachRun();
        AgentResult r;
        const bool agentRead = fifoReadDuring(fifo, [&] {
            r = isReadTool(tool) ? h.result(tool, {{"path", clone.path().toStdString()}})
                                 : confirmedBoundaryCall(h, tool, {{"repoId", "r1"}});
        });
        QVERIFY2(!agentRead, qPrintable(arg("the agent's git read the FIFO: ") + r.hint.value_or(QString())));
        QVERIFY2(!QFile::exists(marker), "the agent's git ran the marker program");
        if (copyRoute)
            QVERIFY2(clone.tryGit({arg("cat-file"), arg("-e"), secret}) != 0, "the vault's objects were copied in");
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
