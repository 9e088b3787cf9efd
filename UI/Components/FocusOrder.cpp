#include "FocusOrder.h"

#include <QWidget>

namespace {

// `root` and its descendants, parents before children, in the order they were made: the order
// Qt gives them in the focus chain when they are made together. Only those of root's window: a
// picker's pop-up list or a menu is a window of its own, with a Tab order of its own.
QList<QWidget*> controlsWithin(QWidget* root)
{
    QList<QWidget*> all{root};
    all += root->findChildren<QWidget*>();
    const QWidget* window = root->window();
    QList<QWidget*> controls;
    for (QWidget* w : std::as_const(all))
        if (w->focusPolicy() != Qt::NoFocus && !w->focusProxy() && w->window() == window)
            controls.append(w);
    return controls;
}

} // namespace

namespace FocusOrder {

QWidget* placeAfter(QWidget* anchor, QWidget* made)
{
    // Only widgets of one window share a Tab order: a part not yet placed in the anchor's window
    // keeps its own until it is.
    if (!anchor || !made || anchor->focusPolicy() == Qt::NoFocus || anchor->window() != made->window())
        return anchor;
    for (QWidget* w : controlsWithin(made)) {
        QWidget::setTabOrder(anchor, w);
        anchor = w;
    }
    return anchor;
}

void placeBefore(QWidget* before, QWidget* made)
{
    if (!before || !made)
        return;
    QWidget* anchor = before->previousInFocusChain();
    while (anchor != before && (anchor->focusPolicy() == Qt::NoFocus || made->isAncestorOf(anchor)))
        anchor = anchor->previousInFocusChain();
    if (anchor == before)
        return;
    QWidget::setTabOrder(placeAfter(anchor, made), before);
}

QWidget* lastWithin(QWidget* root)
{
    const QList<QWidget*> controls = root ? controlsWithin(root) : QList<QWidget*>();
    return controls.isEmpty() ? nullptr : controls.last();
}

} // namespace FocusOrder
