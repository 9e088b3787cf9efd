#include "SegmentedPicker.h"

#include "Theme/Glass.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

SegmentedPicker::SegmentedPicker(QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !signalsBlocked())
            Q_EMIT chosen(id);
    });
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SegmentedPicker::addSegment(int id, const QString& title, bool isChosen)
{
    auto* button = new QPushButton(title, this);
    button->setCheckable(true);
    button->setChecked(isChosen);
    button->setAccessibleName(title);
    Glass::glassButton(button);
    m_group->addButton(button, id);
    layout()->addWidget(button);
}

void SegmentedPicker::setChosen(int id)
{
    if (QAbstractButton* button = segment(id)) {
        const QSignalBlocker quiet(this);
        button->setChecked(true);
    }
}

QAbstractButton* SegmentedPicker::segment(int id) const
{
    return m_group->button(id);
}
