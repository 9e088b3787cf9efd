#include "SocketClient.h"

#include "MCPError.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace {

// The path field of a UNIX socket address, terminating zero included: the application binds no
// longer path either.
constexpr size_t kMaxPathBytesWithNul = sizeof(sockaddr_un::sun_path);
constexpr size_t kChunk = 4096;

// Closes the descriptor on every way out of an exchange.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

std::string newRequestId()
{
    std::array<unsigned char, 16> b{};
    size_t got = 0;
    while (got < b.size()) {
        const ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
        if (n > 0)
            got += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            break;
    }
    if (got < b.size()) {
        // Only a kernel without getrandom gets here; the id needs to be unique, not secret.
        std::random_device rd;
        for (auto& byte : b)
            byte = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string id;
    id.reserve(36);
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += hex[b[i] >> 4];
        id += hex[b[i] & 0xF];
    }
    return id;
}

bool instanceLockHeld(const std::string& path)
{
    // The holder's process id, as the application writes it into the file it locks.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    const Descriptor file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    if (n <= 0)
        return false;
    char* end = nullptr;
    const long pid = std::strtol(text, &end, 10);
    if (pid <= 0 || end == text || (*end != '\n' && *end != '\0'))
        return false;

    // Lines such as "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1573 0 EOF"; a "->" line is a waiter.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, kind, mode, access, holder, where;
        if (!(words >> number >> kind) || kind != "FLOCK")
            continue;
        if (!(words >> mode >> access >> holder >> where))
            continue;
        if (holder != std::to_string(pid))
            continue;
        const size_t colon = where.rfind(':');
        if (colon != std::string::npos && where.substr(colon + 1) == std::to_string(st.st_ino))
            return true;
    }
    return false;
}

int SocketClient::connectOnce() const
{
    if (socketPath_.size() + 1 > kMaxPathBytesWithNul)
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, socketPath_.data(), socketPath_.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    const timeval timeout{kTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

JSONValue SocketClient::send(const JSONValue& request) const
{
    // No socket can be at such a path, whether the application runs or not: saying that it is off
    // would send the user looking for a switch that is on.
    if (socketPath_.size() + 1 > kMaxPathBytesWithNul)
        throw MCPError::internalError("the agent socket path is too long (" + std::to_string(socketPath_.size() + 1) +
                                      " > " + std::to_string(kMaxPathBytesWithNul) +
                                      " bytes, the end's zero included), so Tarnwick cannot listen there: " +
                                      socketPath_ + " — set TARNWICK_SOCKET_PATH to a shorter path");
    const Descriptor conn(connectOnce());
    if (conn.get() < 0) {
        if (!instanceLock_.empty() && instanceLockHeld(instanceLock_))
            throw MCPError::serverOff(kServerOffMessage);
        throw MCPError::appNotRunning("could not connect to tarnwick-agent.sock at " + socketPath_ +
                                      " — is Tarnwick running?");
    }

    const std::string line = request.jsonString() + '\n';
    size_t written = 0;
    int writeErrno = 0;
    while (written < line.size()) {
        // MSG_NOSIGNAL: an application that closed the connection is a failed write, not a SIGPIPE.
        const ssize_t n = ::send(conn.get(), line.data() + written, line.size() - written, MSG_NOSIGNAL);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        writeErrno = n < 0 ? errno : 0;
        break;
    }
    // The application may have refused the request before reading all of it (a line too long for
    // it) and closed: its answer is still waiting to be read, and it is the one the client gets.
    // A write that timed out has nobody answering behind it.
    if (written < line.size() && writeErrno != EPIPE && writeErrno != ECONNRESET)
        throw MCPError::appNotRunning("socket write failed: errno=" + std::to_string(writeErrno));
    std::string received;
    size_t newline = std::string::npos;
    char buf[kChunk];
    while (newline == std::string::npos) {
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n > 0) {
            const size_t scanFrom = received.size();
            received.append(buf, static_cast<size_t>(n));
            newline = received.find('\n', scanFrom);
            if (newline == std::string::npos && received.size() > kMaxReplyBytes)
                throw MCPError::internalError("reply from Tarnwick too large (over " +
                                              std::to_string(kMaxReplyBytes >> 20) + " MiB)");
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // closed, timed out or failed
    }
    if (newline == std::string::npos && written < line.size())
        throw MCPError::appNotRunning("socket write failed: errno=" + std::to_string(writeErrno));
    if (newline == std::string::npos)
        throw MCPError::appNotRunning("no response from Tarnwick within " + std::to_string(kTimeoutSeconds) +
                                      "s (app busy or stalled)");
    // A reply with broken UTF-8 still reads, with U+FFFD in place of the bad bytes.
    return JSONValue::parse(replaceInvalidUtf8(std::string_view(received).substr(0, newline)));
}

JSONValue SocketClient::forward(const std::string& tool, const JSONValue& args) const
{
    return send(JSONValue::Object{{"tool", tool}, {"args", args}, {"requestId", newRequestId()}});
}
