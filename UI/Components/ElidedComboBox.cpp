/*
 * Draws the closed picker itself, so the current entry is elided to the width of the edit field
 * the style reports. The full entry becomes the tooltip only when what is drawn differs from it.
 * shownText and paintEvent both go through elided, so the tooltip check measures exactly what is
 * painted.
 */
#include "ElidedComboBox.h"

#include <QEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>

ElidedComboBox::ElidedComboBox(QWidget* parent)
    : QComboBox(parent)
{
}

bool ElidedComboBox::event(QEvent* event)
{
    // Asked when the tooltip is about to show, not on every change of the entry: a screen fills
    // its picker with its signals blocked.
    if (event->type() == QEvent::ToolTip) {
        const QString shown = shownText();
        // An empty tooltip means none shows while the whole entry fits.
        setToolTip(shown == currentText() ? QString() : currentText());
    }
    return QComboBox::event(event);
}

QString ElidedComboBox::shownText() const
{
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return elided(option);
}

QString ElidedComboBox::elided(const QStyleOptionComboBox& option) const
{
    QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    int room = field.width();
    // An icon's width and a 4-pixel spacing come off the room for text.
    if (!option.currentIcon.isNull())
        room -= option.iconSize.width() + 4;
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, std::max(0, room));
}

void ElidedComboBox::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // With nothing chosen, the placeholder is drawn in the placeholder colour and is elided like
    // any entry.
    if (currentIndex() < 0 && !placeholderText().isEmpty()) {
        option.palette.setBrush(QPalette::ButtonText, option.palette.placeholderText());
        option.currentText = placeholderText();
    }
    option.currentText = elided(option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}
