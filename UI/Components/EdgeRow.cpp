/*
 * Lays out two items that are given at construction. They sit side by side at opposite edges, or
 * they are stacked with the trailing item below. fitsOnOneLine picks the case from the natural
 * widths of the visible items plus the gap, and heightForWidth and setGeometry go by it, so the
 * height asked for matches the placement. Hidden items are skipped everywhere, and a taken item
 * leaves a null slot that count, itemAt and takeAt step over.
 */
#include "EdgeRow.h"

#include <QWidget>

EdgeRow::EdgeRow(QWidget* leading, QWidget* trailing, int gap, QWidget* parent)
    : QLayout(parent)
    , m_gap(gap)
{
    setContentsMargins(0, 0, 0, 0);
    // addChildWidget makes each widget one this layout manages. The items that wrap them belong to
    // the layout and are deleted in the destructor.
    addChildWidget(leading);
    m_items[0] = new QWidgetItem(leading);
    addChildWidget(trailing);
    m_items[1] = new QWidgetItem(trailing);
    invalidate();
}

EdgeRow::~EdgeRow()
{
    for (QLayoutItem*& item : m_items) {
        delete item;
        item = nullptr;
    }
}

void EdgeRow::addItem(QLayoutItem* item)
{
    // The two groups are given at construction; anything else has no place here.
    delete item;
}

int EdgeRow::count() const
{
    // Indexes count only non-null slots, so after takeAt(0), index 0 means the trailing item.
    return (m_items[0] ? 1 : 0) + (m_items[1] ? 1 : 0);
}

QLayoutItem* EdgeRow::itemAt(int index) const
{
    int seen = 0;
    for (QLayoutItem* item : m_items)
        if (item && seen++ == index)
            return item;
    return nullptr;
}

QLayoutItem* EdgeRow::takeAt(int index)
{
    int seen = 0;
    for (QLayoutItem*& item : m_items)
        if (item && seen++ == index) {
            QLayoutItem* taken = item;
            // Clearing the slot passes the item to the caller, so the destructor will not delete
            // it.
            item = nullptr;
            return taken;
        }
    return nullptr;
}

bool EdgeRow::fitsOnOneLine(int width) const
{
    int needed = 0;
    int shown = 0;
    for (QLayoutItem* item : m_items)
        if (item && !item->isEmpty()) {
            needed += item->sizeHint().width();
            ++shown;
        }
    // For example, with a leading group 120 wide, a trailing group 80 wide and a gap of 8, the row
    // needs 208, so a width of 200 stacks them.
    return needed + (shown > 1 ? m_gap : 0) <= width;
}

int EdgeRow::heightForWidth(int width) const
{
    int tallest = 0;
    int stacked = 0;
    int shown = 0;
    for (QLayoutItem* item : m_items)
        if (item && !item->isEmpty()) {
            tallest = std::max(tallest, item->sizeHint().height());
            stacked += item->sizeHint().height();
            ++shown;
        }
    // A single visible item never stacks, so its own height stands even when it is wider than
    // width.
    return fitsOnOneLine(width) || shown < 2 ? tallest : stacked + m_gap;
}

QSize EdgeRow::sizeHint() const
{
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem* item : m_items)
        if (item && !item->isEmpty()) {
            width += item->sizeHint().width();
            height = std::max(height, item->sizeHint().height());
            ++shown;
        }
    return {width + (shown > 1 ? m_gap : 0), height};
}

QSize EdgeRow::minimumSize() const
{
    QSize least;
    for (QLayoutItem* item : m_items)
        if (item && !item->isEmpty())
            least = least.expandedTo(item->minimumSize());
    return least;
}

void EdgeRow::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    QLayoutItem* lead = m_items[0] && !m_items[0]->isEmpty() ? m_items[0] : nullptr;
    QLayoutItem* trail = m_items[1] && !m_items[1]->isEmpty() ? m_items[1] : nullptr;
    // No item is placed wider than the row, so an oversized group is squeezed rather than spilling
    // past the edge.
    const auto width = [&rect](QLayoutItem* item) { return std::min(rect.width(), item->sizeHint().width()); };
    if (fitsOnOneLine(rect.width())) {
        // Each item is centred vertically on the taller item's height.
        const int line = sizeHint().height();
        if (lead)
            lead->setGeometry(QRect(rect.left(), rect.top() + (line - lead->sizeHint().height()) / 2, width(lead),
                                    lead->sizeHint().height()));
        if (trail)
            trail->setGeometry(QRect(rect.right() + 1 - width(trail),
                                     rect.top() + (line - trail->sizeHint().height()) / 2, width(trail),
                                     trail->sizeHint().height()));
        return;
    }
    int y = rect.top();
    if (lead) {
        lead->setGeometry(QRect(rect.left(), y, width(lead), lead->sizeHint().height()));
        // When the items are stacked, the gap separates them vertically.
        y += lead->sizeHint().height() + m_gap;
    }
    if (trail)
        trail->setGeometry(QRect(rect.right() + 1 - width(trail), y, width(trail), trail->sizeHint().height()));
}
