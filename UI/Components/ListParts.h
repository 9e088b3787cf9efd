#pragma once

#include "FitText.h"
#include "Theme/Appearance.h"
#include "Theme/Glass.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

// The card titles of the list screens: the body face a quarter larger.
QFont title3Font(QFont::Weight weight);

// A widget whose children are replaced whole on every reload of a screen's model.
class Slot : public QWidget {
    Q_OBJECT

public:
    explicit Slot(int spacing, QWidget* parent = nullptr);
    // Lets the children go (as ScreenPage::clear() does) and returns the emptied column.
    QVBoxLayout* clear();

private:
    QVBoxLayout* m_box;
};

// A centred column of a 44-point symbol, a title and a message on an untinted glass surface of
// corner radius 20, padded 40; an optional row of buttons goes below.
class EmptyState : public GlassSurface {
    Q_OBJECT

public:
    EmptyState(const QString& symbol, const QColor& color, const QString& title, QFont titleFont,
               const QString& message, QWidget* buttons = nullptr, QWidget* parent = nullptr);
};

// A filter chip: its title on a capsule, in the accent on an accent wash when chosen, secondary
// on a plain surface otherwise. To assistive technology one of a set of choices, checked while
// chosen; a click asks the owner, who chooses.
class ChipButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ChipButton(const QString& title, QWidget* parent = nullptr);
    void setChosen(bool chosen);
    bool chosen() const { return m_chosen; }
    // The colour the title is drawn in.
    QColor ink() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    bool m_chosen = false;
};

// Rows made as they come into view: the first batch at once, the next whenever the end of the
// column nears the bottom of the scroll view it lies in, so a list of thousands costs no more to
// show (or to filter anew) than a screenful.
class LazyColumn : public QWidget {
    Q_OBJECT

public:
    using Make = std::function<QWidget*(int index)>;
    static constexpr int defaultBatch = 16;

    // `batch` rows are made at a time: about a screenful or two of them.
    explicit LazyColumn(int spacing, QWidget* parent = nullptr, int batch = defaultBatch);
    // Replaces the rows; `make` builds row `index` of `count`.
    void setRows(int count, Make make);
    int made() const { return m_made; }
    int count() const { return m_count; }
    // Makes every row (tests, and a screen that must show all).
    void makeAll();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void makeMore(int n);
    void fillIfNear();
    void watchScroll();

    QVBoxLayout* m_box;
    int m_batch;
    Make m_make;
    int m_count = 0;
    int m_made = 0;
    QPointer<QScrollArea> m_watched;
    bool m_fillQueued = false;
};
