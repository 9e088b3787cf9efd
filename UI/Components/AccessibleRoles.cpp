#include "AccessibleRoles.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QSpinBox>
#include <QTextDocumentFragment>

#include <algorithm>

namespace {

const char* const roleProperty = "tarnwickAccessibleRole";
const char* const shownValueProperty = "tarnwickValueAsShown";

enum class ButtonKind { disclosure = 1, toggle = 2, choice = 3 };

// A button whose role and states say what it does, rather than that it can be checked.
class ButtonAccessible : public QAccessibleWidget {
public:
    ButtonAccessible(QAbstractButton* button, ButtonKind kind)
        : QAccessibleWidget(button, kind == ButtonKind::choice ? QAccessible::RadioButton : QAccessible::Button)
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
        if (m_kind == ButtonKind::disclosure) {
            s.expandable = true;
            s.expanded = on;
            s.collapsed = !on;
        } else if (m_kind == ButtonKind::choice) {
            s.checkable = true;
            s.checked = on;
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
        if (m_kind == ButtonKind::toggle)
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

    ButtonKind m_kind;
};

// A card or row that is one control: a push button named by its accessible name.
class ActivatableAccessible : public QAccessibleWidget {
public:
    explicit ActivatableAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Button)
    {
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString& action) override
    {
        if (action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!widget()->isEnabled())
            return;
        // Later, not now: activating may replace the screen that holds the widget, and the
        // caller on the bus is answered first.
        QMetaObject::invokeMethod(
            widget(),
            [w = QPointer<QWidget>(widget())] {
                if (auto* target = dynamic_cast<Activatable*>(w.data()))
                    target->activate();
            },
            Qt::QueuedConnection);
    }
};

// The read-only half of a text interface over a text given whole: its characters by offset, no
// geometry and no attributes. The label and the date field read alike through it.
class WholeTextInterface : public QAccessibleTextInterface {
public:
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = plain();
        startOffset = std::clamp(startOffset, 0, int(all.size()));
        endOffset = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(plain().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

protected:
    virtual QString plain() const = 0;
};

// A label the keyboard can select in, read as the text it shows: a read-only text whose text
// interface gives its characters. Qt answers a label with a name only, and a long text (a report,
// a tool call's arguments) is then silent to a reader that reads by line or word.
class ReadableTextAccessible : public QAccessibleWidget, public WholeTextInterface {
public:
    explicit ReadableTextAccessible(QLabel* label)
        : QAccessibleWidget(label, QAccessible::EditableText)
    {
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return plain();
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = plain();
        return s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.selectableText = true;
        s.multiLine = label()->wordWrap() || plain().contains(QLatin1Char('\n'));
        return s;
    }

    // The text interface, over the label's plain text.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex == 0 && label()->hasSelectedText()) {
            *startOffset = label()->selectionStart();
            *endOffset = *startOffset + int(label()->selectedText().size());
        }
    }
    int selectionCount() const override { return label()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { label()->setSelection(0, 0); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        label()->setSelection(startOffset, std::max(0, endOffset - startOffset));
    }
    int cursorPosition() const override { return label()->hasSelectedText() ? label()->selectionStart() : 0; }
    void setCursorPosition(int position) override { label()->setSelection(position, 0); }

private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }

    QString plain() const override
    {
        const QLabel* l = label();
        const bool rich =
            l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        return rich ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text();
    }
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

// A field that steps through values, read as what it shows. Qt answers a date field as a spin box
// whose numeric value is 0 between 0 and 0 (a date is no number), and a stepper that shows a word
// for a value ("default" for 0) with the number behind the word; a reader speaks that number. Such
// a field has a value interface only while it shows its number, its value text is what it shows,
// and its text interface gives those characters.
class ShownValueAccessible : public QAccessibleWidget, public WholeTextInterface, public QAccessibleValueInterface {
public:
    explicit ShownValueAccessible(QAbstractSpinBox* field)
        : QAccessibleWidget(field, QAccessible::SpinBox)
    {
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::ValueInterface)
            return showsItsNumber() ? static_cast<QAccessibleValueInterface*>(this) : nullptr;
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return plain();
        QString s = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && s.isEmpty())
            s = plain();
        return s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !field()->isReadOnly();
        s.readOnly = field()->isReadOnly();
        return s;
    }

    // The text interface, over the value as shown; the field's own editor keeps the caret.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}

    // The value interface, while the field shows its number.
    QVariant currentValue() const override { return number() ? number()->value() : QVariant(); }
    void setCurrentValue(const QVariant& value) override
    {
        if (QSpinBox* box = number())
            box->setValue(value.toInt());
    }
    QVariant maximumValue() const override { return number() ? number()->maximum() : QVariant(); }
    QVariant minimumValue() const override { return number() ? number()->minimum() : QVariant(); }
    QVariant minimumStepSize() const override { return number() ? number()->singleStep() : QVariant(); }

private:
    QAbstractSpinBox* field() const { return static_cast<QAbstractSpinBox*>(widget()); }
    QSpinBox* number() const { return qobject_cast<QSpinBox*>(widget()); }
    bool showsItsNumber() const
    {
        const QSpinBox* box = number();
        return box && box->cleanText() == box->locale().toString(box->value());
    }
    QString plain() const override { return field()->text(); }
};

