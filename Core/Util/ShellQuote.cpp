#include "ShellQuote.h"

namespace {

bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

} // namespace

namespace ShellQuote {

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

} // namespace ShellQuote
