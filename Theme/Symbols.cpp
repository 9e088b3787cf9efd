#include "Symbols.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>

namespace Symbols {

namespace {

struct Entry {
    const char* symbol;
    const char* theme;
    QStyle::StandardPixmap fallback;
};

// Each symbol of the interface with its closest freedesktop icon.
constexpr Entry table[] = {
    {"sun.max", "weather-clear", QStyle::SP_DesktopIcon},
    {"waveform.path.ecg", "network-cellular-signal-excellent", QStyle::SP_FileDialogDetailedView},
    {"exclamationmark.bubble", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"exclamationmark.triangle", "dialog-warning", QStyle::SP_MessageBoxWarning},
    {"folder", "folder", QStyle::SP_DirIcon},
    {"arrow.up.arrow.down.circle", "media-playlist-repeat", QStyle::SP_BrowserReload},
    {"arrow.up.arrow.down", "media-playlist-repeat", QStyle::SP_BrowserReload},
    {"arrow.triangle.branch", "media-playlist-shuffle", QStyle::SP_ArrowRight},
    {"calendar", "x-office-calendar", QStyle::SP_FileDialogContentsView},
    {"chart.bar", "view-grid", QStyle::SP_FileDialogListView},
    {"person.crop.circle", "avatar-default", QStyle::SP_DirHomeIcon},
    {"person.crop.circle.badge.exclamationmark", "avatar-default", QStyle::SP_MessageBoxWarning},
    {"shippingbox", "package-x-generic", QStyle::SP_DriveHDIcon},
    {"shippingbox.and.arrow.backward", "folder-download", QStyle::SP_DriveHDIcon},
    {"tray.full", "mail-send-receive", QStyle::SP_DirOpenIcon},
    {"book.closed", "accessories-dictionary", QStyle::SP_FileDialogInfoView},
    {"doc.text", "x-office-document", QStyle::SP_FileIcon},
    {"checkmark.seal", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"checkmark.circle", "emblem-ok", QStyle::SP_DialogApplyButton},
    {"checkmark", "object-select", QStyle::SP_DialogApplyButton},
    {"bolt.horizontal.circle", "network-wired", QStyle::SP_DriveNetIcon},
    {"bolt.horizontal.circle.fill", "network-wired", QStyle::SP_DriveNetIcon},
    {"gearshape", "preferences-system", QStyle::SP_FileDialogDetailedView},
    {"gearshape.2", "applications-system", QStyle::SP_FileDialogDetailedView},
    {"bell", "alarm", QStyle::SP_MessageBoxInformation},
    {"arrow.triangle.2.circlepath", "emblem-synchronizing", QStyle::SP_BrowserReload},
    {"sparkles", "starred", QStyle::SP_DialogHelpButton},
    {"arrow.clockwise", "view-refresh", QStyle::SP_BrowserReload},
    {"pencil.circle", "document-edit", QStyle::SP_FileDialogDetailedView},
    {"pencil", "document-edit", QStyle::SP_FileDialogDetailedView},
    {"arrow.up.circle", "go-up", QStyle::SP_ArrowUp},
    {"arrow.up", "go-up", QStyle::SP_ArrowUp},
    {"arrow.down.circle", "go-down", QStyle::SP_ArrowDown},
    {"arrow.down", "go-down", QStyle::SP_ArrowDown},
    {"bolt.heart", "emblem-favorite", QStyle::SP_DialogYesButton},
    {"bolt.heart.fill", "emblem-favorite", QStyle::SP_DialogYesButton},
    {"moon.zzz", "weather-clear-night", QStyle::SP_MediaPause},
    {"clock.badge.exclamationmark", "appointment-missed", QStyle::SP_MessageBoxWarning},
    {"clock", "document-open-recent", QStyle::SP_FileDialogInfoView},
    {"wifi.slash", "network-offline", QStyle::SP_DriveNetIcon},
    {"link.badge.plus", "insert-link", QStyle::SP_FileLinkIcon},
    {"cloud", "folder-remote", QStyle::SP_DriveNetIcon},
    {"internaldrive", "drive-harddisk", QStyle::SP_DriveHDIcon},
    {"lock.slash", "changes-allow", QStyle::SP_MessageBoxCritical},
    {"questionmark.circle", "dialog-question", QStyle::SP_MessageBoxQuestion},
    {"macwindow", "window-new", QStyle::SP_TitleBarNormalButton},
    {"square.and.pencil", "document-new", QStyle::SP_FileDialogNewFolder},
    {"terminal", "utilities-terminal", QStyle::SP_ComputerIcon},
    {"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    {"arrow.up.forward.app", "send-to", QStyle::SP_ArrowForward},
    {"ellipsis.circle", "view-more", QStyle::SP_ToolBarHorizontalExtensionButton},
    // Settings and onboarding.
    {"folder.badge.gearshape", "folder", QStyle::SP_DirIcon},
    {"magnifyingglass", "edit-find", QStyle::SP_FileDialogContentsView},
    {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
    {"trash", "user-trash", QStyle::SP_TrashIcon},
    {"minus.circle", "list-remove", QStyle::SP_DialogCancelButton},
    {"xmark.circle.fill", "edit-clear", QStyle::SP_LineEditClearButton},
    {"link", "insert-link", QStyle::SP_FileLinkIcon},
    {"exclamationmark.shield", "security-medium", QStyle::SP_MessageBoxWarning},
    {"house", "user-home", QStyle::SP_DirHomeIcon},
};

const Entry* find(const QString& symbol)
{
    for (const Entry& e : table)
        if (symbol == QLatin1String(e.symbol))
            return &e;
    return nullptr;
}

// A one-colour copy of `source`: its shape filled with `color`.
QPixmap tinted(const QPixmap& source, const QColor& color)
{
    QPixmap out(source.size());
    out.setDevicePixelRatio(source.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, source);
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(out.rect(), color);
    return out;
}

QIcon themed(const Entry& e)
{
    const QString name = QLatin1String(e.theme);
    QIcon icon = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    if (icon.isNull())
        icon = QIcon::fromTheme(name);
    return icon;
}

} // namespace

QString themeName(const QString& symbol)
{
    const Entry* e = find(symbol);
    return e ? QLatin1String(e->theme) : QString();
}

QIcon icon(const QString& symbol, const QColor& color)
{
    const Entry* e = find(symbol);
    const QColor ink = color.isValid() ? color : QApplication::palette().color(QPalette::WindowText);
    static QHash<QString, QIcon> cache;
    const QString key = symbol + QLatin1Char('|') + ink.name(QColor::HexArgb);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;

    QIcon source = e ? themed(*e) : QIcon();
    if (source.isNull())
        source = QApplication::style()->standardIcon(e ? e->fallback : QStyle::SP_FileIcon);
    QIcon result;
    for (int size : {16, 24, 32, 48})
        result.addPixmap(tinted(source.pixmap(size, size), ink));
    cache.insert(key, result);
    return result;
}

} // namespace Symbols
