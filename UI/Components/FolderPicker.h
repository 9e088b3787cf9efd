#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// The folder chooser of the screens: Qt's own file dialog, folders only, several at once. A test
// installs a chooser of its own so that screens run with nobody at the keyboard.
namespace FolderPicker {

using Chooser = std::function<QStringList(QWidget* parent, const QString& acceptLabel, const QString& message)>;

// The chosen folders' absolute paths in the order chosen (no "~", links unresolved, no trailing
// "/"); empty when the user cancelled.
QStringList choose(QWidget* parent, const QString& acceptLabel, const QString& message = {});

// Activates the window of `parent` again once a dialog over it has closed, so the keyboard reaches
// its controls without a click.
void giveBackKeyboard(QWidget* parent);

// Replaces the dialog; an empty chooser puts it back.
void setChooser(Chooser chooser);

} // namespace FolderPicker
