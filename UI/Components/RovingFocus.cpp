#include "RovingFocus.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QWidget>

RovingFocus::RovingFocus(QObject* parent, QScrollArea* area)
    : QObject(parent)
    , m_area(area)
{
}

void RovingFocus::setItems(const QList<QWidget*>& items)
{
    for (const QPointer<QWidget>& item : std::as_const(m_items))
        if (item)
            item->removeEventFilter(this);
    m_items.clear();
    QWidget* focused = nullptr;
    for (QWidget* item : items) {
        m_items.append(item);
        item->installEventFilter(this);
        if (item->hasFocus())
            focused = item;
    }
    makeStop(focused ? focused : items.value(0));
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
    if (press->modifiers() & ~Qt::KeypadModifier)
        return false;
    qsizetype target = -1;
    switch (press->key()) {
    case Qt::Key_Up:
        target = at - 1;
        break;
    case Qt::Key_Down:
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
    if (target >= 0 && target < m_items.size() && m_items[target]) {
        QWidget* next = m_items[target];
        next->setFocus(Qt::TabFocusReason);
        if (m_area)
            m_area->ensureWidgetVisible(next);
    }
    // At either end the key goes nowhere, rather than to the scroll area around the list.
    return true;
}
