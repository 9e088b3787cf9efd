/*
 * Keeps one member of a widget list as its single Tab stop by giving that one StrongFocus and
 * every other member ClickFocus. An event filter installed on each member moves the stop to
 * whichever member gains focus. The filter also turns arrows, Home and End into focus moves along
 * the list, clicking the reached button in choose mode. Members are held by QPointer, so ones
 * deleted since `setItems` are skipped. Nothing works until `setItems` has installed the filters.
 */
#include "RovingFocus.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

RovingFocus::RovingFocus(QObject* parent, QScrollArea* area, bool choose)
    : QObject(parent)
    , m_area(area)
    , m_choose(choose)
{
}

void RovingFocus::setItems(const QList<QWidget*>& items)
{
    // Takes the filter and every connection off the previous members that still exist, so a widget
    // dropped from the list stops reacting.
    for (const QPointer<QWidget>& item : std::as_const(m_items))
        if (item) {
            item->removeEventFilter(this);
            disconnect(item, nullptr, this, nullptr);
        }
    m_items.clear();
    QWidget* focused = nullptr;
    for (QWidget* item : items) {
        m_items.append(item);
        item->installEventFilter(this);
        if (item->hasFocus())
            focused = item;
        // Chosen by its owner (a filter set from elsewhere, a click): the stop follows the choice.
        if (auto* button = qobject_cast<QAbstractButton*>(item); button && m_choose)
            connect(button, &QAbstractButton::toggled, this, [this, button](bool on) {
                if (on && !button->hasFocus())
                    makeStop(button);
            });
    }
    QWidget* stop = m_choose ? chosen() : nullptr;
    // The stop goes first to the member that has focus, then, in choose mode, to the checked one,
    // then to the first. With an empty list `value(0)` is null and no member exists to change.
    makeStop(focused ? focused : stop ? stop : items.value(0));
}

QWidget* RovingFocus::chosen() const
{
    for (const QPointer<QWidget>& item : m_items)
        if (auto* button = qobject_cast<QAbstractButton*>(item.data()); button && button->isChecked())
            return button;
    return nullptr;
}

void RovingFocus::makeStop(QWidget* stop)
{
    for (const QPointer<QWidget>& item : std::as_const(m_items))
        if (item)
            item->setFocusPolicy(item == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

bool RovingFocus::eventFilter(QObject* watched, QEvent* event)
{
    auto* item = qobject_cast<QWidget*>(watched);
    const qsizetype at = m_items.indexOf(item);
    // Events for a widget no longer in the list pass through untouched.
    if (at < 0)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // Clicked or reached by an arrow: the next Tab into the list comes back here.
        makeStop(item);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    // Any modifier other than the keypad flag lets the key through, so Ctrl or Shift with an arrow
    // reaches the control itself.
    if (press->modifiers() & ~Qt::KeypadModifier)
        return false;
    qsizetype target = -1;
    switch (press->key()) {
    case Qt::Key_Up:
    case Qt::Key_Left:
        target = at - 1;
        break;
    case Qt::Key_Down:
    case Qt::Key_Right:
        target = at + 1;
        break;
    case Qt::Key_Home:
        target = 0;
        break;
    case Qt::Key_End:
        target = m_items.size() - 1;
        break;
    default:
        return false;
    }
    // Up on the first member gives target -1 and moves nothing, and neither does a deleted target;
    // the key is still consumed below.
    if (target >= 0 && target < m_items.size() && m_items[target]) {
        QWidget* next = m_items[target];
        next->setFocus(Qt::TabFocusReason);
        if (m_area)
            m_area->ensureWidgetVisible(next);
        // Focus is set before the click, so the toggled handler sees the button focused and leaves
        // the stop to the FocusIn already handled. Home on the first member clicks nothing,
        // because `next` equals `item`.
        if (auto* button = qobject_cast<QAbstractButton*>(next); m_choose && button && next != item)
            button->click();
    }
    // At either end the key goes nowhere, rather than to the scroll area around the list.
    return true;
}
