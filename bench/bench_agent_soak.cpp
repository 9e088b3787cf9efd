// The agent socket over a long run: 100 000 calls of a mix of tools (cheap reads, reads over the
// heavy year, resources, refusals, unknown tools, lines that are no JSON) from 32 clients that
// reconnect every so often, against the environment serving a heavy year of history; they run in a
// process of their own, as agents' bridges do. What the serving process holds must not keep rising
// with the calls it has answered: rss_growth_mb is its resident memory when the last call was
// answered less the memory before the first, rss_warm_mb the same after the first tenth of the
// calls (the threads, the audit log's 5000 entries and the caches are in place by then), and
// rss_rest_mb the memory once the server's threads have had time to end.
//
// Prints: bench agent_socket_soak calls=<n> rss_start_mb=<n> rss_warm_mb=<n> rss_end_mb=<n>
//                                 rss_growth_mb=<n> rss_rest_mb=<n> calls_per_s=<n>

#include "AgentBench.h"
#include "BenchKit.h"
#include "UnixSocket.h"

#include <QCoreApplication>
#include <QFile>

#include <malloc.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

constexpr int clientCount = 32;
constexpr int totalCalls = 100000;
constexpr int callsPerClient = totalCalls / clientCount;
// A client closes its connection and opens a new one after this many calls.
constexpr int callsPerConnection = 250;
// After the load, how long the server's idle workers are given to end (they linger 5 s).
constexpr int restSeconds = 7;

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// The heap in use and the free memory the allocator keeps, in MB: what tells a leak from memory
// that was given back to the allocator but not to the system.
void printHeap(const char* when)
{
    const struct mallinfo2 info = ::mallinfo2();
    std::fprintf(stderr, "heap %s: in_use_mb=%.1f mapped_mb=%.1f free_kept_mb=%.1f rss_mb=%.1f\n", when,
                 double(info.uordblks) / 1048576.0, double(info.hblkhd) / 1048576.0, double(info.fordblks) / 1048576.0,
                 rssMb());
}

// The request lines a client cycles through: mostly cheap reads, now and then one over the whole
// year, and the requests that end in a refusal or an error.
std::vector<std::string> requestMix(const std::string& repoID)
{
    const auto call = [](const char* tool, const std::string& args) {
        return std::string("{\"tool\":\"") + tool + "\",\"args\":" + args + "}\n";
    };
    std::vector<std::string> mix = {
        call("get_settings", "{}"),
        call("list_local_repositories", "{}"),
        call("get_audit_log", "{\"limit\":50}"),
        call("get_repository_status", "{\"repoId\":\"" + repoID + "\"}"),
        call("list_pending_proposals", "{}"),
        call("get_activity_ranking", "{\"limit\":10}"),
        std::string("{\"tool\":\"resources/read\",\"args\":{\"uri\":\"tarnwick://settings\"}}\n"),
        call("no_such_tool", "{\"x\":1}"),
        call("propose_repository_mapping", "{\"localRepoId\":\"" + repoID + "\",\"remoteRepoId\":\"1\"}"),
        std::string("{not json\n"),
        call("get_settings", "{}"),
        call("get_repository", "{\"repoId\":\"" + repoID + "\"}"),
        call("get_project_health_overview", "{}"),
        call("get_settings", "{}"),
        call("get_audit_log", "{\"limit\":5}"),
        call("get_unmapped_local_repositories", "{}"),
    };
    return mix;
}
// Requests over the whole year, one in this many calls.
const std::string heavyEvery[] = {
    "{\"tool\":\"get_daily_summary\",\"args\":{}}\n",
    "{\"tool\":\"get_weekly_summary\",\"args\":{}}\n",
};
constexpr int heavyPeriod = 200;

// One client's calls; `answered` counts them. `warm` is called once, by the client whose call
// makes the total reach a tenth.
void runClient(int client, const std::string& socketPath, const std::vector<std::string>& mix,
               std::atomic<int>& answered, const std::function<void()>& warm)
{
    int fd = -1;
    std::string pending;
    for (int i = 0; i < callsPerClient; ++i) {
        if (fd < 0 || i % callsPerConnection == 0) {
            if (fd >= 0)
                ::close(fd);
            fd = UnixSocket::connectTo(socketPath);
            pending.clear();
            if (fd < 0)
                return;
        }
        const int n = client * callsPerClient + i;
        const std::string& line =
            n % heavyPeriod == 0 ? heavyEvery[(n / heavyPeriod) % 2] : mix[std::size_t(n) % mix.size()];
        if (!AgentBench::exchange(fd, line, pending))
            break;
        if (++answered == totalCalls / 10)
            warm();
    }
    if (fd >= 0)
        ::close(fd);
}

// What the client process tells the server's: a tenth of the calls answered, then all of them.
struct Progress {
    char what; // 'w' warm, 'e' end
    int answered;
    double seconds;
};

