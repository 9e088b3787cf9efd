#pragma once

#include "Models/SettingsSection.h"
#include "Util/EnumText.h"

#include <QString>

#include <optional>
#include <vector>

// The destinations of the main window, in sidebar order. The raw value (the case name) is what
// AppEnvironment::selectedTab holds.
enum class AppTab {
    today,
    activity,
    needsAttention,
    projects,
    gitAlignment,
    branches,
    calendar,
    week,
    accounts,
    githubInventory,
    repoBacklog,
    journal,
    reports,
    agentReview,
    mcp,
    settingsGeneral,
    settingsRepositories,
    settingsReminders,
    settingsSync,
    settingsAI,
    settingsAgent
};

template <> struct EnumTraits<AppTab> {
    static constexpr std::array<std::string_view, 21> names{"today",
                                                            "activity",
                                                            "needsAttention",
                                                            "projects",
                                                            "gitAlignment",
                                                            "branches",
                                                            "calendar",
                                                            "week",
                                                            "accounts",
                                                            "githubInventory",
                                                            "repoBacklog",
                                                            "journal",
                                                            "reports",
                                                            "agentReview",
                                                            "mcp",
                                                            "settingsGeneral",
                                                            "settingsRepositories",
                                                            "settingsReminders",
                                                            "settingsSync",
                                                            "settingsAI",
                                                            "settingsAgent"};
};

struct AppTabGroup {
    QString title;
    std::vector<AppTab> tabs;
};

namespace AppTabs {

// The sidebar label.
QString title(AppTab tab);
// The symbol of the sidebar icon (Symbols maps it to an icon).
QString symbol(AppTab tab);
// The six sidebar sections, in order; every tab in exactly one.
const std::vector<AppTabGroup>& groups();
// The settings section a settings tab shows; none for the other tabs.
std::optional<SettingsSection> settingsSection(AppTab tab);

} // namespace AppTabs
