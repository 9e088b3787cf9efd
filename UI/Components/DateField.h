#pragma once

#include <QDateEdit>

// A day field as the keyboard uses it. Qt's date field takes Tab to step through its year, month
// and day before it lets the focus go, and starts on the year, where Down moves a whole year: this
// one lets Tab and Shift+Tab leave at once, and a field reached by the keyboard starts on the day.
// On the day Up and Down turn the calendar a day, across the end of a month (Qt's stops at the 1st
// and the 31st). The other parts are reached with Left and Right.
class DateField : public QDateEdit {
    Q_OBJECT

public:
    explicit DateField(QWidget* parent = nullptr);
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
};
