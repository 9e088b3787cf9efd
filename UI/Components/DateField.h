#pragma once

#include <QDateEdit>

// A day field as the keyboard uses it. Qt's date field takes Tab to step through its year, month
// and day before it lets the focus go, and starts on the year, where Down moves a whole year: this
// one lets Tab and Shift+Tab leave at once, and a field reached by the keyboard starts on the day.
// The other parts are reached with Left and Right.
class DateField : public QDateEdit {
    Q_OBJECT

public:
    explicit DateField(QWidget* parent = nullptr);

protected:
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
};
