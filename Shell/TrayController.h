#pragma once

#include "MenuBarView.h"

#include <QObject>
#include <QPointer>

class AppEnvironment;
class QMenu;
class QDBusServiceWatcher;
class QSystemTrayIcon;

// The one owner of the desktop's tray: the icon, its popover panel and the context menu that
// mirrors the panel's actions for desktops that only show menus. It asks for the main window and
// for quitting through signals; the shell acts on them.
class TrayController : public QObject {
    Q_OBJECT

public:
    explicit TrayController(AppEnvironment& env, QObject* parent = nullptr);
    ~TrayController() override;

    // Whether a tray host shows the icon now.
    bool isShown() const;

    // How long the icon waits for a status-notifier host before it is handed to the older X11
    // tray protocol, which notices a tray arriving later by itself.
    static constexpr int hostGraceMs = 120000;
    MenuBarView* popover() const { return m_popover; }
    QMenu* menu() const { return m_menu; }
    void togglePopover();
    // What the icon's tooltip reads: the name, and under it why the last Sync Now brought nothing
    // while that still holds.
    QString toolTip() const;

    // The title of the desktop notification that tells an outcome the panel is not open to show.
    static QString notificationTitle();

Q_SIGNALS:
    void openWindowRequested();
    void quitRequested();
    // A sync started from the panel or the menu brought nothing (or not everything) from GitHub,
    // and the user has been told why.
    void syncProblemReported(const QString& problem);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    // A status-notifier watcher or host appeared on the session bus: the icon goes there now.
    void considerHost();

private:
    void fillMenu();
    void showIcon();
    void reportSync(const QString& problem);

    AppEnvironment& m_env;
    QPointer<MenuBarView> m_popover;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QDBusServiceWatcher* m_hostWatcher = nullptr;
    QString m_syncProblem;
};
