#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// The interface names its symbols once ("arrow.clockwise", "folder", ...); this is the one table
// that turns them into icons of the freedesktop icon theme, drawn in one colour so they read in
// light and dark alike. A name the theme lacks falls back to a standard icon of the style.
namespace Symbols {

// The icon-theme name for a symbol; empty for a symbol the table does not know or draws itself.
QString themeName(const QString& symbol);
// Every symbol the table knows.
QStringList names();
bool known(const QString& symbol);
// The symbols asked for so far that the table does not know, each drawn as the style's plain file
// icon: a name mistyped in a screen shows up here (and once in the log).
QStringList unknownAsked();

// The symbol drawn in `color`. Invalid, or the text or secondary colour of the palette in force,
// means that role: the icon is then drawn in the role's colour of whatever palette is in force when
// it is painted.
QIcon icon(const QString& symbol, const QColor& color = {});

// Whether a pixmap of icon() follows the palette (labels keep pixmaps, not icons).
bool followsPalette(const QPixmap& pixmap);
// Draws the pixmaps of labels that follow the palette anew: called when the palette changes.
void redrawLabels();

} // namespace Symbols
