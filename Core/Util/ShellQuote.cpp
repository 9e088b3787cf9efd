#include "ShellQuote.h"

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

// Characters no shell we know of gives a meaning inside a word. "~" only expands at the very start
// of a word, to a folder path: nothing runs. "=" at the start is another matter (see quoteIfNeeded).
bool isPlain(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' ||
           c == u'/' || c == u'+' || c == u'-' || c == u'@' || c == u':' || c == u'~' || c == u'=';
}

} // namespace

namespace ShellQuote {

QString quoteIfNeeded(const QString& value)
{
    // zsh turns a word "=name" into the path of the program "name": the word would no longer be
    // the branch or folder it stands for.
    if (value.startsWith(QLatin1Char('=')))
        return quote(value);
    for (const QChar c : value)
        if (!isPlain(c.unicode()))
            return quote(value);
    return value;
}

QString quote(const QString& value)
{
    QString result = QStringLiteral("'");
    result.reserve(value.size() + 2);
    for (qsizetype i = 0; i < value.size();) {
        const char16_t c = value.at(i).unicode();
        if (c == u'\'') {
            result += QStringLiteral("'\\''");
            ++i;
        } else if (isControl(c)) {
            // Leave the quotes for one ANSI-C quoted run of octal byte escapes, then reopen them.
            result += QStringLiteral("'$'");
            for (; i < value.size() && isControl(value.at(i).unicode()); ++i)
                for (const char byte : QString(value.at(i)).toUtf8())
                    result += QStringLiteral("\\%1").arg(static_cast<unsigned char>(byte), 3, 8, QLatin1Char('0'));
            result += QStringLiteral("''");
        } else {
            result += value.at(i);
            ++i;
        }
    }
    result += QLatin1Char('\'');
    return result;
}

QString quotePath(const QString& path)
{
    const QString quoted = quoteIfNeeded(path);
    if (quoted == path)
        return QLatin1Char('"') + path + QLatin1Char('"');
    return quoted;
}

} // namespace ShellQuote
