/*
 * Gives each sidebar tab its translated label, the symbol name for its icon and, for a settings
 * tab, the settings section it opens, and lays the tabs out in titled sidebar groups. The lookups
 * are stateless switches; only groups() builds its list once and keeps it for the rest of the
 * process.
 */
#include "AppTab.h"

#include <QCoreApplication>

namespace AppTabs {

namespace {

// Looks the text up under the "AppTab" translation context, so every string here shares one
// context whichever function asks for it.
QString tr(const char* text)
{
    return QCoreApplication::translate("AppTab", text);
}

} // namespace

// Translated on each call, so a translator installed after start-up is used the next time a label
// is asked for.
QString title(AppTab tab)
{
    // Each enumerator has its own case and there is no default, so a tab added to the enum but not
    // here falls through to the empty string below.
    switch (tab) {
    case AppTab::today:
        return tr("Today");
    case AppTab::activity:
        return tr("Activity");
    case AppTab::needsAttention:
        return tr("Needs Attention");
    case AppTab::projects:
        return tr("Projects");
    case AppTab::gitAlignment:
        return tr("Git Alignment");
    case AppTab::branches:
        return tr("Branches");
    case AppTab::calendar:
        return tr("Calendar");
    case AppTab::week:
        return tr("Week");
    case AppTab::accounts:
        return tr("Accounts");
    case AppTab::githubInventory:
        return tr("GitHub Inventory");
    case AppTab::repoBacklog:
        return tr("Repo Backlog");
    case AppTab::journal:
        return tr("Journal");
    case AppTab::reports:
        return tr("Reports");
    case AppTab::agentReview:
        return tr("Agent Review");
    case AppTab::mcp:
        return tr("MCP");
    case AppTab::settingsGeneral:
        return tr("General");
    case AppTab::settingsRepositories:
        return tr("Repositories");
    case AppTab::settingsReminders:
        return tr("Reminders");
    case AppTab::settingsSync:
        return tr("Sync & GitHub");
    case AppTab::settingsAI:
        return tr("AI Summaries");
    case AppTab::settingsAgent:
        return tr("Agent (MCP)");
    }
    // Reached only for a value outside the enumerators, such as an integer cast to AppTab; the
    // caller then gets an empty label.
    return {};
}

// The names are not translated: they are keys for looking an icon up, not text the user reads.
QString symbol(AppTab tab)
{
    switch (tab) {
    case AppTab::today:
        return QStringLiteral("sun.max");
    case AppTab::activity:
        return QStringLiteral("waveform.path.ecg");
    case AppTab::needsAttention:
        return QStringLiteral("exclamationmark.bubble");
    case AppTab::projects:
        return QStringLiteral("folder");
    case AppTab::gitAlignment:
        return QStringLiteral("arrow.up.arrow.down.circle");
    case AppTab::branches:
        return QStringLiteral("arrow.triangle.branch");
    case AppTab::calendar:
        return QStringLiteral("calendar");
    case AppTab::week:
        return QStringLiteral("chart.bar");
    case AppTab::accounts:
        return QStringLiteral("person.crop.circle");
    case AppTab::githubInventory:
        return QStringLiteral("shippingbox");
    case AppTab::repoBacklog:
        return QStringLiteral("tray.full");
    case AppTab::journal:
        return QStringLiteral("book.closed");
    case AppTab::reports:
        return QStringLiteral("doc.text");
    case AppTab::agentReview:
        return QStringLiteral("checkmark.seal");
    case AppTab::mcp:
        return QStringLiteral("bolt.horizontal.circle");
    case AppTab::settingsGeneral:
        return QStringLiteral("gearshape");
    case AppTab::settingsRepositories:
        return QStringLiteral("shippingbox.and.arrow.backward");
    case AppTab::settingsReminders:
        return QStringLiteral("bell");
    case AppTab::settingsSync:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case AppTab::settingsAI:
        return QStringLiteral("sparkles");
    case AppTab::settingsAgent:
        return QStringLiteral("gearshape.2");
    }
    // As in title(), a value outside the enumerators yields an empty name.
    return {};
}

const std::vector<AppTabGroup>& groups()
{
    // Built on the first call and kept: the group titles are translated once, with whatever
    // translator is installed then, and do not follow a later change of language. The groups hold
    // 4, 4, 3, 2, 2 and 6 tabs, 21 in all, the whole enum in its declared order.
    static const std::vector<AppTabGroup> all{
        {tr("Overview"), {AppTab::today, AppTab::activity, AppTab::needsAttention, AppTab::projects}},
        {tr("Git"), {AppTab::gitAlignment, AppTab::branches, AppTab::calendar, AppTab::week}},
        {tr("GitHub"), {AppTab::accounts, AppTab::githubInventory, AppTab::repoBacklog}},
        {tr("Journal"), {AppTab::journal, AppTab::reports}},
        {tr("Agent"), {AppTab::agentReview, AppTab::mcp}},
        {tr("Settings"),
         {AppTab::settingsGeneral, AppTab::settingsRepositories, AppTab::settingsReminders, AppTab::settingsSync,
          AppTab::settingsAI, AppTab::settingsAgent}},
    };
    return all;
}

std::optional<SettingsSection> settingsSection(AppTab tab)
{
    switch (tab) {
    case AppTab::settingsGeneral:
        return SettingsSection::general;
    case AppTab::settingsRepositories:
        return SettingsSection::repositories;
    case AppTab::settingsReminders:
        return SettingsSection::reminders;
    case AppTab::settingsSync:
        return SettingsSection::sync;
    case AppTab::settingsAI:
        return SettingsSection::ai;
    case AppTab::settingsAgent:
        return SettingsSection::agent;
    // The fifteen tabs before settingsGeneral belong to no settings section.
    default:
        return std::nullopt;
    }
}

} // namespace AppTabs
