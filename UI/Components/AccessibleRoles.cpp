#include "AccessibleRoles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>

namespace {

const char* const roleProperty = "tarnwickAccessibleRole";

enum class Kind { disclosure = 1, toggle = 2 };

// A button whose role and states say what it does, rather than that it can be checked.
class ButtonAccessible : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* button, Kind kind)
        : QAccessibleWidget(button, QAccessible::Button)
        , m_kind(kind)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = button()->text();
        return s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        const bool on = button()->isChecked();
        if (m_kind == Kind::disclosure) {
            s.expandable = true;
            s.expanded = on;
            s.collapsed = !on;
        } else {
            s.checkable = true;
            s.checked = on;
            s.pressed = on;
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names{pressAction()};
        if (m_kind == Kind::toggle)
            names.append(toggleAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (!button()->isEnabled())
            return;
        if (action == pressAction() || action == toggleAction())
            button()->click();
        else
            QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }

    Kind m_kind;
};

// A pop-up picker named by its label. Qt's own names it by its entry on Linux, so every picker of
// a card of pickers sounds like a list of values.
class ComboAccessible : public QAccessibleWidget {
public:
    explicit ComboAccessible(QComboBox* combo)
        : QAccessibleWidget(combo, QAccessible::ComboBox)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return combo()->isEditable() && combo()->lineEdit() ? combo()->lineEdit()->text() : combo()->currentText();
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = combo()->currentText();
        return s;
    }

    int childCount() const override { return editor() ? 2 : 1; }

    QAccessibleInterface* child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(combo()->view());
        if (index == 1 && editor())
            return QAccessible::queryAccessibleInterface(editor());
        return nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (!child)
            return -1;
        if (child->object() == combo()->view())
            return 0;
        if (editor() && child->object() == editor())
            return 1;
        return -1;
    }

    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == showMenuAction() || action == pressAction()) {
            if (combo()->view()->isVisible())
                combo()->hidePopup();
            else
                combo()->showPopup();
        } else {
            QAccessibleWidget::doAction(action);
        }
    }

private:
    QComboBox* combo() const { return static_cast<QComboBox*>(widget()); }
    QLineEdit* editor() const { return combo()->isEditable() ? combo()->lineEdit() : nullptr; }
};

QAccessibleInterface* roleAccessibleFor(const QString& className, QObject* object)
{
    // Asked under the object's own class name first, before Qt's interface for a tool button or a
    // picker of a derived class would be: the object decides, whatever the name.
    Q_UNUSED(className);
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        const int kind = button->property(roleProperty).toInt();
        return kind != 0 ? new ButtonAccessible(button, Kind(kind)) : nullptr;
    }
    if (auto* combo = qobject_cast<QComboBox*>(object))
        return new ComboAccessible(combo);
    return nullptr;
}

void mark(QAbstractButton* button, Kind kind)
{
    AccessibleRoles::install();
    button->setProperty(roleProperty, int(kind));
    // Naming a button already makes Qt build (and keep) its interface while assistive technology
    // listens: that one, a check box, gives way to the one the property now chooses.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
        made && !dynamic_cast<ButtonAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    QObject::connect(button, &QAbstractButton::toggled, button, [button, kind] {
        QAccessible::State changed;
        if (kind == Kind::disclosure) {
            changed.expanded = true;
            changed.collapsed = true;
        } else {
            changed.checked = true;
            changed.pressed = true;
        }
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace

namespace AccessibleRoles {

void disclosure(QAbstractButton* button)
{
    mark(button, Kind::disclosure);
}

void toggleButton(QAbstractButton* button)
{
    mark(button, Kind::toggle);
}

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleAccessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace AccessibleRoles
