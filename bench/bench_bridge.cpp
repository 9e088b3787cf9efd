// The bridge as an MCP client sees it: how long from starting `tarnwick-mcp` until the handshake and
// the tool list are answered, and how long one tool call takes through it to an application that
// answers at once.

#include "UnixSocket.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Sorts a copy and returns the middle element; for an even count that is the upper of the two
// middle values, and an empty vector must not be passed.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// An application that answers every request line with a fixed reply.
class InstantPeer {
public:
    // Exits the whole process if the socket cannot be bound, and starts the serving thread only
    // once fd_ holds the listening socket.
    explicit InstantPeer(const std::string& path)
    {
        fd_ = UnixSocket::bindAt(path, 64);
        if (fd_ < 0) {
            std::perror("bench bridge: peer");
            std::exit(1);
        }
        thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before shutdown() so that the accept4 call this wakes, failing, sends serve()
    // back to a loop test that now ends it; join precedes close so the thread never uses a closed
    // descriptor.
    ~InstantPeer()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

private:
    void serve()
    {
        // The reply ends in a newline so that it forms one line; `sizeof reply - 1` leaves out the
        // terminating NUL.
        static constexpr char reply[] = "{\"ok\":true,\"result\":{\"accounts\":[]}}\n";
        while (!stop_) {
            const int conn = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is simply retried, which is also how the loop gets back to its stop_
            // test after shutdown.
            if (conn < 0)
                continue;
            char buf[4096];
            std::string line;
            ssize_t n;
            // Reads until a newline has arrived or the peer closes; the request's content is
            // ignored and the same reply goes out either way.
            while (line.find('\n') == std::string::npos && (n = ::recv(conn, buf, sizeof buf, 0)) > 0)
                line.append(buf, static_cast<size_t>(n));
            ::send(conn, reply, sizeof reply - 1, MSG_NOSIGNAL);
            ::close(conn);
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// One running bridge with pipes to its standard input and output.
class Bridge {
public:
    // Both pipes close on exec; the dup2 actions give the child fresh copies as its standard input
    // and output, which stay open. The socket path reaches the bridge as an extra entry after the
    // inherited environment.
    Bridge(const char* program, const std::string& socketPath)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            std::exit(1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string var = "TARNWICK_SOCKET_PATH=" + socketPath;
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(const_cast<char*>(var.c_str()));
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program), nullptr};
        if (posix_spawn(&pid_, program, &actions, nullptr, argv, env.data()) != 0) {
            std::perror("bench bridge: spawn");
            std::exit(1);
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent closed the child's ends above, so read() on out_ returns 0 once the bridge
        // exits.
        in_ = in[1];
        out_ = out[0];
    }
    // Closing in_ gives the bridge end-of-file on its input before waitpid blocks until it exits.
    ~Bridge()
    {
        ::close(in_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        ::close(out_);
    }

    // Sends one line and waits for the one line that answers it.
    std::string exchange(const std::string& line)
    {
        const std::string bytes = line + '\n';
        // A short write counts as failure and ends the benchmark.
        if (::write(in_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            std::exit(1);
        size_t nl;
        // buffer_ keeps any bytes past the first newline for the next call, so each call returns
        // exactly one reply line.
        while ((nl = buffer_.find('\n')) == std::string::npos) {
            char chunk[65536];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                std::fprintf(stderr, "bench bridge: the bridge ended early\n");
                std::exit(1);
            }
            buffer_.append(chunk, static_cast<size_t>(n));
        }
        std::string reply = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return reply;
    }

private:
    pid_t pid_ = 0;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

double msSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

} // namespace

int main()
{
    // mkdtemp fills in the Xs in place, so dirTemplate then names the real directory that rmdir
    // removes at the end.
    char dirTemplate[] = "/tmp/bench-bridge-XXXXXX";
    if (!::mkdtemp(dirTemplate))
        return 1;
    const std::string socketPath = std::string(dirTemplate) + "/agent.sock";
    // The peer listens before any bridge starts, so every bridge finds the socket.
    const InstantPeer peer(socketPath);

    const std::string initialize =
        R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";
    const std::string initialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";
    const std::string toolsList = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";

    std::vector<double> starts;
    for (int i = 0; i < 30; ++i) {
        const auto t0 = Clock::now();
        Bridge bridge(TARNWICK_MCP_BINARY, socketPath);
        bridge.exchange(initialize);
        // The notification gets no answer, so the one line read back answers tools/list; the start
        // time therefore covers spawn, handshake and tool list.
        const std::string tools = bridge.exchange(initialized + "\n" + toolsList);
        starts.push_back(msSince(t0));
        if (tools.find("export_report_markdown") == std::string::npos) {
            std::fprintf(stderr, "bench bridge: tools/list is incomplete\n");
            return 1;
        }
    }

    std::vector<double> calls;
    {
        Bridge bridge(TARNWICK_MCP_BINARY, socketPath);
        bridge.exchange(initialize);
        for (int i = 0; i < 2000; ++i) {
            // Ids start at 10, clear of the 1 used by initialize.
            const std::string call = R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 10) +
                                     R"(,"method":"tools/call","params":{"name":"list_accounts","arguments":{}}})";
            const auto t0 = Clock::now();
            const std::string reply = bridge.exchange(call);
            // Stored in microseconds, as the printed call_p50_us expects.
            calls.push_back(msSince(t0) * 1000.0);
            if (reply.find("\"isError\":false") == std::string::npos) {
                std::fprintf(stderr, "bench bridge: call failed: %s\n", reply.c_str());
                return 1;
            }
        }
    }
    ::unlink(socketPath.c_str());
    ::rmdir(dirTemplate);

    std::printf("bench bridge start_ms=%.2f call_p50_us=%.0f\n", median(starts), median(calls));
    return 0;
}
