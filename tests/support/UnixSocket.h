#pragma once

// The client and server ends of a UNIX stream socket at a path, for tests and benchmarks alike:
// header-only and free of Qt, so that a benchmark program or the bridge's tests include it as is.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace UnixSocket {

// False when the path does not fit the address (its terminating zero included).
inline bool address(std::string_view path, sockaddr_un& out)
{
    out = {};
    out.sun_family = AF_UNIX;
    if (path.size() >= sizeof out.sun_path)
        return false;
    std::memcpy(out.sun_path, path.data(), path.size());
    return true;
}

// A connected descriptor (close-on-exec, blocking), or -1.
inline int connectTo(std::string_view path)
{
    sockaddr_un to;
    if (!address(path, to))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A socket bound at `path` (whatever was there is not removed), listening when `backlog` is not
// negative; -1 on failure.
inline int bindAt(std::string_view path, int backlog = -1)
{
    sockaddr_un at;
    if (!address(path, at))
        return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 ||
        (backlog >= 0 && ::listen(fd, backlog) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace UnixSocket
