#include "DateField.h"

#include <QFocusEvent>

DateField::DateField(QWidget* parent)
    : QDateEdit(parent)
{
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
