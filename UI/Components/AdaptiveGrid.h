#pragma once

#include <QLayout>
#include <QList>

// As many equal columns of at least `minimumWidth` as the width allows, `spacing` apart, filled
// row by row; every cell of a row takes the height of the row's tallest child.
class AdaptiveGrid : public QLayout {
    Q_OBJECT

public:
    AdaptiveGrid(int minimumWidth, int spacing, int rowSpacing, QWidget* parent = nullptr);
    ~AdaptiveGrid() override;

    // How many columns fit `width`; at least one.
    static int columnsFor(int width, int minimumWidth, int spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;

    int m_minimumWidth;
    int m_spacing;
    int m_rowSpacing;
    QList<QLayoutItem*> m_items;
};
