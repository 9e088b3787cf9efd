#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The frame of a scrolling screen: one column, `spacing` between its children, padded 24 on every
// side and at most `maxWidth` wide, that block centred in the width the window gives.
class ScreenFrame : public QScrollArea {
    Q_OBJECT

public:
    ScreenFrame(int maxWidth, int spacing = 24, QWidget* parent = nullptr);

    // The column the screen stacks its content in.
    QVBoxLayout* column() const { return m_column; }
    QWidget* columnWidget() const { return m_columnWidget; }

    // Removes and deletes every widget of the column.
    void clearColumn();

private:
    QWidget* m_columnWidget;
    QVBoxLayout* m_column;
};
