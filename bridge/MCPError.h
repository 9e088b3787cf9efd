#pragma once

#include <stdexcept>
#include <string>

// A failure of the bridge's own handlers, carrying the JSON-RPC error the dispatcher writes for it.
class MCPError : public std::runtime_error {
public:
    enum class Kind { invalidParams, appNotRunning, serverOff, notFound, internalError, live };

    static MCPError invalidParams(const std::string& message) { return {Kind::invalidParams, -32602, message}; }
    static MCPError appNotRunning(const std::string& message) { return {Kind::appNotRunning, -32000, message}; }
    // The application runs, with its agent server switched off.
    static MCPError serverOff(const std::string& message) { return {Kind::serverOff, -32000, message}; }
    static MCPError notFound(const std::string& message) { return {Kind::notFound, -32001, message}; }
    static MCPError internalError(const std::string& message) { return {Kind::internalError, -32603, message}; }
    // A failure the application itself reported.
    static MCPError live(int code, const std::string& message) { return {Kind::live, code, message}; }

    Kind kind() const { return kind_; }
    int code() const { return code_; }
    std::string message() const { return what(); }

private:
    MCPError(Kind kind, int code, const std::string& message)
        : std::runtime_error(message)
        , kind_(kind)
        , code_(code)
    {
    }

    Kind kind_;
    int code_;
};
