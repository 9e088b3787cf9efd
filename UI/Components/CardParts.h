#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QPushButton;
class QWidget;

// The pieces the cards of the tool screens are built from.
namespace CardParts {

// A button with a symbol (none when empty) in the theme's glass look, its text as its accessible
// name; the prominent one is the main action of its card, its symbol white.
QPushButton* button(const QString& text, const QString& symbol, bool prominent = false, QWidget* parent = nullptr);

// A widget whose layout holds the given widget `content` inset by `padding` on a glass surface.
QWidget* box(QWidget* content, qreal radius, int padding, const std::optional<QColor>& tint = std::nullopt);

} // namespace CardParts
