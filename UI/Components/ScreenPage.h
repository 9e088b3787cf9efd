#pragma once

#include "Theme/Appearance.h"

#include <QScrollArea>

class QLabel;
class QLayout;
class QVBoxLayout;

// The page of a full screen: a vertical scroll area (indicators shown) whose one column, padded 24
// points and at most `maxWidth` wide, sits centred in the width; children stack top-down from
// the top. Screens derive from it and fill column().
class ScreenPage : public QScrollArea {
    Q_OBJECT

public:
    explicit ScreenPage(int maxWidth = 920, int spacing = 24, QWidget* parent = nullptr);

    QVBoxLayout* column() const { return m_column; }
    QWidget* columnWidget() const { return m_columnWidget; }

    // The screen's heading: `title` in the large-title font, bold, over `subtitle` in the callout
    // font, secondary colour. The title label carries the title as its accessible name.
    static QWidget* header(const QString& title, const QString& subtitle, QWidget* parent);

    // The centred card of an empty screen: a 44-point symbol in `tint`, a title and an optional
    // message, padded 24 + 16 on an untinted glass surface with 20-point corners.
    struct EmptyState {
        QString symbol;
        QColor tint;
        QString title;
        Appearance::TextStyle titleStyle = Appearance::TextStyle::title3;
        QFont::Weight titleWeight = QFont::Medium;
        QString message = {};
        Qt::Alignment messageAlignment = Qt::AlignHCenter;
    };
    static QWidget* emptyState(const EmptyState& state, QWidget* parent);

    // A plain-text label in `style`, optionally in the secondary colour.
    static QLabel* text(const QString& text, Appearance::TextStyle style, QWidget* parent,
                        QFont::Weight weight = QFont::Normal, bool secondary = false);
    // A symbol drawn as an icon the height of `style`'s line, or `side` points when given.
    static QLabel* symbol(const QString& symbol, const QColor& tint, Appearance::TextStyle style, QWidget* parent,
                          int side = 0);
    // A symbol and a text side by side (a label with an icon), `spacing` apart.
    static QWidget* iconText(const QString& symbol, const QString& text, const QColor& tint,
                             Appearance::TextStyle style, QWidget* parent, QFont::Weight weight = QFont::Normal,
                             int spacing = 4);

    // Takes the screen's previous content (if any) out of `slot` and lets it go once the event
    // that rebuilt it is over; `content` is left empty for its replacement.
    static void dropContent(QLayout* slot, QWidget*& content);

    // A hairline across the width in the text colour at `opacity`.
    static QWidget* divider(double opacity, QWidget* parent);

private:
    QWidget* m_columnWidget;
    QVBoxLayout* m_column;
};