// Moves all `size` bytes through `io` (::read or ::write), going on after a signal; false when the
// pipe ends or fails first.
template <class Io, class Byte> bool whole(Io io, int fd, Byte* data, std::size_t size)
{
    auto* p = static_cast<std::conditional_t<std::is_const_v<Byte>, const char, char>*>(data);
    while (size > 0) {
        const ssize_t n = io(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t size)
{
    return whole(::write, fd, data, size);
}

bool readAll(int fd, void* data, std::size_t size)
{
    return whole(::read, fd, data, size);
}

// The clients' process, forked before the server's has a thread: waits for the socket's path and
// the repository to ask about, runs the clients and reports on `report`.
[[noreturn]] void clientProcess(int orders, int report)
{
    std::uint32_t sizes[2];
    std::string path, repoID;
    if (!readAll(orders, sizes, sizeof sizes))
        ::_exit(0); // the server's process gave up before the load
    path.resize(sizes[0]);
    repoID.resize(sizes[1]);
    if (!readAll(orders, path.data(), path.size()) || !readAll(orders, repoID.data(), repoID.size()))
        ::_exit(1);
    const std::vector<std::string> mix = requestMix(repoID);
    std::atomic<int> answered = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::vector<std::thread> clients;
    for (int c = 0; c < clientCount; ++c)
        clients.emplace_back([&, c] {
            runClient(c, path, mix, answered, [&] {
                const Progress warm{'w', answered.load(), elapsed()};
                writeAll(report, &warm, sizeof warm);
            });
        });
    for (std::thread& t : clients)
        t.join();
    const Progress end{'e', answered.load(), elapsed()};
    ::_exit(writeAll(report, &end, sizeof end) ? 0 : 1);
}

} // namespace

int main(int argc, char** argv)
{
    // The clients run in a process of their own, as agents' bridges do: what is measured is the
    // server's memory, not the clients' threads and buffers.
    int orders[2], report[2];
    if (::pipe(orders) != 0 || ::pipe(report) != 0)
        return 1;
    const pid_t clientPid = ::fork();
    if (clientPid < 0)
        return 1;
    if (clientPid == 0) {
        ::close(orders[1]);
        ::close(report[0]);
        clientProcess(orders[0], report[1]);
    }
    ::close(orders[0]);
    ::close(report[1]);
    const auto clientsDone = [&] {
        int status = 0;
        return ::waitpid(clientPid, &status, 0) == clientPid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };

    QCoreApplication app(argc, argv);
    AgentBench::Served served;
    AppConfig& config = served.config;
    for (int r = 0; r < 20; ++r) {
        RepoConfig repo;
        repo.id = repo.localPath = HeavyYear::repo(r);
        repo.name = QStringLiteral("project-%1").arg(r);
        repo.addedAt = QDateTime::currentDateTimeUtc();
        config.repositories.push_back(repo);
    }
    AppEnvironment& env = served.environment();

    double startMb = 0;
    double warmMb = 0;
    double endMb = 0;
    Progress end{};
    std::thread listener;
    env.bootstrap([&] {
        if (!env.mcpServerRunning()) {
            std::fprintf(stderr, "the agent socket did not start\n");
            app.exit(1);
            return;
        }
        const std::string path = config.agent.socketPath.toStdString();
        const std::string repoID = HeavyYear::repo(0).toStdString();
        startMb = rssMb();
        printHeap("start");
        const std::uint32_t sizes[2] = {std::uint32_t(path.size()), std::uint32_t(repoID.size())};
        if (!writeAll(orders[1], sizes, sizeof sizes) || !writeAll(orders[1], path.data(), path.size()) ||
            !writeAll(orders[1], repoID.data(), repoID.size())) {
            app.exit(1);
            return;
        }
        // Reads the clients' reports off the main thread, which serves the requests' work.
        listener = std::thread([&] {
            Progress heard{};
            bool ok = false;
            while ((ok = readAll(report[0], &heard, sizeof heard)) && heard.what == 'w') {
                warmMb = rssMb();
                printHeap("warm");
            }
            if (ok) {
                endMb = rssMb();
                printHeap("end");
                end = heard;
            }
            QMetaObject::invokeMethod(&app, [&app, ok] { app.exit(ok ? 0 : 1); });
        });
    });
    const int status = app.exec();
    ::close(orders[1]);
    if (listener.joinable())
        listener.join();
    const bool clientsOk = clientsDone();
    if (status != 0)
        return status;
    if (!clientsOk || end.answered != clientCount * callsPerClient) {
        std::fprintf(stderr, "only %d of %d calls were answered\n", end.answered, clientCount * callsPerClient);
        return 1;
    }
    // The grouped audit writes and the lingering workers end meanwhile.
    BenchKit::waitUntil([] { return false; }, restSeconds * 1000);
    const double restMb = rssMb();
    printHeap("rest");

    bool stopped = false;
    env.shutdown([&] { stopped = true; });
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    std::printf("bench agent_socket_soak calls=%d rss_start_mb=%.1f rss_warm_mb=%.1f rss_end_mb=%.1f "
                "rss_growth_mb=%.1f rss_rest_mb=%.1f calls_per_s=%.0f\n",
                end.answered, startMb, warmMb, endMb, endMb - startMb, restMb, double(end.answered) / end.seconds);
    return 0;
}
