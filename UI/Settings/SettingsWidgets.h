#pragma once

#include "UI/Components/FitText.h"
#include "UI/Components/SegmentedPicker.h"

#include <QString>
#include <QWidget>

#include <functional>


class GlassCard;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;
class QVBoxLayout;

// The pieces every settings card and onboarding step is built from, so they look alike and every
// control carries the accessible name the end-to-end driver looks for.
namespace SettingsWidgets {

// An untinted glass card whose rows are 16 points apart; its rows go into the returned layout.
GlassCard* card(QWidget* parent, QVBoxLayout** rows);
// A title beside its symbol, in the headline font.
QWidget* heading(const QString& title, const QString& symbol, QWidget* parent);
QString literal(const QString& text);
QCheckBox* toggle(const QString& text, QWidget* parent);
// A pop-up picker of the given option texts.
QComboBox* picker(const QString& title, const QStringList& options, QWidget* parent);
QLineEdit* textField(const QString& accessibleName, const QString& placeholder, int width, QWidget* parent);
QPushButton* button(const QString& text, const QString& symbol, bool prominent, QWidget* parent);
// A plain button showing only a symbol, for row actions.
QToolButton* iconButton(const QString& symbol, const QString& accessibleName, QWidget* parent);
QLabel* secondaryText(const QString& text, QWidget* parent, bool caption = false);
// Sets a check box without firing its handlers. Handlers listen to the state (toggled), not to
// clicks: assistive technology toggles a box without clicking it.
void setChecked(QAbstractButton* box, bool on);
// Selects a picker's entry without firing its handlers (currentIndexChanged, for the same reason).
void setCurrentIndex(QComboBox* picker, int index);
// Sets a field's text without moving the cursor of a user typing the same text.
void setText(QLineEdit* field, const QString& text);
// A path on one line, elided in the middle when the row is too narrow; the whole path is the
// tooltip and the accessible name.
ElidedLabel* pathLabel(const QString& path, QWidget* parent);

} // namespace SettingsWidgets

// Options shown as one row of buttons under a title, one of them selected: a radio group on the
// accessibility bus.
class Segmented : public SegmentedPicker {
    Q_OBJECT

public:
    Segmented(const QString& title, const QStringList& options, QWidget* parent = nullptr);
    int current() const { return chosenId(); }
    // -1 selects none; no signal.
    void setCurrent(int index) { setChosen(index); }

Q_SIGNALS:
    void picked(int index);
};

// A numeric setting: its title, the value in monospaced digits at the trailing edge, and the
// decrement and increment buttons, which never leave the range. The value is one control, a spin
// box named by the title: the keyboard's single stop, changed with the arrow keys, and read with
// its value. The buttons are for the pointer.
class Stepper : public QWidget {
    Q_OBJECT

public:
    Stepper(const QString& title, int minimum, int maximum, int step, QWidget* parent = nullptr);
    int value() const { return m_value; }
    // Shows a stored value as it is, even outside the range; no signal.
    void setValue(int value);
    // The text shown for a value (the number by default).
    void setValueText(std::function<QString(int)> text);
    void setTitleFont(const QFont& font);
    // Names the two buttons for what they change, where the title alone would not say (one
    // stepper per repository row).
    void setButtonNames(const QString& decrease, const QString& increase);
    // Names the value where the title alone would not say (one stepper per repository row).
    void setValueName(const QString& name);
    QSpinBox* field() const { return m_number; }

Q_SIGNALS:
    void stepped(int value);

private:
    void stepBy(int direction);
    void stepTo(int value);
    void refresh();

    int m_minimum;
    int m_maximum;
    int m_step;
    int m_value = 0;
    std::function<QString(int)> m_text;
    QLabel* m_title;
    QSpinBox* m_number;
    QToolButton* m_down;
    QToolButton* m_up;
};
