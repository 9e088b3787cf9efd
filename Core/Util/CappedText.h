#pragma once

#include <QString>
#include <QtGlobal>

// Text of unbounded length from outside (what git prints about a commit) kept to a bound: a
// longer text keeps its start, in whole characters, followed by the marker "…", the whole within
// the bound. Cutting an already cut text changes nothing.
namespace CappedText {

// "…" in UTF-8.
inline constexpr char marker[] = "\xE2\x80\xA6";
inline constexpr qsizetype markerBytes = sizeof marker - 1;

// `text` itself when its UTF-8 form has at most `limitBytes` bytes; otherwise its longest start of
// whole characters that leaves room for the marker, then the marker. `limitBytes` is at least
// markerBytes.
QString capped(const QString& text, qsizetype limitBytes);

// How many of the first `size` bytes of UTF-8 text form whole characters: a character whose
// sequence `size` cuts is left out.
qsizetype wholeCharacters(const char* data, qsizetype size);

} // namespace CappedText
