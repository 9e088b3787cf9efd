#pragma once

class QAbstractButton;
class QAbstractSpinBox;
class QComboBox;
class QWidget;

// A widget drawn as a card or a row that acts as one control when clicked or when Return or Space
// is pressed on it: assistive technology sees a push button under its accessible name, and its
// press action calls activate(), as a click would.
class Activatable {
public:
    virtual ~Activatable() = default;
    virtual void activate() = 0;
};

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

// One of a row of choices of which exactly one is in force (a filter chip): a radio button, checked
// while it is the one chosen. The button is checkable but never checks itself: the owner sets it.
void choice(QAbstractButton* button);

// A field whose shown text can be a word for its value ("default" for 0): read as what it shows,
// with a numeric value only while it shows its number. Date fields are always read so.
void valueAsShown(QAbstractSpinBox* field);

// Drops the interface Qt may have made for `widget` while it was still being built (its base
// class's constructor announces it while assistive technology listens): the next question about
// it asks the interface factories afresh, which now see the whole widget.
void renew(QWidget* widget);

// Installs, once, the picker interface every QComboBox gets: named by its accessible name (its
// label), with its entry as the value, as on every other platform. Called by the application and
// the tests before any picker is asked for.
//
// With it come the rules that hold for every widget of the application, whoever made it:
// - an Activatable widget is a push button to assistive technology;
// - a label the keyboard can select in is a read-only text with the text interface, so a reader
//   can read it (Qt gives a label no text interface);
// - a plain scroll area is no Tab stop: it is a frame around controls (which the keyboard reaches
//   in it) or around text that is one of them.
void install();

} // namespace AccessibleRoles
