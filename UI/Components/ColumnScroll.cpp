/*
 * Builds a scroll area whose canvas holds one column widget in a horizontal layout. The column is
 * capped at the maximum width, and resizeEvent pads the canvas layout's sides so the column sits
 * centred. clear() empties any layout, and clearColumn applies it to the column.
 */
#include "ColumnScroll.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

ColumnScroll::ColumnScroll(int maxWidth, int spacing, QWidget* parent)
    : QScrollArea(parent)
    , m_maxWidth(maxWidth)
{
    // Resizable, so the canvas follows the viewport's width and the horizontal bar is never
    // needed.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("screenCanvas"));
    canvas->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 0, 0, 0);
    m_columnWidget = new QWidget(canvas);
    m_columnWidget->setMaximumWidth(maxWidth);
    m_columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_column = new QVBoxLayout(m_columnWidget);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(spacing);
    m_column->setAlignment(Qt::AlignTop);
    centre->addWidget(m_columnWidget);
    setWidget(canvas);
    viewport()->setAutoFillBackground(false);
}

void ColumnScroll::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // The column takes the whole width up to its maximum; what is left is shared by both sides.
    const int side = std::max(0, (viewport()->width() - m_maxWidth) / 2);
    widget()->layout()->setContentsMargins(side, 0, side, 0);
}

void ColumnScroll::clearColumn()
{
    clear(m_column);
}

void ColumnScroll::clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Unparented before deleteLater, so the widget leaves its old parent at once rather
            // than at the deferred delete.
            w->setParent(nullptr);
            w->deleteLater();
            delete item;
        } else if (QLayout* nested = item->layout()) {
            clear(nested);
            delete nested; // the item is the layout itself
        } else {
            delete item;
        }
    }
}
