#pragma once

#include "Models/AppConfig.h"

#include <QFont>
#include <QPalette>

class QApplication;
class QWidget;

// Light and dark: the palette the whole application draws with, from the theme setting; `system`
// keeps the platform's own palette as it was at start.
namespace Appearance {

// Installs the application style (Fusion with the glass buttons) and remembers the platform palette.
void install(QApplication& app);
void apply(AppConfigThemePref theme);
QPalette palette(AppConfigThemePref theme);
bool isDark(const QPalette& palette);

// The text styles the components name.
enum class TextStyle { caption2, caption, callout, body, headline, title2, subheadline, title3, largeTitle };
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal, bool monospacedDigits = false);
// The secondary text colour of a palette.
QColor secondary(const QPalette& palette);
// The faintest label colour: empty tracks and cells.
QColor quaternary(const QPalette& palette);
// Draws the widget's text in the secondary colour of whatever palette is in force.
void markSecondary(QWidget* widget);

} // namespace Appearance
