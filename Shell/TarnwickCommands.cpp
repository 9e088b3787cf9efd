/*
 * Builds the window's menu entries as QActions owned by this object and listed in m_actions, each
 * with an application-wide shortcut and a stored function that runs when it fires. Tab entries set
 * the environment's selected tab by its raw name, Scan and Sync call the environment directly, and
 * Quit and Check for Updates go through the hooks given to the constructor, either of which may be
 * empty.
 */
#include "TarnwickCommands.h"

#include "Environment/AppEnvironment.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

TarnwickCommands::TarnwickCommands(AppEnvironment& env, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_env(env)
    , m_hooks(std::move(hooks))
{
}

QAction* TarnwickCommands::add(const QString& title, const QString& shortcut, std::function<void()> run)
{
    auto* action = new QAction(title, this);
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    // The shortcut fires from any window of the application, not only from the one whose menu bar
    // holds the action.
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] {
        // An empty function leaves the action doing nothing instead of throwing
        // std::bad_function_call.
        if (run)
            run();
    });
    m_actions.append(action);
    return action;
}

QAction* TarnwickCommands::tabAction(const QString& title, const QString& shortcut, const char* tab)
{
    // The pointer itself is captured, so it must outlive the action; each call in install() passes
    // a string literal, which does.
    return add(title, shortcut, [this, tab] { m_env.setSelectedTab(QString::fromLatin1(tab)); });
}

void TarnwickCommands::install(QMenuBar* bar)
{
    // File holds no New: there is one main window. Quit lives here on this desktop.
    QMenu* file = bar->addMenu(tr("&File"));
    QAction* quit = add(tr("Quit Tarnwick"), QStringLiteral("Ctrl+Q"), [this] {
        if (m_hooks.quit)
            m_hooks.quit();
    });
    quit->setMenuRole(QAction::QuitRole);
    file->addAction(quit);

    QMenu* actions = bar->addMenu(tr("&Actions"));
    // The run is the environment's; the menu returns at once and shows no result.
    actions->addAction(add(tr("Scan Now"), QStringLiteral("Ctrl+R"), [this] { m_env.scanNow(); }));
    actions->addAction(add(tr("Sync Now"), QStringLiteral("Ctrl+Shift+S"), [this] { m_env.syncNow(true); }));
    actions->addSeparator();
    actions->addAction(tabAction(tr("Today"), QStringLiteral("Ctrl+1"), "today"));
    actions->addAction(tabAction(tr("Activity"), QStringLiteral("Ctrl+2"), "activity"));
    actions->addAction(tabAction(tr("Needs Attention"), QStringLiteral("Ctrl+3"), "needsAttention"));
    actions->addAction(tabAction(tr("Projects"), QStringLiteral("Ctrl+4"), "projects"));
    actions->addAction(tabAction(tr("Agent Review"), QStringLiteral("Ctrl+5"), "agentReview"));
    actions->addSeparator();
    actions->addAction(tabAction(tr("Settings"), QStringLiteral("Ctrl+,"), "settingsGeneral"));

    QMenu* help = bar->addMenu(tr("&Help"));
    // Help has no page of its own: it selects the mcp tab.
    help->addAction(tabAction(tr("Tarnwick Help"), QStringLiteral("Ctrl+?"), "mcp"));
    help->addAction(add(tr("Check for Updates…"), QString(), [this] {
        if (m_hooks.checkForUpdates)
            m_hooks.checkForUpdates();
    }));
}
