#pragma once

#include <QObject>

#include <memory>

class AppEnvironment;
class MainWindow;
class QApplication;
class QSettings;
class TarnwickCommands;
class TrayController;
class UpdateCheck;

// The desktop face of the process: the main window with its menus, the tray icon with its
// popover, and the deferred quit. Start-up belongs to the program's start, not to any window, and
// quitting always waits for the environment's shutdown, however long it takes.
class DesktopShell : public QObject {
    Q_OBJECT

public:
    explicit DesktopShell(AppEnvironment& env, QObject* parent = nullptr);
    ~DesktopShell() override;

    // The application's style, palette, icon theme and version; once, before any window.
    static void prepare(QApplication& app);

    // Opens the window where it was at the last quit, on the tab it showed, and the tray icon.
    void start();
    // Every quit request ends here: the first runs shutdown, then the event loop ends with 0.
    void quit();

    MainWindow* window() const { return m_window.get(); }
    TrayController* tray() const { return m_tray.get(); }
    TarnwickCommands* commands() const { return m_commands; }

private:
    // Writes the window's size, place and tab to the settings file.
    void keepWindowState();

    AppEnvironment& m_env;
    // In the user's configuration folder ($XDG_CONFIG_HOME/Tarnwick/Tarnwick.conf): how the window
    // was left is the desktop's business, not the data folder's.
    QSettings* m_settings = nullptr;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TrayController> m_tray;
    TarnwickCommands* m_commands = nullptr;
    UpdateCheck* m_updates = nullptr;
    bool m_quitting = false;
};
