#pragma once

#include <QString>

// Bounds on what an agent may make Tarnwick keep: every text an agent supplies that ends up in a
// stored proposal or audit entry is cut to a few KB, so a careless or hostile client cannot grow
// the data folder (and the next start-up) without end.
namespace StoredText {

// Characters kept of one agent-supplied text.
inline constexpr qsizetype maxChars = 4096;
// The arguments a proposal binds (kept verbatim, the confirmation compares them exactly): a call
// with longer arguments is refused before anything is filed.
inline constexpr qsizetype maxBoundArgsChars = 16384;
// Appended to a text that was cut, so that nobody mistakes it for the whole.
inline const QString cutMark = QStringLiteral(" …[cut]");

// `text` when it has at most `limit` characters; otherwise its start, cut between two characters
// (never inside a surrogate pair or a combined character) with the cut mark, `limit` in all.
QString capped(const QString& text, qsizetype limit = maxChars);

// What a call whose bound arguments are too long is told.
QString tooLongArgsHint();

// Whether a character draws nothing or reorders what is drawn around it: controls, direction marks,
// embeddings, overrides and isolates, zero-width and other invisible format characters. Such a
// character in a name lets the text a user reviews differ from what a call would act on.
bool hidesText(char32_t c);
bool hasHiddenCharacters(const QString& text);

} // namespace StoredText
