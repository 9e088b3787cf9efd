#include "Glyphs.h"

#include <QGlyphRun>
#include <QHash>
#include <QStringView>
#include <QTextLayout>

namespace Glyphs {

namespace {

// The stand-ins; a symbol not listed is left out.
QString standIn(char32_t symbol)
{
    switch (symbol) {
    case U'ⓘ':
        return QStringLiteral("(i)");
    case U'↔':
        return QStringLiteral("<->");
    case U'→':
        return QStringLiteral("->");
    case U'←':
        return QStringLiteral("<-");
    case U'✓':
    case U'✔':
        return QStringLiteral("OK");
    default:
        return {};
    }
}

// Letters, digits and punctuation of the scripts the interface writes in are always drawn; only
// symbols and pictographs are asked about.
bool isSymbol(char32_t c)
{
    return c >= 0x2190;
}

} // namespace

bool drawable(const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return true;
    static QHash<QString, bool> known;
    const QString key = font.key() + QLatin1Char('|') + text;
    if (auto it = known.constFind(key); it != known.constEnd())
        return *it;
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    bool all = true;
    // Glyph 0 is the font's "missing" box: what Qt draws when no font has the character.
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 glyph : run.glyphIndexes())
            if (glyph == 0)
                all = false;
    known.insert(key, all);
    return all;
}

QString withFallbacks(const QString& text, const QFont& font)
{
    QString out;
    out.reserve(text.size());
    const QList<uint> points = text.toUcs4();
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        QString one = QString::fromUcs4(&c, 1);
        // A variation selector belongs to the symbol before it.
        if (i + 1 < points.size() && (points[i + 1] == 0xFE0F || points[i + 1] == 0xFE0E)) {
            const char32_t selector = points[++i];
            one += QString::fromUcs4(&selector, 1);
        }
        if (!isSymbol(c) || drawable(one, font)) {
            out += one;
            continue;
        }
        const QString plain = standIn(c);
        if (!plain.isEmpty()) {
            out += plain;
            continue;
        }
        // Left out, with the space that set it apart.
        if (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        else if (i + 1 < points.size() && points[i + 1] == U' ')
            ++i;
    }
    return out;
}

} // namespace Glyphs
