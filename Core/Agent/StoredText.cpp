/*
 * Caps agent texts with a grapheme-safe cut and a mark, words the refusal for oversized bound
 * arguments, and flags hidden characters by testing whole UCS-4 scalars rather than UTF-16 units.
 */
#include "StoredText.h"

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>

QString StoredText::capped(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    // A 20-unit text with limit 10 and the 7-unit mark gives room 3, so the result is at most 3
    // units plus the mark; a limit under 7 gives room 0 and the mark alone.
    const qsizetype room = std::max<qsizetype>(limit - cutMark.size(), 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(room);
    // The last boundary at or before the room: a grapheme that would not fit whole is left out.
    qsizetype cut = finder.isAtBoundary() ? room : finder.toPreviousBoundary();
    // toPreviousBoundary gives -1 when no boundary precedes the room.
    if (cut < 0)
        cut = 0;
    return text.left(cut) + cutMark;
}

QString StoredText::tooLongArgsHint()
{
    return QStringLiteral("arguments too long to file for review (at most ") + QString::number(maxBoundArgsChars) +
           QStringLiteral(" characters)");
}

bool StoredText::hidesText(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

bool StoredText::hasHiddenCharacters(const QString& text)
{
    const QList<uint> scalars = text.toUcs4();
    return std::any_of(scalars.begin(), scalars.end(), [](uint c) { return hidesText(char32_t(c)); });
}
