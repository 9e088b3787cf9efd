#pragma once

#include <QWidget>

class QAbstractButton;
class QButtonGroup;

// A row of exclusive choices drawn as glass buttons, the chosen one pressed. chosen() follows a
// click as well as a toggle from assistive technology; setChosen() does not emit it.
class SegmentedPicker : public QWidget {
    Q_OBJECT

public:
    explicit SegmentedPicker(QWidget* parent = nullptr);

    void addSegment(int id, const QString& title, bool chosen = false);
    void setChosen(int id);
    QAbstractButton* segment(int id) const;

Q_SIGNALS:
    void chosen(int id);

private:
    QButtonGroup* m_group;
};
