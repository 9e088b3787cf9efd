#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

// Where the keyboard was among a screen's items (cards named `<prefix><id>`) before the screen
// rebuilt them, and where it goes back to afterwards: the control of the same name on the same
// item. When that is gone or disabled (a confirmed proposal has no Confirm), the keyboard goes to
// what the item now says of itself (its `outcome`, a widget of that name), else, while the control
// is only disabled, to the item itself (its `heading`, which reads the item whole), else to the
// next item's heading, else to the item's first control, else to the previous item's heading. Never to the same control on another item: one more key press there
// would act on an item the user did not choose. Without this, a rebuilt screen drops the focus and
// Qt hands it to whatever comes next in the window (the sidebar).
class FocusSpot {
public:
    explicit FocusSpot(QString prefix, QString outcome = {}, QString heading = {});

    // Notes where the focus is when it lies within `container`; keeps what it knew when the focus
    // is on the stand-in restore() chose (the spot to return to is still the one the user chose).
    void take(QWidget* container);
    // Puts the focus back within the rebuilt `container`, if it was there, once the rebuilt
    // widgets show. `container` outlives the spot's owner or goes with it.
    void restore(QWidget* container);

private:
    void restoreNow(QWidget* container);

    QString m_prefix;
    QString m_outcome;
    QString m_heading;
    QString m_item;
    QString m_control;
    QStringList m_order;
    QPointer<QWidget> m_standIn;
    bool m_pending = false;
    int m_turn = 0;
};
