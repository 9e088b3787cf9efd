// The agent's heaviest read tools over a heavy year of history (200 repositories, about 200 000
// commits), and its git read tools on one working tree (500 commits, a few changed files, a GitHub
// origin), each called through the agent socket the whole way: request line, pipeline, tool, audit
// entry on disk, reply.
//
// Prints: bench agent_tools <tool>_ms=<median of 20 calls> ...
// and the kernel boundary's cost per git call: the same agent git command in the working tree with
// and without the boundary, taken in turns (git_plain_ms, git_confined_ms, and landlock_us, the
// median of the turns' differences), and the same for the scanner's git (scanner_git_plain_ms,
// scanner_git_confined_ms, scanner_landlock_us).

#include "Agent/AgentGit.h"
#include "AgentBench.h"
#include "BenchKit.h"
#include "Git/GitCommand.h"
#include "UnixSocket.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int callsPerTool = 20;
constexpr int historyLength = 500;

struct Tool {
    const char* name;
    std::string args;
    std::vector<double> ms;
};

// One request line and its reply line; false when the connection failed or the reply is no success.
bool call(int fd, const std::string& line, std::string& pending)
{
    std::string reply;
    return AgentBench::exchange(fd, line, pending, &reply) && reply.find("\"ok\":true") != std::string::npos;
}

// The same local agent git command without and with the boundary, taken in turns so that the
// machine's drift weighs on both alike: the median of `gitCallRuns` runs of each, in ms, and the
// median of the pairs' differences in us (a single pair's difference carries the noise of two
// process starts; the middle of many does not). Negative ms when a run failed.
struct GitCalls {
    double plainMs = -1;
    double confinedMs = -1;
    double boundaryUs = 0;
};

