#include "FocusOrder.h"

#include <QWidget>

namespace {

// `root` and its descendants, parents before children, in the order they were made: the order
// Qt gives them in the focus chain when they are made together.
QList<QWidget*> controlsWithin(QWidget* root)
{
    QList<QWidget*> all{root};
    all += root->findChildren<QWidget*>();
    QList<QWidget*> controls;
    for (QWidget* w : std::as_const(all))
        if (w->focusPolicy() != Qt::NoFocus && !w->focusProxy())
            controls.append(w);
    return controls;
}

} // namespace

namespace FocusOrder {

QWidget* placeAfter(QWidget* anchor, QWidget* made)
{
    if (!anchor || !made || anchor->focusPolicy() == Qt::NoFocus)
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
