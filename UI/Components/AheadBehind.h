#pragma once

#include <QWidget>

class QHBoxLayout;

// How far a branch is from its upstream, drawn by each screen in its own style (an arrow and a
// count, a word or not) and read by a screen reader as one text, "1 ahead, 2 behind": the arrows
// are pictures, and the bare counts beside them say nothing alone.
class AheadBehind : public QWidget {
    Q_OBJECT

public:
    // The parts go into row(), in the order shown; a zero count is left out of the text.
    AheadBehind(qint64 ahead, qint64 behind, int spacing, QWidget* parent = nullptr);

    QHBoxLayout* row() const { return m_row; }
    // The text read for the counts: "1 ahead, 2 behind", "3 ahead", "" for none.
    static QString spoken(qint64 ahead, qint64 behind);

private:
    QHBoxLayout* m_row;
};
