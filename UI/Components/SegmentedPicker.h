#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QHBoxLayout;
class RovingFocus;

// A row of exclusive choices drawn as glass buttons, the chosen one pressed. To assistive
// technology it is what it acts as: a group of radio buttons named by the picker's accessible name
// (its title, when it shows one). chosen() follows a click as well as a toggle from assistive
// technology; setChosen() does not emit it.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(QWidget* parent = nullptr);
    // With its title shown before the segments.
    SegmentedPicker(const QString& title, QWidget* parent);

    void addSegment(int id, const QString& title, bool chosen = false);
    // -1 chooses none.
    void setChosen(int id);
    int chosenId() const { return m_chosen; }
    QAbstractButton* segment(int id) const;

Q_SIGNALS:
    void chosen(int id);

private:
    QButtonGroup* m_group;
    QHBoxLayout* m_segments;
    RovingFocus* m_keys;
    int m_chosen = -1;
};
