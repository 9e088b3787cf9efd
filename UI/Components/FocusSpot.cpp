#include "FocusSpot.h"

#include <QApplication>
#include <QWidget>

namespace {

// The item `widget` lies in: its nearest ancestor within `container` named with the prefix.
QWidget* itemOf(QWidget* widget, QWidget* container, const QString& prefix)
{
    for (QWidget* w = widget; w && w != container; w = w->parentWidget())
        if (w->objectName().startsWith(prefix))
            return w;
    return nullptr;
}

bool canHoldFocus(const QWidget* w)
{
    return w->isEnabled() && w->isVisibleTo(w->window()) && w->focusPolicy() != Qt::NoFocus;
}

// A Tab stop; what canHoldFocus() adds are texts a reader reads, given the focus only by name.
bool takesFocus(const QWidget* w)
{
    return canHoldFocus(w) && (w->focusPolicy() & Qt::TabFocus);
}

// `item`'s widget named `name` that can hold the focus, a text the keyboard reaches only this way
// included.
QWidget* named(QWidget* item, const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    for (QWidget* w : item->findChildren<QWidget*>(name))
        if (canHoldFocus(w))
            return w;
    return nullptr;
}

// `item`'s control named `control`, or its first control when `control` is empty or unusable.
QWidget* controlIn(QWidget* item, const QString& control, bool orFirst)
{
    if (QWidget* w = named(item, control))
        return w;
    if (!orFirst)
        return nullptr;
    // The first in Tab order, not in creation order.
    QWidget* first = nullptr;
    for (QWidget* w = item->nextInFocusChain(); w && w != item && item->isAncestorOf(w); w = w->nextInFocusChain())
        if (takesFocus(w)) {
            first = w;
            break;
        }
    if (!first)
        for (QWidget* w : item->findChildren<QWidget*>())
            if (takesFocus(w))
                return w;
    return first;
}

} // namespace

FocusSpot::FocusSpot(QString prefix, QString outcome, QString heading)
    : m_prefix(std::move(prefix))
    , m_outcome(std::move(outcome))
    , m_heading(std::move(heading))
{
}

void FocusSpot::take(QWidget* container)
{
    if (m_pending)
        return; // the last rebuild's place is not given back yet: it is still the one to go to
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !container->isAncestorOf(focus)) {
        m_item.clear();
        return;
    }
    if (focus == m_standIn)
        return;
    QWidget* item = itemOf(focus, container, m_prefix);
    if (!item) {
        m_item.clear();
        return;
    }
    m_item = item->objectName();
    m_control = focus->objectName();
    m_order.clear();
    for (QWidget* w : container->findChildren<QWidget*>())
        if (w->objectName().startsWith(m_prefix))
            m_order.append(w->objectName());
}

void FocusSpot::restore(QWidget* container)
{
    if (m_item.isEmpty())
        return;
    // On the next turn of the event loop: a widget added to a shown page is shown then, and only
    // a shown widget takes the focus. A rebuild before then makes widgets shown later still: the
    // latest rebuild's turn is the one that counts.
    m_pending = true;
    const int turn = ++m_turn;
    QMetaObject::invokeMethod(
        container,
        [this, container, turn] {
            if (turn != m_turn)
                return;
            m_pending = false;
            restoreNow(container);
        },
        Qt::QueuedConnection);
}

void FocusSpot::restoreNow(QWidget* container)
{
    if (m_item.isEmpty())
        return;
    const auto find = [&](const QString& name) { return container->findChild<QWidget*>(name); };
    QWidget* target = nullptr;
    bool exact = false;
    if (QWidget* same = find(m_item)) {
        target = controlIn(same, m_control, false);
        exact = target != nullptr;
    }
    if (!target)
        if (QWidget* same = find(m_item)) {
            target = named(same, m_outcome);
            // Still there but disabled (the decision is under way): the item itself, until its
            // outcome shows.
            if (!target && !m_control.isEmpty() && same->findChild<QWidget*>(m_control))
                target = named(same, m_heading);
        }
    const qsizetype at = m_order.indexOf(m_item);
    for (qsizetype i = at + 1; !target && at >= 0 && i < m_order.size(); ++i)
        if (QWidget* next = find(m_order.at(i)))
            target = named(next, m_heading);
    if (!target)
        if (QWidget* same = find(m_item))
            target = controlIn(same, QString(), true);
    for (qsizetype i = at - 1; !target && i >= 0; --i)
        if (QWidget* previous = find(m_order.at(i)))
            target = named(previous, m_heading);
    if (!target)
        return;
    target->setFocus(Qt::OtherFocusReason);
    // Not where the user was: a stand-in until the next rebuild, which may bring the place back.
    m_standIn = exact ? nullptr : target;
    if (exact)
        m_item.clear();
}
