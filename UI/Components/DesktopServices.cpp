/*
 * The default DesktopServices goes to Qt's clipboard and URL handling, D-Bus and detached
 * processes. current() returns an installed replacement when one is set, else one static real
 * instance. Failures go through reportFailure, which calls an installed reporter function or opens
 * a non-blocking warning box. revealFolder tries the FileManager1 D-Bus call first and falls back
 * to xdg-open, which itself reports when it cannot start or exits with a non-zero code.
 */
#include "DesktopServices.h"

#include "DefaultButton.h"
#include "Util/PathHelpers.h"
#include "Util/RepoActions.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

namespace {

// Function-local statics, so the installed pointer and the reporter start empty at first use,
// whatever the order of static initialisation.
DesktopServices*& installed()
{
    static DesktopServices* services = nullptr;
    return services;
}

DesktopServices::FailureReporter& reporter()
{
    static DesktopServices::FailureReporter installedReporter;
    return installedReporter;
}

QString fileManagerTitle()
{
    return QCoreApplication::translate("DesktopServices", "The file manager could not be opened");
}

// xdg-open on the folder; says so when it cannot be started or answers that it found no way.
void openFolderOrSay(const QString& folder)
{
    const QString absolute = QFileInfo(folder).absoluteFilePath();
    const bool started =
        RepoActions::startDetached(QStringLiteral("xdg-open"), {absolute}, std::nullopt, [absolute](int exitCode) {
            if (exitCode == 0)
                return;
            QMetaObject::invokeMethod(
                qApp,
                [absolute, exitCode] {
                    DesktopServices::reportFailure(
                        fileManagerTitle(),
                        QCoreApplication::translate("DesktopServices",
                                                    "xdg-open could not open %1 (exit code %2): no file manager "
                                                    "is set up to show folders.")
                            .arg(absolute)
                            .arg(exitCode));
                },
                Qt::QueuedConnection);
        });
    // Reached only after the D-Bus call was unavailable or failed, so a false here means both ways
    // are gone, which is what the message says.
    if (!started)
        DesktopServices::reportFailure(
            fileManagerTitle(),
            QCoreApplication::translate("DesktopServices", "Neither a file manager answering on D-Bus nor xdg-open "
                                                           "was found, so %1 could not be shown.")
                .arg(absolute));
}

} // namespace

void DesktopServices::copyText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

void DesktopServices::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

void DesktopServices::revealFolder(const QString& path)
{
    const QFileInfo item(PathHelpers::expandTilde(path));
    const QString folder = item.absoluteFilePath();
    // Without a file manager to select it, a file is shown by opening the folder that holds it.
    const QString fallback = item.isFile() ? item.absolutePath() : folder;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, passed empty here.
    call << QStringList{QUrl::fromLocalFile(folder).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOrSay(fallback);
        return;
    }
    // Answered later (or never): the main thread does not wait for the file manager.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, fallback] {
        if (watcher->isError())
            openFolderOrSay(fallback);
        watcher->deleteLater();
    });
}

void DesktopServices::openTerminal(const QString& path, const QStringList& command)
{
    // openInTerminal reports whether it succeeded; only a failure leads to the message.
    if (RepoActions::openInTerminal(path, command))
        return;
    reportFailure(QCoreApplication::translate("DesktopServices", "No terminal could be started"),
                  QCoreApplication::translate("DesktopServices",
                                              "Neither $TERMINAL nor x-terminal-emulator could be started in %1. "
                                              "Install a terminal emulator, or set TERMINAL to one.")
                      .arg(PathHelpers::expandTilde(path)));
}

void DesktopServices::reportFailure(const QString& title, const QString& text)
{
    if (reporter()) {
        reporter()(title, text);
        return;
    }
    // The title serves as both the window title and the main text. open() returns at once, and
    // WA_DeleteOnClose frees the box when it is closed.
    auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::Ok, QApplication::activeWindow());
    box->setInformativeText(text);
    box->setAccessibleName(title);
    DefaultButton::forAlert(box, qobject_cast<QPushButton*>(box->button(QMessageBox::Ok)));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void DesktopServices::setFailureReporter(FailureReporter failureReporter)
{
    reporter() = std::move(failureReporter);
}

QString DesktopServices::terminalProgram() const
{
    const QString preferred = qEnvironmentVariable("TERMINAL");
    // A TERMINAL set to a name not found on PATH falls back to x-terminal-emulator rather than
    // failing.
    if (!preferred.isEmpty()) {
        const QString found = QStandardPaths::findExecutable(preferred);
        if (!found.isEmpty())
            return found;
    }
    return QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
}

QString DesktopServices::vsCodeProgram() const
{
    return QStandardPaths::findExecutable(QStringLiteral("code"));
}

void DesktopServices::openVSCode(const QString& path)
{
    const QString program = vsCodeProgram();
    // Without the launcher, nothing is started and no failure is reported.
    if (program.isEmpty())
        return;
    // "--" ends the options: a folder whose name begins with "-" is still a folder.
    RepoActions::startDetached(program, {QStringLiteral("--"), PathHelpers::expandTilde(path)});
}

bool DesktopServices::startProgram(const QString& program, const QStringList& args)
{
    return RepoActions::startDetached(program, args);
}

DesktopServices& DesktopServices::current()
{
    static DesktopServices real;
    // A real instance is made on the first call and used whenever no replacement is installed.
    return installed() ? *installed() : real;
}

void DesktopServices::setCurrent(DesktopServices* services)
{
    installed() = services;
}
