#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The interface names its symbols once ("arrow.clockwise", "folder", ...); this is the one table
// that turns them into icons of the freedesktop icon theme, drawn in one colour so they read in
// light and dark alike. A name the theme lacks falls back to a standard icon of the style.
namespace Symbols {

// The icon-theme name for a symbol; empty for a symbol the table does not know.
QString themeName(const QString& symbol);

// The symbol drawn in `color` (the palette's text colour when invalid).
QIcon icon(const QString& symbol, const QColor& color = {});

} // namespace Symbols
