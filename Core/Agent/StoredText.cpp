#include "StoredText.h"

#include <QTextBoundaryFinder>

QString StoredText::capped(const QString& text, qsizetype limit)
{
    if (text.size() <= limit)
        return text;
    const qsizetype room = std::max<qsizetype>(limit - cutMark.size(), 0);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(room);
    // The last boundary at or before the room: a grapheme that would not fit whole is left out.
    qsizetype cut = finder.isAtBoundary() ? room : finder.toPreviousBoundary();
    if (cut < 0)
        cut = 0;
    return text.left(cut) + cutMark;
}

QString StoredText::tooLongArgsHint()
{
    return QStringLiteral("arguments too long to file for review (at most ") + QString::number(maxBoundArgsChars) +
           QStringLiteral(" characters)");
}
