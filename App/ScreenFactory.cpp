#include "ScreenFactory.h"

#include "Theme/Appearance.h"
#include "UI/Calendar/CalendarScreen.h"
#include "UI/Components/ScanSyncToolbar.h"
#include "UI/Today/TodayScreen.h"
#include "UI/Weekly/WeeklyScreen.h"

#include <QLabel>
#include <QVBoxLayout>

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
    // The day, week and calendar screens; each reloads after the toolbar's scan or sync.
    switch (tab) {
    case AppTab::today: {
        auto* s = new TodayScreen(env);
        ScanSyncToolbar::apply(s, env, [s] { s->reload(); });
        return s;
    }
    case AppTab::week: {
        auto* s = new WeeklyScreen(env);
        ScanSyncToolbar::apply(s, env, [s] { s->reload(); });
        return s;
    }
    case AppTab::calendar: {
        auto* s = new CalendarScreen(env);
        ScanSyncToolbar::apply(s, env, [s] { s->reload(); });
        return s;
    }
    default:
        break;
    }
    QWidget* s = placeholder(AppTabs::title(tab), QObject::tr("This screen is coming in a later version of Tarnwick."),
                             QStringLiteral("screen-") + rawValue(tab));
    s->setAccessibleName(AppTabs::title(tab));
    if (hasScanSyncToolbar(tab))
        ScanSyncToolbar::apply(s, env, {});
    return s;
}

QWidget* onboarding(AppEnvironment&)
{
    QWidget* s = placeholder(QObject::tr("Welcome to Tarnwick"),
                             QObject::tr("First-run setup is coming in a later version of Tarnwick."),
                             QStringLiteral("onboarding"));
    s->setAccessibleName(QObject::tr("Welcome to Tarnwick"));
    return s;
}

} // namespace ScreenFactory
