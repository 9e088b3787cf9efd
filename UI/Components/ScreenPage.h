#pragma once

#include "Theme/Appearance.h"

#include <QScrollArea>

class QLabel;
class QLayout;
class QVBoxLayout;

// The page of a full screen: a vertical scroll area (indicators shown) whose one column, padded 24
// points and at most `maxWidth` wide, sits centred in the width; children stack top-down from
// the top. Screens derive from it, or hold one (fill()), and fill column().
class ScreenPage : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int padding = 24;

    explicit ScreenPage(int maxWidth = 920, int spacing = 24, QWidget* parent = nullptr);
    // A list screen's page: 920 points at most, padding included, opening with the screen's heading
    // (see header(); its title a little smaller than the large title).
    ScreenPage(const QString& title, const QString& subtitle, int spacing, QWidget* parent = nullptr);

    // Gives `screen`, which has no layout yet, a page filling it edge to edge.
    static ScreenPage* fill(QWidget* screen, int maxWidth, int spacing = 24);

    QVBoxLayout* column() const { return m_column; }
    QWidget* columnWidget() const { return m_columnWidget; }

    // The heading of a page made with one: its labels, and its column for a screen that adds to it.
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QVBoxLayout* header() const;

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

    // Takes every item out of `layout`, nested layouts included, and lets each widget go at the
    // next turn of the event loop: a widget whose own signal led here (a clicked button) must
    // outlive the signal.
    static void clear(QLayout* layout);
    // Takes the screen's previous content (if any) out of `slot` and lets it go as clear() does;
    // `content` is left empty for its replacement.
    static void dropContent(QLayout* slot, QWidget*& content);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The page is held to the view's width; content that needs more is squeezed and cut. Such a
    // fault is logged, naming the widget that asks for the room, so tests can find it.
    void checkFit();

    bool m_fitCheckQueued = false;
    int m_reportedNeed = 0;
    QWidget* m_columnWidget;
    QVBoxLayout* m_column;
    QWidget* m_header = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
};
