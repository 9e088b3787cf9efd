#pragma once

#include "Models/AgentPermissionLevel.h"
#include "Util/JsonKeptMembers.h"

#include <QString>
#include <QStringList>

#include <optional>

class JsonIn;
class JsonWriter;

// The agent settings, the value of the configuration's "agent" key. The reader is lenient per key:
// a missing or null key keeps the default below, while a present but bad value fails the read.
struct AgentConfig {
    bool enabled = true;
    AgentPermissionLevel permissionLevel = AgentPermissionLevel::applySettings;
    QStringList allowedRoots;
    qint64 maxScanDepth = 6;
    bool requireGuiConfirmation = true;
    std::optional<qint64> autoApproveConfidenceThreshold;
    QString socketPath; // empty: "tarnwick-agent.sock" in the application-support folder

    // What a newer version wrote here that this one does not read, written back unchanged.
    JsonKeptMembers keptMembers;

    // Field by field, so that a configuration read back can be compared with the one written.
    bool operator==(const AgentConfig&) const = default;

    void toJson(JsonWriter& w) const;
    static AgentConfig fromJson(JsonIn& in);
};
