// Request lines of the agent socket as a peer may send them: the line parser, the re-encoding of
// the arguments, their decoding by the service and every pure rule that reads them.
#include "Agent/AgentArgs.h"
#include "Agent/AgentCatalog.h"
#include "Agent/AgentRequestLine.h"
#include "Agent/AgentService.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// Whatever the arguments, every text the service writes from them must read back as JSON.
void mustParse(const std::string& text)
{
    if (!AgentArgsRead::parse(text, true))
        std::abort();
}

AgentResult decode(const QString& tool, std::string_view argsJSON)
{
    const AgentArgs args = AgentService::parseArgs(argsJSON);
    if (!args.is_object())
        std::abort();
    // The compact text is a fixed point: read back and written again, it does not change.
    const std::string again = AgentService::anyToJSON(&args).serialized();
    const std::optional<nlohmann::json> reread = AgentArgsRead::parse(again, true);
    if (!reread || AgentService::anyToJSON(&*reread).serialized() != again)
        std::abort();
    const QString summary = AgentService::argsSummary(args);
    // The token never reaches the audit summary (another key may end in the same word).
    if (summary.size() > 400 || summary.startsWith(QStringLiteral("confirmationToken=")) ||
        summary.contains(QStringLiteral(" confirmationToken=")))
        std::abort();
    for (const QString& name : AgentCatalog::applyTools() + AgentCatalog::gitTools()) {
        mustParse(AgentService::canonicalArgsJSON(name, args).toStdString());
        AgentService::proposalText(name, args);
    }
    for (const QString& field : AgentCatalog::settingsFields())
        if (const auto built = AgentService::settingsTool(field, args))
            mustParse(built->second.dump());
    AgentCatalog::requiredLevel(tool);
    AgentCatalog::allowedRootPathKey(tool);
    // Echo the arguments back as the result, through the reply's own parse.
    return AgentResult::success(QString::fromStdString(again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const MCPJSON reply = AgentRequestLine::reply(decode, line);
    mustParse(reply.jsonString());
    return 0;
}
