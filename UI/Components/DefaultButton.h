#pragma once

class QPushButton;
class QWidget;

// The button Enter and Return press inside a step or panel that is not a dialog, as a dialog's
// default button: a key no control inside `scope` takes (a check box, a line edit) presses
// `button`; on another push button it presses that one, as in a dialog. A hidden or disabled
// default takes nothing.
namespace DefaultButton {

void set(QWidget* scope, QPushButton* button);

} // namespace DefaultButton
