#include "DesktopServices.h"

#include "Util/PathHelpers.h"
#include "Util/RepoActions.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

namespace {

DesktopServices*& installed()
{
    static DesktopServices* services = nullptr;
    return services;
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
    call << QStringList{QUrl::fromLocalFile(folder).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        RepoActions::openFolder(fallback);
        return;
    }
    // Answered later (or never): the main thread does not wait for the file manager.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, fallback] {
        if (watcher->isError())
            RepoActions::openFolder(fallback);
        watcher->deleteLater();
    });
}

void DesktopServices::openTerminal(const QString& path, const QStringList& command)
{
    RepoActions::openInTerminal(path, command);
}

QString DesktopServices::terminalProgram() const
{
    const QString preferred = qEnvironmentVariable("TERMINAL");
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
    return installed() ? *installed() : real;
}

void DesktopServices::setCurrent(DesktopServices* services)
{
    installed() = services;
}
