/*
 * Writes the agent settings as one JSON object and reads them back. toJson passes keptMembers to
 * beginObject so that unread members go out again, then writes the seven keys in alphabetical
 * order. fromJson starts from a default-made value and hands each key it finds to a switch, with
 * readObject filling keptMembers with the rest.
 */
#include "AgentConfig.h"

#include "Util/JsonReader.h"
#include "Util/JsonWriter.h"

#include <string>

void AgentConfig::toJson(JsonWriter& w) const
{
    w.beginObject(keptMembers);
    w.field("allowedRoots", allowedRoots);
    w.field("autoApproveConfidenceThreshold", autoApproveConfidenceThreshold);
    w.field("enabled", enabled);
    w.field("maxScanDepth", maxScanDepth);
    // The level goes out as its bare integer, so applySettings is written as 2 and safeGit as 3;
    // fromJson turns the same number back into the level.
    w.field("permissionLevel", rawValue(permissionLevel));
    w.field("requireGuiConfirmation", requireGuiConfirmation);
    w.field("socketPath", socketPath);
    w.endObject();
}

AgentConfig AgentConfig::fromJson(JsonIn& in)
{
    // Every key is optional: the member initializers are the defaults a missing or null key keeps.
    // clang-format off
    enum { AllowedRoots, AutoApproveConfidenceThreshold, Enabled, MaxScanDepth, PermissionLevel,
           RequireGuiConfirmation, SocketPath };
    static constexpr std::array<JsonKey, 7> keys{{
        {"allowedRoots", KeyRule::Optional},
        {"autoApproveConfidenceThreshold", KeyRule::Optional},
        {"enabled", KeyRule::Optional},
        {"maxScanDepth", KeyRule::Optional},
        {"permissionLevel", KeyRule::Optional},
        {"requireGuiConfirmation", KeyRule::Optional},
        {"socketPath", KeyRule::Optional},
    }};
    AgentConfig c;
    // The switch compares key with the enum, so the enum must list the keys in the same order as
    // the array: AllowedRoots, 0, stands for "allowedRoots".
    in.readObject("AgentConfig", keys, [&](int key, JsonIn& v) {
        switch (key) {
        case AllowedRoots: c.allowedRoots = v.stringList(); break;
        case AutoApproveConfidenceThreshold: c.autoApproveConfidenceThreshold = v.integer(); break;
        case Enabled: c.enabled = v.boolean(); break;
        case MaxScanDepth: c.maxScanDepth = v.integer(); break;
        case PermissionLevel: {
            const qint64 n = v.integer();
            const auto level = agentPermissionLevel(n);
            // An integer outside 0 to 3, such as 5, gives no level and throws JsonValueError
            // instead of keeping the default.
            if (!level)
                throw JsonValueError("no permission level " + std::to_string(n));
            c.permissionLevel = *level;
            break;
        }
        case RequireGuiConfirmation: c.requireGuiConfirmation = v.boolean(); break;
        case SocketPath: c.socketPath = v.string(); break;
        }
    }, &c.keptMembers);
    // clang-format on
    return c;
}
