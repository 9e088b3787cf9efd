#include "ScreenFactory.h"

#include "Environment/LiveReload.h"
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

// What every screen of scanned or synced data reloads on.
constexpr LiveReload::Sources scannedData = LiveReload::Sources(LiveReload::Source::scans) | LiveReload::Source::syncs;

// A screen kept current by every finished scan and sync, through `reload`.
template <class View> View* live(View* view, AppEnvironment& env, LiveReload::Sources sources = scannedData)
{
    // The instance is the view's child: the view is there whenever it calls.
    LiveReload::attach(view, env, sources, [view] { view->reload(); });
    return view;
}

// A screen with its toolbar, kept current; the toolbar's own reload joins the one the finished
// run asks for.
template <class View> QWidget* reloading(View* view, AppEnvironment& env)
{
    LiveReload* reload = LiveReload::attach(view, env, scannedData, [view] { view->reload(); });
    ScanSyncToolbar::apply(view, env, [reload = QPointer<LiveReload>(reload)] {
        if (reload)
            reload->request();
    });
    return view;
}

QWidget* settings(AppTab tab, SettingsSection section, AppEnvironment& env)
{
    auto* view = new SettingsView(env, section);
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
        auto* list = new ProjectsListView(env);
        stack->addWidget(list);
        stack->setObjectName(QStringLiteral("screen-projects"));
        stack->setAccessibleName(list->accessibleName());
        list->setOpenProject([stack = QPointer(stack), &env](const QString& repoID) {
            if (stack)
                ProjectDetailView::push(stack, env, repoID);
        });
        LiveReload* reload = LiveReload::attach(list, env, scannedData, [list] { list->reload(); });
        ScanSyncToolbar::apply(stack, env, [reload = QPointer<LiveReload>(reload)] {
            if (reload)
                reload->request();
        });
        return stack;
    }
    case AppTab::gitAlignment:
        return reloading(new GitAlignmentView(env), env);
    case AppTab::repoBacklog:
        return live(new RepoBacklogView(env), env);
    case AppTab::accounts:
        return live(new AccountsView(env), env);
    case AppTab::githubInventory:
        return live(new GitHubInventoryView(env), env);
    // Agent review, journal, MCP and reports.
    case AppTab::agentReview: {
        // A proposal an agent files shows while the screen is open, as it does in the badge.
        auto* review = new AgentReviewScreen(env);
        LiveReload::attach(review, env, LiveReload::Source::proposals, [review, &env] { review->model().load(env); });
        return review;
    }
    case AppTab::journal:
        return new JournalScreen(env);
    case AppTab::mcp:
        return new MCPScreen(env);
    case AppTab::reports:
        return live(new ReportsScreen(env), env);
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
    Q_UNREACHABLE();
    return nullptr;
}

QWidget* onboarding(AppEnvironment& env)
{
    return new OnboardingView(env);
}

} // namespace ScreenFactory
