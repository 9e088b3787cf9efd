#pragma once

#include "JSONValue.h"

#include <string>

// Carries one request to the application's agent socket and brings back its one reply line, on a
// connection opened for that request alone: a stopped or restarted application shows at the next call.
class SocketClient {
public:
    explicit SocketClient(std::string socketPath)
        : socketPath_(std::move(socketPath))
    {
    }

    const std::string& socketPath() const { return socketPath_; }

    // Sends {"tool", "args", "requestId"} with a fresh request id and returns the reply line's value.
    // Throws MCPError (appNotRunning, internalError) or JSONReadError for a reply that is not JSON.
    JSONValue forward(const std::string& tool, const JSONValue& args) const;

    // Silence allowed on one send or receive before the exchange is given up.
    static constexpr int kTimeoutSeconds = 120;
    // The longest reply line held; a longer one is refused rather than buffered without end.
    static constexpr size_t kMaxReplyBytes = size_t(256) << 20;

private:
    JSONValue send(const JSONValue& request) const;
    int connectOnce() const;

    std::string socketPath_;
};

// A random (version 4) UUID in its 36-character text form.
std::string newRequestId();
