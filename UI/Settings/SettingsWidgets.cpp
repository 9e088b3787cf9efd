/*
 * Builds the settings controls so they share one look and each carries an accessible name, and
 * updates them without firing their handlers. Stepper keeps its own value and range. Its buttons,
 * arrow keys and typed input all go through stepTo, which clamps the value, stores it, refreshes
 * the display and emits stepped only on a real change. refresh pushes the value into the spin box
 * with signals blocked, so the spin box never calls stepTo back. StepperField, the spin box, shows
 * values through the Stepper's text function and reads back the first run of digits.
 */
#include "SettingsWidgets.h"

#include "Theme/Appearance.h"
#include "Theme/Glass.h"
#include "Theme/Symbols.h"
#include "UI/Components/AccessibleRoles.h"
#include "UI/Components/CardParts.h"
#include "UI/Components/FitText.h"
#include "UI/Components/GlassCard.h"
#include "UI/Components/Labels.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

using Appearance::TextStyle;

namespace {

// The value of a Stepper, shown as the stepper's text says it (a unit, a word for zero) and read
// back from the digits typed.
class StepperField : public QSpinBox {
public:
    StepperField(const std::function<QString(int)>& text, QWidget* parent)
        : QSpinBox(parent)
        , m_text(text)
    {
    }

    // The text function changed: the value is shown anew.
    void redisplay() { lineEdit()->setText(textFromValue(value())); }

protected:
    // Each value is shown through the Stepper's current text function, so the spin box displays
    // exactly what the Stepper would.
    QString textFromValue(int value) const override { return m_text(value); }

    // Takes the first run of digits: "20 min" reads as 20, "1 2" as 1, and text with no digits as
    // 0.
    int valueFromText(const QString& text) const override
    {
        const QRegularExpressionMatch digits = QRegularExpression(QStringLiteral("\\d+")).match(text);
        return digits.hasMatch() ? digits.captured().toInt() : 0;
    }

    // Text is Acceptable only when it formats back to itself. With plain numbers, "020" reads as
    // 20 but shows as "20", so it stays Intermediate and is not taken as a value.
    QValidator::State validate(QString& input, int&) const override
    {
        if (input == m_text(valueFromText(input)))
            return QValidator::Acceptable;
        return QValidator::Intermediate;
    }

private:
    // A reference to the Stepper's m_text, so after setValueText the next display uses the new
    // function.
    const std::function<QString(int)>& m_text;
};

} // namespace

