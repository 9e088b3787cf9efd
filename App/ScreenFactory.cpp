#include "ScreenFactory.h"

#include "Theme/Appearance.h"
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
#include "UI/ProjectDetail/ProjectDetailView.h"
#include "UI/Projects/ProjectsListView.h"
#include "UI/Reports/ReportsScreen.h"
#include "UI/Today/TodayScreen.h"
#include "UI/Weekly/WeeklyScreen.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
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

// A screen with its toolbar reloading it while it exists.
template <class View> QWidget* reloading(View* view, AppEnvironment& env)
{
    ScanSyncToolbar::apply(view, env, [view = QPointer<View>(view)] {
        if (view)
            view->reload();
    });
    return view;
}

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
        ScanSyncToolbar::apply(stack, env, [list = QPointer(list)] {
            if (list)
                list->reload();
        });
        return stack;
    }
    case AppTab::gitAlignment:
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
