#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

// Makes a list of controls one Tab stop: Tab enters the list at the control last used (the first,
// at the start) and leaves it with the next Tab; the arrow keys, Home and End move within it. A
// long list of check boxes is then two key presses from the buttons after it, not one per box.
//
// A row of choices (choose = true) moves the choice with the focus, as a radio group does: the
// control an arrow reaches is clicked, and Tab enters the row at the chosen (checked) one, however
// it was chosen.
class RovingFocus : public QObject {
    Q_OBJECT

public:
    // `area`, when given, scrolls to the control the arrows move to.
    explicit RovingFocus(QObject* parent, QScrollArea* area = nullptr, bool choose = false);

    // Replaces the list, in order.
    void setItems(const QList<QWidget*>& items);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeStop(QWidget* stop);
    QWidget* chosen() const;

    QList<QPointer<QWidget>> m_items;
    QPointer<QScrollArea> m_area;
    bool m_choose;
};
