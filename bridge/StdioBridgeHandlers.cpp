#include "Catalog.h"
#include "MCPError.h"
#include "StdioBridge.h"

namespace {

using Object = JSONValue::Object;
using Array = JSONValue::Array;

// The text of an application reply's "result": {} when there is none.
std::string resultText(const JSONValue& reply)
{
    const JSONValue* result = reply.find("result");
    return result ? result->jsonString() : std::string("{}");
}

bool replyIsSuccess(const JSONValue& reply)
{
    const JSONValue* ok = reply.find("ok");
    return ok && ok->isBool() && ok->asBool();
}

JSONValue toolResult(std::string text, bool isError)
{
    return Object{{"content", Array{Object{{"type", "text"}, {"text", std::move(text)}}}}, {"isError", isError}};
}

// The text member `key` of `object`, when there is one.
const std::string* textMember(const JSONValue& object, const char* key)
{
    const JSONValue* v = object.find(key);
    return v && v->isString() ? &v->asString() : nullptr;
}

} // namespace

JSONValue StdioBridge::toolErrorResult(const std::string& code, const std::string& message,
                                       const std::optional<std::string>& hint)
{
    Object error{{"code", code}, {"message", message}};
    if (hint)
        error.emplace("hint", *hint);
    return toolResult(JSONValue(Object{{"error", std::move(error)}}).jsonString(), true);
}

JSONValue StdioBridge::wrapSocketResponse(const JSONValue& reply)
{
    if (replyIsSuccess(reply))
        return toolResult(resultText(reply), false);
    const JSONValue* error = reply.find("error");
    if (error && !error->isObject())
        return toolErrorResult("error", "unknown error");
    const JSONValue empty = Object{};
    const JSONValue& e = error ? *error : empty;
    const std::string* code = textMember(e, "code");
    const std::string* message = textMember(e, "message");
    const std::string* hint = textMember(e, "hint");
    return toolErrorResult(code ? *code : "error", message ? *message : "unknown error",
                           hint ? std::optional<std::string>(*hint) : std::nullopt);
}

JSONValue StdioBridge::handleToolCall(const JSONValue& params) const
{
    const std::string* name = textMember(params, "name");
    if (!name)
        return toolErrorResult("invalid_params", "`name` is required");
    const JSONValue* arguments = params.find("arguments");
    try {
        return wrapSocketResponse(socket_.forward(*name, arguments ? *arguments : JSONValue(Object{})));
    } catch (const MCPError& e) {
        if (e.kind() == MCPError::Kind::appNotRunning)
            return toolErrorResult("app_not_running", "Tarnwick is not running — start the app to use this tool.");
        if (e.kind() == MCPError::Kind::serverOff)
            return toolErrorResult("agent_server_off", e.message());
        return toolErrorResult("error", e.message());
    } catch (const std::exception& e) {
        return toolErrorResult("error", e.what());
    }
}

JSONValue StdioBridge::handleResourceRead(const JSONValue& params) const
{
    const std::string* uri = textMember(params, "uri");
    if (!uri)
        throw MCPError::invalidParams("`uri` is required for resources/read");
    const JSONValue reply = socket_.forward("resources/read", Object{{"uri", *uri}});
    if (replyIsSuccess(reply)) {
        return Object{
            {"contents", Array{Object{{"uri", *uri}, {"mimeType", "application/json"}, {"text", resultText(reply)}}}}};
    }
    const JSONValue* error = reply.find("error");
    const std::string* message = error && error->isObject() ? textMember(*error, "message") : nullptr;
    throw MCPError::live(-32000, message ? *message : "resource unavailable");
}

JSONValue StdioBridge::handlePromptGet(const JSONValue& params)
{
    const std::string* name = textMember(params, "name");
    if (!name)
        throw MCPError::invalidParams("`name` is required for prompts/get");
    for (const JSONValue& prompt : Catalog::prompts().asArray()) {
        const std::string* promptName = textMember(prompt, "name");
        if (promptName && *promptName == *name)
            return Catalog::promptMessages(*name);
    }
    throw MCPError::notFound("unknown prompt `" + *name + "`");
}