namespace SettingsWidgets {

// Assumes GlassCard lays out its contents in a QVBoxLayout. That layout is returned through rows,
// which must point to a variable the caller owns.
GlassCard* card(QWidget* parent, QVBoxLayout** rows)
{
    auto* c = new GlassCard(false, nullptr, parent);
    auto* box = static_cast<QVBoxLayout*>(c->layout());
    box->setSpacing(16);
    box->setAlignment(Qt::AlignTop);
    *rows = box;
    return c;
}

// Renames the label that Labels::titled calls "text" to "cardTitle", so a card's title can be
// found by that name.
QWidget* heading(const QString& title, const QString& symbol, QWidget* parent)
{
    QWidget* row = Labels::titled(symbol, title, TextStyle::headline, QFont::DemiBold, {}, parent);
    row->findChild<QLabel*>(QStringLiteral("text"))->setObjectName(QStringLiteral("cardTitle"));
    return row;
}

// A button's text shows "&" as itself rather than as a shortcut mark.
QString literal(const QString& text)
{
    // For example, "Stale & dirty" becomes "Stale && dirty".
    return QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QCheckBox* toggle(const QString& text, QWidget* parent)
{
    // The accessible name repeats the full text, even when the box shows it elided.
    auto* box = new ElidedCheckBox(text, parent);
    box->setAccessibleName(text);
    return box;
}

QComboBox* picker(const QString& title, const QStringList& options, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->addItems(options);
    combo->setAccessibleName(title);
    // The picker grows to fit its longest option text.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return combo;
}

QLineEdit* textField(const QString& accessibleName, const QString& placeholder, int width, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(accessibleName);
    // A width of zero or less leaves the field free to size itself.
    if (width > 0)
        field->setFixedWidth(width);
    return field;
}

QPushButton* button(const QString& text, const QString& symbol, bool prominent, QWidget* parent)
{
    // The settings have always drawn their symbols in the text colour, prominent or not.
    QPushButton* b = CardParts::button(text, QString(), prominent, parent);
    if (!symbol.isEmpty())
        b->setIcon(Symbols::icon(symbol));
    return b;
}

QToolButton* iconButton(const QString& symbol, const QString& accessibleName, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setIcon(Symbols::icon(symbol));
    b->setAutoRaise(true);
    b->setAccessibleName(accessibleName);
    // The tooltip repeats the accessible name, since the button shows only a symbol.
    b->setToolTip(accessibleName);
    return b;
}

QLabel* secondaryText(const QString& text, QWidget* parent, bool caption)
{
    QLabel* label = Labels::text(text, caption ? TextStyle::caption : TextStyle::callout, QFont::Normal, true, parent);
    label->setWordWrap(true);
    return label;
}

void setChecked(QAbstractButton* box, bool on)
{
    // The blocker lifts when the function returns, so later user toggles reach the handlers again.
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

void setCurrentIndex(QComboBox* picker, int index)
{
    const QSignalBlocker quiet(picker);
    picker->setCurrentIndex(index);
}

void setText(QLineEdit* field, const QString& text)
{
    // After each valid keystroke in the review field, the refresh sets the text that was just
    // typed. Returning early here skips a setText that would move the cursor.
    if (field->text() == text)
        return;
    const QSignalBlocker quiet(field);
    field->setText(text);
}

ElidedLabel* pathLabel(const QString& path, QWidget* parent)
{
    // ElideMiddle keeps both the start and the end of the path visible.
    return new ElidedLabel(path, Qt::ElideMiddle, parent);
}

} // namespace SettingsWidgets

Segmented::Segmented(const QString& title, const QStringList& options, QWidget* parent)
    : SegmentedPicker(title, parent)
{
    // Segment ids are positions from 0, so picked gives the position of the chosen option.
    for (int i = 0; i < options.size(); ++i)
        addSegment(i, options[i]);
    connect(this, &SegmentedPicker::chosen, this, &Segmented::picked);
}

// Values show as plain decimals until setValueText. m_value starts at 0, so refresh widens a range
// such as 5..1440 to 0..1440 until setValue is called.
Stepper::Stepper(const QString& title, int minimum, int maximum, int step, QWidget* parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_text([](int v) { return QString::number(v); })
{
    setAccessibleName(title);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_title = new QLabel(title, this);
    box->addWidget(m_title);
    box->addStretch(1);
    m_number = new StepperField(m_text, this);
    m_number->setAccessibleName(title);
    m_number->setFont(Appearance::font(TextStyle::body, QFont::Normal, true));
    m_number->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_number->setFrame(false);
    m_number->setKeyboardTracking(false); // a typed number counts once it is whole
    // The spin box's arrow keys move by the same step as the buttons. The change reaches stepTo
    // through valueChanged.
    m_number->setSingleStep(step);
    // Read as shown: a word standing for a value ("default") is not read as the number behind it.
    AccessibleRoles::valueAsShown(m_number);
    box->addWidget(m_number);
    m_down = new QToolButton(this);
    m_down->setText(QStringLiteral("−"));
    m_down->setAccessibleName(tr("Decrease %1").arg(title));
    m_up = new QToolButton(this);
    m_up->setText(QStringLiteral("+"));
    m_up->setAccessibleName(tr("Increase %1").arg(title));
    // The field is the keyboard's stop; its arrow keys do what these do.
    m_down->setFocusPolicy(Qt::NoFocus);
    m_up->setFocusPolicy(Qt::NoFocus);
    box->addWidget(m_down);
    box->addWidget(m_up);
    connect(m_down, &QToolButton::clicked, this, [this] { stepBy(-1); });
    connect(m_up, &QToolButton::clicked, this, [this] { stepBy(1); });
    // Fires for typing and arrow keys only, because refresh sets the spin box with its signals
    // blocked.
    connect(m_number, &QSpinBox::valueChanged, this, [this](int value) { stepTo(value); });
    refresh();
}

void Stepper::setButtonNames(const QString& decrease, const QString& increase)
{
    m_down->setAccessibleName(decrease);
    m_up->setAccessibleName(increase);
}

void Stepper::setValue(int value)
{
    // No clamp and no signal: refresh shows the stored value as it is.
    m_value = value;
    refresh();
}

void Stepper::setValueText(std::function<QString(int)> text)
{
    m_text = std::move(text);
    refresh();
}

void Stepper::setTitleFont(const QFont& font)
{
    m_title->setFont(font);
}

void Stepper::setValueName(const QString& name)
{
    m_number->setAccessibleName(name);
}

void Stepper::stepBy(int direction)
{
    // The step moves in the given direction from the current value; 20 with step 15 steps down to
    // 5.
    stepTo(m_value + direction * m_step);
}

void Stepper::stepTo(int value)
{
    // A typed 2000 with maximum 1440 becomes 1440. A step below the minimum lands on the minimum.
    const int next = std::clamp(value, m_minimum, m_maximum);
    if (next == m_value) {
        refresh(); // a typed value beyond the range shows the value kept
        return;
    }
    m_value = next;
    refresh();
    Q_EMIT stepped(next);
}

void Stepper::refresh()
{
    // A stored value outside the range is shown as it is; the arrows then step back into range.
    const QSignalBlocker quiet(m_number);
    // A stored 3 with minimum 5 gives range 3..1440. − is disabled, and + steps to 18.
    m_number->setRange(std::min(m_minimum, m_value), std::max(m_maximum, m_value));
    m_number->setValue(m_value);
    // m_number is always the StepperField made in the constructor. setValue skips redrawing when
    // the value is unchanged, so after setValueText the text is drawn again here.
    static_cast<StepperField*>(m_number)->redisplay();
    // Each button is disabled at its bound, so neither can step outside the range.
    m_down->setEnabled(m_value > m_minimum);
    m_up->setEnabled(m_value < m_maximum);
}
