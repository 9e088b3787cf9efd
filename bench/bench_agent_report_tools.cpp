// The agent's heavier tools over a heavy year of history (200 repositories, 200 000 commits),
// each called the whole way through the socket of the serving environment: request line,
// configuration from the main thread, pipeline, tool, audit entry on disk, reply. Goal: every
// tool under 50 ms.
//
// Prints one line per tool: bench agent_tools <tool>_ms=<median of the calls>

#include "BenchKit.h"
#include "UnixSocket.h"
#include "Environment/AppEnvironment.h"
#include "HeavyYear.h"
#include "Services/ConfigService.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

// With an odd count, BenchKit::median returns v[4] of the sorted nine, the fifth fastest, which is
// an actual measurement.
constexpr int callsPerTool = 9;
using Clock = std::chrono::steady_clock;

// Sent as one JSON line of the form {"tool": …, "args": …}.
struct Probe {
    std::string tool;
    nlohmann::json args;
};

// One connection for every call; each tool's calls timed one by one. An answer that is not ok
// is reported and counts as a failed run.
bool runProbes(const QByteArray& socketPath, const std::vector<Probe>& probes, std::vector<double>& medians)
{
    // One connection carries every call, so connecting is never inside a timing. A failed connect
    // returns before any median is recorded.
    const int fd = UnixSocket::connectTo(socketPath.toStdString());
    if (fd < 0)
        return false;
    // pending keeps bytes received past the last newline, so a read that brings part of the next
    // reply loses nothing. Each reply is taken to be exactly one line.
    std::string pending;
    char buffer[65536];
    bool allOk = true;
    for (const Probe& probe : probes) {
        const std::string request = nlohmann::json({{"tool", probe.tool}, {"args", probe.args}}).dump() + "\n";
        std::vector<double> ms;
        for (int i = 0; i < callsPerTool; ++i) {
            // The timing spans the send through the arrival of the full reply line. Parsing is
            // excluded.
            const auto start = Clock::now();
            // MSG_NOSIGNAL turns a closed peer into a failed send instead of SIGPIPE. A short send
            // also counts as failure.
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
                return false;
            std::size_t end;
            while ((end = pending.find('\n')) == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                // Zero means the server closed the connection and negative means an error; either
                // ends the whole run.
                if (n <= 0) {
                    ::close(fd);
                    return false;
                }
                pending.append(buffer, std::size_t(n));
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            // The false argument turns off exceptions, so malformed text gives a discarded value
            // that is_object() then rejects.
            const nlohmann::json reply = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            // ok must be exactly true. The first bad reply skips that tool's remaining calls, but
            // its median still uses the calls already timed, the failed one included. The loop
            // then moves to the next tool, and the run reports false.
            if (!reply.is_object() || reply.value("ok", false) != true) {
                std::fprintf(stderr, "%s failed: %s\n", probe.tool.c_str(), reply.dump().c_str());
                allOk = false;
                break;
            }
        }
        medians.push_back(BenchKit::median(ms));
    }
    ::close(fd);
    return allOk;
}

// One small repository for the git and folder tools.
bool makeRepository(const QString& path)
{
    // fast-import builds 300 commits, and reset --hard writes main into the work tree. The remote
    // is added but never contacted here. dirty.txt leaves an untracked file for the status tools
    // to report.
    QDir().mkpath(path);
    return BenchKit::git(
               path, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")}) &&
           BenchKit::git(path, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, BenchKit::history(300)) &&
           BenchKit::git(path, {QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"),
                                QStringLiteral("main")}) &&
           BenchKit::git(path, {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                                QStringLiteral("https://github.com/orvel/project-000.git")}) &&
           BenchKit::writeFile(path + QStringLiteral("/dirty.txt"), "dirty\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Store, repository, configuration, socket and reports all live here, and QTemporaryDir
    // removes them when tmp is destroyed.
    QTemporaryDir tmp(QDir::tempPath() + QStringLiteral("/tw-bench-XXXXXX"));
    BenchKit::isolateGit(tmp.path(), true);
    const QString storeDir = tmp.filePath(QStringLiteral("store"));
    QHash<QString, RepoSnapshot> snapshots;
    {
        Store store(storeDir);
        // The sessions file has to exist before load(), which is what brings it into the store.
        HeavyYear::writeSessions(storeDir);
        store.load();
        HeavyYear::fill(store);
        store.flush();
        for (const RepoSnapshot& s : store.allSnapshots())
            snapshots.insert(s.repoID, s);
    }
    const QString roots = tmp.filePath(QStringLiteral("roots"));
    const QString repoPath = roots + QStringLiteral("/project-000");
    if (!makeRepository(repoPath))
        return 1;

    AppConfig config;
    config.agent.enabled = true;
    config.agent.permissionLevel = AgentPermissionLevel::propose;
    config.agent.allowedRoots = {roots};
    config.agent.socketPath = tmp.filePath(QStringLiteral("run/agent.sock"));
    config.sync.syncOnStart = false;
    for (int r = 0; r < HeavyYear::repoCount; ++r) {
        RepoConfig repo;
        // id and localPath are the same string as the ids HeavyYear stored its records under.
        // Nothing is created at these paths.
        repo.id = repo.localPath = HeavyYear::repo(r);
        repo.name = QStringLiteral("project-%1").arg(r);
        // r % 150 gives repositories 150 to 199 the same remote URL as 0 to 49: fifty pairs for
        // the duplicate-clone probe.
        repo.remoteURL = QStringLiteral("git@github.com:orvel/project-%1.git").arg(r % 150);
        repo.addedAt = QDateTime::currentDateTimeUtc();
        config.repositories.push_back(repo);
    }
    const QString configFile = tmp.filePath(QStringLiteral("config.json"));
    ConfigService(configFile).save(config);

    AppEnvironment::Dependencies dependencies;
    dependencies.reportsDir = tmp.filePath(QStringLiteral("reports"));
    dependencies.notify = [](const ReminderEvent&) {};
    // The start-up scan finds the year's repositories as the year left them.
    dependencies.scanRepository = [snapshots](const AppEnvironment::ScanRequest& request) {
        // Returns the stored snapshot for the id, or a default one for an unknown id, with an
        // empty third member instead of inspecting the path.
        return AppEnvironment::RepoScan{request.repoID, snapshots.value(request.repoID), {}};
    };
    AppEnvironment env(storeDir, configFile, std::move(dependencies));

    // Falls inside the fixture's day activities, which run from yearStart for 350 days.
    const std::string day = "2025-06-18";
    const std::string repo = repoPath.toStdString();
    nlohmann::json allRepos = nlohmann::json::array();
    for (int r = 0; r < HeavyYear::repoCount; ++r)
        allRepos.push_back(HeavyYear::repo(r).toStdString());
    // Medians are pushed in this order and printed by index, so order only sets the output.
    const std::vector<Probe> probes = {
        {"get_repositories_status", {{"repoIds", allRepos}}},
        {"get_daily_summary", {{"date", day}}},
        {"find_duplicate_clones", nlohmann::json::object()},
        {"generate_daily_report", {{"date", day}}},
        {"generate_weekly_report", {{"date", day}}},
        {"generate_mapping_report", nlohmann::json::object()},
        {"generate_cleanup_plan", nlohmann::json::object()},
        {"export_report_markdown", {{"kind", "weekly"}, {"date", day}}},
        {"propose_cleanup_plan", {{"scope", "bench"}}},
        {"propose_settings_change", {{"changes", {{{"field", "dailyReviewTime"}, {"value", "18:30"}}}}}},
        {"read_git_status", {{"path", repo}}},
        {"read_git_remote", {{"path", repo}}},
        {"read_git_branches", {{"path", repo}}},
        {"read_git_commits", {{"path", repo}, {"limit", 200}}},
        {"search_local_projects", {{"rootPath", roots.toStdString()}, {"query", "project"}}},
        {"inspect_local_git_repo", {{"path", repo}}},
        {"infer_project_metadata", {{"path", repo}}},
    };

    std::vector<double> medians;
    bool ok = false;
    std::thread client;
    // The probes run on their own thread so the main event loop keeps turning while they wait for
    // replies. A blocking loop inside this callback would stall any work the server hands to the
    // main thread.
    env.bootstrap([&] {
        if (!env.mcpServerRunning()) {
            std::fprintf(stderr, "the agent socket did not start\n");
            app.exit(1);
            return;
        }
        client = std::thread([&] {
            ok = runProbes(config.agent.socketPath.toUtf8(), probes, medians);
            // exit is queued onto the application's thread instead of being called from the client
            // thread.
            QMetaObject::invokeMethod(&app, [&] { app.exit(ok ? 0 : 1); });
        });
    });
    const int status = app.exec();
    // The client thread is joined before medians, which it filled, are read.
    if (client.joinable())
        client.join();
    bool stopped = false;
    // shutdown finishes asynchronously. Events are processed until its callback sets stopped, so
    // the environment is torn down before main returns.
    env.shutdown([&] { stopped = true; });
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // A failed reply still leaves a median, so the size check catches only an early send, receive
    // or connect failure; status covers the rest.
    if (status != 0 || medians.size() != probes.size())
        return 1;
    for (std::size_t i = 0; i < probes.size(); ++i)
        std::printf("bench agent_tools %s_ms=%.1f\n", probes[i].tool.c_str(), medians[i]);
    return 0;
}
