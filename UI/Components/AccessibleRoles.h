#pragma once

class QAbstractButton;
class QComboBox;

// What a control is to assistive technology when Qt's own answer is wrong for it. Qt calls every
// checkable button a check box (a radio button when auto-exclusive) and, on Linux, names a pop-up
// picker by its entry; these give the role, states and name a reader should announce.
namespace AccessibleRoles {

// A button that shows or hides a part below it: a push button, expandable, expanded while checked
// and collapsed otherwise. Pressing it from assistive technology clicks it.
void disclosure(QAbstractButton* button);

// A button that stays pressed while on: a push button whose checked state is that it is pressed,
// toggled from assistive technology as a click would.
void toggleButton(QAbstractButton* button);

// Installs, once, the picker interface every QComboBox gets: named by its accessible name (its
// label), with its entry as the value, as on every other platform. Called by the application and
// the tests before any picker is asked for.
void install();

} // namespace AccessibleRoles
