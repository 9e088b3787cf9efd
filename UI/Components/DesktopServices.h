#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// What the interface asks of the desktop: the clipboard, web pages, the file manager and the
// terminal. One object per process; a test installs its own to see what would have been started.
// When the file manager or a terminal cannot be started the user is told, through the failure
// reporter (a warning box by default).
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    virtual void copyText(const QString& text);
    virtual void openUrl(const QUrl& url);
    // Shows the folder (a leading "~" expanded) selected in the file manager: the freedesktop
    // FileManager1 interface, else xdg-open on the folder itself (on the folder holding it, for a file).
    virtual void revealFolder(const QString& path);
    // The user's terminal in the folder, running `command` when given.
    virtual void openTerminal(const QString& path, const QStringList& command = {});
    // The terminal emulator openTerminal() would start ($TERMINAL, else x-terminal-emulator) as found
    // on PATH; empty when neither is installed.
    virtual QString terminalProgram() const;
    // "code" (Visual Studio Code's launcher) as found on PATH; empty when it is not installed.
    virtual QString vsCodeProgram() const;
    // Visual Studio Code on the folder (a leading "~" expanded), with an argument vector.
    virtual void openVSCode(const QString& path);
    // Starts `program` (a name looked up in PATH) with `args`, not awaited; false when it could
    // not be started.
    virtual bool startProgram(const QString& program, const QStringList& args);

    // Tells the user that a desktop tool could not be started; on the main thread.
    static void reportFailure(const QString& title, const QString& text);
    // Replaces the warning box (a test's own reporter); an empty function restores it.
    using FailureReporter = std::function<void(const QString& title, const QString& text)>;
    static void setFailureReporter(FailureReporter reporter);

    static DesktopServices& current();
    // Installs `services` (not owned); nullptr restores the real desktop.
    static void setCurrent(DesktopServices* services);
};
