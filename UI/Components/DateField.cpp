/*
 * Changes QDateEdit only while the day section is current, and in its focus handling; the other
 * sections step as QDateEdit does.
 */
#include "DateField.h"

#include <QFocusEvent>

#include <algorithm>

DateField::DateField(QWidget* parent)
    : QDateEdit(parent)
{
}

void DateField::stepBy(int steps)
{
    if (currentSection() != QDateTimeEdit::DaySection) {
        QDateEdit::stepBy(steps);
        return;
    }
    // addDays crosses months, so 31 January + 1 gives 1 February. The clamp keeps the date within
    // the minimum and maximum, and reselecting the day keeps the next step on it.
    setDate(std::clamp(date().addDays(steps), minimumDate(), maximumDate()));
    setSelectedSection(QDateTimeEdit::DaySection);
}

QAbstractSpinBox::StepEnabled DateField::stepEnabled() const
{
    if (currentSection() != QDateTimeEdit::DaySection || isReadOnly())
        return QDateEdit::stepEnabled();
    StepEnabled can;
    if (date() > minimumDate())
        can |= StepDownEnabled;
    if (date() < maximumDate())
        can |= StepUpEnabled;
    return can;
}

bool DateField::focusNextPrevChild(bool next)
{
    return QWidget::focusNextPrevChild(next);
}

void DateField::focusInEvent(QFocusEvent* event)
{
    QDateEdit::focusInEvent(event);
    // A click keeps the part clicked on.
    if (event->reason() != Qt::MouseFocusReason && (displayedSections() & QDateTimeEdit::DaySection))
        setSelectedSection(QDateTimeEdit::DaySection);
}
