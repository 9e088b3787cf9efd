#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Plays the application's side of the agent socket: listens on a UNIX socket, reads one request line
// per connection, records it, answers with the next scripted reply and closes the connection.
class FakeAgentPeer {
public:
    // A reply is written piece by piece with a pause in between, so the pieces reach the bridge in
    // separate reads; it is written exactly as given (a reply without a newline stays without one).
    using Reply = std::vector<std::string>;

    explicit FakeAgentPeer(const std::string& path);
    ~FakeAgentPeer();
    FakeAgentPeer(const FakeAgentPeer&) = delete;
    FakeAgentPeer& operator=(const FakeAgentPeer&) = delete;

    bool listening() const { return listenFd_ >= 0; }

    // Replies for the coming connections, in order; once they are used up every connection gets
    // {"ok":true,"result":{}}.
    void script(std::vector<Reply> replies);

    // The request lines received so far, without their newlines.
    std::vector<std::string> requests() const;
    int connections() const;
    // Waits (up to a generous deadline) until `count` requests have arrived.
    bool waitForRequests(size_t count);

private:
    void serve();
    void answer(int fd);

    std::string path_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Reply> replies_;
    std::vector<std::string> requests_;
    int connections_ = 0;
};
