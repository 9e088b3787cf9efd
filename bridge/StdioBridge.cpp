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

bool isJSONSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

size_t skipSpace(std::string_view text, size_t i)
{
    while (i < text.size() && isJSONSpace(text[i]))
        ++i;
    return i;
}

// Just past the closing quote of the string whose opening quote is at `i`; npos when it has none.
size_t stringEnd(std::string_view text, size_t i)
{
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return std::string_view::npos;
}

// Just past the value that begins at `i` of a well-formed JSON text; npos when it does not end.
size_t valueEnd(std::string_view text, size_t i)
{
    if (i >= text.size())
        return std::string_view::npos;
    if (text[i] == '"')
        return stringEnd(text, i);
    if (text[i] == '{' || text[i] == '[') {
        int depth = 0;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = stringEnd(text, i);
                if (i == std::string_view::npos)
                    return i;
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return std::string_view::npos;
    }
    // A number or a literal runs to the next delimiter.
    while (i < text.size() && !isJSONSpace(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']')
        ++i;
    return i;
}

// The text of the top-level member `key` of the JSON object `text` as it was written (the last one
// when the key repeats, as in the parsed value).
std::optional<std::string_view> memberText(std::string_view text, const std::string& key)
{
    size_t i = skipSpace(text, 0);
    if (i >= text.size() || text[i] != '{')
        return std::nullopt;
    std::optional<std::string_view> found;
    for (++i;;) {
        i = skipSpace(text, i);
        if (i >= text.size() || text[i] != '"')
            return found;
        const size_t keyStart = i;
        const size_t keyEnd = stringEnd(text, i);
        if (keyEnd == std::string_view::npos)
            return std::nullopt;
        const std::string_view keyToken = text.substr(keyStart, keyEnd - keyStart);
        i = skipSpace(text, keyEnd);
        if (i >= text.size() || text[i] != ':')
            return std::nullopt;
        i = skipSpace(text, i + 1);
        const size_t end = valueEnd(text, i);
        if (end == std::string_view::npos)
            return std::nullopt;
        bool matches = keyToken.substr(1, keyToken.size() - 2) == key;
        if (!matches && keyToken.find('\\') != std::string_view::npos) {
            try {
                const JSONValue decoded = JSONValue::parse(keyToken);
                matches = decoded.isString() && decoded.asString() == key;
            } catch (const JSONReadError&) {
            }
        }
        if (matches)
            found = text.substr(i, end - i);
        i = skipSpace(text, end);
        if (i >= text.size() || text[i] != ',')
            return found;
        ++i;
    }
}

// Writes one line of text on standard output, unbuffered; a failed write is dropped.
void emitText(const std::string& line)
{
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

} // namespace

void emitLine(const JSONValue& value)
{
    emitText(value.jsonString() + '\n');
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
            [] { writeError(std::string(), -32600, "request line too long"); });
    }
}

void StdioBridge::handleLine(std::string_view line)
{
    JSONValue message;
    bool parsed = false;
    try {
        message = JSONValue::parse(line);
        parsed = true;
    } catch (const JSONReadError&) {
    }
    // Only text that is not JSON is a parse error. JSON that is not one request object (a batch,
    // which this protocol version no longer has, or a lone value) is read fine and is refused as a
    // request: the client then learns what it sent wrong.
    if (!message.isObject()) {
        if (parsed)
            writeError(std::string(), -32600, "Invalid Request");
        else
            writeError(std::string(), -32700, "Parse error");
        return;
    }

    const JSONValue* idValue = message.find("id");
    // A message without an id is a notification. One with an id that cannot name a request is
    // refused and not carried out: null (silence would leave the client waiting for an answer
    // that never comes), a fraction (the reply's id could match another request), or any other kind.
    if (idValue && !isRequestId(*idValue)) {
        writeError(std::string(), -32600, "Invalid Request");
        return;
    }
    const std::string id = echoedId(idValue, line);
    const bool isRequest = idValue != nullptr;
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

bool StdioBridge::isRequestId(const JSONValue& id)
{
    if (id.isString() || id.isInt())
        return true;
    // A whole number written with a point or an exponent (3.0, 1E+2) or beyond 64 bits is still an integer.
    return id.isDouble() && std::trunc(id.asDouble()) == id.asDouble();
}

std::string StdioBridge::echoedId(const JSONValue* id, std::string_view line)
{
    if (!id || id->isNull())
        return "null";
    // A number goes back as it was written: read into a value, -0, 1E+2 or 2^70 would come back
    // as another number than the client's and match no request.
    if (id->isInt() || id->isDouble())
        if (const std::optional<std::string_view> text = memberText(line, "id"))
            return std::string(*text);
    return id->jsonString();
}

void StdioBridge::writeMessage(const std::string& id, const std::string& key, const JSONValue& value)
{
    // The id is spliced in as text, which no value could carry unchanged.
    const std::string rest = JSONValue(Object{{key, value}}).jsonString();
    emitText(R"({"jsonrpc":"2.0","id":)" + (id.empty() ? std::string("null") : id) + "," + rest.substr(1) + '\n');
}

void StdioBridge::writeResult(const std::string& id, JSONValue result)
{
    writeMessage(id, "result", result);
}

void StdioBridge::writeError(const std::string& id, int code, const std::string& message)
{
    writeMessage(id, "error", Object{{"code", static_cast<int64_t>(code)}, {"message", message}});
}
