#pragma once

#include "JSONValue.h"
#include "SocketClient.h"

#include <optional>
#include <string>
#include <string_view>

// The MCP server side of the bridge: JSON-RPC 2.0, one message per line on standard input and output.
// The handshake, pings and catalogs are answered here; tool calls and resource reads go to the
// application through `socket`. Lines are handled strictly one after another.
class StdioBridge {
public:
    explicit StdioBridge(const SocketClient& socket)
        : socket_(socket)
    {
    }

    // Reads and handles lines until standard input ends or fails.
    void run();

    static const std::string& serverVersion();
    static JSONValue handleInitialize(const JSONValue& params);

    JSONValue handleToolCall(const JSONValue& params) const;
    JSONValue handleResourceRead(const JSONValue& params) const;
    static JSONValue handlePromptGet(const JSONValue& params);

    static JSONValue wrapSocketResponse(const JSONValue& reply);
    static JSONValue toolErrorResult(const std::string& code, const std::string& message,
                                     const std::optional<std::string>& hint = std::nullopt);

private:
    void handleLine(std::string_view line);
    // `id` is the JSON text of the echoed id; empty means null.
    static void writeResult(const std::string& id, JSONValue result);
    static void writeError(const std::string& id, int code, const std::string& message);
    static void writeMessage(const std::string& id, const std::string& key, const JSONValue& value);
    // Whether `id` names a request: a string or an integer.
    static bool isRequestId(const JSONValue& id);
    // The JSON text of the id that a reply to `line` carries: a string or number exactly as sent,
    // else null.
    static std::string echoedId(const JSONValue* id, std::string_view line);

    const SocketClient& socket_;
};

// Writes one value as one line on standard output, unbuffered. A failed write is dropped.
void emitLine(const JSONValue& value);

// The longest request line read from standard input: well above what the application takes on its
// socket (1 MiB), so that it, not the bridge, answers a request that is merely too long for it.
inline constexpr size_t kMaxRequestLineBytes = 4u << 20;

// The protocol version announced when the client names none.
inline constexpr const char* kDefaultProtocolVersion = "2025-11-25";
