#pragma once

#include <QLayout>

// Two groups of controls on one line, one at the leading edge and one at the trailing edge, while
// both fit at their natural widths; otherwise the trailing group moves to a line of its own below,
// still at the trailing edge. A row of pickers and buttons thus never makes its card wider than
// the window.
class EdgeRow : public QLayout {
    Q_OBJECT

public:
    EdgeRow(QWidget* leading, QWidget* trailing, int gap, QWidget* parent = nullptr);
    ~EdgeRow() override;

    // Whether both groups share one line at `width`.
    bool fitsOnOneLine(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QLayoutItem* m_items[2] = {nullptr, nullptr};
    int m_gap;
};