GitCalls gitCalls(const std::function<int()>& runGit)
{
    constexpr int gitCallRuns = 100;
    std::vector<double> plain;
    std::vector<double> confined;
    std::vector<double> difference;
    for (int i = 0; i < gitCallRuns; ++i) {
        double pair[2] = {0, 0};
        for (const bool withBoundary : {false, true}) {
            if (withBoundary)
                qunsetenv("TARNWICK_NO_LANDLOCK");
            else
                qputenv("TARNWICK_NO_LANDLOCK", "1");
            const auto start = std::chrono::steady_clock::now();
            if (runGit() != 0) {
                qunsetenv("TARNWICK_NO_LANDLOCK");
                return {};
            }
            pair[withBoundary] =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
        plain.push_back(pair[0]);
        confined.push_back(pair[1]);
        difference.push_back((pair[1] - pair[0]) * 1000.0);
    }
    qunsetenv("TARNWICK_NO_LANDLOCK");
    return {BenchKit::median(plain), BenchKit::median(confined), BenchKit::median(difference)};
}

bool runTools(const QByteArray& socketPath, std::vector<Tool>& tools)
{
    const int fd = UnixSocket::connectTo(socketPath.toStdString());
    if (fd < 0)
        return false;
    std::string pending;
    for (Tool& tool : tools) {
        const std::string line = std::string("{\"tool\":\"") + tool.name + "\",\"args\":" + tool.args + "}\n";
        for (int i = 0; i < callsPerTool; ++i) {
            const auto start = std::chrono::steady_clock::now();
            if (!call(fd, line, pending)) {
                std::fprintf(stderr, "%s was not answered with a success\n", tool.name);
                ::close(fd);
                return false;
            }
            tool.ms.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    ::close(fd);
    return true;
}

// A working tree with history, two changed files, one untracked file and a GitHub origin; empty
// when git failed.
QString makeWorkingTree(const QString& root)
{
    const QString repo = root + QStringLiteral("/work/project");
    const bool made = BenchKit::git(root, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"),
                                           QStringLiteral("main"), repo}) &&
                      BenchKit::git(repo, {QStringLiteral("fast-import"), QStringLiteral("--quiet")},
                                    BenchKit::history(historyLength)) &&
                      BenchKit::git(repo, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                                           QStringLiteral("main")}) &&
                      BenchKit::git(repo, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                                           QStringLiteral("https://github.com/bench/project.git")}) &&
                      BenchKit::writeFile(repo + QStringLiteral("/src/file1.txt"), "changed\n") &&
                      BenchKit::writeFile(repo + QStringLiteral("/src/file2.txt"), "changed\n") &&
                      BenchKit::writeFile(repo + QStringLiteral("/notes.txt"), "new\n") &&
                      BenchKit::writeFile(repo + QStringLiteral("/README.md"), "# Bench project\n");
    return made ? repo : QString();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    AgentBench::Served served;
    const QString gitRoot = QDir(served.tmp.path()).canonicalPath() + QStringLiteral("/git");
    QDir().mkpath(gitRoot);
    BenchKit::isolateGit(gitRoot, true);
    const QString workingTree = makeWorkingTree(gitRoot);
    if (workingTree.isEmpty())
        return 1;
    AppConfig& config = served.config;
    config.agent.allowedRoots = {gitRoot};
    config.autoTrackNewRepos = false;
    std::string repoIds = "[";
    for (int r = 0; r < HeavyYear::repoCount; ++r) {
        RepoConfig repo;
        repo.id = repo.localPath = HeavyYear::repo(r);
        repo.name = QStringLiteral("project-%1").arg(r);
        repo.addedAt = QDateTime::currentDateTimeUtc();
        config.repositories.push_back(repo);
        repoIds += (r ? ",\"" : "\"") + repo.id.toStdString() + "\"";
    }
    repoIds += "]";
    AppEnvironment& env = served.environment();

    std::vector<Tool> tools = {
        {"get_repositories_status", "{\"repoIds\":" + repoIds + "}", {}},
        {"get_daily_summary", "{}", {}},
        {"get_weekly_summary", "{}", {}},
        {"find_duplicate_clones", "{}", {}},
    };
    const std::string pathArgs = "{\"path\":\"" + workingTree.toStdString() + "\"}";
    for (const char* name : {"read_git_status", "read_git_remote", "read_git_branches", "read_git_commits",
                             "inspect_local_git_repo", "compute_repo_fingerprint"})
        tools.push_back({name, pathArgs, {}});
    bool answered = false;
    std::thread client;
    env.bootstrap([&] {
        if (!env.mcpServerRunning()) {
            std::fprintf(stderr, "the agent socket did not start\n");
            app.exit(1);
            return;
        }
        const QByteArray path = config.agent.socketPath.toUtf8();
        client = std::thread([&, path] {
            answered = runTools(path, tools);
            QMetaObject::invokeMethod(&app, [&] { app.exit(0); });
        });
    });
    const int status = app.exec();
    if (client.joinable())
        client.join();
    bool stopped = false;
    env.shutdown([&] { stopped = true; });
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (status != 0 || !answered)
        return 1;

    std::printf("bench agent_tools");
    for (const Tool& tool : tools)
        std::printf(" %s_ms=%.1f", tool.name, BenchKit::median(tool.ms));
    const QStringList revParse{QStringLiteral("rev-parse"), QStringLiteral("HEAD")};
    const GitCalls git = gitCalls(
        [&] { return AgentGit::run(workingTree, revParse, AgentGit::Reach::local, gitRoot, 15).result.exitCode; });
    const GitCalls scanner = gitCalls([&] { return GitCommand::run(workingTree, revParse, 15).exitCode; });
    if (AgentGit::kernelBoundary().available)
        std::printf(" git_plain_ms=%.2f git_confined_ms=%.2f landlock_us=%.0f scanner_git_plain_ms=%.2f"
                    " scanner_git_confined_ms=%.2f scanner_landlock_us=%.0f",
                    git.plainMs, git.confinedMs, git.boundaryUs, scanner.plainMs, scanner.confinedMs,
                    scanner.boundaryUs);
    else
        std::printf(" git_plain_ms=%.2f scanner_git_plain_ms=%.2f landlock=absent", git.plainMs, scanner.plainMs);
    std::printf("\n");
    return 0;
}