QAccessibleInterface* roleAccessibleFor(const QString& className, QObject* object)
{
    // Asked under the object's own class name first, before Qt's interface for a tool button or a
    // picker of a derived class would be: the object decides, whatever the name.
    Q_UNUSED(className);
    if (auto* button = qobject_cast<QAbstractButton*>(object)) {
        const int kind = button->property(roleProperty).toInt();
        return kind != 0 ? new ButtonAccessible(button, ButtonKind(kind)) : nullptr;
    }
    if (auto* combo = qobject_cast<QComboBox*>(object))
        return new ComboAccessible(combo);
    if (auto* field = qobject_cast<QAbstractSpinBox*>(object);
        field && (qobject_cast<QDateTimeEdit*>(field) || field->property(shownValueProperty).toBool()))
        return new ShownValueAccessible(field);
    if (!object || !object->isWidgetType())
        return nullptr;
    if (dynamic_cast<Activatable*>(object))
        return new ActivatableAccessible(static_cast<QWidget*>(object));
    if (auto* label = qobject_cast<QLabel*>(object);
        label && label->textInteractionFlags() & Qt::TextSelectableByKeyboard)
        return new ReadableTextAccessible(label);
    return nullptr;
}

// Rules for every widget, applied as each is first shown, so no screen has to remember them.
// - Scroll areas are frames: the page of a screen, a preview's box. Qt makes every one a Tab stop,
//   which puts an unnamed stop before each screen's first control.
// - A label only the mouse selects in (a figure, a path) is text, not a control: Qt lets it take
//   the focus on a click, which makes it a focusable label to assistive technology.
// - A widget whose interface Qt made before it was what it is now (named in its constructor,
//   before a derived class or its text flags were set) gets the interface it has now.
class FocusRule : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide) {
            leavePopup(watched);
            return false;
        }
        if (event->type() != QEvent::Polish)
            return false;
        if (auto* area = qobject_cast<QScrollArea*>(watched)) {
            area->setFocusPolicy(Qt::NoFocus);
            return false;
        }
        auto* label = qobject_cast<QLabel*>(watched);
        const Qt::TextInteractionFlags keyboard = Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByKeyboard;
        if (label && !(label->textInteractionFlags() & keyboard) && label->focusPolicy() == Qt::ClickFocus)
            label->setFocusPolicy(Qt::NoFocus);
        const bool readable = label && (label->textInteractionFlags() & Qt::TextSelectableByKeyboard);
        if (readable || dynamic_cast<Activatable*>(watched)) {
            QAccessibleInterface* made = QAccessible::queryAccessibleInterface(watched);
            if (made && !dynamic_cast<ReadableTextAccessible*>(made) && !dynamic_cast<ActivatableAccessible*>(made))
                QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
        }
        return false;
    }

private:
    // A picker's list keeps its current entry when the pop-up closes, and Qt reports the current
    // entry as focused: a reader would find two objects with the focus, the picker and an entry
    // of a list no longer shown. The entry is let go (the picker sets it again when it opens) and
    // its state is told again. Not while the pop-up hides: Qt takes the choice of a click or of
    // Return from that very entry after the hide, so letting go then would choose nothing. Once
    // the events under way are handled the choice has been taken.
    static void leavePopup(QObject* watched)
    {
        if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
            return;
        auto* combo = qobject_cast<QComboBox*>(watched->parent());
        QAbstractItemView* view = combo ? combo->view() : nullptr;
        if (!view || !static_cast<QWidget*>(watched)->isAncestorOf(view))
            return;
        QPointer<QWidget> popup = static_cast<QWidget*>(watched);
        QMetaObject::invokeMethod(
            view, [view, popup] { letGoOfEntry(view, popup); }, Qt::QueuedConnection);
    }

    static void letGoOfEntry(QAbstractItemView* view, const QPointer<QWidget>& popup)
    {
        if (!popup || popup->isVisible() || !view->selectionModel())
            return;
        const QModelIndex current = view->selectionModel()->currentIndex();
        if (!current.isValid())
            return;
        view->selectionModel()->clearCurrentIndex();
        if (!QAccessible::isActive())
            return;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
        QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
        if (QAccessibleInterface* entry = table ? table->cellAt(current.row(), current.column()) : nullptr) {
            QAccessible::State changed;
            changed.focused = true;
            QAccessibleStateChangeEvent event(entry, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
};

void mark(QAbstractButton* button, ButtonKind kind)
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
        if (kind == ButtonKind::disclosure) {
            changed.expanded = true;
            changed.collapsed = true;
        } else {
            changed.checked = true;
            changed.pressed = kind == ButtonKind::toggle;
        }
        QAccessibleStateChangeEvent event(button, changed);
        QAccessible::updateAccessibility(&event);
    });
}

} // namespace

namespace AccessibleRoles {

void disclosure(QAbstractButton* button)
{
    mark(button, ButtonKind::disclosure);
}

void toggleButton(QAbstractButton* button)
{
    mark(button, ButtonKind::toggle);
}

void choice(QAbstractButton* button)
{
    button->setCheckable(true);
    mark(button, ButtonKind::choice);
}

void valueAsShown(QAbstractSpinBox* field)
{
    install();
    field->setProperty(shownValueProperty, true);
    renew(field);
}

void renew(QWidget* widget)
{
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void install()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleAccessibleFor);
        if (qApp)
            qApp->installEventFilter(new FocusRule(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace AccessibleRoles
