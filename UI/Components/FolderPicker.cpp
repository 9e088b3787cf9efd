#include "FolderPicker.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>

namespace FolderPicker {
namespace {

Chooser& pickerInstalled()
{
    static Chooser chooser;
    return chooser;
}

QStringList runDialog(QWidget* parent, const QString& acceptLabel, const QString& message)
{
    QFileDialog dialog(parent, message.isEmpty() ? QObject::tr("Choose folders") : message);
    // Qt's own dialog: the same on every desktop, reachable over the accessibility bus, and it lets
    // several folders be chosen at once.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, acceptLabel);
    dialog.setDirectory(QDir::home());
    for (const char* name : {"listView", "treeView"})
        if (auto* view = dialog.findChild<QAbstractItemView*>(QLatin1String(name)))
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    QStringList folders;
    for (const QString& path : dialog.selectedFiles()) {
        const QString clean = QDir::cleanPath(path);
        if (!clean.isEmpty() && !folders.contains(clean))
            folders.append(clean);
    }
    return folders;
}

} // namespace

void giveBackKeyboard(QWidget* parent)
{
    // Without a window manager (or with one that does not do it) nothing hands the keyboard back
    // to the window when the dialog goes: Tab and Enter would do nothing until a click.
    if (QWidget* window = parent ? parent->window() : nullptr; window && window->isVisible())
        window->activateWindow();
}

QStringList choose(QWidget* parent, const QString& acceptLabel, const QString& message)
{
    QStringList chosen =
        pickerInstalled() ? pickerInstalled()(parent, acceptLabel, message) : runDialog(parent, acceptLabel, message);
    giveBackKeyboard(parent);
    return chosen;
}

void setChooser(Chooser chooser)
{
    pickerInstalled() = std::move(chooser);
}

} // namespace FolderPicker
