/*
 * Answers one request line of the agent socket. The line must parse as a JSON object holding a
 * string `tool`. The tool name and the re-serialized `args` go to the handler, and its result is
 * wrapped either as {"ok":true,"result":…} or in the error envelope. Running out of memory inside
 * the handler or while building the reply is caught and answered as an error.
 */
#include "AgentRequestLine.h"

#include "AgentArgs.h"

#include <new>

MCPJSON AgentRequestLine::errorEnvelope(const QString& code, const QString& message, const std::optional<QString>& hint)
{
    AgentJSON::Object error{{"code", AgentJSON(code)}, {"message", AgentJSON(message)}};
    if (hint)
        error.emplace("hint", AgentJSON(*hint));
    return MCPJSON(AgentJSON::Object{{"ok", AgentJSON(false)}, {"error", AgentJSON(std::move(error))}});
}

QString AgentRequestLine::outOfMemoryHint()
{
    return QStringLiteral("the call ran out of memory and was stopped");
}

MCPJSON AgentRequestLine::reply(const Handler& handler, std::string_view line)
{
    // Scalars are let through the parse, but a scalar line then fails the object test and gets the
    // same "parse error".
    const std::optional<nlohmann::json> request = AgentArgsRead::parse(line, /*scalarsAllowed=*/true);
    if (!request || !request->is_object())
        return errorEnvelope(QStringLiteral("invalid_params"), QStringLiteral("parse error"), std::nullopt);
    const auto tool = request->find("tool");
    if (tool == request->end() || !tool->is_string())
        return errorEnvelope(QStringLiteral("invalid_params"), QStringLiteral("missing `tool`"), std::nullopt);
    const auto args = request->find("args");
    // Absent args become "{}". Present args are passed on as text whatever their JSON type, and
    // the handler decides what to do with them.
    const std::string argsText = args == request->end() ? std::string("{}") : MCPJSON::from(&*args).jsonString();

    // A call that runs out of memory, in its tool or in its reply, ends with an error; the
    // connection and the application go on.
    try {
        const AgentResult result = handler(QString::fromStdString(tool->get_ref<const std::string&>()), argsText);
        if (result.ok) {
            // The tool's JSON text is parsed again to embed it. Text that does not parse gives an
            // empty result object, not an error.
            const std::optional<nlohmann::json> answer = AgentArgsRead::parse(result.json.toStdString(), true);
            MCPJSON value = answer ? MCPJSON::from(&*answer) : MCPJSON(AgentJSON::Object{});
            return MCPJSON(AgentJSON::Object{{"ok", AgentJSON(true)}, {"result", std::move(value)}});
        }
        // The hint serves as both the message and the hint. A failure without a code is reported
        // as "error".
        return errorEnvelope(result.errorCode.value_or(QStringLiteral("error")),
                             result.hint.value_or(QStringLiteral("tool failed")), result.hint);
    } catch (const std::bad_alloc&) {
        return errorEnvelope(QStringLiteral("error"), outOfMemoryHint(), outOfMemoryHint());
    }
}
