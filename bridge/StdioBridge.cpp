#include "StdioBridge.h"

#include "Catalog.h"
#include "LineReader.h"
#include "MCPError.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

constexpr size_t kReadChunk = 4096;

constexpr const char* kInstructions =
    "Read tools (L0) work directly. To mutate: call a propose_* tool, ask the user to confirm in Tarnwick → Agent "
    "Review to get a confirmationToken, then call the apply/git tool with that token. Dangerous git is always blocked.";

} // namespace

void emitLine(const JSONValue& value)
{
    const std::string line = value.jsonString() + '\n';
    size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n > 0)
            written += static_cast<size_t>(n);
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return; // a client that closed its end loses the line; serving goes on
    }
}

const std::string& StdioBridge::serverVersion()
{
    static const std::string version = [] {
#ifdef TARNWICK_VERSION
        const std::string built = TARNWICK_VERSION;
        if (!built.empty())
            return built;
#endif
        return std::string("0.0.0-dev");
    }();
    return version;
}

JSONValue StdioBridge::handleInitialize(const JSONValue& params)
{
    const JSONValue* requested = params.find("protocolVersion");
    return Object{
        {"protocolVersion", requested && requested->isString() ? *requested : JSONValue(kDefaultProtocolVersion)},
        {"serverInfo", Object{{"name", "Tarnwick"}, {"version", serverVersion()}}},
        {"capabilities", Object{{"tools", Object{}}, {"resources", Object{}}, {"prompts", Object{}}}},
        {"instructions", kInstructions},
    };
}

void StdioBridge::run()
{
    LineReader reader(kMaxRequestLineBytes);
    char chunk[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // end of input; an unterminated last line stays unanswered
        reader.feed(
            std::string_view(chunk, static_cast<size_t>(n)),
            [this](std::string_view line) {
                if (!line.empty())
                    handleLine(line);
            },
            // Its id is somewhere in the part that was dropped: the answer cannot name it.
            [] { writeError(std::nullopt, -32600, "request line too long"); });
    }
}

void StdioBridge::handleLine(std::string_view line)
{
    JSONValue message;
    try {
        message = JSONValue::parse(line);
    } catch (const JSONReadError&) {
    }
    // A lone scalar and a batch (top-level array) are refused like text that is not JSON.
    if (!message.isObject()) {
        writeError(std::nullopt, -32700, "Parse error");
        return;
    }

    const JSONValue* idValue = message.find("id");
    const std::optional<JSONValue> id = idValue ? std::optional<JSONValue>(*idValue) : std::nullopt;
    const bool isRequest = idValue && !idValue->isNull();
    const JSONValue* methodValue = message.find("method");
    const std::string method = methodValue && methodValue->isString() ? methodValue->asString() : std::string();
    const JSONValue* paramsValue = message.find("params");
    const JSONValue params =
        paramsValue && (paramsValue->isObject() || paramsValue->isArray()) ? *paramsValue : JSONValue();

    const auto reply = [&](JSONValue result) {
        if (isRequest)
            writeResult(id, std::move(result));
    };

    if (method == "initialize")
        reply(handleInitialize(params));
    else if (method == "initialized" || method == "notifications/initialized")
        return;
    else if (method == "ping")
        reply(Object{});
    else if (method == "tools/list")
        reply(Object{{"tools", Catalog::tools()}});
    else if (method == "resources/list")
        reply(Object{{"resources", Catalog::resources()}});
    else if (method == "resources/templates/list")
        reply(Object{{"resourceTemplates", Array{}}});
    else if (method == "prompts/list")
        reply(Object{{"prompts", Catalog::prompts()}});
    else if (method == "tools/call")
        reply(handleToolCall(params)); // carried out for a notification too
    else if (method == "resources/read" || method == "prompts/get") {
        try {
            reply(method == "resources/read" ? handleResourceRead(params) : handlePromptGet(params));
        } catch (const MCPError& e) {
            if (isRequest)
                writeError(id, e.code(), e.message());
        } catch (const std::exception& e) {
            if (isRequest)
                writeError(id, -32603, std::string("Internal error: ") + e.what());
        }
    } else if (method == "shutdown")
        reply(JSONValue());
    else if (method == "exit")
        std::exit(0);
    else if (isRequest)
        writeError(id, -32601, "Method not found: " + method);
}

JSONValue StdioBridge::idToJSON(const std::optional<JSONValue>& id)
{
    if (!id)
        return JSONValue();
    if (id->isInt() || id->isString())
        return *id;
    if (id->isDouble()) {
        const double truncated = std::trunc(id->asDouble());
        // Beyond the integer range the number goes back as it came, so the client can still match it.
        if (truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0)
            return JSONValue(static_cast<int64_t>(truncated));
        return *id;
    }
    // Booleans, objects and arrays are no JSON-RPC ids.
    return JSONValue();
}

void StdioBridge::writeResult(const std::optional<JSONValue>& id, JSONValue result)
{
    emitLine(Object{{"jsonrpc", "2.0"}, {"id", idToJSON(id)}, {"result", std::move(result)}});
}

void StdioBridge::writeError(const std::optional<JSONValue>& id, int code, const std::string& message)
{
    emitLine(Object{{"jsonrpc", "2.0"},
                    {"id", idToJSON(id)},
                    {"error", Object{{"code", static_cast<int64_t>(code)}, {"message", message}}}});
}
