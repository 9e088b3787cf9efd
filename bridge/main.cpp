// tarnwick-mcp: the program an MCP client starts. It speaks MCP on standard input and output and
// forwards tool calls and resource reads to the running Tarnwick over its agent socket.

#include "Catalog.h"
#include "SocketClient.h"
#include "StdioBridge.h"

#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// $HOME when it is an absolute path, else the password database's home folder, else "/": the
// application's rule, so both find the same socket.
std::string homeDir()
{
    std::string home = envValue("HOME");
    if (!home.empty() && home.front() == '/')
        return home;
    const long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 4096);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc == 0 && found && found->pw_dir && *found->pw_dir)
            return found->pw_dir;
        return "/";
    }
}

// Appends `rest` (starting with "/") without doubling the separator after a base of "/".
std::string join(std::string base, const std::string& rest)
{
    if (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + rest;
}

} // namespace

// The application's data folder: $XDG_DATA_HOME/Tarnwick (a relative value is ignored, as the base
// directory rules ask) or ~/.local/share/Tarnwick.
std::string dataDirDefault()
{
    std::string base = envValue("XDG_DATA_HOME");
    if (base.empty() || base.front() != '/')
        base = join(homeDir(), "/.local/share");
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return join(base, "/Tarnwick");
}

// The application's agent socket: a non-empty TARNWICK_SOCKET_PATH as it stands, else the socket in
// the application's data folder.
std::string socketPathDefault()
{
    const std::string overridePath = envValue("TARNWICK_SOCKET_PATH");
    if (!overridePath.empty())
        return overridePath;
    return dataDirDefault() + "/tarnwick-agent.sock";
}

int main(int argc, char** argv)
{
    // A client that closes our standard output must not end us with SIGPIPE; the write just fails.
    std::signal(SIGPIPE, SIG_IGN);

    bool version = false;
    bool selftest = false;
    for (int i = 1; i < argc; ++i) {
        version = version || std::strcmp(argv[i], "--version") == 0;
        selftest = selftest || std::strcmp(argv[i], "--selftest") == 0;
    }
    if (version) {
        const std::string line =
            "Tarnwick " + StdioBridge::serverVersion() + " (protocol " + kDefaultProtocolVersion + ")\n";
        [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, line.data(), line.size());
        return 0;
    }
    if (selftest) {
        using Object = JSONValue::Object;
        emitLine(Object{{"jsonrpc", "2.0"}, {"id", 1}, {"result", StdioBridge::handleInitialize(Object{})}});
        emitLine(Object{{"jsonrpc", "2.0"}, {"id", 2}, {"result", Object{{"tools", Catalog::tools()}}}});
        return 0;
    }

    // The running application holds this file locked for as long as it runs, its agent server on or
    // off: how a refused connection tells "switched off" from "not running".
    const SocketClient socket(socketPathDefault(), dataDirDefault() + "/tarnwick.lock");
    StdioBridge bridge(socket);
    bridge.run();
    return 0;
}
