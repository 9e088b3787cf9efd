#pragma once

#include <QFont>
#include <QString>

// Symbols in the interface's texts (ⓘ, ✨, 👋, ↔) come from whichever installed font has them;
// a machine without such a font would show an empty box. These ask the fonts Qt actually draws
// with, and fall back to plain text.
namespace Glyphs {

// Whether every character of `text` is drawn from some installed font in `font`'s stead, as Qt
// falls back from font to font; the empty text is.
bool drawable(const QString& text, const QFont& font = {});

// `text` with each symbol that no font draws replaced by its plain stand-in ("ⓘ" by "(i)", "↔" by
// "<->"), or left out where it only decorates ("✨", "👋"); the rest is kept as it is.
QString withFallbacks(const QString& text, const QFont& font = {});

} // namespace Glyphs
