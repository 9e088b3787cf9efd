/*
 * Lays out child items in equal columns, as many as the width allows with each at least the
 * minimum width, and fills them row by row. A single pass, arrange(), both measures and places, so
 * heightForWidth() and setGeometry() always agree on the rows. The layout owns every item added to
 * it and deletes any left at destruction.
 */
#include "AdaptiveGrid.h"

#include <QWidget>

#include <algorithm>

AdaptiveGrid::AdaptiveGrid(int minimumWidth, int spacing, int rowSpacing, QWidget* parent)
    : QLayout(parent)
    , m_minimumWidth(minimumWidth)
    , m_spacing(spacing)
    , m_rowSpacing(rowSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGrid::~AdaptiveGrid()
{
    // Items handed over through addItem() belong to the layout, so whatever is still held is
    // deleted here.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

int AdaptiveGrid::columnsFor(int width, int minimumWidth, int spacing)
{
    // n columns need n·minimum + (n−1)·spacing, so adding one spacing to the width makes the
    // division exact: width 500, minimum 150, spacing 10 gives 510 / 160 = 3. The inner max keeps
    // the divisor at least 1.
    return std::max(1, (width + spacing) / std::max(1, minimumWidth + spacing));
}

void AdaptiveGrid::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* AdaptiveGrid::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveGrid::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int AdaptiveGrid::arrange(const QRect& rect, bool apply) const
{
    // Empty items, such as hidden widgets, take no cell, so the items after them close up.
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.append(item);
    const int columns = columnsFor(rect.width(), m_minimumWidth, m_spacing);
    // The cells share the whole width less the gaps: 500 wide in 3 columns gives (500 − 20) / 3 =
    // 160. Any remainder of the division is left at the right.
    const int cellWidth = std::max(1, (rect.width() - m_spacing * (columns - 1)) / columns);
    int y = rect.top();
    for (int first = 0; first < shown.size(); first += columns) {
        int rowHeight = 0;
        const int last = std::min<int>(int(shown.size()), first + columns);
        for (int i = first; i < last; ++i) {
            QLayoutItem* item = shown.at(i);
            // Items whose height depends on their width, such as wrapping text, are measured at
            // the cell width.
            rowHeight = std::max(rowHeight, item->hasHeightForWidth() ? item->heightForWidth(cellWidth)
                                                                      : item->sizeHint().height());
        }
        if (apply)
            for (int i = first; i < last; ++i)
                shown.at(i)->setGeometry(
                    QRect(rect.left() + (i - first) * (cellWidth + m_spacing), y, cellWidth, rowHeight));
        y += rowHeight + m_rowSpacing;
    }
    // The last row has no row spacing after it; no shown items means a height of 0.
    return shown.isEmpty() ? 0 : y - m_rowSpacing - rect.top();
}

int AdaptiveGrid::heightForWidth(int width) const
{
    // A measuring pass only: arrange() reads just the width and top of the rectangle, so a height
    // of 0 is harmless.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize AdaptiveGrid::sizeHint() const
{
    // Preferred size is three columns of minimum width.
    const int width = m_minimumWidth * 3 + m_spacing * 2;
    return {width, heightForWidth(width)};
}

QSize AdaptiveGrid::minimumSize() const
{
    // At its narrowest the grid is one column wide.
    return {m_minimumWidth, heightForWidth(m_minimumWidth)};
}

void AdaptiveGrid::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}
