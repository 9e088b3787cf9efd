#pragma once

#include <QString>

// Quoting of values for command lines that a person pastes into a shell.
namespace ShellQuote {

// `value` as one shell word: enclosed in single quotes, each single quote inside written as '\''.
// Control characters (C0, DEL, C1) are written as $'\ooo' escapes outside the quotes instead: pasted
// raw they could end a terminal's bracketed paste or edit the line being typed, and so run
// something. Bash and zsh read the result back as exactly `value`.
QString quote(const QString& value);

// `value` unchanged when it is made only of A-Z a-z 0-9 and . _ / + - @ : ~ = (the empty text
// included) and does not begin with "=", else quote(value). Commands we show keep their ordinary look for ordinary
// branch and folder names, while a name holding shell syntax ($, `, ;, blanks, quotes...) stays one inert word.
QString quoteIfNeeded(const QString& value);

// A path for a command line we show: in double quotes while it holds only plain characters (as
// quoteIfNeeded() counts them), else quote(path), because inside double quotes the shell still
// expands $(...), `...` and $variables.
QString quotePath(const QString& path);

} // namespace ShellQuote
