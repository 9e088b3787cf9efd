#pragma once

#include "Theme/Appearance.h"

#include <QColor>
#include <QLabel>
#include <QString>

#include <optional>
class QWidget;

// The small text pieces the screens are built from. Every text is plain (never read as markup):
// names and messages come from outside.
namespace Labels {

// A text in a named style; `secondary` draws it in the secondary colour.
QLabel* text(const QString& text, Appearance::TextStyle style, QFont::Weight weight = QFont::Normal,
             bool secondary = false, QWidget* parent = nullptr);
// One line of `text` (an ElidedLabel), cut with "…" where `mode` says when the width is short; the tooltip and the
// accessible name keep the whole text.
QLabel* elided(const QString& text, Appearance::TextStyle style, QFont::Weight weight, Qt::TextElideMode mode,
               QWidget* parent = nullptr);
// A text that takes as many lines as it needs at the width it is given, a word longer than the
// line broken anywhere (a WrapLabel).
QLabel* wrapping(const QString& text, Appearance::TextStyle style, QFont::Weight weight = QFont::Normal,
                 bool secondary = false, QWidget* parent = nullptr);
// What a screen reader is given for a text with inline Markdown: the text as shown, without the
// marks (a code span's backticks are read aloud otherwise).
QString plainText(const QString& markdown);
// A wrapping label of our own fixed text with inline Markdown (code spans); never for outside texts.
// Its accessible name is plainText() of it.
QLabel* markdown(const QString& text, Appearance::TextStyle style, bool secondary, QWidget* parent = nullptr);
// The text style in the monospaced face.
QFont monospace(Appearance::TextStyle style);
// Draws a label's text in `color`.
void paint(QLabel* label, const QColor& color);
// A symbol as tall as the style's text, drawn in `tint` (the text colour when invalid).
QLabel* symbol(const QString& symbol, const QColor& tint, Appearance::TextStyle style, QWidget* parent = nullptr);
// A symbol `side` points square.
QLabel* symbol(const QString& symbol, const QColor& tint, int side, QWidget* parent = nullptr);
// A symbol in `tint` beside a text in the text colour, `spacing` apart; the accessible name is the text.
// With an `elide` mode other than Qt::ElideNone the text is an ElidedLabel (an outside name or path).
QWidget* iconText(const QString& symbol, const QString& text, const QColor& tint, Appearance::TextStyle style,
                  QWidget* parent = nullptr, QFont::Weight weight = QFont::Normal, int spacing = 4,
                  Qt::TextElideMode elide = Qt::ElideNone);
// A symbol and a text side by side; without a colour both take the secondary colour, with one both
// take it. The widget's accessible name is the text.
QWidget* withSymbol(const QString& symbol, const QString& text, Appearance::TextStyle style,
                    const std::optional<QColor>& color = std::nullopt, QFont::Weight weight = QFont::Normal,
                    QWidget* parent = nullptr, int spacing = 4, Qt::TextElideMode elide = Qt::ElideNone);

// A card's heading: a symbol and a text, both in the text colour.
QWidget* heading(const QString& symbol, const QString& text, Appearance::TextStyle style, QWidget* parent = nullptr);
// A symbol (in `symbolColor`, the text colour when invalid) and a title 8 points apart, the title
// its own accessible name: the headings of the cards of the tool screens.
QWidget* titled(const QString& symbol, const QString& title, Appearance::TextStyle style,
                QFont::Weight weight = QFont::Normal, const QColor& symbolColor = {}, QWidget* parent = nullptr);

// A horizontal hairline in the text colour at `opacity`.
QWidget* divider(double opacity, QWidget* parent = nullptr);

} // namespace Labels
