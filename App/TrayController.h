#pragma once

#include "MenuBarView.h"

#include <QObject>
#include <QPointer>

class AppEnvironment;
class QMenu;
class QSystemTrayIcon;

// The one owner of the desktop's tray: the icon, its popover panel and the context menu that
// mirrors the panel's actions for desktops that only show menus. It asks for the main window and
// for quitting through signals; the shell acts on them.
class TrayController : public QObject {
    Q_OBJECT

public:
    explicit TrayController(AppEnvironment& env, QObject* parent = nullptr);
    ~TrayController() override;

    // Whether a tray host shows the icon.
    bool isShown() const;
    MenuBarView* popover() const { return m_popover; }
    QMenu* menu() const { return m_menu; }
    void togglePopover();

Q_SIGNALS:
    void openWindowRequested();
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillMenu();

    AppEnvironment& m_env;
    QPointer<MenuBarView> m_popover;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
};
