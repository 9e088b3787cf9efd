#pragma once

#include "AgentJSON.h"
#include "AgentResult.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One line of the agent socket, read and answered: the wire format of requests and replies.
namespace AgentRequestLine {

using Handler = std::function<AgentResult(const QString& tool, std::string_view argsJSON)>;

// The reply object of one non-empty request line (without its line feed).
MCPJSON reply(const Handler& handler, std::string_view line);
// {"ok":false,"error":{"code":…,"message":…[,"hint":…]}}.
MCPJSON errorEnvelope(const QString& code, const QString& message, const std::optional<QString>& hint);
// What a call that ran out of memory is told: it ends with this error, never the application.
QString outOfMemoryHint();

} // namespace AgentRequestLine
