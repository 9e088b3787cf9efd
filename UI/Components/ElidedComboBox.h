#pragma once

#include <QComboBox>

// A pop-up picker whose shown entry, when longer than the picker is wide, ends in "…" instead of
// being cut off mid-letter; the whole entry is then its tooltip. The open list shows entries in full.
class ElidedComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    // The text the closed picker draws now.
    QString shownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString elided(const QStyleOptionComboBox& option) const;
};
