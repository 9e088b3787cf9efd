#pragma once

#include "JSONValue.h"

#include <string>

// Carries one request to the application's agent socket and brings back its one reply line, on a
// connection opened for that request alone: a stopped or restarted application shows at the next call.
class SocketClient {
public:
    // `instanceLock`: the file the running application holds locked for its whole life (none: not
    // known), which tells an application with its agent server off from one that is not running.
    explicit SocketClient(std::string socketPath, std::string instanceLock = {})
        : socketPath_(std::move(socketPath))
        , instanceLock_(std::move(instanceLock))
    {
    }

    const std::string& socketPath() const { return socketPath_; }

    // Sends {"tool", "args", "requestId"} with a fresh request id and returns the reply line's value.
    // Throws MCPError (appNotRunning, serverOff, internalError) or JSONReadError for a reply that is
    // not JSON.
    JSONValue forward(const std::string& tool, const JSONValue& args) const;

    // What a tool call answers when the application runs with its agent server off.
    static constexpr const char* kServerOffMessage =
        "Tarnwick is running, but its agent server is off — turn on \"Run MCP agent server\" on "
        "Tarnwick's MCP screen (or in Settings) to use this tool.";

    // Silence allowed on one send or receive before the exchange is given up.
    static constexpr int kTimeoutSeconds = 120;
    // The longest reply line held; a longer one is refused rather than buffered without end.
    static constexpr size_t kMaxReplyBytes = size_t(256) << 20;

private:
    JSONValue send(const JSONValue& request) const;
    int connectOnce() const;

    std::string socketPath_;
    std::string instanceLock_;
};

// Whether a live process holds the flock() on `path`: the process whose id the file names holds a
// lock on that very file, as /proc/locks lists it. Only looked at, never locked: taking the lock,
// even for an instant, could keep the application from starting.
bool instanceLockHeld(const std::string& path);

// A random (version 4) UUID in its 36-character text form.
std::string newRequestId();
