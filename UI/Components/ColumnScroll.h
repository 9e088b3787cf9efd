#pragma once

#include <QScrollArea>

class QLayout;
class QVBoxLayout;

// The frame of a scrolling screen: one column, `spacing` between its children, padded 24 on every
// side and at most `maxWidth` wide, that block centred in the width the window gives.
class ColumnScroll : public QScrollArea {
    Q_OBJECT

public:
    ColumnScroll(int maxWidth, int spacing = 24, QWidget* parent = nullptr);

    // The column the screen stacks its content in.
    QVBoxLayout* column() const { return m_column; }
    QWidget* columnWidget() const { return m_columnWidget; }

    // Empties the column (see clear()).
    void clearColumn();

    // Takes every item out of `layout`, nested layouts included, and lets each widget go at the
    // next turn of the event loop: a widget whose own signal led here (a clicked button) must
    // outlive the signal.
    static void clear(QLayout* layout);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_columnWidget;
    int m_maxWidth;
    QVBoxLayout* m_column;
};
