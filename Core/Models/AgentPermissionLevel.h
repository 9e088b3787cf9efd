#pragma once

#include <QtGlobal>

#include <array>
#include <optional>

// The rights of agents, as integers: a higher level includes every lower one, and the agent tool
// service compares a tool's required level with the configured one by these numbers. In JSON a
// level is the bare integer, not text, which is why this enum has no text raw values.
enum class AgentPermissionLevel : int { readOnly = 0, propose = 1, applySettings = 2, safeGit = 3 };

constexpr int rawValue(AgentPermissionLevel level)
{
    return static_cast<int>(level);
}

// The level of 0 to 3; no level for any other integer.
constexpr std::optional<AgentPermissionLevel> agentPermissionLevel(qint64 value)
{
    if (value < 0 || value > 3)
        return std::nullopt;
    return static_cast<AgentPermissionLevel>(value);
}

// Every level, in value order.
constexpr std::array<AgentPermissionLevel, 4> allAgentPermissionLevels()
{
    return {AgentPermissionLevel::readOnly, AgentPermissionLevel::propose, AgentPermissionLevel::applySettings,
            AgentPermissionLevel::safeGit};
}
