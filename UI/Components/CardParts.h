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

// Why the last scan could not read a repository, in red words beside a warning symbol (a folder
// that is gone says so, with its path): a red "Error" pill alone says only that something is
// wrong. The words are the label named "scanProblem".
QWidget* scanProblem(const QString& reason, QWidget* parent = nullptr);

} // namespace CardParts
