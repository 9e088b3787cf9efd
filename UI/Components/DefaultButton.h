#pragma once

class QMessageBox;
class QPushButton;
class QWidget;

// The button Enter and Return press inside a step or panel that is not a dialog, as a dialog's
// default button: a key no control inside `scope` takes (a check box, a line edit) presses
// `button`; on another push button it presses that one, as in a dialog. A hidden or disabled
// default takes nothing.
namespace DefaultButton {

void set(QWidget* scope, QPushButton* button);

// An alert's default: `button` (of `alert`) is pressed by Enter and has the keyboard focus once
// the alert shows, so a screen reader starts on a named button, not on the row that holds them.
void forAlert(QMessageBox* alert, QPushButton* button);

} // namespace DefaultButton
