#pragma once

#include "Theme/Appearance.h"

#include <QString>

#include <optional>

class QLabel;
class QPushButton;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;

// The frame of a scrolling screen: a column of blocks 24 points apart with 24 points of margin,
// at most `maxWidth` wide (margins included) and centred in the space there is.
namespace ScreenColumn {

// Fills `screen` with the scroll area and answers the column's layout.
QVBoxLayout* install(QWidget* screen, int maxWidth);

// A text label. Outside texts stay plain text whatever they hold; `secondary` uses the secondary
// colour; `wrap` lets the text take as many lines as it needs.
QLabel* label(const QString& text, Appearance::TextStyle style, QFont::Weight weight = QFont::Normal,
              bool secondary = false, bool wrap = false, QWidget* parent = nullptr);

// A wrapping label of our own fixed text with inline Markdown (code spans); never for outside texts.
QLabel* markdown(const QString& text, Appearance::TextStyle style, bool secondary, QWidget* parent = nullptr);

// A button with a symbol in the theme's glass look, its text as its accessible name; the prominent
// one is the main action of its card.
QPushButton* button(const QString& text, const QString& symbol, bool prominent = false, QWidget* parent = nullptr);

// The text style in the monospaced face.
QFont monospace(Appearance::TextStyle style);

// A symbol and a title side by side: the card headings.
QWidget* titled(const QString& symbol, const QString& title, Appearance::TextStyle style,
                QFont::Weight weight = QFont::Normal, const QColor& symbolColor = {}, QWidget* parent = nullptr);

// A widget whose layout holds the given widget `content` inset by `padding` on a glass surface.
QWidget* box(QWidget* content, qreal radius, int padding, const std::optional<QColor>& tint = std::nullopt);

// Removes and deletes every item of a layout, nested layouts and widgets included.
void clear(QLayout* layout);

} // namespace ScreenColumn
