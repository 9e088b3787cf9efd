/*
 * Runs a small UNIX-socket server on its own thread for tests. The constructor creates a stop pipe
 * and a listening socket, then starts serve(). serve() accepts connections one at a time and
 * passes each to answer(), which reads up to the first newline, records that request and sends the
 * next scripted reply. mutex_ guards replies_, requests_ and connections_, which the test thread
 * and the server thread share, and arrived_ wakes waitForRequests. The destructor writes to the
 * pipe to end the poll loop before it closes any descriptor.
 */
#include "FakeAgentPeer.h"

#include "UnixSocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

FakeAgentPeer::FakeAgentPeer(const std::string& path)
    : path_(path)
{
    ::unlink(path.c_str());
    // If the pipe or the bind fails, no thread starts and listenFd_ stays -1, so listening()
    // reports false.
    if (::pipe(stopPipe_) != 0)
        return;
    const int fd = UnixSocket::bindAt(path, 16);
    if (fd < 0)
        return;
    listenFd_ = fd;
    // The thread starts only after listenFd_ is set, because serve() polls and accepts on it.
    thread_ = std::thread([this] { serve(); });
}

FakeAgentPeer::~FakeAgentPeer()
{
    // The thread is joinable only if the constructor got this far. One byte on the pipe makes poll
    // report fds[1], so serve() returns. Joining first means the thread never touches a descriptor
    // after it is closed.
    if (thread_.joinable()) {
        [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listenFd_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            ::close(fd);
    ::unlink(path_.c_str());
}

void FakeAgentPeer::script(std::vector<Reply> replies)
{
    const std::lock_guard lock(mutex_);
    replies_ = std::move(replies);
}

std::vector<std::string> FakeAgentPeer::requests() const
{
    const std::lock_guard lock(mutex_);
    return requests_;
}

int FakeAgentPeer::connections() const
{
    const std::lock_guard lock(mutex_);
    return connections_;
}

bool FakeAgentPeer::waitForRequests(size_t count)
{
    std::unique_lock lock(mutex_);
    // Returns false if 30 seconds pass first. The predicate is checked under the lock, so a notify
    // that came before the wait is not lost.
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return requests_.size() >= count; });
}

void FakeAgentPeer::serve()
{
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply retried.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The stop request is checked before accept, so any connections still queued are dropped
        // once the destructor has written to the pipe.
        if (fds[1].revents)
            return;
        const int conn = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0)
            continue;
        {
            const std::lock_guard lock(mutex_);
            ++connections_;
        }
        // Connections are served one after another, and the next accept waits until this answer
        // has returned.
        answer(conn);
        ::close(conn);
    }
}

void FakeAgentPeer::answer(int fd)
{
    std::string received;
    char buf[4096];
    for (;;) {
        // The request is everything before the first newline, and any bytes after it are
        // discarded. If the peer closes or fails before sending a newline, nothing is recorded and
        // no reply is sent.
        const size_t newline = received.find('\n');
        if (newline != std::string::npos) {
            received.resize(newline);
            break;
        }
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        received.append(buf, static_cast<size_t>(n));
    }
    // Used when the script is empty or used up.
    Reply reply{"{\"ok\":true,\"result\":{}}\n"};
    {
        const std::lock_guard lock(mutex_);
        requests_.push_back(received);
        if (!replies_.empty()) {
            reply = replies_.front();
            replies_.erase(replies_.begin());
        }
    }
    // Called after the lock is released, so waiting threads can take the mutex at once.
    arrived_.notify_all();
    // With pieces {"a","b"}, "a" is sent, then 50 ms pass, then "b" is sent. MSG_NOSIGNAL stops a
    // peer that has already closed from raising SIGPIPE, and the results of send are not checked.
    for (size_t i = 0; i < reply.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::send(fd, reply[i].data(), reply[i].size(), MSG_NOSIGNAL);
    }
}
