// The agent socket under load: 64 clients at once, each making 1000 calls of a read tool over its
// own connection, against the environment serving a heavy year of history. Every call goes the
// whole way: the request line, the configuration as the main thread last published it, the
// pipeline, the tool and its audit entry. A read's entry reaches the disk in a group shortly after
// the reply (a change's before it): audit_fsyncs counts the group writes. cpu_us_per_call is the
// CPU time of the whole process (the clients' side included) per call, waits_per_call the times a
// thread of it went to sleep to wait (for a peer, a lock, a wake-up) per call: figures a busy
// machine moves far less than the latencies.
//
// Then, with 256 connections open that never say a word, how long one more client waits for its
// answer.
//
// Prints: bench agent_socket p50_us=<n> p99_us=<n> calls_per_s=<n> audit_fsyncs=<n> cpu_us_per_call=<n>
//                           waits_per_call=<n>
//         bench agent_socket_idle silent=256 answer_ms=<n>

#include "AgentBench.h"
#include "UnixSocket.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int clientCount = 64;
constexpr int callsPerClient = 1000;
constexpr int silentCount = 256;
const char* const toolName = "get_settings";

using Clock = std::chrono::steady_clock;

// What the whole process (server and clients) has spent so far: CPU time in microseconds and the
// times a thread gave up the processor to wait.
struct Spent {
    double cpuMicros = 0;
    double waits = 0;

    static Spent now()
    {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto micros = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
        return {micros(usage.ru_utime) + micros(usage.ru_stime), double(usage.ru_nvcsw)};
    }
    Spent operator-(const Spent& o) const { return {cpuMicros - o.cpuMicros, waits - o.waits}; }
};

// One client: its calls' latencies in microseconds; empty when it could not connect.
std::vector<double> runClient(const QByteArray& socketPath)
{
    std::vector<double> latencies;
    const int fd = UnixSocket::connectTo(socketPath.toStdString());
    if (fd < 0)
        return latencies;
    const std::string request = std::string("{\"tool\":\"") + toolName + "\",\"args\":{\"limit\":20}}\n";
    latencies.reserve(callsPerClient);
    std::string pending;
    char buffer[65536];
    for (int i = 0; i < callsPerClient; ++i) {
        const auto start = Clock::now();
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
            break;
        std::size_t end;
        while ((end = pending.find('\n')) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ::close(fd);
                return latencies;
            }
            pending.append(buffer, std::size_t(n));
        }
        pending.erase(0, end + 1);
        latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::close(fd);
    return latencies;
}

int connectTo(const QByteArray& socketPath)
{
    return UnixSocket::connectTo(socketPath.toStdString());
}

// One call made while `silentCount` connections sit open without a word: its time in ms, or -1
// when it was not answered.
double answerBesideSilentConnections(const QByteArray& socketPath)
{
    std::vector<int> silent;
    for (int i = 0; i < silentCount; ++i)
        silent.push_back(connectTo(socketPath));
    const auto start = Clock::now();
    bool answered = false;
    const int fd = connectTo(socketPath);
    const std::string request = std::string("{\"tool\":\"") + toolName + "\"}\n";
    if (fd >= 0 && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
        std::string reply;
        char buffer[65536];
        while (reply.find('\n') == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            reply.append(buffer, std::size_t(n));
        }
        answered = reply.find("\"ok\":true") != std::string::npos;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (fd >= 0)
        ::close(fd);
    for (const int s : silent)
        if (s >= 0)
            ::close(s);
    return answered ? ms : -1;
}

double percentile(std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return sorted[std::min(sorted.size() - 1, std::size_t(p * double(sorted.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    AgentBench::Served served;
    AppConfig& config = served.config;
    AppEnvironment& env = served.environment();

    std::vector<std::vector<double>> results(clientCount);
    std::vector<std::thread> clients;
    quint64 writesBefore = 0;
    Spent spentBefore;
    Spent spent;
    Clock::time_point start;
    double seconds = 0;
    std::atomic<int> finished = 0;
    double idleAnswerMs = -1;
    env.bootstrap([&] {
        if (!env.mcpServerRunning()) {
            std::fprintf(stderr, "the agent socket did not start\n");
            app.exit(1);
            return;
        }
        writesBefore = env.store().auditFileWrites();
        const QByteArray path = config.agent.socketPath.toUtf8();
        spentBefore = Spent::now();
        start = Clock::now();
        for (int c = 0; c < clientCount; ++c)
            clients.emplace_back([&, c, path] {
                results[c] = runClient(path);
                if (++finished == clientCount) {
                    const auto loadEnd = Clock::now();
                    spent = Spent::now() - spentBefore;
                    idleAnswerMs = answerBesideSilentConnections(path);
                    QMetaObject::invokeMethod(&app, [&, loadEnd] {
                        seconds = std::chrono::duration<double>(loadEnd - start).count();
                        app.exit(0);
                    });
                }
            });
    });
    const int status = app.exec();
    for (std::thread& t : clients)
        t.join();
    if (status != 0)
        return status;
    const quint64 fsyncs = env.store().auditFileWrites() - writesBefore;

    std::vector<double> all;
    for (const auto& r : results)
        all.insert(all.end(), r.begin(), r.end());
    if (all.size() != std::size_t(clientCount) * callsPerClient) {
        std::fprintf(stderr, "only %zu of %d calls were answered\n", all.size(), clientCount * callsPerClient);
        return 1;
    }
    std::sort(all.begin(), all.end());
    bool stopped = false;
    env.shutdown([&] { stopped = true; });
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);

    std::printf("bench agent_socket p50_us=%.0f p99_us=%.0f calls_per_s=%.0f audit_fsyncs=%llu cpu_us_per_call=%.1f "
                "waits_per_call=%.2f\n",
                percentile(all, 0.50), percentile(all, 0.99), double(all.size()) / seconds,
                static_cast<unsigned long long>(fsyncs), spent.cpuMicros / double(all.size()),
                spent.waits / double(all.size()));
    std::printf("bench agent_socket_idle silent=%d answer_ms=%.1f\n", silentCount, idleAnswerMs);
    return 0;
}
