/*
 * Builds and wires the desktop front end: the update check, the main window with its menu
 * commands, the tray, and a per-user settings file for the window's state. Quit requests from the
 * window, the tray and the menus all reach quit(), which saves the window's state once and leaves
 * the event loop only when the environment's shutdown reports that it is done.
 */
#include "DesktopShell.h"

#include "AppIcon.h"
#include "Environment/AppEnvironment.h"
#include "MainWindow.h"
#include "TarnwickCommands.h"
#include "Theme/Appearance.h"
#include "TrayController.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/ScrollAreaAccessible.h"
#include "UpdateCheck.h"

#include <QApplication>
#include <QIcon>
#include <QMenuBar>
#include <QSettings>
#include <QSystemTrayIcon>

DesktopShell::DesktopShell(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
    // Made before the commands, whose check-for-updates action calls it through this pointer; the
    // window must likewise exist before the commands install into its menu bar.
    m_updates = new UpdateCheck(UpdateCheck::builtInFeed(), this);
    m_window = std::make_unique<MainWindow>(m_env);
    m_commands = new TarnwickCommands(
        m_env, {.quit = [this] { quit(); }, .checkForUpdates = [this] { m_updates->checkForUpdates(m_window.get()); }},
        this);
    m_commands->install(m_window->menuBar());
    m_tray = std::make_unique<TrayController>(m_env);
    m_settings = new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarnwick"),
                               QStringLiteral("Tarnwick"), this);
    // Asked when the window closes: a tray that came up after start-up counts.
    m_window->setQuitOnClose([this] { return !m_tray->isShown(); });

    // Every close, including one that only hides the window, saves its state unless a quit is
    // already under way.
    connect(m_window.get(), &MainWindow::closing, this, &DesktopShell::keepWindowState);
    connect(m_window.get(), &MainWindow::quitRequested, this, &DesktopShell::quit);
    connect(m_tray.get(), &TrayController::quitRequested, this, &DesktopShell::quit);
    connect(m_tray.get(), &TrayController::openWindowRequested, m_window.get(), &MainWindow::present);
}

DesktopShell::~DesktopShell() = default;

void DesktopShell::prepare(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    // The window stays open or hides by our rule, and the last one closing never ends the loop:
    // only quit() does, after shutdown.
    QApplication::setQuitOnLastWindowClosed(false);
    // Outside a desktop session Qt names no icon theme; Adwaita carries the symbols we use.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(AppIcon::icon());
    Appearance::install(app);
    ScrollAreaAccessible::install();
    AccessibleRoles::install();
}

void DesktopShell::start()
{
    m_window->restoreState(*m_settings);
    m_window->present();
}

void DesktopShell::keepWindowState()
{
    // Once quitting, quit() has already saved; a close that arrives during shutdown leaves that
    // save as it was.
    if (m_quitting)
        return;
    m_window->saveState(*m_settings);
}

void DesktopShell::quit()
{
    if (m_quitting)
        return;
    // Saved before m_quitting is set, since keepWindowState() does nothing afterwards; the sync
    // writes the file out before shutdown starts, however long shutdown then takes.
    keepWindowState();
    m_settings->sync();
    m_quitting = true;
    // The exit code is set only from shutdown's completion callback, so the event loop keeps
    // running until then.
    m_env.shutdown([] { QCoreApplication::exit(0); });
}
