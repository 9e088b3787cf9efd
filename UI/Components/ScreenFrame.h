#pragma once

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

// The frame every list screen shares: a vertical scroll view holding one column, padded 24 points,
// at most 920 points wide and centred, that starts with a bold large title (its accessible name is
// the title, which the window's tests look for) and a secondary subtitle.
class ScreenFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int maxWidth = 920;
    static constexpr int padding = 24;

    ScreenFrame(const QString& title, const QString& subtitle, int spacing, QWidget* parent = nullptr);

    // The column below the header.
    QVBoxLayout* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    // The header's column (title row and subtitle), for a screen that adds to it.
    QVBoxLayout* header() const { return m_header; }

    static QFont largeTitleFont();
    static QFont title3Font(QFont::Weight weight);

private:
    QScrollArea* m_scroll;
    QVBoxLayout* m_header;
    QVBoxLayout* m_column;
    QLabel* m_title;
    QLabel* m_subtitle;
};

// A widget whose children are replaced whole on every reload of a screen's model.
class Slot : public QWidget {
    Q_OBJECT

public:
    explicit Slot(int spacing, QWidget* parent = nullptr);
    // Deletes the children and returns the emptied column.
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
// on a plain surface otherwise.
class ChipButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit ChipButton(const QString& title, QWidget* parent = nullptr);
    void setChosen(bool chosen);
    bool chosen() const { return m_chosen; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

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

// One line of plain text shortened in the middle to the width it is given; the whole text is its
// tooltip and accessible name.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    const QString& fullText() const { return m_full; }
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_full;
};

// A symbol as a fixed-size image label.
QLabel* symbolLabel(const QString& symbol, const QColor& color, int side, QWidget* parent = nullptr);
// A label in a text style; `secondary` draws it in the secondary colour. Plain text always.
QLabel* styledLabel(const QString& text, Appearance::TextStyle style, QFont::Weight weight = QFont::Normal,
                    bool secondary = false, QWidget* parent = nullptr);
// A thin horizontal line at 40 %.
QWidget* dividerLine(QWidget* parent = nullptr);
