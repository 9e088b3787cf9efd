#pragma once

class QWidget;

// Qt's Tab order is the order the widgets were made in. A part made later than the controls
// below it (a list's rows made as they scroll into view, a row added above a button) would be
// reached after them: these put it back where it is read.
namespace FocusOrder {

// The controls within `made` (itself included) are reached right after `anchor`, in their own
// order. Returns the last of them, or `anchor` when `made` has none.
QWidget* placeAfter(QWidget* anchor, QWidget* made);

// The controls within `made` are reached right before `before` (a button below a list of rows).
void placeBefore(QWidget* before, QWidget* made);

// The last control within `root` (itself included) the focus can be given to; null when none.
QWidget* lastWithin(QWidget* root);

} // namespace FocusOrder
