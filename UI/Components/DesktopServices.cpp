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
    const QString folder = QFileInfo(PathHelpers::expandTilde(path)).absoluteFilePath();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(folder).toString()} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        RepoActions::openFolder(folder);
        return;
    }
    // Answered later (or never): the main thread does not wait for the file manager.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, folder] {
        if (watcher->isError())
            RepoActions::openFolder(folder);
        watcher->deleteLater();
    });
}

void DesktopServices::openTerminal(const QString& path, const QStringList& command)
{
    RepoActions::openInTerminal(path, command);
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
