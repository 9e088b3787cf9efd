/*
 * Builds the widget shown for each app tab. Most tabs get a single view. Some get the scan and
 * sync toolbar, whose reload action calls the view's own reload. The projects tab gets a stacked
 * widget that can push a project's detail over the list. Each settings tab gets a SettingsView for
 * its section, named after the tab. The onboarding view is built apart from the tabs.
 */
#include "ScreenFactory.h"

#include "UI/Accounts/AccountsView.h"
#include "UI/Activity/ActivitySyncView.h"
#include "UI/AgentReview/AgentReviewScreen.h"
#include "UI/Backlog/RepoBacklogView.h"
#include "UI/Branches/BranchesView.h"
#include "UI/Calendar/CalendarScreen.h"
#include "UI/Components/ScanSyncToolbar.h"
#include "UI/GitAlignment/GitAlignmentView.h"
#include "UI/Inventory/GitHubInventoryView.h"
#include "UI/Journal/JournalScreen.h"
#include "UI/MCP/MCPScreen.h"
#include "UI/NeedsAttention/NeedsAttentionView.h"
#include "UI/Onboarding/OnboardingView.h"
#include "UI/ProjectDetail/ProjectDetailView.h"
#include "UI/Projects/ProjectsListView.h"
#include "UI/Reports/ReportsScreen.h"
#include "UI/Settings/SettingsView.h"
#include "UI/Today/TodayScreen.h"
#include "UI/Weekly/WeeklyScreen.h"

#include <QPointer>
#include <QStackedWidget>

namespace {

// A screen with its toolbar reloading it while it exists.
template <class View> QWidget* reloading(View* view, AppEnvironment& env)
{
    // The view is held through a QPointer so that, if the toolbar's action fires after the view
    // has been deleted, it does nothing instead of calling into a dead object.
    ScanSyncToolbar::apply(view, env, [view = QPointer<View>(view)] {
        if (view)
            view->reload();
    });
    return view;
}

QWidget* settings(AppTab tab, SettingsSection section, AppEnvironment& env)
{
    auto* view = new SettingsView(env, section);
    // The object name is "screen-" followed by the tab's raw value, so each settings section has
    // its own name even though all of them share the SettingsView class.
    view->setObjectName(QStringLiteral("screen-") + rawValue(tab));
    view->setAccessibleName(AppTabs::title(tab));
    return view;
}

} // namespace

namespace ScreenFactory {

QWidget* screen(AppTab tab, AppEnvironment& env)
{
    switch (tab) {
    case AppTab::projects: {
        // The list, with a project's detail pushed over it when one is opened; the list is
        // still there, as it was, when the detail goes back.
        auto* stack = new QStackedWidget;
        // The list is the stack's first widget, so the stack shows it until a detail is pushed on
        // top.
        auto* list = new ProjectsListView(env);
        stack->addWidget(list);
        stack->setObjectName(QStringLiteral("screen-projects"));
        // The stack takes its accessible name from the list, which sets that name itself.
        stack->setAccessibleName(list->accessibleName());
        // The stack is held through a QPointer and env by reference: a project opened after the
        // stack is gone pushes nothing, and env must outlive the list.
        list->setOpenProject([stack = QPointer(stack), &env](const QString& repoID) {
            if (stack)
                ProjectDetailView::push(stack, env, repoID);
        });
        // The toolbar sits on the stack, but its reload targets the list. A reload while a detail
        // is open therefore refreshes the hidden list, not the detail.
        ScanSyncToolbar::apply(stack, env, [list = QPointer(list)] {
            if (list)
                list->reload();
        });
        return stack;
    }
    case AppTab::gitAlignment:
        // Only some screens are wrapped with reloading; the inventory, backlog, accounts and
        // reports screens below are returned bare.
        return reloading(new GitAlignmentView(env), env);
    case AppTab::repoBacklog:
        return new RepoBacklogView(env);
    case AppTab::accounts:
        return new AccountsView(env);
    case AppTab::githubInventory:
        return new GitHubInventoryView(env);
    // Agent review, journal, MCP and reports.
    case AppTab::agentReview:
        return new AgentReviewScreen(env);
    case AppTab::journal:
        return new JournalScreen(env);
    case AppTab::mcp:
        return new MCPScreen(env);
    case AppTab::reports:
        return new ReportsScreen(env);
    // The repository screens.
    case AppTab::activity:
        return reloading(new ActivitySyncView(env), env);
    case AppTab::needsAttention:
        return reloading(new NeedsAttentionView(env), env);
    case AppTab::branches:
        return reloading(new BranchesView(env), env);
    // The day, week and calendar screens.
    case AppTab::today:
        return reloading(new TodayScreen(env), env);
    case AppTab::week:
        return reloading(new WeeklyScreen(env), env);
    case AppTab::calendar:
        return reloading(new CalendarScreen(env), env);
    // Settings: one screen per section.
    case AppTab::settingsGeneral:
        return settings(tab, SettingsSection::general, env);
    case AppTab::settingsRepositories:
        return settings(tab, SettingsSection::repositories, env);
    case AppTab::settingsReminders:
        return settings(tab, SettingsSection::reminders, env);
    case AppTab::settingsSync:
        return settings(tab, SettingsSection::sync, env);
    case AppTab::settingsAI:
        return settings(tab, SettingsSection::ai, env);
    case AppTab::settingsAgent:
        return settings(tab, SettingsSection::agent, env);
    }
    // Every enum value returns inside the switch, so this line is reached only if the tab holds a
    // value outside the enum. The nullptr return still gives the function a value on that path.
    Q_UNREACHABLE();
    return nullptr;
}

QWidget* onboarding(AppEnvironment& env)
{
    return new OnboardingView(env);
}

} // namespace ScreenFactory
