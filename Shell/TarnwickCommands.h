#pragma once

#include <QObject>

#include <functional>

class AppEnvironment;
class QAction;
class QMenuBar;

// The window's menus: File (Quit), Actions (Scan Now, Sync Now, five screens, Settings) and Help
// (the agent-server screen, the update check). Every entry either starts an environment operation
// or sets the selected tab; none opens or raises a window, and none is ever disabled.
class TarnwickCommands : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void()> quit;
        std::function<void()> checkForUpdates;
    };

    TarnwickCommands(AppEnvironment& env, Hooks hooks, QObject* parent = nullptr);

    // Fills the menu bar; the actions keep working through their shortcuts while it is hidden.
    void install(QMenuBar* bar);
    const QList<QAction*>& actions() const { return m_actions; }

private:
    QAction* add(const QString& title, const QString& shortcut, std::function<void()> run);
    QAction* tabAction(const QString& title, const QString& shortcut, const char* tab);

    AppEnvironment& m_env;
    Hooks m_hooks;
    QList<QAction*> m_actions;
};
