#pragma once

#include <QLayout>
#include <QList>
#include <QSize>

#include <optional>
#include <vector>

// Children left to right, wrapping to a new row when the next would pass the width, with one
// spacing between neighbours and between rows. Rows start at the left and are top-aligned; a
// child is never shrunk, and one wider than the room sits alone in its row.
class FlowRow : public QLayout {
    Q_OBJECT

public:
    explicit FlowRow(qreal spacing, QWidget* parent = nullptr);
    ~FlowRow() override;

    // The container's size for `width` (none: unbounded) and children of the given ideal sizes.
    static QSizeF sizeThatFits(const std::optional<qreal>& width, const std::vector<QSizeF>& children, qreal spacing);
    // The top-left corner of each child placed in `bounds`.
    static std::vector<QPointF> place(const QRectF& bounds, const std::vector<QSizeF>& children, qreal spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> childSizes() const;

    qreal m_gap;
    QList<QLayoutItem*> m_items;
};
