/*
 * Places the non-empty items left to right and wraps them into rows. Two static functions hold the
 * arithmetic: sizeThatFits() gives the height for a width and place() gives each child's corner,
 * and both break rows by the same rule. The layout overrides pass them the size hints of the
 * non-empty items, so the height asked for and the rows placed agree. The layout owns its items
 * and deletes them when it goes.
 */
#include "FlowRow.h"

#include <QWidget>

#include <limits>

FlowRow::FlowRow(qreal spacing, QWidget* parent)
    : QLayout(parent)
    , m_gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowRow::~FlowRow()
{
    // takeAt(0) removes the item from the list, so the loop ends once the list is empty.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

QSizeF FlowRow::sizeThatFits(const std::optional<qreal>& width, const std::vector<QSizeF>& children, qreal spacing)
{
    // With no width the limit is infinite, so nothing wraps and every child shares one row.
    const qreal limit = width.value_or(std::numeric_limits<qreal>::infinity());
    qreal x = 0;
    qreal rowHeight = 0;
    qreal used = 0;
    bool rowEmpty = true;
    qreal widest = 0;
    for (const QSizeF& child : children) {
        // Strictly greater: a child that exactly fills the rest of the row stays in it.
        if (x + child.width() > limit && !rowEmpty) {
            // Example: width 100, spacing 8, children 60 and 50 wide. The second starts at x = 68,
            // and 68 + 50 = 118 > 100, so it opens a row below the first row's height plus 8.
            used += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        rowEmpty = false;
        x += child.width() + spacing;
        rowHeight = std::max(rowHeight, child.height());
        widest = std::max(widest, child.width());
    }
    // Unbounded, the width is the widest child, not the row's sum, so minimumSize() lets the
    // layout narrow to one child per row.
    return {width.value_or(widest), used + rowHeight};
}

std::vector<QPointF> FlowRow::place(const QRectF& bounds, const std::vector<QSizeF>& children, qreal spacing)
{
    std::vector<QPointF> at;
    at.reserve(children.size());
    qreal x = bounds.left();
    qreal y = bounds.top();
    qreal rowHeight = 0;
    for (const QSizeF& child : children) {
        // The `x > bounds.left()` check matches rowEmpty in sizeThatFits(): a row's first child
        // stays put even when wider than the bounds.
        if (x + child.width() > bounds.left() + bounds.width() && x > bounds.left()) {
            x = bounds.left();
            y += rowHeight + spacing;
            rowHeight = 0;
        }
        at.emplace_back(x, y);
        x += child.width() + spacing;
        rowHeight = std::max(rowHeight, child.height());
    }
    return at;
}

void FlowRow::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

QLayoutItem* FlowRow::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* FlowRow::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

std::vector<QSizeF> FlowRow::childSizes() const
{
    std::vector<QSizeF> sizes;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            sizes.emplace_back(item->sizeHint());
    return sizes;
}

int FlowRow::heightForWidth(int width) const
{
    // Rounded up so that a fractional row height never clips the last row.
    return qCeil(sizeThatFits(qreal(width), childSizes(), m_gap).height());
}

QSize FlowRow::sizeHint() const
{
    // Unbounded, everything shares one row: as wide as the row, as high as its tallest child.
    const std::vector<QSizeF> sizes = childSizes();
    qreal w = 0;
    for (const QSizeF& s : sizes)
        w += s.width();
    if (!sizes.empty())
        w += m_gap * qreal(sizes.size() - 1);
    return {qCeil(w), qCeil(sizeThatFits(std::nullopt, sizes, m_gap).height())};
}

QSize FlowRow::minimumSize() const
{
    const QSizeF s = sizeThatFits(std::nullopt, childSizes(), m_gap);
    return {qCeil(s.width()), qCeil(s.height())};
}

void FlowRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items)
        if (!item->isEmpty())
            shown.push_back(item);
    // The same isEmpty() filter builds `shown` and `sizes`, so their indices line up.
    const std::vector<QSizeF> sizes = childSizes();
    const std::vector<QPointF> at = place(QRectF(rect), sizes, m_gap);
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i]->setGeometry(QRect(at[i].toPoint(), sizes[i].toSize()));
}
