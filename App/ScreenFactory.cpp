#include "ScreenFactory.h"

#include "Theme/Appearance.h"
#include "UI/Components/ScanSyncToolbar.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/Settings/SettingsView.h"

#include <QLabel>
#include <QVBoxLayout>

#include <map>

namespace {

// The screens that carry the scan and sync buttons in their header.
bool hasScanSyncToolbar(AppTab tab)
{
    switch (tab) {
    case AppTab::today:
    case AppTab::activity:
    case AppTab::needsAttention:
    case AppTab::projects:
    case AppTab::gitAlignment:
    case AppTab::branches:
    case AppTab::calendar:
    case AppTab::week:
        return true;
    default:
        return false;
    }
}

// A screen whose content is still to come: its title and one plain line.
QWidget* placeholder(const QString& title, const QString& note, const QString& objectName)
{
    auto* screen = new QWidget;
    screen->setObjectName(objectName);
    auto* box = new QVBoxLayout(screen);
    box->setAlignment(Qt::AlignCenter);
    auto* heading = new QLabel(title, screen);
    heading->setFont(Appearance::font(Appearance::TextStyle::title2, QFont::DemiBold));
    heading->setAlignment(Qt::AlignCenter);
    box->addWidget(heading);
    auto* line = new QLabel(note, screen);
    line->setAlignment(Qt::AlignCenter);
    Appearance::markSecondary(line);
    box->addWidget(line);
    return screen;
}

} // namespace

namespace ScreenFactory {

QWidget* screen(AppTab tab, AppEnvironment& env)
{
    // Settings: one screen per section.
    static const std::map<AppTab, SettingsSection> sections{
        {AppTab::settingsGeneral, SettingsSection::general}, {AppTab::settingsRepositories, SettingsSection::repositories},
        {AppTab::settingsReminders, SettingsSection::reminders}, {AppTab::settingsSync, SettingsSection::sync},
        {AppTab::settingsAI, SettingsSection::ai},           {AppTab::settingsAgent, SettingsSection::agent},
    };
    if (const auto it = sections.find(tab); it != sections.end()) {
        auto* settings = new SettingsView(env, it->second);
        settings->setObjectName(QStringLiteral("screen-") + rawValue(tab));
        settings->setAccessibleName(AppTabs::title(tab));
        return settings;
    }
    QWidget* s = placeholder(AppTabs::title(tab), QObject::tr("This screen is coming in a later version of Tarnwick."),
                             QStringLiteral("screen-") + rawValue(tab));
    s->setAccessibleName(AppTabs::title(tab));
    if (hasScanSyncToolbar(tab))
        ScanSyncToolbar::apply(s, env, {});
    return s;
}

QWidget* onboarding(AppEnvironment& env)
{
    return new OnboardingView(env);
}

} // namespace ScreenFactory
