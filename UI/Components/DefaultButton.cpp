/*
 * Two event filters. EnterFilter, parented to the scope, presses a button on an unmodified Enter
 * or Return that reaches the scope. ShowFilter, parented to an alert, moves the focus to a button
 * after each show. QPointer guards let either button be deleted before its filter.
 */
#include "DefaultButton.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace DefaultButton {

namespace {

class EnterFilter : public QObject {
public:
    EnterFilter(QWidget* scope, QPushButton* button)
        : QObject(scope)
        , m_scope(scope)
        , m_button(button)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_scope || event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // Any modifier other than the keypad one, as in Ctrl+Enter, leaves the key alone.
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        // Reached here, no control inside took the key.
        QPushButton* target = m_button;
        // A focused push button inside the scope wins over the default, as it would in a dialog.
        if (auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
            focused && m_scope->isAncestorOf(focused))
            target = focused;
        if (!target || !target->isVisible() || !target->isEnabled())
            return false;
        // animateClick shows the press and emits clicked; returning true stops the key from going
        // further.
        target->animateClick();
        return true;
    }

private:
    QWidget* m_scope;
    QPointer<QPushButton> m_button;
};

// Gives the focus to an alert's button once the alert has shown.
class ShowFilter : public QObject {
public:
    ShowFilter(QWidget* alert, QPushButton* button)
        : QObject(alert)
        , m_button(button)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            QMetaObject::invokeMethod(
                this,
                [button = m_button] {
                    if (button)
                        button->setFocus(Qt::OtherFocusReason);
                },
                Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QPushButton> m_button;
};

} // namespace

void set(QWidget* scope, QPushButton* button)
{
    button->setDefault(true);
    scope->installEventFilter(new EnterFilter(scope, button));
}

void forAlert(QMessageBox* alert, QPushButton* button)
{
    if (!button)
        return;
    alert->setDefaultButton(button);
    // The accessible name is the text without its '&' mnemonic marks: "&OK" becomes "OK".
    button->setAccessibleName(button->text().remove(QLatin1Char('&')));
    // After the dialog's own choice of focus, which it makes as it shows.
    auto* filter = new ShowFilter(alert, button);
    alert->installEventFilter(filter);
}

} // namespace DefaultButton
