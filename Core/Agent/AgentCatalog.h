#pragma once

#include "Models/AgentPermissionLevel.h"

#include <QString>
#include <QStringList>

#include <optional>

// The names of the agent tools and the level each needs. Every name is in exactly one level set.
namespace AgentCatalog {

const QStringList& readOnlyTools();
const QStringList& proposeTools();
const QStringList& applyTools();
const QStringList& gitTools();
// The tools a confirmed settings-change or scan-folders proposal authorises.
const QStringList& settingsFamilyTools();
// The fields a settings-change proposal may name, in order.
const QStringList& settingsFields();

// The level of a tool; none for a name in no set (compared exactly).
std::optional<AgentPermissionLevel> requiredLevel(const QString& tool);
// The argument that must lie inside an allowed root; empty for a tool without one.
QString allowedRootPathKey(const QString& tool);
// The level's case name, as audit details write it.
QString levelName(AgentPermissionLevel level);
// The total number of tools.
int toolCount();

} // namespace AgentCatalog
