#include "SegmentedPicker.h"

#include "RovingFocus.h"
#include "Theme/Glass.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

// One segment: a radio button (its role, state and arrow keys) drawn as a glass push button.
class SegmentButton : public QRadioButton {
public:
    SegmentButton(const QString& text, QWidget* parent)
        : QRadioButton(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")), parent)
    {
        // Auto-exclusive, as a radio button is, or the bus calls it a check box; the picker's own
        // button group (not exclusive: it may show none) decides which one is on.
        setAutoExclusive(true);
        setAccessibleName(text);
        Glass::glassButton(this);
    }

    QSize sizeHint() const override
    {
        QStyleOptionButton option = buttonOption();
        const QSize text = fontMetrics().size(Qt::TextShowMnemonic, option.text);
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, text, this);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStylePainter painter(this);
        const QStyleOptionButton option = buttonOption();
        painter.drawControl(QStyle::CE_PushButtonBevel, option);
        painter.drawControl(QStyle::CE_PushButtonLabel, option);
    }
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QStyleOptionButton buttonOption() const
    {
        QStyleOptionButton option;
        option.initFrom(this);
        option.text = text();
        option.features = QStyleOptionButton::None;
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        if (isChecked())
            option.state |= QStyle::State_On;
        return option;
    }
};

QAccessibleInterface* pickerAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("SegmentedPicker") && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Grouping);
    return nullptr;
}

} // namespace

SegmentedPicker::SegmentedPicker(QWidget* parent)
    : SegmentedPicker(QString(), parent)
{
}

SegmentedPicker::SegmentedPicker(const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
    , m_segments(new QHBoxLayout)
    , m_keys(new RovingFocus(this, nullptr, true))
{
    static const bool installed = [] {
        QAccessible::installFactory(pickerAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (!title.isEmpty()) {
        setAccessibleName(title);
        row->addWidget(new QLabel(title, this));
    }
    m_segments->setSpacing(2);
    row->addLayout(m_segments);
    m_group->setExclusive(false);
    // Toggled rather than clicked: assistive technology toggles a radio button without a click.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        const bool changed = on && id != m_chosen;
        setChosen(on ? id : m_chosen); // the chosen segment stays chosen when pressed again
        if (changed)
            Q_EMIT chosen(id);
    });
    if (title.isEmpty())
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    else
        row->addStretch(1);
}

void SegmentedPicker::addSegment(int id, const QString& title, bool isChosen)
{
    auto* button = new SegmentButton(title, this);
    m_group->addButton(button, id);
    m_segments->addWidget(button);
    setChosen(isChosen ? id : m_chosen);
}

void SegmentedPicker::setChosen(int id)
{
    m_chosen = id;
    const QList<QAbstractButton*> buttons = m_group->buttons();
    for (QAbstractButton* button : buttons) {
        const QSignalBlocker quiet(button);
        button->setChecked(m_group->id(button) == id);
    }
    // One Tab stop for the group, as for any radio group: the chosen segment, else the first; the
    // arrows choose the neighbouring segment. The group itself is not exclusive (it may show none),
    // so Qt's own arrow handling would only move the focus.
    m_keys->setItems(QList<QWidget*>(buttons.begin(), buttons.end()));
}

QAbstractButton* SegmentedPicker::segment(int id) const
{
    return m_group->button(id);
}
